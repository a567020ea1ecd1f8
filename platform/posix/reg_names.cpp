// Name lengths and UTF-8 well-formedness.
#include "platform/posix/reg_names.h"

#include <cstdint>

namespace regstore {

bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = uint8_t(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        // Only the second byte's range narrows: after E0 it must be at least A0, since E0 80 to E0
        // 9F would be overlong forms below U+0800.
        uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            if (byte == 0xE0) low = 0xA0;   // overlong
            if (byte == 0xED) high = 0x9F;  // surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            if (byte == 0xF0) low = 0x90;   // overlong
            if (byte == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            // C0 and C1 would only start overlong forms of ASCII; these, F5 to FF and a stray
            // continuation byte are refused here.
            return false;
        }
        // Checked before text[i + 1] is read, so a sequence cut off at the end is refused without
        // reading past it.
        if (text.size() - i < length) return false;
        auto second = uint8_t(text[i + 1]);
        if (second < low || second > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

size_t Utf16Width(std::string_view utf8) {
    size_t width = 0;
    for (char c : utf8) {
        auto byte = static_cast<unsigned char>(c);
        // A four-byte sequence becomes a surrogate pair: "é" (C3 A9) counts 1, U+1F600 (F0 9F 98
        // 80) counts 2.
        if ((byte & 0xC0) != 0x80) width += byte >= 0xF0 ? 2 : 1;  // a lead byte, or ASCII
    }
    return width;
}

const char *KeyPathFault(std::string_view path) {
    size_t start = 0;
    // The <= also checks the empty name after a trailing '\' or of an empty path; an empty name is
    // no fault here.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(start, end - start);
        // The byte length comes first because a UTF-16 width never exceeds the byte count, so only
        // names longer in bytes are counted.
        if (name.size() > kMaxKeyNameLength && Utf16Width(name) > kMaxKeyNameLength)
            return "key name longer than 255 characters";
        start = end + 1;
    }
    return nullptr;
}

const char *ValueNameFault(std::string_view name) {
    if (name.size() > kMaxValueNameLength && Utf16Width(name) > kMaxValueNameLength)
        return "value name longer than 16383 characters";
    return nullptr;
}

}  // namespace regstore
