// Terminal columns of UTF-8 text; see display_width.h for the contract.
#include "util/display_width.h"

#include <algorithm>
#include <iterator>

#include "util/c_boundary.h"

namespace {

struct Range {
    unsigned int first;
    unsigned int last;
};

// Marks that sit on the character before them, and characters that show nothing. Not every
// mark of Unicode: the blocks that text in this system's data is likely to hold, so that a
// name with accents written as base plus mark still lines up.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A},   {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0962, 0x0963},   {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},
    {0x302A, 0x302D},   {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and the emoji blocks that terminals draw wide.
constexpr Range kDoubleWidth[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], unsigned int codePoint) {
    const Range *after = std::upper_bound(
        std::begin(ranges), std::end(ranges), codePoint,
        [](unsigned int value, const Range &range) { return value < range.first; });
    return after != std::begin(ranges) && codePoint <= std::prev(after)->last;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the well-formed sequence at text[0..available) into *codePoint and gives its length,
// or 0 when the first byte does not start one (overlong forms and surrogates included).
size_t DecodeOne(const unsigned char *text, size_t available, unsigned int *codePoint) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    size_t length = 0;
    unsigned int low = 0, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (available < length || text[1] < low || text[1] > high) return 0;
    unsigned int value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(text[i])) return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

}  // namespace

extern "C" {

int CodePointWidth(unsigned int codePoint) try {
    if (InRanges(kZeroWidth, codePoint)) return 0;
    if (InRanges(kDoubleWidth, codePoint)) return 2;
    return 1;
}
KV_C_BOUNDARY(1)

size_t DisplayWidth(const char *text, size_t length) try {
    if (text == nullptr) return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t width = 0;
    for (size_t at = 0; at < length;) {
        unsigned int codePoint = 0;
        const size_t used = DecodeOne(bytes + at, length - at, &codePoint);
        if (used == 0) {
            ++width;
            ++at;
            continue;
        }
        width += size_t(CodePointWidth(codePoint));
        at += used;
    }
    return width;
}
KV_C_BOUNDARY(0)

}  // extern "C"
