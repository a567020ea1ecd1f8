#include "util/display_width.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayWidth, CountsColumnsNotBytes) {
    struct Case {
        const char *what;
        std::string text;
        size_t width;
    } cases[] = {
        {"ASCII", "ws-berlin-01", 12},
        {"empty", "", 0},
        {"two-byte letters", "M\xC3\xBCller", 6},           // Müller
        {"base and combining mark", "Mu\xCC\x88ller", 6},   // Mu + U+0308
        {"CJK ideographs", "\xE6\xBC\xA2\xE5\xAD\x97", 4},  // 漢字
        {"Hangul syllable", "\xEA\xB0\x80", 2},             // 가
        {"fullwidth letter", "\xEF\xBC\xA1", 2},            // Ａ
        {"emoji outside the BMP", "\xF0\x9F\x98\x80", 2},   // U+1F600
        {"zero width space",
         "a\xE2\x80\x8B"
         "b",
         2},
        {"stray continuation byte", "a\x80z", 3},
        {"cut sequence at the end", "ab\xE6\xBC", 4},
        {"overlong form", "\xC0\xAF", 2},
        {"encoded surrogate", "\xED\xA0\x80", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.width, DisplayWidth(c.text.data(), c.text.size())) << c.what;
    }
    EXPECT_EQ(0u, DisplayWidth(nullptr, 3));
    // The length bounds the text: an embedded zero is a character like any other.
    EXPECT_EQ(3u, DisplayWidth("a\0b", 3));
}

TEST(DisplayWidth, RangeEdges) {
    struct Case {
        unsigned int codePoint;
        int width;
    } cases[] = {
        {0x02FF, 1},  {0x0300, 0},  {0x036F, 0},  {0x0370, 1},  // combining diacritical marks
        {0x10FF, 1},  {0x1100, 2},  {0x115F, 2},  {0x1160, 1},  // Hangul leading jamo
        {0x3029, 2},  {0x302A, 0},  {0x302D, 0},  {0x302E, 2},  // tone marks among wide signs
        {0x4DFF, 1},  {0x4E00, 2},  {0x9FFF, 2},  {0xA000, 2},  // CJK, then Yi
        {0xFF60, 2},  {0xFF61, 1},                              // halfwidth katakana after
        {0x1F2FF, 1}, {0x1F300, 2}, {0xE0100, 0}, {0x10FFFF, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.width, CodePointWidth(c.codePoint)) << std::hex << c.codePoint;
    }
}

}  // namespace
