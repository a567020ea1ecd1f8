// Case folding of key and value names, the way Windows compares them: without regard to case
// across Unicode, by simple (one code point to one code point) case folding.
//
// FoldCase maps UTF-8 text to a form in which two names that differ only in case are equal.
// Bytes that are not well-formed UTF-8 are kept as they are. Both functions are pure and may
// be called from any thread.
#ifndef KV_PLATFORM_POSIX_CASE_FOLD_H
#define KV_PLATFORM_POSIX_CASE_FOLD_H

#include <string>
#include <string_view>

char32_t FoldCodePoint(char32_t c);
std::string FoldCase(std::string_view utf8);

#endif  // KV_PLATFORM_POSIX_CASE_FOLD_H
