// Running a transaction that lost a race again; see conflict_retry.h.
#include "db/conflict_retry.h"

#include <atomic>
#include <random>
#include <thread>

#include "db/connection_pool.h"
#include "db/sql_state.h"
#include "logging/log.h"

namespace {

// These are process-wide totals, reported by GetConflictCounts.
std::atomic<long> g_conflicts{0}, g_retries{0}, g_givenUp{0};
// The limits are read at every Again, so SetConflictRetryLimits takes effect at the next conflict.
std::atomic<int> g_tries{CONFLICT_RETRY_TRIES}, g_seconds{CONFLICT_RETRY_SECONDS};

constexpr int kFirstCeilingMs = 2;
constexpr int kLastCeilingMs = 250;

// A generator per thread, seeded apart, so that two processes (or threads) that conflicted
// together do not wait the same time.
int RandomUpTo(int ceiling) {
    // Each thread seeds its own generator once, the first time it waits.
    thread_local std::minstd_rand generator(std::random_device{}());
    // The wait is between 1 and ceiling milliseconds, inclusive, so it is never 0.
    return std::uniform_int_distribution<int>(1, ceiling)(generator);
}

// " (SQLSTATE 40001)" around a state, nothing around none.
const char *Opening(const char *state) {
    // Without a SQLSTATE, both the opening and closing texts are empty, so the log shows no
    // brackets.
    return state[0] != '\0' ? " (SQLSTATE " : "";
}
const char *Closing(const char *state) {
    return state[0] != '\0' ? ")" : "";
}

}  // namespace

bool ConflictRetry::Again(const char *state) {
    if (state == nullptr) state = "";
    g_conflicts.fetch_add(1, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    // The time bound is measured from the first conflict of this transaction.
    if (retries_ == 0) first_ = now;
    // With the default 200 tries, the 201st conflict gives up. The log counts retries_ + 1, so
    // conflicts including this one.
    if (retries_ >= g_tries.load(std::memory_order_relaxed) ||
        now - first_ >= std::chrono::seconds(g_seconds.load(std::memory_order_relaxed))) {
        g_givenUp.fetch_add(1, std::memory_order_relaxed);
        LogError("%s %s lost a race with another transaction%s%s%s %d times in %lld s; given up\n",
                 what_, name_, Opening(state), state, Closing(state), retries_ + 1,
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::seconds>(now - first_).count()));
        return false;
    }
    // The ceiling runs 2, 4, 8, 16, 32, 64 and 128 ms for retries 0 to 6, then stays at 250 ms.
    const int ceiling = retries_ < 7 ? kFirstCeilingMs << retries_ : kLastCeilingMs;  // 2 .. 250
    ++retries_;
    g_retries.fetch_add(1, std::memory_order_relaxed);
    LogInfo("%s %s lost a race with another transaction%s%s%s; running it again (%d)\n", what_,
            name_, Opening(state), state, Closing(state), retries_);
    std::this_thread::sleep_for(std::chrono::milliseconds(RandomUpTo(ceiling)));
    return true;
}

void SetConflictRetryLimits(int tries, int seconds) {
    // A limit of 0 or less puts the default back.
    g_tries.store(tries > 0 ? tries : CONFLICT_RETRY_TRIES, std::memory_order_relaxed);
    g_seconds.store(seconds > 0 ? seconds : CONFLICT_RETRY_SECONDS, std::memory_order_relaxed);
}

ConflictCounts GetConflictCounts() {
    return {g_conflicts.load(std::memory_order_relaxed), g_retries.load(std::memory_order_relaxed),
            g_givenUp.load(std::memory_order_relaxed)};
}

int ExecuteUpdateAgainOnConflict(ConnectionHandle *handle, const char *sql, const char *what,
                                 const char *name) {
    int done = ExecuteUpdate(handle, sql);
    // It returns at once on success, on a failure that is not a conflict, or inside the thread's
    // own transaction on this handle.
    if (done == 1 || !LastFailureWasConflict() || InOwnTransaction(handle) == 1) return done;
    ConflictRetry retry(what, name);
    // Each pass re-reads the SQLSTATE of the latest failure, so a run that fails for another
    // reason ends the loop.
    while (done != 1 && LastFailureWasConflict() && retry.Again(LastSqlState())) {
        done = ExecuteUpdate(handle, sql);
    }
    return done;
}
