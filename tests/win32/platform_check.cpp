// The Win32 backend's timer queues, threads, files, texts, command lines and registry values,
// checked on the
// system's own calls (run under Wine by platform_test.sh). Prints one line per failed check and
// exits with the number of failures.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/timer_queue.h"

namespace {

// Count of failed checks; main returns it as the exit status, so a run in which every check passes
// exits with 0.
int g_failures = 0;

// A failed check prints "FAIL" and its description and is counted, but never stops the run, so
// every later check still executes after one fails.
void Check(bool ok, const char *what) {
    if (!ok) {
        printf("FAIL %s\n", what);
        ++g_failures;
    }
}

// Polls instead of blocking: at most 1000 rounds of 5 ms, about five seconds, then reports whether
// value reached wanted, so a callback that never comes fails its check rather than hanging the
// program.
bool WaitFor(const std::atomic<int> &value, int wanted) {
    for (int i = 0; i < 1000 && value < wanted; ++i) PlatSleep(5);
    return value >= wanted;
}

// State shared by Timers and Rearm: queue is where each next timer is armed, and fired is atomic
// because callbacks run on the queue's side while Timers polls it.
struct Chain {
    PlatTimerQueue *queue;
    std::atomic<int> fired{0};
};

// Counts and re-arms only when timerFired is 1. The fifth call takes fired from 4 to 5, the test 5
// < 5 fails, so exactly five callbacks run and no sixth timer is armed.
void Rearm(void *context, int timerFired) {
    auto *chain = static_cast<Chain *>(context);
    if (timerFired == 1 && ++chain->fired < 5)
        PlatCreateTimer(chain->queue, Rearm, chain, 1, nullptr);
}

// Sleeps 100 ms before counting, so a queue delete begun during the sleep can only see done == 1
// if it waited for this callback to finish.
void Slow(void *context, int) {
    PlatSleep(100);
    ++*static_cast<std::atomic<int> *>(context);
}

void Timers() {
    Chain chain{PlatCreateTimerQueue()};
    Check(chain.queue != nullptr, "a timer queue is created");
    Check(PlatCreateTimer(chain.queue, Rearm, &chain, 1, nullptr) == 0, "a timer is armed");
    Check(WaitFor(chain.fired, 5), "each callback arms the next one-shot timer, five in a row");
    Check(PlatDeleteTimerQueue(chain.queue) == 0, "the queue is deleted");

    std::atomic<int> done{0};
    PlatTimerQueue *queue = PlatCreateTimerQueue();
    // The timer due at 0 ms starts Slow at once; the one due in 60000 ms is still pending when the
    // queue is deleted 30 ms later, in the middle of the first callback.
    PlatCreateTimer(queue, Slow, &done, 0, nullptr);
    PlatCreateTimer(queue, Slow, &done, 60000, nullptr);
    PlatSleep(30);
    // Exactly 1: zero would mean the delete did not wait for the running callback, two that the
    // pending one ran.
    Check(PlatDeleteTimerQueue(queue) == 0 && done == 1,
          "deleting waits for the running callback and cancels the pending one");
    Check(PlatDeleteTimerQueue(nullptr) == ERROR_INVALID_HANDLE, "no queue: invalid handle");
}

// State shared by Threads and SuspendItself; self is written by the creator only after
// PlatCreateThread returns, and stage records how far the thread got past each of its own
// suspensions.
struct Worker {
    PlatThread *self = nullptr;
    std::atomic<int> stage{0};
    DWORD id = 0;
};

// Records its own id, spins until self is set, then suspends itself twice, raising stage after
// each wake.
DWORD SuspendItself(void *argument) {
    auto *w = static_cast<Worker *>(argument);
    w->id = PlatCurrentThreadId();
    while (w->self == nullptr) PlatSleep(1);
    PlatSleep(50);  // the resume arrives before the suspension and must not be lost
    // A resume was already sent during the sleep above, so this first suspension is expected to
    // return, taking stage to 1.
    PlatSuspendThread(w->self);
    w->stage = 1;
    PlatSuspendThread(w->self);
    w->stage = 2;
    return 0;
}

void Threads() {
    Worker w;
    PlatThread *t = PlatCreateThread(SuspendItself, &w);
    Check(t != nullptr, "a thread is created");
    w.self = t;
    // Sent while the thread is still in its 50 ms sleep, before it suspends.
    PlatResumeThread(t);
    Check(WaitFor(w.stage, 1), "a resume before the suspension is kept");
    // Gives a thread that wrongly woke from its second suspension time to reach stage 2 before the
    // check.
    PlatSleep(50);
    Check(w.stage == 1, "a thread suspended by itself stays suspended");
    PlatResumeThread(t);
    Check(WaitFor(w.stage, 2), "a resume wakes a thread suspended by itself");
    Check(PlatJoinThread(t) == 0, "the thread is joined");
    // w.id is read after the join, so the thread's write to it is finished.
    Check(w.id != 0 && w.id != PlatCurrentThreadId(), "each thread has its own id");
    PlatCloseThread(t);
}

// dir must already exist; nothing here creates it.
void Files(const std::string &dir) {
    std::string live = dir + "\\app.log";
    FILE *f = PlatOpenStream(live.c_str(), "wb");
    Check(f != nullptr, "a stream opens");
    if (f) {
        fputs("12345", f);
        fclose(f);
    }
    // Starts at 99 so a call that returns 0 without writing the size fails the check.
    uint64_t size = 99;
    Check(PlatGetFileSize(live.c_str(), &size) == 0 && size == 5, "a file's size");
    Check(PlatGetFileSize(dir.c_str(), &size) == 0 && size == 0, "a folder counts as 0 bytes");
    Check(PlatGetFileSize((dir + "\\none").c_str(), &size) == ERROR_FILE_NOT_FOUND,
          "a missing file: 2");
    // After the copy the folder holds app.log and app1.log, the two names the APP listing expects;
    // with . and .. they are the four of the empty prefix.
    Check(PlatCopyFile(live.c_str(), (dir + "\\app1.log").c_str()) == 0, "a copy");
    PlatFile *held = nullptr;
    Check(PlatOpenExclusive(live.c_str(), &held) == 0, "an exclusive open");
    PlatFile *second = nullptr;
    Check(PlatOpenExclusive(live.c_str(), &second) == ERROR_SHARING_VIOLATION,
          "a second exclusive open: sharing violation");
    // Closed before truncation so the exclusive hold does not block it.
    PlatCloseFile(held);
    Check(PlatTruncateFile(live.c_str()) == 0 && PlatGetFileSize(live.c_str(), &size) == 0 &&
              size == 0,
          "truncation in place");
    std::vector<std::string> names;
    // The rotation's folder ends in a separator; the doubled one that follows names the same.
    Check(PlatListByPrefix((dir + "\\").c_str(), "APP", &names) == 0 && names.size() == 2,
          "listing by prefix, without regard to case");
    Check(PlatListByPrefix(dir.c_str(), "", &names) == 0 && names.size() == 4,
          "an empty prefix lists every entry, . and .. included");
    Check(PlatListByPrefix(dir.c_str(), "zz", &names) == ERROR_FILE_NOT_FOUND, "no match: 2");
    Check(PlatListByPrefix((dir + "\\none").c_str(), "a", &names) == ERROR_PATH_NOT_FOUND,
          "a missing folder: 3");
    Check(PlatDeleteFile((dir + "\\app1.log").c_str()) == 0 &&
              PlatDeleteFile((dir + "\\app1.log").c_str()) == ERROR_FILE_NOT_FOUND,
          "delete, then 2");
    // Made after the listings, so the new folder does not change their counts.
    Check(PlatMakeDirectory((dir + "\\sub").c_str()) == 0, "a folder is made");
    Check(PlatMakeDirectory((dir + "\\sub").c_str()) == EEXIST, "an existing folder: EEXIST");
    // The parent a does not exist, so b cannot be made.
    Check(PlatMakeDirectory((dir + "\\a\\b").c_str()) == ENOENT, "a missing parent: ENOENT");
}

// Paths are UTF-8: a folder and a file named beyond ASCII are made, opened, listed under their
// own names, sized, copied and deleted. Text that is not UTF-8 goes to the code page's calls.
void Utf8Paths(const std::string &dir) {
    // Made directly under dir, beside the files folder used by Files.
    const std::string folder =
        dir + "\\d\xC3\xA4t\xC3\xA4 \xE6\x9D\xB1\xE4\xBA\xAC";  // "dätä 東京"
    const std::string file = folder + "\\\xC3\xBC.log";         // "ü.log"
    Check(PlatMakeDirectory(folder.c_str()) == 0, "a folder named beyond ASCII is made");
    FILE *f = PlatOpenStream(file.c_str(), "wb");
    Check(f != nullptr, "a file named beyond ASCII opens");
    if (f != nullptr) {
        fputs("abc", f);
        fclose(f);
    }
    uint64_t size = 0;
    Check(PlatGetFileSize(file.c_str(), &size) == 0 && size == 3, "its size");
    std::vector<std::string> names;
    Check(PlatListByPrefix(folder.c_str(), "\xC3\xBC", &names) == 0 && names.size() == 1 &&
              names[0] == "\xC3\xBC.log",
          "a listing gives the name as UTF-8");
    Check(PlatCopyFile(file.c_str(), (folder + "\\copy").c_str()) == 0, "a copy");
    // The size query after the delete must report ERROR_FILE_NOT_FOUND, the 2 that Files checks
    // for a missing file.
    Check(PlatDeleteFile(file.c_str()) == 0 && PlatGetFileSize(file.c_str(), &size) == 2,
          "a delete");
    // "\xFC" alone is "ü" in the Western code page, and not UTF-8.
    Check(PlatOpenStream((dir + "\\\xFC-none").c_str(), "rb") == nullptr &&
              PlatGetLastError() == ERROR_FILE_NOT_FOUND,
          "text that is not UTF-8 still reaches the system");
}

// The launcher must pass a non-ASCII third argument; argc > 2 guards the index before it is read.
void Arguments(int argc, char **argv) {
    const std::vector<std::string> arguments = PlatUtf8Arguments(argc, argv);
    Check(arguments.size() == size_t(argc), "one UTF-8 argument per argument");
    Check(argc > 2 && arguments[2] == "\xC3\xA4\xE6\x9D\xB1", "an argument beyond ASCII as UTF-8");
}

void Texts() {
    // The system's wording differs between Windows and Wine: only the form is checked.
    const char *success = PlatSystemMessage(0, 1);
    Check(success != nullptr && strlen(success) > 1 && success[strlen(success) - 1] == ' ' &&
              !strchr(success, '\n'),
          "code 0 has a one-line text ending in a blank");
    const char *missing = PlatSystemMessage(2, 0);
    Check(missing != nullptr && strstr(missing, "\r\n") != nullptr,
          "code 2 has a text ending in a line break");
    Check(PlatSystemMessage(17025, 1) == nullptr, "an installer code has no system text");
    // Last error is set to 5 before a lookup and must survive it, so code can fetch a text for an
    // error without losing the error itself.
    PlatSetLastError(5);
    PlatSystemMessage(2, 1);
    Check(PlatGetLastError() == 5, "looking up a text keeps the last error");
    Check(Utf16ToUtf8(u"Grüße \U0001F600") == "Grüße \U0001F600", "UTF-16 to UTF-8");
    Check(Utf8ToUtf16("a\xFF\x62") == u"a\uFFFDb", "invalid UTF-8 becomes U+FFFD");
    // Two units cannot hold "abc", so the conversion must return 0 and set the insufficient-buffer
    // error.
    char16_t small[2];
    Check(PlatUtf8ToUtf16("abc", -1, small, 2) == 0 &&
              PlatGetLastError() == ERROR_INSUFFICIENT_BUFFER,
          "a short buffer: 0 and insufficient buffer");
}

void CommandLines() {
    // The stand-in gpupdate.exe sits in "dir\bin (x86)", on PATH; dir\cwd, the current folder,
    // holds another one that must never run.
    Check(PlatRunCommandLine("gpupdate/force") == 0, "gpupdate/force runs gpupdate with /force");
    Check(PlatRunCommandLine("nosuchprogram /x") == -1, "a missing program: -1");
    Check(PlatRunCommandLine("   ") == -1, "an empty line: -1");
    Check(PlatRunCommandLine("planted") == -1, "a program in the current folder is not run");
}

// The registry calls hand a value's bytes to the system as they are: a REG_QWORD, which kvreg
// writes on Linux, reads back as the same eight bytes.
void RegistryValues() {
    PlatRegKey *key = nullptr;
    Check(PlatRegCreateKey(HKEY_CURRENT_USER, "Software\\KvCheck", KEY_ALL_ACCESS, &key, nullptr) ==
              0,
          "a key is created");
    // Eight distinct bytes, so any reordering or truncation shows up in the memcmp.
    const BYTE qword[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    Check(PlatRegSetValueW(key, u"Q", REG_QWORD, qword, sizeof qword) == 0, "a REG_QWORD is set");
    // The buffer and size offer 16 bytes; the check relies on size coming back as 8.
    BYTE read[16] = {};
    DWORD type = 0, size = sizeof read;
    Check(PlatRegQueryValue(key, "Q", &type, read, &size) == 0 && type == REG_QWORD && size == 8 &&
              memcmp(read, qword, 8) == 0,
          "a REG_QWORD reads back as its eight bytes");
    PlatRegCloseKey(key);
}

}  // namespace

// argv[1] is the scratch folder; without it the program exits with 100 before any check. The
// checks run in sequence and share g_failures.
int main(int argc, char **argv) {
    if (argc < 2) return 100;
    std::string dir = argv[1];
    Timers();
    Threads();
    Files(dir + "\\files");
    Utf8Paths(dir);
    Arguments(argc, argv);
    Texts();
    CommandLines();
    RegistryValues();
    // Prints the total and returns it, so a nonzero exit reports how many checks failed.
    printf("%d failed\n", g_failures);
    return g_failures;
}
