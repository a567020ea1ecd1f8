// Command-line arguments for the Win32 backend, from the wide command line, split as the C
// runtime splits it for main().
#include "platform/win32/win_api.h"

#include <shellapi.h>

#include "platform/arguments.h"
#include "platform/text.h"

std::vector<std::string> PlatUtf8Arguments(int argc, char **argv) {
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t *>(wide[i])));
    }
    LocalFree(wide);
    return out;
}
