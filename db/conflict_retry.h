/*
 * Running a transaction again when it lost a race with another one (sql_state.h: SQLSTATE
 * 40001 or 40P01 from any of its statements or its commit). On a Galera cluster every node
 * takes writes and certification aborts one of two conflicting transactions; on one server a
 * deadlock or a serialization failure does the same. Either way the database rolled the whole
 * transaction back, and running the same statements again is what makes progress: the other
 * transaction went through.
 *
 * Bounds, per transaction: at most CONFLICT_RETRY_TRIES runs again, and none begun later than
 * CONFLICT_RETRY_SECONDS after its first conflict. Between runs the caller waits a random
 * time up to a ceiling that doubles from 2 ms to 250 ms, so that two writers that keep
 * meeting drift apart instead of colliding in step. Each run again is logged at info level,
 * giving up at error level.
 *
 * The counts are the process's totals since it started, for the log and the benchmarks; any
 * thread may read them. A ConflictRetry belongs to the one thread that runs the transaction.
 */
#ifndef KV_DB_CONFLICT_RETRY_H
#define KV_DB_CONFLICT_RETRY_H

#include <chrono>

enum { CONFLICT_RETRY_TRIES = 200, CONFLICT_RETRY_SECONDS = 60 };

struct ConflictCounts {
    long conflicts;  // transactions (or autocommitted statements) that lost a race
    long retries;    // runs again
    long givenUp;    // conflicts left failed once the bounds were used up
};

class ConflictRetry {
  public:
    // what and name: the transaction, for the log ("SaveTable", "Host"); kept, not copied.
    ConflictRetry(const char *what, const char *name) : what_(what), name_(name) {}

    // After a conflict with the failure's SQLSTATE (read before the rollback, which forgets
    // it): waits and returns true when the transaction is to run again, or false (logged)
    // when its tries or its time are used up. Call it after the rollback, so that no lock is
    // held while waiting.
    bool Again(const char *state);
    // Runs again so far.
    int retries() const { return retries_; }

  private:
    const char *what_;
    const char *name_;
    int retries_ = 0;
    std::chrono::steady_clock::time_point first_;
};

ConflictCounts GetConflictCounts();
// Other bounds for the whole process (tests reach them in a moment); 0, 0 puts the ones above
// back. Call it while no transaction runs.
void SetConflictRetryLimits(int tries, int seconds);

struct ConnectionHandle;

// ExecuteUpdate (connection_pool.h) of one autocommitted statement, run again while it loses a
// race, within the bounds. Inside the calling thread's own transaction on the handle it runs
// once: the database rolled that whole transaction back, which only its owner can redo.
// what and name as for ConflictRetry. 1 or 0 as ExecuteUpdate.
int ExecuteUpdateAgainOnConflict(ConnectionHandle *handle, const char *sql, const char *what,
                                 const char *name);

#endif  // KV_DB_CONFLICT_RETRY_H
