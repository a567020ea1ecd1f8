// String and byte-buffer helpers; see strings.h for the contract.
#include "util/strings.h"

#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"
#include "util/c_boundary.h"

namespace {

constexpr size_t kNotFound = std::string_view::npos;

// A difference of two unsigned bytes spans -255..255; clamping keeps its sign where a plain
// cast to 8 bits would flip it (and make sorted vectors inconsistent).
signed char Clamp8(int difference) {
    // For bytes 200 and 10, the difference 190 becomes 127 here instead of the -66 a plain cast
    // would give.
    return static_cast<signed char>(std::clamp(difference, -128, 127));
}

// Null orders before any text.
bool NullOrder(const void *a, const void *b, signed char *result) {
    // Two null pointers compare equal, and a single null orders before the other pointer.
    if (a != nullptr && b != nullptr) return false;
    *result = a == b ? 0 : (a == nullptr ? -1 : 1);
    return true;
}

char *NewString(std::string_view text) {
    // The zeroed allocation terminates the copy. Empty text still gives a one-byte string, and
    // null means only that allocation failed; callers free the result.
    char *copy = static_cast<char *>(calloc(text.size() + 1, 1));
    if (copy != nullptr && !text.empty()) memcpy(copy, text.data(), text.size());
    return copy;
}

// Position of pattern at or after from; an empty pattern is never found, so callers that
// continue after a match always advance.
size_t FindFrom(std::string_view text, std::string_view pattern, size_t from) {
    if (pattern.empty() || from > text.size()) return kNotFound;
    return text.find(pattern, from);
}

// Last occurrence as the left-to-right, non-overlapping scan meets them.
size_t FindLast(std::string_view text, std::string_view pattern) {
    // Each search resumes after the previous match, so matches never overlap. In "aaa" the pattern
    // "aa" is found only at 0, so the last match is 0, not 1.
    size_t last = kNotFound;
    for (size_t at = FindFrom(text, pattern, 0); at != kNotFound;
         at = FindFrom(text, pattern, at + pattern.size())) {
        last = at;
    }
    return last;
}

// The result is a new copy of text with the length bytes starting at at removed; at plus length
// must lie within text.
char *RemoveAt(std::string_view text, size_t at, size_t length) {
    std::string result(text.substr(0, at));
    result.append(text.substr(at + length));
    return NewString(result);
}

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Only ASCII capitals are folded; every other byte passes through unchanged.
unsigned char FoldCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

template <typename Keep>
char *Filter(const char *text, Keep keep) {
    // A null text gives null. Otherwise every byte that keep accepts is copied, in order, into a
    // new heap string.
    if (text == nullptr) return nullptr;
    std::string result;
    for (const char *p = text; *p != '\0'; ++p) {
        if (keep(static_cast<unsigned char>(*p))) result.push_back(*p);
    }
    return NewString(result);
}

}  // namespace

extern "C" {

// Returns 1 on success, 0 for a null argument and 99 when allocation fails; *out is null after
// either failure.
int AllocCopyString(char **out, const char *text) try {
    if (out == nullptr) return 0;
    *out = nullptr;
    if (text == nullptr) return 0;
    *out = NewString(text);
    return *out != nullptr ? 1 : 99;
}
KV_C_BOUNDARY(0, 99)

int AllocCopyBytes(char **out, const void *bytes, size_t n) try {
    if (out == nullptr) return 0;
    *out = nullptr;
    // A null source is allowed only with n of 0, which yields a one-byte empty string.
    if (bytes == nullptr && n > 0) return 0;
    // An n of SIZE_MAX is refused because n plus 1 would wrap to 0. The extra zeroed byte
    // terminates the copy.
    char *copy = n < SIZE_MAX ? static_cast<char *>(calloc(n + 1, 1)) : nullptr;
    if (copy == nullptr) {
        LogError("Unable to allocate memory\n");
        return 99;
    }
    if (n > 0) memcpy(copy, bytes, n);
    *out = copy;
    return 1;
}
KV_C_BOUNDARY(0, 99)

char *ConcatStrings(const char *first, const char *second) try {
    // Either argument null gives null; otherwise the result is a new heap string that the caller
    // frees.
    if (first == nullptr || second == nullptr) return nullptr;
    std::string joined(first);
    joined.append(second);
    return NewString(joined);
}
KV_C_BOUNDARY(nullptr)

signed char StrCompare(const char *a, const char *b) try {
    // With the largest size_t as the limit, the comparison stops only at a difference or at a
    // terminator the two strings share.
    return StrNCompare(a, b, std::numeric_limits<size_t>::max());
}
KV_C_BOUNDARY(0)

signed char StrNCompare(const char *a, const char *b, size_t n) try {
    signed char order;
    if (NullOrder(a, b, &order)) return order;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = a[i], y = b[i];
        // The difference of the unsigned bytes is clamped, so "abc" against "abd" gives -1. A
        // shorter string orders first because its terminator is the smaller byte.
        if (x != y) return Clamp8(int(x) - int(y));
        if (x == '\0') break;
    }
    return 0;
}
KV_C_BOUNDARY(0)

signed char StrCompareNoCase(const char *a, const char *b) try {
    signed char order;
    if (NullOrder(a, b, &order)) return order;
    for (size_t i = 0;; ++i) {
        // Folding happens before the difference is taken, so "ABC" and "abc" compare equal, and
        // the result is the difference of the folded bytes.
        unsigned char x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return Clamp8(int(x) - int(y));
        if (x == '\0') return 0;
    }
}
KV_C_BOUNDARY(0)

signed char StrNCompareNoCase(const char *a, const char *b, size_t n) try {
    signed char order;
    if (NullOrder(a, b, &order)) return order;
    // Both strings are measured in full, so each must be terminated even when n is small.
    size_t la = strlen(a), lb = strlen(b);
    size_t common = std::min({la, lb, n});
    for (size_t i = 0; i < common; ++i) {
        int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x == y || x == y + 32 || y == x + 32) continue;
        return x > y ? 1 : -1;
    }
    // When the compared prefix matches, a difference in length decides only if n reaches past the
    // shorter string: "ab" against "abc" gives -1 with n of 5 but 0 with n of 2. Results here are
    // -1, 0 or 1.
    if (common < n && la != lb) return la > lb ? 1 : -1;
    return 0;
}
KV_C_BOUNDARY(0)

signed char CompareBytes(const void *a, const void *b, size_t n) try {
    signed char order;
    // Works like memcmp, but orders null pointers first and returns the clamped byte difference.
    if (NullOrder(a, b, &order)) return order;
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return Clamp8(int(x[i]) - int(y[i]));
    }
    return 0;
}
KV_C_BOUNDARY(0)

int IsInteger(const char *text, int length) try {
    // A length of zero or less counts as an integer, and the scan stops early at a null, so only
    // the part before it is judged. A sign is accepted only in the first position, and a lone "+"
    // or "-" also passes.
    if (length <= 0) return 1;
    if (text == nullptr) return 0;
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        bool sign = i == 0 && (text[i] == '+' || text[i] == '-');
        if (!sign && !IsAsciiDigit(text[i])) return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

int IsDecimal(const char *text, int length) try {
    // Digits with at most one point and no sign are accepted, so "1.2.3" and "-1" fail. The bounds
    // work as in IsInteger.
    if (length <= 0) return 1;
    if (text == nullptr) return 0;
    int points = 0;
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        if (text[i] == '.') {
            if (++points > 1) return 0;
        } else if (!IsAsciiDigit(text[i])) {
            return 0;
        }
    }
    return 1;
}
KV_C_BOUNDARY(0)

int StringToInt(const char *text) try {
    // Returns -1 for null, non-integer or out-of-range text, and that result cannot be told apart
    // from the text "-1".
    if (text == nullptr) return -1;
    size_t length = strlen(text);
    if (length > size_t(std::numeric_limits<int>::max()) || !IsInteger(text, int(length))) {
        return -1;
    }
    bool negative = text[0] == '-';
    const char *p = (text[0] == '-' || text[0] == '+') ? text + 1 : text;
    // Accumulate the magnitude in 64 bits and stop as soon as it leaves the 32-bit range.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long magnitude = 0;
    for (; *p != '\0'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) return -1;
    }
    // The negative limit is one larger, so "-2147483648" gives INT_MIN while "2147483648" gives
    // -1.
    return static_cast<int>(negative ? -magnitude : magnitude);
}
KV_C_BOUNDARY(-1)

double StringToDouble(const char *text) try {
    // Null text, or text that is not digits with at most one point, gives 0. No sign is accepted,
    // so the result is never negative.
    if (text == nullptr) return 0;
    size_t length = strlen(text);
    if (length > size_t(std::numeric_limits<int>::max()) || !IsDecimal(text, int(length))) {
        return 0;
    }
    double whole = 0;
    const char *p = text;
    for (; IsAsciiDigit(*p); ++p) whole = whole * 10 + (*p - '0');
    if (*p != '.') return whole;
    // Digits beyond the 17th significant one cannot change a double, so they are dropped;
    // the scale may still run to infinity on a very long fraction, which only gives 0.
    double fraction = 0, scale = 1;
    for (++p; IsAsciiDigit(*p); ++p) {
        if (fraction >= 1e17) continue;
        fraction = fraction * 10 + (*p - '0');
        scale *= 10;
    }
    // "12.5" gives whole 12, fraction 5 and scale 10, so the result is 12 + 5/10.
    return whole + fraction / scale;
}
KV_C_BOUNDARY(0)

long long IntPower(int base, int exponent) try {
    // The product wraps modulo 2^64 on overflow, and an exponent of zero or less gives 1.
    // IntPower(2, 10) is 1024.
    unsigned long long result = 1;
    for (int i = 0; i < exponent; ++i) result *= static_cast<unsigned long long>(base);
    return static_cast<long long>(result);
}
KV_C_BOUNDARY(0)

int ConvertToInteger(const unsigned char *bytes, int length) try {
    LogTrace("@@@ Inside ConvertToInteger @@@\n");
    // Zero bytes give 0. A length outside 1..4 or null bytes give -1, which is also the genuine
    // result for the single byte {0xFF}.
    if (length == 0) return 0;
    if (length < 0 || length > 4 || bytes == nullptr) return -1;
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 8) | bytes[i];
    // The bytes are read as big-endian two's complement. When the first byte's top bit is set, the
    // unused high bytes are filled with ones, so {0xFF, 0x7F} gives 0xFFFFFF7F, which is -129.
    if ((bytes[0] & 0x80) != 0 && length < 4) value |= ~uint32_t(0) << (8 * length);
    return static_cast<int32_t>(value);
}
KV_C_BOUNDARY(-1)

unsigned int BytesToUnsigned(const unsigned char *bytes, int length) try {
    uint32_t value = 0;
    // The bytes are read as big-endian with no sign, so {0x01, 0x02} gives 258. Past four bytes
    // the earliest ones shift out and only the last four count. Null bytes or a non-positive
    // length give 0.
    for (int i = 0; bytes != nullptr && i < length; ++i) value = (value << 8) | bytes[i];
    return value;
}
KV_C_BOUNDARY(0)

void ReverseString(char *text, int n) try {
    // Reverses the first n bytes in place, whether or not they include a terminator.
    if (text != nullptr && n > 1) std::reverse(text, text + n);
}
KV_C_BOUNDARY_VOID

char *LocateChar(const char *text, int c) try {
    // The returned pointer points into text and drops its constness; a c of 0 finds the
    // terminator.
    return text != nullptr ? const_cast<char *>(strchr(text, c)) : nullptr;
}
KV_C_BOUNDARY(nullptr)

void *FindByte(const void *bytes, int c, size_t n) try {
    return bytes != nullptr && n > 0 ? const_cast<void *>(memchr(bytes, c, n)) : nullptr;
}
KV_C_BOUNDARY(nullptr)

int GetIndex(const char *text, int n, char c) try {
    LogTrace("@@@ Inside GetIndex @@@\n");
    for (int i = 0; text != nullptr && i < n; ++i) {
        // The match test comes before the terminator test, so searching for '\0' returns the
        // terminator's index.
        if (text[i] == c) return i;
        if (text[i] == '\0') break;
    }
    return -1;
}
KV_C_BOUNDARY(-1)

char *FindAnyOf(const char *text, const char *set) try {
    if (text == nullptr || set == nullptr) return nullptr;
    return const_cast<char *>(strpbrk(text, set));
}
KV_C_BOUNDARY(nullptr)

size_t SpanOf(const char *text, const char *set) try {
    return text != nullptr && set != nullptr ? strspn(text, set) : 0;
}
KV_C_BOUNDARY(0)

char *SubString(const char *text, const char *pattern) try {
    LogTrace("@@@ Inside SubString @@@\n");
    if (text == nullptr || pattern == nullptr) return nullptr;
    // Returns a pointer into text, not a copy; an empty pattern gives null.
    size_t at = FindFrom(text, pattern, 0);
    return at != kNotFound ? const_cast<char *>(text + at) : nullptr;
}
KV_C_BOUNDARY(nullptr)

int FindSubString(const char *text, const char *pattern) try {
    LogTrace("@@@ Inside FindSubString @@@\n");
    return text != nullptr && pattern != nullptr && FindFrom(text, pattern, 0) != kNotFound;
}
KV_C_BOUNDARY(0)

int IndexOfSubstring(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return -1;
    size_t at = FindFrom(text, pattern, 0);
    return at != kNotFound ? int(at) : 0;
}
KV_C_BOUNDARY(-1)

int LastIndexOfSubstring(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return -1;
    // Uses the non-overlapping scan of FindLast, so "aaa" with "aa" gives 0.
    size_t at = FindLast(text, pattern);
    return at != kNotFound ? int(at) : -1;
}
KV_C_BOUNDARY(-1)

int CountSubstring(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return -1;
    std::string_view t(text), p(pattern);
    int count = 0;
    // Matches are counted without overlap, so "aaaa" holds "aa" twice. An empty pattern gives 0.
    for (size_t at = FindFrom(t, p, 0); at != kNotFound; at = FindFrom(t, p, at + p.size())) {
        ++count;
    }
    return count;
}
KV_C_BOUNDARY(-1)

int StartsWith(const void *bytes, int length, const void *prefix, int prefixLength) try {
    if (bytes == nullptr || prefix == nullptr || prefixLength < 0 || length < prefixLength) {
        return 0;
    }
    // A prefix length of 0 matches any non-null bytes.
    return memcmp(bytes, prefix, size_t(prefixLength)) == 0;
}
KV_C_BOUNDARY(0)

char *SubstringBefore(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return nullptr;
    std::string_view t(text);
    size_t at = FindFrom(t, pattern, 0);
    // When the pattern is absent, the result is a new empty string rather than null.
    return NewString(at != kNotFound ? t.substr(0, at) : std::string_view());
}
KV_C_BOUNDARY(nullptr)

char *SubstringAfter(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return nullptr;
    std::string_view t(text), p(pattern);
    size_t at = FindFrom(t, p, 0);
    // Unlike SubstringBefore, an absent pattern gives null here.
    return at != kNotFound ? NewString(t.substr(at + p.size())) : nullptr;
}
KV_C_BOUNDARY(nullptr)

char *SubstringAfterLast(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return nullptr;
    std::string_view t(text), p(pattern);
    size_t at = FindLast(t, p);
    // "a/b/c" with "/" gives "c"; when the pattern is absent, the whole text is copied.
    return NewString(at != kNotFound ? t.substr(at + p.size()) : t);
}
KV_C_BOUNDARY(nullptr)

char *RemoveFirstSubstring(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return nullptr;
    std::string_view t(text), p(pattern);
    size_t at = FindFrom(t, p, 0);
    // Returns null when the pattern is absent; otherwise a copy with its first occurrence removed.
    return at != kNotFound ? RemoveAt(t, at, p.size()) : nullptr;
}
KV_C_BOUNDARY(nullptr)

char *RemoveLastSubstring(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return nullptr;
    std::string_view t(text), p(pattern);
    size_t at = FindLast(t, p);
    return at != kNotFound ? RemoveAt(t, at, p.size()) : nullptr;
}
KV_C_BOUNDARY(nullptr)

char *RemoveAllSubstrings(const char *text, const char *pattern) try {
    if (text == nullptr || pattern == nullptr) return nullptr;
    std::string_view t(text), p(pattern);
    std::string result;
    size_t from = 0;
    // Each stretch between matches is appended and the matches are dropped, so "a-b-c" with "-"
    // gives "abc". An empty pattern yields a plain copy.
    for (size_t at = FindFrom(t, p, 0); at != kNotFound; at = FindFrom(t, p, from)) {
        result.append(t.substr(from, at - from));
        from = at + p.size();
    }
    result.append(t.substr(from));
    return NewString(result);
}
KV_C_BOUNDARY(nullptr)

char *KeepLetters(const char *text) try {
    // Only ASCII letters are kept; bytes above 0x7F are dropped.
    return Filter(text, IsAsciiLetter);
}
KV_C_BOUNDARY(nullptr)

char *KeepAlphanumerics(const char *text) try {
    return Filter(text, [](unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
}
KV_C_BOUNDARY(nullptr)

char *RemoveAlphanumerics(const char *text) try {
    return Filter(text, [](unsigned char c) { return !IsAsciiLetter(c) && !IsAsciiDigit(c); });
}
KV_C_BOUNDARY(nullptr)

char *TrimLeading(const char *text, char c) try {
    // Empty text gives null here, whereas TrimTrailing returns an empty string. Text made only of
    // c gives an empty string.
    if (text == nullptr || *text == '\0') return nullptr;
    std::string_view t(text);
    size_t first = t.find_first_not_of(c);
    return NewString(first != kNotFound ? t.substr(first) : std::string_view());
}
KV_C_BOUNDARY(nullptr)

char *TrimTrailing(const char *text, char c) try {
    if (text == nullptr) return nullptr;
    std::string_view t(text);
    size_t last = t.find_last_not_of(c);
    return NewString(last != kNotFound ? t.substr(0, last + 1) : std::string_view());
}
KV_C_BOUNDARY(nullptr)

char *TrimChar(const char *text, char c) try {
    // TrimLeading's null for null or empty text ends the call early. Otherwise the intermediate
    // copy is freed after the trailing trim, and "--a--" with '-' gives "a".
    char *leading = TrimLeading(text, c);
    if (leading == nullptr) return nullptr;
    char *both = TrimTrailing(leading, c);
    free(leading);
    return both;
}
KV_C_BOUNDARY(nullptr)

char **SplitString(const char *text, const char *separator) try {
    if (text == nullptr || separator == nullptr) return nullptr;
    std::string_view t(text), p(separator);
    std::vector<std::string_view> pieces;
    size_t from = 0;
    // n separators give n + 1 pieces, with empty pieces kept: "a,,b" with "," gives "a", "" and
    // "b". With an empty separator the whole text is one piece.
    for (size_t at = FindFrom(t, p, 0); at != kNotFound; at = FindFrom(t, p, from)) {
        pieces.push_back(t.substr(from, at - from));
        from = at + p.size();
    }
    pieces.push_back(t.substr(from));
    // One extra null slot marks the end of the array.
    char **array = static_cast<char **>(calloc(pieces.size() + 1, sizeof(char *)));
    if (array == nullptr) return nullptr;
    for (size_t i = 0; i < pieces.size(); ++i) {
        array[i] = NewString(pieces[i]);
        if (array[i] == nullptr) {
            // The pieces built so far are freed together with the array.
            FreeStringArray(array, int(i));
            return nullptr;
        }
    }
    return array;
}
KV_C_BOUNDARY(nullptr)

char *StrTokenize(char *text, const char *delimiters, char **cursor) try {
    if (cursor == nullptr) return nullptr;
    if (delimiters == nullptr) delimiters = "";
    // A non-null text starts a new scan, while null resumes at *cursor. *cursor is null after the
    // last token, so further calls return null.
    char *start = text != nullptr ? text : *cursor;
    if (start == nullptr) return nullptr;
    // Leading delimiters are skipped, and the delimiter ending the token is overwritten with a
    // null, so text is modified.
    start += strspn(start, delimiters);
    if (*start == '\0') {
        *cursor = nullptr;
        return nullptr;
    }
    char *end = start + strcspn(start, delimiters);
    if (*end != '\0') {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = nullptr;
    }
    return start;
}
KV_C_BOUNDARY(nullptr)

char **SplitBuffer(const char *bytes, int length, char separator, int *count, int **lengths) try {
    // count and lengths are cleared first, so any failure leaves them at zero and null.
    if (count == nullptr || lengths == nullptr) return nullptr;
    *count = 0;
    *lengths = nullptr;
    if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
    // There is one more piece than separators, so an empty buffer still gives one empty piece.
    int pieces = CountChar(bytes, length, separator) + 1;
    // One spare null entry so the array can also be walked to its end.
    char **array = static_cast<char **>(calloc(size_t(pieces) + 1, sizeof(char *)));
    int *sizes = static_cast<int *>(calloc(size_t(pieces), sizeof(int)));
    if (array == nullptr || sizes == nullptr) {
        free(array);
        free(sizes);
        return nullptr;
    }
    int start = 0, piece = 0;
    // The pass with i equal to length acts as one final separator that closes the last piece:
    // "a,bc" with ',' gives "a" of size 1 and "bc" of size 2.
    for (int i = 0; i <= length; ++i) {
        if (i < length && bytes[i] != separator) continue;
        // Each size is the piece's byte count and stays exact even when the piece holds null
        // bytes; each copy is also terminated. The caller frees the result with
        // FreeStringArray(array, count) and frees lengths with free.
        sizes[piece] = i - start;
        array[piece] = NewString(std::string_view(bytes + start, size_t(i - start)));
        if (array[piece] == nullptr) {
            FreeStringArray(array, piece);
            free(sizes);
            return nullptr;
        }
        ++piece;
        start = i + 1;
    }
    *count = pieces;
    *lengths = sizes;
    return array;
}
KV_C_BOUNDARY(nullptr)

int CountChar(const char *bytes, int length, char c) try {
    int count = 0;
    // A null buffer or a non-positive length gives 0.
    for (int i = 0; bytes != nullptr && i < length; ++i) count += bytes[i] == c;
    return count;
}
KV_C_BOUNDARY(0)

int FindSeparator(const char *bytes, int length, char c, int *found) try {
    for (int i = 0; bytes != nullptr && i < length; ++i) {
        if (bytes[i] == c) {
            if (found != nullptr) *found = 1;
            // Returns the position just past the separator: "ab:c" with ':' gives 3 and sets
            // *found to 1. With no separator, length is returned and *found is set to 0.
            return i + 1;
        }
    }
    if (found != nullptr) *found = 0;
    return length;
}
KV_C_BOUNDARY(0)

int IsStringMatched(const char *list, int listLength, const char *item, int itemLength) try {
    LogTrace("@@@ Inside IsStringMatched @@@\n");
    if (item == nullptr || itemLength < 0) return 0;
    int count = 0;
    int *lengths = nullptr;
    // list is split at commas, and item matches only an entry with exactly its length and bytes.
    char **pieces = SplitBuffer(list, listLength, ',', &count, &lengths);
    if (pieces == nullptr) return 0;
    int matched = 0;
    for (int i = 0; i < count && !matched; ++i) {
        // An empty item matches an empty entry, as in "a,,b", or an empty list, which splits into
        // one empty piece.
        matched = lengths[i] == itemLength && memcmp(pieces[i], item, size_t(itemLength)) == 0;
    }
    FreeStringArray(pieces, count);
    free(lengths);
    return matched;
}
KV_C_BOUNDARY(0)

void FreeStringArray(char **strings, int count) try {
    LogTrace("@@@ Inside FreeStringArray @@@\n");
    if (strings == nullptr) return;
    // Only the first count entries are freed before the array itself.
    for (int i = 0; i < count; ++i) free(strings[i]);
    free(strings);
}
KV_C_BOUNDARY_VOID

int StrLCopy(char *destination, const char *source, int size) try {
    if (destination == nullptr || source == nullptr || size <= 0) return 0;
    size_t length = strlen(source);
    // At most size minus 1 bytes are copied, and the result is terminated.
    size_t copied = std::min(length, size_t(size) - 1);
    memcpy(destination, source, copied);
    destination[copied] = '\0';
    // Returns the source length, capped at INT_MAX, so a return of size or more means the copy was
    // truncated: "hello" with a size of 4 gives "hel" and returns 5.
    return int(std::min(length, size_t(std::numeric_limits<int>::max())));
}
KV_C_BOUNDARY(0)

int StrLCat(char *destination, const char *source, int size) try {
    if (destination == nullptr || source == nullptr || size <= 0) return 0;
    // The destination may lack a terminator within size bytes; never read beyond them.
    size_t used = strnlen(destination, size_t(size));
    size_t length = strlen(source);
    // Bytes are appended only while room remains for a byte and the terminator: "ab" with a size
    // of 5 plus "cde" gives "abcd" and returns 5. A destination with no terminator within size
    // counts as full, and nothing is written.
    if (used + 1 < size_t(size)) {
        size_t copied = std::min(length, size_t(size) - 1 - used);
        memcpy(destination + used, source, copied);
        destination[used + copied] = '\0';
    }
    return int(std::min(used + length, size_t(std::numeric_limits<int>::max())));
}
KV_C_BOUNDARY(0)

int ScanText(const char *text, const char *format, ...) try {
    if (text == nullptr || format == nullptr) return 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    va_list args;
    va_start(args, format);
    int stored = 0;
    const char *t = text;
    for (const char *f = format; *f != '\0'; ++f) {
        // Whitespace in the format skips any run of whitespace in the text, including an empty
        // run.
        if (isSpace(*f)) {
            while (isSpace(*t)) ++t;
            continue;
        }
        // Other format characters, and "%%" taken as one '%', must match the next text byte
        // exactly; a mismatch ends the scan.
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') ++f;
            if (*t != *f) break;
            ++t;
            continue;
        }
        ++f;
        size_t width = 0;
        while (IsAsciiDigit(*f)) width = width * 10 + size_t(*f++ - '0');
        // Width digits are read for every conversion, but only %s uses them.
        if (*f == 'd') {
            while (isSpace(*t)) ++t;
            const char *p = t;
            bool negative = *p == '-';
            if (*p == '-' || *p == '+') ++p;
            if (!IsAsciiDigit(*p)) break;
            long long value = 0;
            for (; IsAsciiDigit(*p); ++p) {
                // Digits stop being added once value passes INT_MAX, which keeps the 64-bit sum
                // bounded; the clamp then gives INT_MAX or INT_MIN.
                if (value <= INT_MAX) value = value * 10 + (*p - '0');
            }
            if (negative) value = -value;
            *va_arg(args, int *) = int(std::clamp<long long>(value, INT_MIN, INT_MAX));
            t = p;
        } else if (*f == 'c') {
            // %c takes the next byte as it is, without skipping whitespace.
            if (*t == '\0') break;
            *va_arg(args, char *) = *t++;
        } else if (*f == 's' && width > 0) {
            while (isSpace(*t)) ++t;
            // %s requires a width. It skips whitespace, copies up to width non-space bytes and
            // terminates them, so the buffer needs width plus one bytes.
            if (*t == '\0') break;
            char *out = va_arg(args, char *);
            size_t n = 0;
            while (n < width && *t != '\0' && !isSpace(*t)) out[n++] = *t++;
            out[n] = '\0';
        } else {
            // Any other conversion, including %s without a width, ends the scan.
            break;
        }
        ++stored;
    }
    va_end(args);
    // The return value counts stored conversions: ScanText("12 ab", "%d %2s", &n, buf) returns 2,
    // with n set to 12 and buf to "ab".
    return stored;
}
KV_C_BOUNDARY(0)

void CopyBytes(void *destination, const void *source, size_t n) try {
    // memmove is used, so the regions may overlap.
    if (destination != nullptr && source != nullptr && n > 0) memmove(destination, source, n);
}
KV_C_BOUNDARY_VOID

void FillBytes(void *bytes, int c, size_t n) try {
    if (bytes != nullptr && n > 0) memset(bytes, c, n);
}
KV_C_BOUNDARY_VOID

size_t StrLength(const char *text) try {
    // A null pointer gives 0.
    return text != nullptr ? strlen(text) : 0;
}
KV_C_BOUNDARY(0)

}  // extern "C"
