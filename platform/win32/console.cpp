// Console detection for the Win32 backend.
#include "platform/win32/win_api.h"

#include <io.h>

#include "platform/console.h"
#include "util/c_boundary.h"

extern "C" {

// _isatty is true for any character device, NUL as well; a console handle also answers
// GetConsoleMode, which the null device does not.
int PlatIsTerminal(FILE *stream) try {
    if (stream == nullptr) return 0;
    const int fd = _fileno(stream);
    if (fd < 0 || !_isatty(fd)) return 0;
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}
KV_PLATFORM_BOUNDARY(0)

}  // extern "C"
