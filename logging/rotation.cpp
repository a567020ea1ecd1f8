// Log rotation and its timer.
#include "logging/rotation.h"

#include <stdlib.h>
#include <string.h>

#include <cstdio>
#include <vector>

#include "logging/log.h"
#include "logging/log_fault.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/lock_wait.h"
#include "platform/safe_folder.h"
#include "util/error_text.h"
#include "util/lock.h"
#include "util/registry.h"

PlatTimerQueue *gv_timerQueue = nullptr;
PlatTimer *gv_loggerTimer = nullptr;

namespace {

// The name up to its first ".log"; a name without one has an empty stem.
std::string Stem(const std::string &fileName) {
    size_t at = fileName.find(".log");
    return at == std::string::npos ? "" : fileName.substr(0, at);
}

// BuildRotatedFileName without the folder: the name within the log folder.
std::string RotatedName(const std::string &fileName, int k) {
    return Stem(fileName) + std::to_string(k) + ".log";
}

// folder + "/" + name for a message, folder's own separators at its end dropped.
std::string Shown(std::string folder, const std::string &name) {
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return name.empty() ? folder : folder + "/" + name;
}

// The log folder, opened once for one rotation: every file of it is reached through this
// descriptor, never through a link (safe_folder.h).
class LogFolder {
  public:
    LogFolder(const std::string &path, bool create) {
        code_ = PlatOpenFolder(path.c_str(), create, &folder_, &why_);
        if (code_ == ERROR_ACCESS_DENIED || code_ == ERROR_CANT_ACCESS_FILE) {
            ReportLogFault("The log folder " + Shown(path, "") + " is not used: " + why_ + ".");
        }
    }
    ~LogFolder() { PlatCloseFolder(folder_); }
    LogFolder(const LogFolder &) = delete;
    LogFolder &operator=(const LogFolder &) = delete;

    bool ok() const { return folder_ != nullptr; }
    DWORD code() const { return code_; }
    PlatFolder *get() const { return folder_; }

  private:
    std::string why_;
    PlatFolder *folder_ = nullptr;
    DWORD code_;
};

// A path as the rotation builds it ("folder\\name"), with one "/" between names, for a
// person to read.
std::string Readable(const std::string &path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
    }
    return out;
}

// A log file that is a link (or no plain file) is left alone, and said so where it is seen.
void ReportRefused(DWORD code, const std::string &path) {
    if (code == ERROR_CANT_ACCESS_FILE) {
        ReportLogFault("The log " + Readable(path) +
                       " is a symbolic link or not a plain file; it is not followed.");
    }
}

void ReportRefusedCopy(DWORD code, const std::string &source, const std::string &target) {
    if (code == ERROR_CANT_ACCESS_FILE) {
        ReportLogFault("The log copy from " + Readable(source) + " to " + Readable(target) +
                       " was not made: one of them is a symbolic link or not a plain file, "
                       "which is never followed.");
    }
}

void LogDeleted(const LogFolder &dir, const std::string &name, const std::string &path,
                const char *unableFormat) {
    DWORD code = PlatFolderDeleteFile(dir.get(), name.c_str());
    if (code == ERROR_SUCCESS) {
        LogInfo("RotateSpecificLogs : The file %s was successfully deleted..:\n", path.c_str());
    } else {
        LogInfo(unableFormat, path.c_str(), int(code));
    }
}

constexpr const char *kUnableToDelete =
    "RotateSpecificLogs : Unable to delete the file %s and the error code is :%d\n";
constexpr const char *kUnableToDeleteLive =
    "RotateSpecificLogs : Unable to delete the file %s and the error code is  :%d\n";

// Mode 0: a file nobody holds open is rotated only when it is larger than the limit.
bool LargeEnoughToRotate(const LogFolder &dir, const std::string &name, const std::string &path,
                         int sizeLimit) {
    PlatFile *file = nullptr;
    DWORD code = PlatFolderOpenExclusive(dir.get(), name.c_str(), &file);
    if (code != ERROR_SUCCESS) {
        LogError(
            "RotateSpecificLogs : hFile is NULL or not AVAILABLE (Errorcode : %d) for the file "
            "name %s . \n",
            int(code), path.c_str());
        ReportRefused(code, path);
        return false;
    }
    uint64_t size = 0;
    code = PlatFolderFileSize(dir.get(), name.c_str(), &size);
    if (code == ERROR_SUCCESS) {
        LogInfo("RotateSpecificLogs : Sucessfully got the %s File size = %lld \n", path.c_str(),
                (long long)size);
    } else {
        LogInfo(
            "RotateSpecificLogs : The %s File size detection is failed and the error code is %d \n",
            path.c_str(), int(code));
        size = 0;
        LogDeleted(dir, name, path, kUnableToDeleteLive);
    }
    PlatCloseFile(file);
    return size > uint64_t(sizeLimit < 0 ? 0 : sizeLimit);
}

// Copies the live file to copy 1, then empties it (mode 1) or deletes it (mode 0). In mode 1
// both steps run under the log's lock, so no line written meanwhile is lost; the lines about
// it are logged after the lock is released, since logging takes the same lock.
void RotateLiveFile(const LogFolder &dir, const std::string &name, const std::string &live,
                    const std::string &target, int mode) {
    const std::string targetName = target.substr(target.find_last_of("\\/") + 1);
    if (mode == 1) {
        DWORD copied, truncated = ERROR_SUCCESS;
        {
            ObjectLock lock(GetLogLockKey());
            copied = PlatFolderCopyFile(dir.get(), name.c_str(), targetName.c_str());
            if (copied == ERROR_SUCCESS)
                truncated = PlatFolderTruncateFile(dir.get(), name.c_str());
        }
        if (copied != ERROR_SUCCESS) {
            LogInfo(
                "RotateSpecificLogs : CopyFile failed to move from %s to  %s and the error code is "
                "%d \n",
                live.c_str(), target.c_str(), int(copied));
            ReportRefusedCopy(copied, live, target);
            return;
        }
        LogInfo("RotateSpecificLogs : File copied from %s to  %s , going to truncate %s . \n",
                live.c_str(), target.c_str(), live.c_str());
        if (truncated != ERROR_SUCCESS) {
            printf(
                "RotateSpecificLogs : Unable to truncate the file %s and the error code is %d \n",
                live.c_str(), int(truncated));
            fflush(stdout);
            ReportRefused(truncated, live);
        }
        return;
    }
    DWORD copied = PlatFolderCopyFile(dir.get(), name.c_str(), targetName.c_str());
    if (copied != ERROR_SUCCESS) {
        LogInfo(
            "RotateSpecificLogs : CopyFile failed to move from %s to  %s and the error code is %d "
            "\n",
            live.c_str(), target.c_str(), int(copied));
        ReportRefusedCopy(copied, live, target);
        return;
    }
    LogInfo("RotateSpecificLogs : File successfully copied from %s to  %s . \n", live.c_str(),
            target.c_str());
    LogDeleted(dir, name, live, kUnableToDeleteLive);
}

// Two processes of one log (two tool runs started together, or the tool beside a service)
// must not both find it over the limit and both rotate it: the second would shift the first's
// fresh copy away and copy the emptied file over it. The size check and the whole rotation
// run under an exclusive lock on a file beside the log, whose name begins with "." so that it
// is not counted among the log's copies. Only the owner may open it (0600), so no other user
// can hold it; a holder that keeps it past the lock wait's bound (lock_wait.h) costs this
// rotation, which is skipped, and never blocks the program.
class RotationLock {
  public:
    RotationLock(const LogFolder &dir, const std::string &folder, const std::string &fileName) {
        const std::string name = "." + fileName + ".lock";
        const std::string path = folder + name;
        code_ = PlatFolderLockFile(dir.get(), name.c_str(), &file_);
        if (code_ == ERROR_SUCCESS) return;
        LogError("RotateLoggerForEverRunningProcess : Unable to lock %s , error code %d \n",
                 path.c_str(), int(code_));
        if (code_ == ERROR_LOCK_VIOLATION) {
            ReportLogFault(PlatLockTimeoutText() + " The log " + Shown(folder, fileName) +
                           " was not rotated.");
        } else {
            ReportRefused(code_, Shown(folder, name));
        }
    }
    ~RotationLock() { PlatUnlockFile(file_); }
    RotationLock(const RotationLock &) = delete;
    RotationLock &operator=(const RotationLock &) = delete;

    DWORD code() const { return code_; }

  private:
    PlatFile *file_ = nullptr;
    DWORD code_;
};

int CountRepeatedNames(const LogFolder &dir, const std::string &folder, const char *stem) {
    std::string pattern = folder + "\\" + (stem ? stem : "") + "*.*";
    LogInfo(
        "FindNoOfRepeatedFileNames : Successfully allocated szFormattedPath and the value is %s  "
        ".\n",
        pattern.c_str());
    std::vector<std::string> names;
    DWORD code = dir.ok() ? PlatFolderListByPrefix(dir.get(), stem, &names) : dir.code();
    LogInfo("FindNoOfRepeatedFileNames : Successfully finded out first file  %d  .\n",
            code == ERROR_SUCCESS ? 1 : -1);
    if (code != ERROR_SUCCESS) {
        LogErrorCode(int(code));
        LogError("FindNumberOfRepeatedFileNames : Unable to find the files/folder.\n");
        return -1;
    }
    for (const std::string &name : names) {
        LogInfo("FindNoOfRepeatedFileNames : after memset of szSrcPath is  %s  .\n",
                (folder + "\\" + name).c_str());
    }
    LogInfo("FindNoOfRepeatedFileNames : Going to Free the allocated memory in this method.\n");
    return int(names.size());
}

int CheckSizeReached(const LogFolder &dir, const std::string &name, const std::string &path,
                     int sizeLimit) {
    uint64_t size = 0;
    DWORD code = dir.ok() ? PlatFolderFileSize(dir.get(), name.c_str(), &size) : dir.code();
    if (code != ERROR_SUCCESS) {
        LogError("CheckLogSizeReached : Unable to get the file handle \n");
        LogErrorText(int(code));
        LogError("CheckLogSizeReached : Error occurred in getting the size %d \n", int(code));
        ReportRefused(code, path);
        size = 0;
    }
    LogInfo("CheckLogSizeReached : The log file size of %s is given by %lld \n", path.c_str(),
            (long long)size);
    if (size >= uint64_t(sizeLimit < 0 ? 0 : sizeLimit)) {
        LogInfo("CheckLogSizeReached : The size is greater than the given size .........\n");
        return 1;
    }
    LogDebug("CheckLogSizeReached : The size is less the required size \n");
    return 0;
}

void RotateOne(const LogFolder &dir, const std::string &folder, const std::string &name,
               int maxFiles, int sizeLimit, int mode) {
    LogInfo("RotateSpecificLogs : Log File Name : %s\n", name.c_str());
    std::string live = folder + "\\" + name;
    if (mode == 0 && !LargeEnoughToRotate(dir, name, live, sizeLimit)) return;
    if (mode != 0 && mode != 1) return;

    int count = CountRepeatedNames(dir, folder, Stem(name).c_str());
    LogInfo(
        "RotateSpecificLogs : The return Value from FindNumberOfRepeatedFileNames method is : %d "
        "\n",
        count);
    for (int c = count; c >= 1; --c) {
        std::string source = BuildRotatedFileName(folder, name, c - 1);
        std::string sourceName = RotatedName(name, c - 1);
        LogInfo("RotateSpecificLogs : The tempFileName1 : %s . \n", source.c_str());
        if (c >= maxFiles) {
            LogDeleted(dir, sourceName, source, kUnableToDelete);
            c = maxFiles - 1;
            if (c < 1) break;  // nothing is kept beside the live file
            source = BuildRotatedFileName(folder, name, c - 1);
            sourceName = RotatedName(name, c - 1);
        }
        std::string target = BuildRotatedFileName(folder, name, c);
        LogInfo("RotateSpecificLogs : The tempFileName2 : %s . \n", target.c_str());
        if (c > 1) {
            DWORD code =
                PlatFolderCopyFile(dir.get(), sourceName.c_str(), RotatedName(name, c).c_str());
            if (code != ERROR_SUCCESS) {
                LogInfo(
                    "RotateSpecificLogs : CopyFile failed to move from %s to  %s and the error "
                    "code is %d \n",
                    source.c_str(), target.c_str(), int(code));
                ReportRefusedCopy(code, source, target);
            } else {
                LogInfo("RotateSpecificLogs : File copied from %s to  %s . \n", source.c_str(),
                        target.c_str());
                LogDeleted(dir, sourceName, source, kUnableToDelete);
            }
        } else {
            RotateLiveFile(dir, name, live, target, mode);
        }
    }
}

// The folder part of path and its last name, split at the last separator.
void SplitPath(const std::string &path, std::string *folder, std::string *name) {
    size_t at = path.find_last_of("\\/");
    *folder = at == std::string::npos ? "." : at == 0 ? "/" : path.substr(0, at);
    *name = at == std::string::npos ? path : path.substr(at + 1);
}

// Rotates each ";"-separated name of fileNames in the folder opened.
DWORD RotateIn(const LogFolder &dir, const std::string &folder, const char *fileNames, int maxFiles,
               int sizeLimit, int mode) {
    // The list is split on a copy: the caller's text (a timer's settings) must stay whole for
    // the next rotation.
    std::string names = fileNames ? fileNames : "";
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        if (!name.empty()) RotateOne(dir, folder, name, maxFiles, sizeLimit, mode);
        start = end + 1;
    }
    LogInfo("RotateSpecificLogs : Exiting RotateSpecificLogs with the code %d \n", 0);
    return 0;
}

}  // namespace

LoggerSettings::LoggerSettings() {
    if (gv_agentInstallDir == nullptr) ReadAgentInstallDir(&gv_agentInstallDir);
    logDir = std::string(gv_agentInstallDir ? gv_agentInstallDir : "") + "logs";
}

namespace {

DWORD RotateNow(const LoggerSettings *settings) {
    return RotateLoggerForEverRunningProcess(settings->logDir.c_str(), settings->fileName.c_str(),
                                             settings->maxFiles, settings->sizeLimit);
}

DWORD ArmTimer(LoggerSettings *settings) {
    DWORD periodMs = settings->periodMs < 0 ? 0 : DWORD(settings->periodMs);
    DWORD code =
        PlatCreateTimer(gv_timerQueue, LoggerTimerRoutine, settings, periodMs, &gv_loggerTimer);
    if (code == ERROR_SUCCESS) {
        LogDebug("LoggerTimerMethod : Registered the TimerRoutime callback in next %d minutes . \n",
                 settings->periodMs / 60000);
        return 0;
    }
    LogError("LoggerTimerMethod : CreateTimerQueueTimer failed due to following error \n");
    LogErrorCode(int(code));
    return code;
}

}  // namespace

int StartLogging(LoggerSettings *settings) {
    // Level 0 logs nothing: no log, no copies, no lock file, no timer.
    if (ReadAgentLogLevel() == 0) {
        return InitAgentLog(settings->fileName.c_str(), settings->logDir.c_str(),
                            settings->openMode);
    }
    if (settings->useTimer) {
        gv_timerQueue = PlatCreateTimerQueue();
        if (gv_timerQueue != nullptr) {
            LogInfo("ServiceMain : TimerQueue is created successfully \n");
        } else {
            LogError("ServiceMain : CreateTimerQueue is failed due to following error !! \n");
            LogErrorCode(int(PlatGetLastError()));
        }
        settings->startRotation = RotateNow(settings);
        ArmTimer(settings);
    } else {
        settings->startRotation = RotateNow(settings);
    }
    return InitAgentLog(settings->fileName.c_str(), settings->logDir.c_str(), settings->openMode);
}

int StopLogging() {
    if (gv_timerQueue != nullptr) {
        DWORD code = PlatDeleteTimerQueue(gv_timerQueue);
        if (code != ERROR_SUCCESS) {
            LogError("ServiceMain : DeleteTimerQueue is failed due to following error !! \n");
            LogErrorCode(int(code));
        }
        gv_timerQueue = nullptr;
        gv_loggerTimer = nullptr;
    }
    CloseLog();
    FreeLogSettings();
    CloseGlobalMutex();
    return 0;
}

DWORD LoggerTimerMethod(LoggerSettings *settings) {
    RotateNow(settings);
    return ArmTimer(settings);
}

void LoggerTimerRoutine(void *settings, int /*timerFired*/) {
    LogInfo("LoggerTimerRoutine : Inside LoggerTimerRoutine Method\n");
    LoggerTimerMethod(static_cast<LoggerSettings *>(settings));
    LogInfo("LoggerTimerRoutine : End of LoggerTimerRoutine Method\n");
}

DWORD RotateLoggerForEverRunningProcess(const char *logDir, const char *fileName, int maxFiles,
                                        int sizeLimit) {
    std::string folder = logDir
                             ? std::string(logDir) + "\\"
                             : std::string(gv_agentInstallDir ? gv_agentInstallDir : "") + "logs\\";
    const std::string name = fileName ? fileName : "";
    std::string path = folder + name;
    LogInfo("RotateLoggerForEverRunningProcess : cSfileName : %s \n", path.c_str());
    // Made here when missing: the lock file lies beside the log.
    LogFolder dir(folder, true);
    if (!dir.ok()) return dir.code();
    RotationLock lock(dir, folder, name);
    if (lock.code() != ERROR_SUCCESS) return lock.code();
    if (CheckSizeReached(dir, name, path, sizeLimit) != 1) return 0;
    LogInfo("RotateSpecificLogs : Entering RotateSpecificLogs \n");
    return RotateIn(dir, folder, fileName, maxFiles, sizeLimit, 1);
}

int CheckLogSizeReached(const char *path, int sizeLimit) {
    std::string folder, name;
    SplitPath(path ? path : "", &folder, &name);
    LogFolder dir(folder, false);
    return CheckSizeReached(dir, name, path ? path : "", sizeLimit);
}

DWORD RotateSpecificLogs(const char *folder, const char *fileNames, int maxFiles, int sizeLimit,
                         int mode) {
    LogInfo("RotateSpecificLogs : Entering RotateSpecificLogs \n");
    std::string dir;
    if (folder != nullptr) {
        dir = folder;
    } else {
        char *installDir = nullptr;
        DWORD code = ReadAgentInstallDir(&installDir);
        if (code != ERROR_SUCCESS) {
            free(installDir);
            printf("RotateSpecificLogs : Unable to get the agent installed directory %d \n",
                   int(code));
            fflush(stdout);
            return code;
        }
        dir = std::string(installDir) + "logs\\";
        free(installDir);
    }
    LogFolder opened(dir, false);
    if (!opened.ok()) return opened.code();
    return RotateIn(opened, dir, fileNames, maxFiles, sizeLimit, mode);
}

std::string BuildRotatedFileName(const std::string &folder, const std::string &fileName, int k) {
    return folder + "\\" + Stem(fileName) + std::to_string(k) + ".log";
}

int FindNoOfRepeatedFileNames(const char *folder, const char *stem) {
    LogFolder dir(folder ? folder : "", false);
    return CountRepeatedNames(dir, folder ? folder : "", stem);
}

bool GetFileSizeByName(const char *path, uint64_t *size) {
    if (path == nullptr || size == nullptr) return false;
    *size = 0;
    return PlatGetFileSize(path, size) == ERROR_SUCCESS;
}
