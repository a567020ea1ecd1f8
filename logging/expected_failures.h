/*
 * A step whose failure is an answer, not a fault: the start-up's create of the tables, which
 * fails on a database already in use, or the provider start that finds the providers a
 * previous start left loaded. While an ExpectedFailures lives on a thread, that thread's
 * error lines are logged at DEBUG level, with the same text, and do not become its last
 * error (last_error.h). Other threads are not affected. Scopes nest.
 */
#ifndef KV_LOGGING_EXPECTED_FAILURES_H
#define KV_LOGGING_EXPECTED_FAILURES_H

class ExpectedFailures {
  public:
    ExpectedFailures() noexcept;
    ~ExpectedFailures();
    ExpectedFailures(const ExpectedFailures &) = delete;
    ExpectedFailures &operator=(const ExpectedFailures &) = delete;

  private:
    bool outer_;
};

// Whether the calling thread is inside an ExpectedFailures scope.
bool FailuresExpected() noexcept;

#endif  // KV_LOGGING_EXPECTED_FAILURES_H
