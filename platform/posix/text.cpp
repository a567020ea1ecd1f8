// UTF-8 <-> UTF-16 conversion for the POSIX backend, decoding as Windows does.
#include "platform/text.h"

#include <string.h>

#include "platform/errors.h"
#include "util/c_boundary.h"

namespace {

// Given in place of each malformed sequence, each lone or unpaired surrogate, and each code point
// past U+10FFFF.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; malformed input gives U+FFFD and
// consumes one byte, as Windows does.
char32_t DecodeUtf8(const unsigned char *text, size_t len, size_t &i) {
    unsigned char c = text[i++];
    if (c < 0x80) return c;
    int extra;
    char32_t cp;
    // The lead byte's high bits give the number of continuation bytes and the low bits it carries:
    // 110xxxxx one, 1110xxxx two, 11110xxx three. A stray continuation byte or 0xF8 and above is
    // malformed.
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return kReplacement;
    }
    // A sequence cut short by the end of input is replaced; i is already past the lead byte, so
    // only that byte is consumed.
    if (i + extra > len) return kReplacement;
    for (int k = 0; k < extra; ++k) {
        // Continuation bytes are checked in place, not consumed, so after a bad one the next call
        // decodes that byte on its own.
        if ((text[i + k] & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (text[i + k] & 0x3F);
    }
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin, indexed by extra, rejects overlong forms: C0 80 decodes to 0, below 0x80, so it is
    // replaced rather than read as NUL. ED A0 80 gives 0xD800, a surrogate, and is replaced too.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    i += extra;
    return cp;
}

char32_t DecodeUtf16(const char16_t *text, size_t len, size_t &i) {
    char16_t c = text[i++];
    if (c < 0xD800 || c > 0xDFFF) return c;
    // A high surrogate pairs only with a low one right after it. Anything else gives U+FFFD and
    // consumes one unit. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c <= 0xDBFF && i < len && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i] - 0xDC00);
        ++i;
        return cp;
    }
    return kReplacement;
}

void AppendUtf16(std::u16string &out, char32_t cp) {
    // Above U+FFFF the value is split into two 10-bit halves: 0x1F600 - 0x10000 = 0xF600 gives
    // D83D DE00.
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Copies a converted result out the way the Windows calls do.
template <typename Unit, typename Str>
int Deliver(const Str &converted, Unit *out, int outLen) {
    int n = static_cast<int>(converted.size());
    // With no buffer or a zero length, only the needed count is returned, so a caller can size a
    // buffer and call again.
    if (out == nullptr || outLen == 0) return n;
    // A short buffer gets nothing copied, not a partial result.
    if (outLen < n) {
        PlatSetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(out, converted.data(), n * sizeof(Unit));
    return n;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // A code point never needs more UTF-16 units than it took UTF-8 bytes, so this reserve is
    // never outgrown.
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(p, text.size(), i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf8(out, DecodeUtf16(text.data(), text.size(), i));
    return out;
}

extern "C" {

size_t PlatWideLength(const char16_t *text) try {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}
KV_PLATFORM_BOUNDARY(0)

int PlatUtf8ToUtf16(const char *src, int srcLen, char16_t *out, int outLen) try {
    if (src == nullptr || outLen < 0) {
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative srcLen means NUL-terminated, and the terminator is converted too, so the result
    // ends in a zero unit. A given length is taken exactly, embedded zeros included.
    size_t n = srcLen < 0 ? strlen(src) + 1 : size_t(srcLen);
    return Deliver(Utf8ToUtf16(std::string_view(src, n)), out, outLen);
}
KV_PLATFORM_BOUNDARY(0)

int PlatUtf16ToUtf8(const char16_t *src, int srcLen, char *out, int outLen) try {
    if (src == nullptr || outLen < 0) {
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srcLen < 0 ? PlatWideLength(src) + 1 : size_t(srcLen);
    return Deliver(Utf16ToUtf8(std::u16string_view(src, n)), out, outLen);
}
KV_PLATFORM_BOUNDARY(0)

}  // extern "C"
