// The per-object lock: result codes, exclusion, independence of keys, waking of waiters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "util/lock.h"

namespace {

using namespace std::chrono_literals;

TEST(ObjectLockCodes, TakeReleaseAndReleaseOfAKeyNotHeld) {
    int a = 0, b = 0;
    EXPECT_EQ(1, LockObject(&a));
    EXPECT_EQ(1, LockObject(&b)) << "another key is independent";
    EXPECT_EQ(4, UnlockObject(&a));
    EXPECT_EQ(2, UnlockObject(&a)) << "a second release";
    EXPECT_EQ(4, UnlockObject(&b));
    EXPECT_EQ(2, UnlockObject(&b));
    EXPECT_EQ(1, LockObject(nullptr)) << "any address is a key, null too";
    EXPECT_EQ(4, UnlockObject(nullptr));
}

// Keys share a lock's bookkeeping by address: a key alone in its share, several in one
// (the null key and address 1 among them), and a share that empties and fills again all give
// the same codes.
TEST(ObjectLockCodes, HoldWhicheverKeysShareTheirBookkeeping) {
    std::vector<int> keys(300);
    std::vector<const void *> all = {nullptr, reinterpret_cast<const void *>(1)};
    for (int &k : keys) all.push_back(&k);
    for (int round = 0; round < 2; ++round) {
        for (const void *k : all) ASSERT_EQ(1, LockObject(k));
        for (const void *k : all) EXPECT_EQ(4, UnlockObject(k));
        for (const void *k : all) EXPECT_EQ(2, UnlockObject(k)) << "released already";
    }
    for (const void *k : all) {
        ASSERT_EQ(1, LockObject(k)) << "one key at a time";
        EXPECT_EQ(4, UnlockObject(k));
        EXPECT_EQ(2, UnlockObject(k));
    }
}

TEST(ObjectLock, ASecondLockerWaitsUntilTheFirstReleases) {
    int key = 0;
    ASSERT_EQ(1, LockObject(&key));
    std::atomic<bool> taken{false};
    std::thread other([&] {
        EXPECT_EQ(1, LockObject(&key));
        taken = true;
        UnlockObject(&key);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(taken);
    EXPECT_EQ(4, UnlockObject(&key));
    other.join();
    EXPECT_TRUE(taken);
}

TEST(ObjectLock, AnyThreadMayReleaseAKey) {
    int key = 0;
    ASSERT_EQ(1, LockObject(&key));
    int code = 0;
    std::thread([&] { code = UnlockObject(&key); }).join();
    EXPECT_EQ(4, code);
}

TEST(ObjectLock, KeysHeldElsewhereDoNotBlockOtherKeys) {
    std::vector<int> held(1000);
    for (int &k : held) ASSERT_EQ(1, LockObject(&k));
    int mine = 0;
    std::thread([&] {
        EXPECT_EQ(1, LockObject(&mine));
        EXPECT_EQ(4, UnlockObject(&mine));
    }).join();
    for (int &k : held) ASSERT_EQ(4, UnlockObject(&k));
}

TEST(ObjectLock, GuardsCountersUnderContentionAcrossManyKeys) {
    constexpr int kThreads = 4, kRounds = 20000, kKeys = 3;
    long counters[kKeys] = {0, 0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                long *c = &counters[(i + t) % kKeys];
                ObjectLock lock(c);
                long v = *c;
                *c = v + 1;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(long(kThreads) * kRounds, counters[0] + counters[1] + counters[2]);
}

// True once the thread tid sleeps in the kernel ("S"): a thread inside LockObject sleeps only
// after it found its key held.
bool Sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// Waits until value has reached at least wanted.
void AwaitAtLeast(std::atomic<int> &value, int wanted) {
    for (int seen = value.load(); seen < wanted; seen = value.load()) value.wait(seen);
}

void Publish(std::atomic<int> &value, int v) {
    value.store(v);
    value.notify_all();
}

TEST(ObjectLock, WaitsStayShortLateInALongLivedProcess) {
    // Each round the holder releases the key only once the waiter sleeps on it, so every
    // round is a contended wait. A waiter woken by the release makes a round cost a few
    // wake-ups however many came before; one that polls with a sleep growing with the waits
    // of the process so far (n / 100 ms for the n-th) makes 4000 rounds cost 80 s. The time
    // bound sits between the two, far from both.
    constexpr int kRounds = 4000;
    const auto budget = 30s;
    int key = 0;
    std::atomic<int> waiterTid{0}, started{0}, asking{0}, done{0};
    std::thread waiter([&] {
        Publish(waiterTid, int(gettid()));
        for (int round = 1; round <= kRounds; ++round) {
            AwaitAtLeast(started, round);
            Publish(asking, round);
            LockObject(&key);
            UnlockObject(&key);
            Publish(done, round);
        }
    });
    AwaitAtLeast(waiterTid, 1);
    const auto start = std::chrono::steady_clock::now();
    int round = 1;
    for (; round <= kRounds && std::chrono::steady_clock::now() - start < budget; ++round) {
        LockObject(&key);
        Publish(started, round);
        AwaitAtLeast(asking, round);
        while (!Sleeping(waiterTid)) std::this_thread::yield();
        UnlockObject(&key);
        AwaitAtLeast(done, round);  // else the holder may take the key back first
    }
    Publish(started, kRounds);  // a waiter left behind runs its last rounds uncontended
    waiter.join();
    EXPECT_GT(round, kRounds) << "only " << round - 1 << " hand-offs within " << budget.count()
                              << " s: waits grow with the process's age";
}

TEST(ObjectLock, ResetLockListForgetsEveryKeyAndWakesWaiters) {
    int key = 0;
    ASSERT_EQ(1, LockObject(&key));
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        LockObject(&key);
        taken = true;
    });
    std::this_thread::sleep_for(20ms);
    ResetLockList();
    waiter.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(4, UnlockObject(&key));
}

}  // namespace
