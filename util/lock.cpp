// The per-object lock.
//
// Held keys sit in open-addressing sets of addresses, so taking and releasing a key costs the
// same however many other keys are held, and no allocation happens per lock. The keys are
// spread by address over 64 such sets (stripes), each with its own guard and sleepers, so
// threads working on different objects rarely meet in one guard. A thread that finds its key
// held blocks on its stripe's condition variable until a release there, instead of the
// polling sleep that grows with the process's age: waits stay as short as the holder's work.
//
// Most of the time a stripe holds one key or none, and nobody waits. Such a stripe keeps its
// key in one atomic word (`solo`) that a lock and an unlock each change with one
// compare-and-swap, as a mutex does, without the guard or the set. The word reads:
//   0          nothing held, the set empty, nobody waiting;
//   a key      that key alone held (taken by the compare-and-swap);
//   kSetMode   the set in use: held keys are in the set, changed under the guard.
// Only a thread holding the guard moves a stripe into set mode (putting a solo key into the
// set first) and back to 0 (once the set is empty and nobody waits); outside the guard the
// word only goes from 0 to a key and from that key back to 0.
#include "util/lock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "logging/log.h"
#include "util/c_boundary.h"

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

namespace {

// Addresses 0 and 1 mark empty and deleted slots; keys with those values are kept aside.
constexpr uintptr_t kEmpty = 0;
constexpr uintptr_t kDeleted = 1;
constexpr size_t kFirstCapacity = 64;

class KeySet {
  public:
    // Adds the key unless it is held already; false when it is. Throws std::bad_alloc when
    // the table cannot grow.
    bool TryInsert(uintptr_t key) {
        if (key <= kDeleted) {
            if (special_[key]) return false;
            special_[key] = true;
            ++live_;
            return true;
        }
        if ((used_ + 1) * 2 > slots_.size()) Rehash();
        size_t free = SIZE_MAX;
        for (size_t i = Home(key);; i = (i + 1) & Mask()) {
            if (slots_[i] == key) return false;
            if (slots_[i] == kDeleted && free == SIZE_MAX) free = i;
            if (slots_[i] == kEmpty) {
                if (free == SIZE_MAX) {
                    free = i;
                    ++used_;
                }
                slots_[free] = key;
                ++live_;
                return true;
            }
        }
    }

    bool Erase(uintptr_t key) {
        if (key <= kDeleted) {
            bool was = special_[key];
            special_[key] = false;
            live_ -= was ? 1 : 0;
            return was;
        }
        if (slots_.empty()) return false;
        for (size_t i = Home(key);; i = (i + 1) & Mask()) {
            if (slots_[i] == key) {
                slots_[i] = kDeleted;  // used_ still counts it until the next rehash
                --live_;
                return true;
            }
            if (slots_[i] == kEmpty) return false;
        }
    }

    bool Empty() const { return live_ == 0; }

    // Room for the first keys now, so that a set first used late does not look like a leak.
    void Prepare() {
        if (slots_.empty()) slots_.assign(kFirstCapacity, kEmpty);
    }

    void Clear() {
        live_ = 0;
        std::fill(slots_.begin(), slots_.end(), kEmpty);
        used_ = 0;
        special_[0] = special_[1] = false;
    }

  private:
    size_t Mask() const { return slots_.size() - 1; }
    size_t Home(uintptr_t key) const {
        return size_t((key >> 3) * 0x9E3779B97F4A7C15ull >> 16) & Mask();
    }

    // Sized for the live keys at most half full; deleted slots are dropped, so a table that
    // only churns does not grow.
    void Rehash() {
        std::vector<uintptr_t> old;
        old.swap(slots_);
        size_t live = 0;
        for (uintptr_t k : old) live += k > kDeleted;
        size_t capacity = kFirstCapacity;
        while ((live + 1) * 2 > capacity) capacity *= 2;
        try {
            slots_.assign(capacity, kEmpty);
        } catch (...) {
            slots_.swap(old);
            throw;
        }
        used_ = 0;
        for (uintptr_t k : old) {
            if (k > kDeleted) {
                size_t i = Home(k);
                while (slots_[i] != kEmpty) i = (i + 1) & Mask();
                slots_[i] = k;
                ++used_;
            }
        }
    }

    std::vector<uintptr_t> slots_;
    size_t used_ = 0;  // live and deleted slots
    size_t live_ = 0;  // keys held, the two kept aside included
    bool special_[2] = {false, false};
};

// Guards the key set for the few instructions of a lookup; cheaper than a mutex when free,
// and it spins only while another thread is inside one of those lookups.
class SpinLock {
  public:
    void lock() {
        for (int spins = 0; busy_.exchange(true, std::memory_order_acquire);) {
            while (busy_.load(std::memory_order_relaxed)) {
                if (++spins < 64) {
                    Pause();
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock() { busy_.store(false, std::memory_order_release); }

  private:
    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::atomic<bool> busy_{false};
};

// One stripe. A thread that finds its key held sleeps on the condition variable until a
// release bumps the release count; the count is read under the same spin lock as the failed
// key check, so a release that happens after the check always wakes the sleeper. A stripe
// fills its own cache lines, so that threads on different stripes do not share one.
constexpr uintptr_t kSetMode = 1;

// While the process has one thread, nobody can race for the solo word, and a plain write does
// what the compare-and-swap does, as the C library's own mutex does then. A thread that starts
// later sees the word as it was left: starting a thread orders the two.
bool SingleThreaded() {
#if __has_include(<sys/single_threaded.h>)
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}
constexpr int kQuietReleases = 64;

struct alignas(64) LockTable {
    std::atomic<uintptr_t> solo{0};
    SpinLock spin;
    KeySet held;            // guarded by spin; in use while solo is kSetMode
    int waiters = 0;        // guarded by spin
    int quietReleases = 0;  // guarded by spin: set-mode releases since somebody last waited
    std::mutex sleepMu;
    std::condition_variable released;
    std::atomic<uint64_t> releases{0};

    void WakeSleepers() {
        {
            std::lock_guard<std::mutex> lock(sleepMu);
            releases.fetch_add(1, std::memory_order_relaxed);
        }
        released.notify_all();
    }

    // Sleeps until a release after seen; the caller has counted itself among the waiters.
    void Sleep(uint64_t seen, bool briefly) {
        std::unique_lock<std::mutex> lock(sleepMu);
        auto changed = [&] { return releases.load(std::memory_order_relaxed) != seen; };
        if (briefly) {
            released.wait_for(lock, std::chrono::milliseconds(1), changed);
        } else {
            released.wait(lock, changed);
        }
    }
};

constexpr int kStripeBits = 6;
constexpr size_t kStripes = size_t(1) << kStripeBits;

// Never destroyed, so locks taken by threads still running at exit stay valid. Made out of
// line, so that the check for it stays small enough to inline into every lock call.
__attribute__((noinline)) LockTable *NewStripes() {
    LockTable *stripes = new LockTable[kStripes];
    for (size_t i = 0; i < kStripes; ++i) stripes[i].held.Prepare();
    return stripes;
}

inline LockTable *Stripes() {
    static LockTable *const stripes = NewStripes();
    return stripes;
}

// A key's stripe: the top bits of the same multiplicative hash the sets use, whose low bits
// pick the slot, so keys of one stripe still spread over its set.
LockTable &StripeOf(uintptr_t key) {
    return Stripes()[size_t((uint64_t(key) >> 3) * 0x9E3779B97F4A7C15ull >> (64 - kStripeBits))];
}

// With the stripe's guard held: takes k, in the solo word while the stripe is free, else in
// the set; false when k is held. Throws std::bad_alloc when the set cannot grow.
bool TakeGuarded(LockTable &t, uintptr_t k) {
    for (;;) {
        uintptr_t solo = t.solo.load(std::memory_order_acquire);
        if (solo == kSetMode) return t.held.TryInsert(k);
        // A key of 0 or 1 cannot stand in the word: it goes to the set.
        if (solo == 0 && k > kSetMode) {
            if (t.solo.compare_exchange_strong(solo, k, std::memory_order_acq_rel)) return true;
            continue;
        }
        // Into set mode, where a release takes the guard and wakes whoever waits. A solo key
        // stays held, now in the set; it goes in before the word changes, so that a set that
        // cannot grow leaves the stripe as it was.
        const uintptr_t holder = solo;
        if (holder != 0) t.held.TryInsert(holder);
        if (!t.solo.compare_exchange_strong(solo, kSetMode, std::memory_order_acq_rel)) {
            if (holder != 0) t.held.Erase(holder);  // released meanwhile: look again
            continue;
        }
        return t.held.TryInsert(k);
    }
}

// With the stripe's guard held: releases k; false when it was not held. The stripe leaves set
// mode once its set is empty and nobody waits.
bool ReleaseGuarded(LockTable &t, uintptr_t k) {
    uintptr_t solo = t.solo.load(std::memory_order_acquire);
    if (solo != kSetMode) {
        // Another thread may release the same key at once (the lock has no owner): one wins.
        return solo != 0 && solo == k &&
               t.solo.compare_exchange_strong(solo, 0, std::memory_order_release);
    }
    const bool held = t.held.Erase(k);
    if (!held || t.waiters > 0 || !t.held.Empty()) return held;
    // Back to the word only after a run of releases that found nobody waiting: threads that
    // take turns on one key would otherwise move the stripe in and out of set mode each turn.
    if (++t.quietReleases >= kQuietReleases) {
        t.quietReleases = 0;
        t.solo.store(0, std::memory_order_release);
    }
    return held;
}

}  // namespace

extern "C" {

void InitMutex(void) try { LogTrace("@@@ Inside InitMutex @@@\n"); }
KV_C_BOUNDARY_VOID

void CloseGlobalMutex(void) try {}
KV_C_BOUNDARY_VOID

int LockObject(const void *key) try {
    uintptr_t k = reinterpret_cast<uintptr_t>(key);
    LockTable &t = StripeOf(k);
    // A plain read first: a stripe in set mode or holding another key would only make the
    // compare-and-swap fail at a locked instruction's price.
    uintptr_t expected = 0;
    if (k > kSetMode && t.solo.load(std::memory_order_relaxed) == 0) {
        if (SingleThreaded()) {
            t.solo.store(k, std::memory_order_relaxed);
            return LOCK_TAKEN;
        }
        if (t.solo.compare_exchange_strong(expected, k, std::memory_order_acquire)) {
            return LOCK_TAKEN;
        }
    }
    for (;;) {
        bool noMemory = false;
        t.spin.lock();
        try {
            if (TakeGuarded(t, k)) {
                t.spin.unlock();
                return LOCK_TAKEN;
            }
        } catch (const std::bad_alloc &) {
            noMemory = true;  // looks like contention: wait a little and retry
        }
        ++t.waiters;
        t.quietReleases = 0;
        uint64_t seen = t.releases.load(std::memory_order_relaxed);
        t.spin.unlock();
        t.Sleep(seen, noMemory);
        t.spin.lock();
        --t.waiters;
        t.spin.unlock();
    }
}
KV_C_BOUNDARY(LOCK_BUSY)

int UnlockObject(const void *key) try {
    uintptr_t k = reinterpret_cast<uintptr_t>(key);
    LockTable &t = StripeOf(k);
    uintptr_t expected = k;
    if (k > kSetMode && t.solo.load(std::memory_order_relaxed) == k) {
        if (SingleThreaded()) {
            t.solo.store(0, std::memory_order_relaxed);
            return LOCK_RELEASED;
        }
        if (t.solo.compare_exchange_strong(expected, 0, std::memory_order_release)) {
            return LOCK_RELEASED;
        }
    }
    t.spin.lock();
    bool held = ReleaseGuarded(t, k);
    bool wake = held && t.waiters > 0;
    t.spin.unlock();
    if (wake) t.WakeSleepers();
    return held ? LOCK_RELEASED : LOCK_BUSY;
}
KV_C_BOUNDARY(LOCK_BUSY)

void ResetLockList(void) try {
    for (size_t i = 0; i < kStripes; ++i) {
        LockTable &t = Stripes()[i];
        t.spin.lock();
        t.held.Clear();
        t.solo.store(t.waiters > 0 ? kSetMode : 0, std::memory_order_release);
        t.spin.unlock();
        t.WakeSleepers();
    }
}
KV_C_BOUNDARY_VOID

}  // extern "C"
