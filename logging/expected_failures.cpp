// Failures expected on this thread; see expected_failures.h.
#include "logging/expected_failures.h"

namespace {
thread_local bool gv_failuresExpected = false;
}  // namespace

ExpectedFailures::ExpectedFailures() noexcept : outer_(gv_failuresExpected) {
    gv_failuresExpected = true;
}

ExpectedFailures::~ExpectedFailures() {
    gv_failuresExpected = outer_;
}

bool FailuresExpected() noexcept {
    return gv_failuresExpected;
}
