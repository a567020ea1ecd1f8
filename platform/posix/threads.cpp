// Threads for the POSIX backend.
#include "platform/threads.h"

#include <errno.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/errors.h"
#include "util/c_boundary.h"

// Shared by the handle and the running thread; the last of the two to let go frees it.
struct PlatThread {
    std::thread thread;
    PlatThreadStart start;
    void *argument;
    std::mutex mu;  // guards the suspension state
    std::condition_variable resumed;
    std::mutex joinMu;
    int pendingResumes = 0;
    bool suspended = false;
    bool joined = false;
    // One reference for the handle, dropped by PlatCloseThread, and one for the running thread,
    // dropped when start returns.
    std::atomic<int> refs{2};
};

namespace {

// The PlatThread the calling thread runs, set first in its body; null on threads not made here.
thread_local PlatThread *t_self = nullptr;

void Release(PlatThread *t) {
    // fetch_sub returns the old value, so 1 means this was the last reference. A joinable
    // std::thread must not be destroyed, so it is detached first, as when the thread itself
    // releases last and nobody joined it.
    if (t->refs.fetch_sub(1) == 1) {
        if (t->thread.joinable()) t->thread.detach();
        delete t;
    }
}

}  // namespace

extern "C" {

PlatThread *PlatCreateThread(PlatThreadStart start, void *argument) try {
    if (start == nullptr) {
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *t = new (std::nothrow) PlatThread;
    if (t == nullptr) {
        PlatSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    t->start = start;
    t->argument = argument;
    try {
        // If constructing the thread throws, no thread ever ran, so the object is deleted outright
        // despite its two references.
        t->thread = std::thread([t] {
            t_self = t;
            t->start(t->argument);
            Release(t);
        });
    } catch (...) {
        delete t;
        PlatSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return t;
}
KV_PLATFORM_BOUNDARY(nullptr)

DWORD PlatSuspendThread(PlatThread *t) try {
    if (t == nullptr) return ERROR_INVALID_HANDLE;
    if (t != t_self) return ERROR_NOT_SUPPORTED;
    std::unique_lock<std::mutex> lock(t->mu);
    t->suspended = true;
    // Waits for a counted resume, so spurious wakeups are ignored. A PlatResumeThread made before
    // the suspension is kept and lets it return at once.
    t->resumed.wait(lock, [t] { return t->pendingResumes > 0; });
    --t->pendingResumes;
    t->suspended = false;
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatResumeThread(PlatThread *t) try {
    if (t == nullptr) return ERROR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> lock(t->mu);
        // Raised under mu so the waiter's predicate cannot miss it; the notify follows once the
        // lock is dropped.
        ++t->pendingResumes;
    }
    t->resumed.notify_one();
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatJoinThread(PlatThread *t) try {
    if (t == nullptr || t == t_self) return ERROR_INVALID_HANDLE;
    // Not under mu: the thread may need mu to get out of a suspension before it can end.
    std::lock_guard<std::mutex> lock(t->joinMu);
    // joinMu serialises concurrent joins, and joined makes any later join return success at once.
    if (!t->joined && t->thread.joinable()) t->thread.join();
    t->joined = true;
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

void PlatCloseThread(PlatThread *t) try {
    if (t != nullptr) Release(t);
}
KV_PLATFORM_BOUNDARY_VOID

DWORD PlatCurrentThreadId(void) try {
    // Every log line asks; the system call is made once per thread.
    static thread_local DWORD id = DWORD(syscall(SYS_gettid));
    return id;
}
KV_PLATFORM_BOUNDARY(0)

void PlatSleep(DWORD milliseconds) try {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // For example, 1500 ms gives 1 s and 500000000 ns.
    struct timespec ts = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still left into ts, so after a signal the sleep resumes with the
    // remainder instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
KV_PLATFORM_BOUNDARY_VOID

}  // extern "C"
