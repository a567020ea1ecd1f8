// The library's log rotation; see tamber_log.h.
#include "persist/tamber_log.h"

#include <string>

#include "logging/log.h"
#include "logging/rotation.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "platform/timer_queue.h"

namespace {

constexpr const char *kLogName = "tamber.log";
constexpr int kMaxFiles = 5;  // the live file and tamber1.log .. tamber4.log
constexpr int kSizeLimit = 2000000;
constexpr DWORD kPeriodMs = 900000;

PlatTimerQueue *gv_tamberTimerQueue = nullptr;
// The folder as the timer thread reads it: set before the timer is armed, cleared after its
// queue is gone.
std::string gv_tamberLogDir;

// The folder the log writer opens the library's log in (log.cpp's Open, without a folder of
// its own).
std::string LogFolder() {
    return gv_rootPath != nullptr ? std::string(gv_rootPath) + "/logs" : std::string("../logs");
}

// A log not yet written has nothing to rotate; asking its size would log a failure. The
// folder is made when missing, since the lock file lies beside the log; the rotation itself
// opens it again, as the tool's does.
void RotateIfPresent(const std::string &folder) {
    PlatFolder *dir = nullptr;
    if (PlatOpenFolder(folder.c_str(), true, &dir, nullptr) == ERROR_SUCCESS) {
        uint64_t size = 0;
        const bool present = PlatFolderFileSize(dir, kLogName, &size) != ERROR_FILE_NOT_FOUND;
        PlatCloseFolder(dir);
        if (!present) return;
    }
    RotateLoggerForEverRunningProcess(folder.c_str(), kLogName, kMaxFiles, kSizeLimit);
}

void RotateOnTimer(void *, int) {
    RotateIfPresent(gv_tamberLogDir);
    DWORD code = PlatCreateTimer(gv_tamberTimerQueue, RotateOnTimer, nullptr, kPeriodMs, nullptr);
    if (code != ERROR_SUCCESS) {
        LogError("The library's log rotation timer could not be armed again (error %d)\n",
                 int(code));
    }
}

}  // namespace

bool UsesToolLog() {
    return gv_logFilePtr != nullptr;
}

void RotateTamberLogAtStart() {
    if (UsesToolLog()) return;
    RotateIfPresent(LogFolder());
}

void StartTamberLogTimer() {
    if (UsesToolLog() || gv_tamberTimerQueue != nullptr) return;
    gv_tamberLogDir = LogFolder();
    gv_tamberTimerQueue = PlatCreateTimerQueue();
    if (gv_tamberTimerQueue == nullptr) {
        LogError("The library's log rotation timer could not be made (error %d)\n",
                 int(PlatGetLastError()));
        return;
    }
    DWORD code = PlatCreateTimer(gv_tamberTimerQueue, RotateOnTimer, nullptr, kPeriodMs, nullptr);
    if (code != ERROR_SUCCESS) {
        LogError("The library's log rotation timer could not be armed (error %d)\n", int(code));
    }
}

void StopTamberLogTimer() {
    if (gv_tamberTimerQueue == nullptr) return;
    PlatDeleteTimerQueue(gv_tamberTimerQueue);
    gv_tamberTimerQueue = nullptr;
    gv_tamberLogDir.clear();
}
