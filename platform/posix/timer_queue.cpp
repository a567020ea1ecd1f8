// Timer queues for the POSIX backend: a thread per queue sleeping until the next timer.
#include "platform/timer_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "platform/errors.h"
#include "util/c_boundary.h"

using Clock = std::chrono::steady_clock;

struct PlatTimer {
    PlatTimerCallback callback;
    void *context;
};

struct PlatTimerQueue {
    std::mutex mu;
    std::condition_variable changed;
    // Keyed by due time; multimap puts each insert after its equals, so timers due at the same
    // instant fire in the order added.
    std::multimap<Clock::time_point, PlatTimer *> pending;  // guarded by mu
    bool stopping = false;                                  // guarded by mu
    bool freeOnExit = false;  // deleted from its own callback: the thread frees the queue
    std::thread worker;

    void Run();
};

void PlatTimerQueue::Run() {
    std::unique_lock<std::mutex> lock(mu);
    // After every wakeup the earliest timer is looked at again, since a notify may mean a new
    // earlier timer, a stop, or nothing.
    while (!stopping) {
        if (pending.empty()) {
            changed.wait(lock);
            continue;
        }
        auto next = pending.begin();
        if (Clock::now() < next->first) {
            // Wakes at the due time or on a notify. The loop then re-checks instead of firing,
            // since the earliest timer may have changed.
            changed.wait_until(lock, next->first);
            continue;
        }
        PlatTimer *timer = next->second;
        pending.erase(next);
        // mu is dropped during the callback, so it may add timers or delete this queue without
        // deadlocking.
        lock.unlock();
        // Callbacks run one at a time on this worker, so a slow one delays every later timer of
        // the queue.
        timer->callback(timer->context, 1);
        delete timer;  // a one-shot timer is done once it has fired
        lock.lock();
    }
    // Timers still pending at stop are freed without their callbacks running.
    for (auto &entry : pending) delete entry.second;
    pending.clear();
    // freeOnExit is read while mu is still held. The delete comes last because nothing of the
    // queue may be touched after it.
    bool free = freeOnExit;
    lock.unlock();
    if (free) delete this;
}

namespace {

PlatTimerQueue *NewQueue() {
    auto *queue = new (std::nothrow) PlatTimerQueue;
    if (queue == nullptr) return nullptr;
    try {
        // If starting the thread throws, no worker exists and the queue is simply deleted.
        queue->worker = std::thread([queue] { queue->Run(); });
    } catch (...) {
        delete queue;
        return nullptr;
    }
    return queue;
}

// Lets PlatDeleteTimerQueue refuse the default queue; null until its first use.
std::atomic<PlatTimerQueue *> g_defaultQueue{nullptr};

// The process's default queue: made at first use, never deleted.
PlatTimerQueue *DefaultQueue() {
    // A function-local static is initialised once, even when threads race to first use.
    static PlatTimerQueue *queue = [] {
        PlatTimerQueue *q = NewQueue();
        g_defaultQueue = q;
        return q;
    }();
    return queue;
}

}  // namespace

extern "C" {

PlatTimerQueue *PlatCreateTimerQueue(void) try {
    PlatTimerQueue *queue = NewQueue();
    if (queue == nullptr) PlatSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return queue;
}
KV_PLATFORM_BOUNDARY(nullptr)

DWORD PlatCreateTimer(PlatTimerQueue *queue, PlatTimerCallback callback, void *context, DWORD dueMs,
                      PlatTimer **out) try {
    if (callback == nullptr) return ERROR_INVALID_PARAMETER;
    if (queue == nullptr) queue = DefaultQueue();
    auto *timer = new (std::nothrow) PlatTimer{callback, context};
    // Both failures are reported as lack of memory; deleting a null timer does nothing.
    if (queue == nullptr || timer == nullptr) {
        delete timer;
        PlatSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    {
        std::lock_guard<std::mutex> lock(queue->mu);
        // Checked under mu: once a delete has set stopping, the worker would free the timer
        // unfired, so the timer is refused.
        if (queue->stopping) {
            delete timer;
            PlatSetLastError(ERROR_INVALID_HANDLE);
            return ERROR_INVALID_HANDLE;
        }
        // Measured on the steady clock, so changing the wall clock does not move it; a dueMs of 0
        // makes it due at once.
        queue->pending.emplace(Clock::now() + std::chrono::milliseconds(dueMs), timer);
    }
    // Wakes the worker in case this timer is now the earliest.
    queue->changed.notify_one();
    if (out) *out = timer;
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatDeleteTimerQueue(PlatTimerQueue *queue) try {
    if (queue == nullptr || queue == g_defaultQueue.load()) return ERROR_INVALID_HANDLE;
    bool fromOwnCallback = std::this_thread::get_id() == queue->worker.get_id();
    {
        std::lock_guard<std::mutex> lock(queue->mu);
        queue->stopping = true;
        queue->freeOnExit = fromOwnCallback;
    }
    queue->changed.notify_one();
    // A thread cannot join itself, so the worker is detached. Run frees the queue after the
    // callback returns and its loop ends.
    if (fromOwnCallback) {
        queue->worker.detach();
        return ERROR_SUCCESS;
    }
    // The join also waits for any callback still running before the queue is freed.
    queue->worker.join();
    delete queue;
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

}  // extern "C"
