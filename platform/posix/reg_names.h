// The names Windows allows: how long a key or value name may be, and which text is UTF-8.
// Every way in (the store's file, an import, kvreg's arguments, the registry calls) checks
// names here, so the store never holds one that Windows could not.
//
// Pure functions; they may be called from any thread.
#ifndef KV_PLATFORM_POSIX_REG_NAMES_H
#define KV_PLATFORM_POSIX_REG_NAMES_H

#include <cstddef>
#include <string_view>

namespace regstore {

// Windows' limits, in UTF-16 units: one name in a key's path, and a value's name.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// The width of text in UTF-16 units, the characters Windows counts.
size_t Utf16Width(std::string_view utf8);

// Null when every name of the path (separated by '\') fits, else what is wrong.
const char *KeyPathFault(std::string_view path);
// Null when the value name fits, else what is wrong.
const char *ValueNameFault(std::string_view name);

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_REG_NAMES_H
