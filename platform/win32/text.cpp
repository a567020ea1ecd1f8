// UTF-8 <-> UTF-16 conversion for the Win32 backend: the system's own conversion.
#include "platform/win32/win_api.h"

#include <climits>

#include "platform/text.h"
#include "util/c_boundary.h"

namespace {

// char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so these casts only change the
// pointer type for the wide calls.
LPWSTR Wide(char16_t *text) {
    return reinterpret_cast<LPWSTR>(text);
}

LPCWSTR Wide(const char16_t *text) {
    return reinterpret_cast<LPCWSTR>(text);
}

}  // namespace

// Empty text, or text too long for the int length the system call takes, gives an empty result.
std::u16string Utf8ToUtf16(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    // The first call only measures, with a null buffer and a size of 0; the second fills the
    // buffer sized from it. If measuring fails, n is 0 and the result is empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), Wide(&out[0]), n);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, Wide(text.data()), int(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(size_t(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, Wide(text.data()), int(text.size()), &out[0], n, nullptr,
                            nullptr);
    return out;
}

extern "C" {

// text must end with a null unit; the length is in UTF-16 units and does not count the terminator.
size_t PlatWideLength(const char16_t *text) try {
    return wcslen(Wide(text));
}
KV_PLATFORM_BOUNDARY(0)

int PlatUtf8ToUtf16(const char *src, int srcLen, char16_t *out, int outLen) try {
    if (srcLen == 0) return 0;  // Windows calls an empty source an error; nothing is converted
    // A srcLen of -1 means a null-terminated source, and the count then includes the terminator; a
    // null out forces a size of 0, so the call only reports the size needed.
    return MultiByteToWideChar(CP_UTF8, 0, src, srcLen, Wide(out), out ? outLen : 0);
}
KV_PLATFORM_BOUNDARY(0)

int PlatUtf16ToUtf8(const char16_t *src, int srcLen, char *out, int outLen) try {
    if (srcLen == 0) return 0;
    return WideCharToMultiByte(CP_UTF8, 0, Wide(src), srcLen, out, out ? outLen : 0, nullptr,
                               nullptr);
}
KV_PLATFORM_BOUNDARY(0)

}  // extern "C"
