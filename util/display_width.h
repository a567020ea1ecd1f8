/*
 * How many columns of a terminal a UTF-8 text takes, for output laid out in columns.
 *
 * East Asian wide and fullwidth characters (CJK ideographs, kana, Hangul, fullwidth forms,
 * emoji) take two columns; combining marks, variation selectors and zero-width characters
 * take none; every other character takes one. A byte that does not start a well-formed
 * UTF-8 sequence counts as one character of one column, as a terminal shows it as one
 * replacement sign. Control characters count as one: callers that print them escape them
 * first.
 *
 * Pure functions without state or lock; safe from any thread. A null text has width 0.
 */
#ifndef KV_UTIL_DISPLAY_WIDTH_H
#define KV_UTIL_DISPLAY_WIDTH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The columns of one code point: 0, 1 or 2. */
int CodePointWidth(unsigned int codePoint);
/* The columns of the first length bytes of text. */
size_t DisplayWidth(const char *text, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* KV_UTIL_DISPLAY_WIDTH_H */
