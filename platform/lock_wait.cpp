// The bound of a lock wait and the record of the last one that ended unlocked, for both
// backends.
#include "platform/lock_wait.h"

#include <stdlib.h>

#include "util/c_boundary.h"

namespace {

constexpr DWORD kDefaultMs = 30000;
constexpr DWORD kLongestMs = 86400000;  // a day: a larger value is a typo, not a wish

thread_local std::string t_lastTimeout;

}  // namespace

extern "C" {

DWORD PlatLockTimeoutMs(void) try {
    const char *text = getenv("KV_LOCK_TIMEOUT_MS");
    if (text == nullptr || *text == '\0') return kDefaultMs;
    unsigned long value = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return kDefaultMs;
        value = value * 10 + unsigned(*c - '0');
        if (value > kLongestMs) return kDefaultMs;
    }
    return DWORD(value);
}
KV_PLATFORM_BOUNDARY(kDefaultMs)

}  // extern "C"

std::string PlatLockTimeoutText() {
    return t_lastTimeout;
}

void PlatRecordLockTimeout(const std::string &shown, DWORD waitedMs) {
    t_lastTimeout = "The lock file " + shown + " stayed locked by another process for " +
                    std::to_string(waitedMs) + " ms.";
}
