// Terminal detection for the POSIX backend.
#include "platform/console.h"

#include <unistd.h>

#include "util/c_boundary.h"

extern "C" {

int PlatIsTerminal(FILE *stream) try {
    if (stream == nullptr) return 0;
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) == 1;
}
KV_PLATFORM_BOUNDARY(0)

}  // extern "C"
