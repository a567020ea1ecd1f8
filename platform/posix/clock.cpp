// Local time for the POSIX backend.
#include "platform/clock.h"

#include <sys/time.h>

#include "util/c_boundary.h"

extern "C" {

// Reads the wall clock once: seconds become local time, nanoseconds become milliseconds (123456789
// ns gives 123).
void PlatLocalNow(struct tm *out, int *milliseconds) try {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, out);
    *milliseconds = int(now.tv_nsec / 1000000);
}
KV_PLATFORM_BOUNDARY_VOID

int PlatLocalTime(const time_t *t, struct tm *out) try {
    // 1 only when both pointers are given and the conversion succeeds.
    return t != nullptr && out != nullptr && localtime_r(t, out) != nullptr;
}
KV_PLATFORM_BOUNDARY(0)

}  // extern "C"
