// The number texts of column values. Internal to store/ (C++ only).
//
// ParseInteger is the lenient reader of a reference's key part: an optional sign and decimal
// digits, anything left over (or no digits) gives 0, accumulated in unsigned arithmetic so
// that wrap-around is defined. Column values go through ReadInteger and ReadReal instead,
// which refuse what is not a number of the wanted kind rather than guess.
//
// ReadReal reads the plain SQL number syntax (sign, digits, optional fraction, optional
// exponent; no "inf", "nan", hexadecimal or blanks) in the "C" way whatever the locale, and
// gives the correctly rounded value of the wanted width, so text written by the shortest
// round-trip rendering reads back bit-identical.
#ifndef KV_STORE_NUMBER_TEXT_H
#define KV_STORE_NUMBER_TEXT_H

#include <stdint.h>
#include <string.h>

#include <charconv>
#include <string>
#include <system_error>

namespace numbertext {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

template <typename Unsigned>
Unsigned ParseInteger(const char *text) {
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    Unsigned value = 0;
    for (; IsDigit(*text); ++text) value = value * 10u + Unsigned(*text - '0');
    if (*text != '\0') return 0;
    return negative ? Unsigned(0) - value : value;
}

enum class NumberRead { kOk, kNotANumber, kOutOfRange };

// An optional sign then decimal digits only; the magnitude in *magnitude, the sign in
// *negative. kOutOfRange when the magnitude exceeds 64 bits.
inline NumberRead ReadInteger(const char *text, bool *negative, uint64_t *magnitude) {
    *negative = false;
    if (*text == '+' || *text == '-') *negative = *text++ == '-';
    if (!IsDigit(*text)) return NumberRead::kNotANumber;
    uint64_t value = 0;
    bool overflow = false;
    for (; IsDigit(*text); ++text) {
        const unsigned digit = unsigned(*text - '0');
        if (value > (UINT64_MAX - digit) / 10u) overflow = true;
        value = value * 10u + digit;
    }
    if (*text != '\0') return NumberRead::kNotANumber;
    *magnitude = value;
    return overflow ? NumberRead::kOutOfRange : NumberRead::kOk;
}

// Whether text is sign? (digits ["." digits*] | "." digits) ([eE] sign? digits)?, whole.
inline bool IsRealSyntax(const char *text) {
    if (*text == '+' || *text == '-') ++text;
    bool digits = false;
    for (; IsDigit(*text); ++text) digits = true;
    if (*text == '.') {
        for (++text; IsDigit(*text); ++text) digits = true;
    }
    if (!digits) return false;
    if (*text == 'e' || *text == 'E') {
        ++text;
        if (*text == '+' || *text == '-') ++text;
        if (!IsDigit(*text)) return false;
        while (IsDigit(*text)) ++text;
    }
    return *text == '\0';
}

// Real is float or double. A value too large for the width, or so small that it would
// read as zero, is kOutOfRange.
template <typename Real>
NumberRead ReadReal(const char *text, Real *value) {
    if (!IsRealSyntax(text)) return NumberRead::kNotANumber;
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;  // from_chars takes no "+", and "-" is put back
    Real read = 0;
    const std::from_chars_result result = std::from_chars(text, text + strlen(text), read);
    if (result.ec == std::errc::result_out_of_range) return NumberRead::kOutOfRange;
    if (result.ec != std::errc()) return NumberRead::kNotANumber;
    *value = negative ? -read : read;
    return NumberRead::kOk;
}

// The order (-1, 0, 1) of two numbers written in the syntax of IsRealSyntax, exactly,
// whatever their size: 1.50 equals 1.5, 0.1 is less than 0.10000000000000001. false when
// either text is not such a number. Texts are given with their lengths (no zero needed).
inline bool CompareDecimalTexts(const char *a, size_t aLength, const char *b, size_t bLength,
                                int *order) {
    // A number as sign, significant digits d1 d2 ... (no leading or trailing zeros) and the
    // power p of ten such that the value is 0.d1d2... * 10^p; zero has no digits.
    struct Normal {
        bool negative = false;
        std::string significant;
        long power = 0;
    };
    auto normalise = [](const char *text, size_t length, Normal *n) {
        const std::string whole(text, length);
        if (!IsRealSyntax(whole.c_str())) return false;
        const char *p = whole.c_str();
        if (*p == '+' || *p == '-') n->negative = *p++ == '-';
        std::string digits;
        long point = 0;
        for (; IsDigit(*p); ++p, ++point) digits += *p;
        if (*p == '.') {
            for (++p; IsDigit(*p); ++p) digits += *p;
        }
        long exponent = 0;
        if (*p == 'e' || *p == 'E') {
            ++p;
            const bool minus = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            // Far beyond any digit count: the order is decided before it could overflow.
            for (; IsDigit(*p); ++p)
                exponent = exponent < 100000000 ? exponent * 10 + (*p - '0') : exponent;
            if (minus) exponent = -exponent;
        }
        size_t first = 0;
        while (first < digits.size() && digits[first] == '0') ++first;
        size_t last = digits.size();
        while (last > first && digits[last - 1] == '0') --last;
        n->significant = digits.substr(first, last - first);
        n->power = point - long(first) + exponent;
        return true;
    };
    Normal x, y;
    if (!normalise(a, aLength, &x) || !normalise(b, bLength, &y)) return false;
    const bool xZero = x.significant.empty(), yZero = y.significant.empty();
    const int xSign = xZero ? 0 : x.negative ? -1 : 1;
    const int ySign = yZero ? 0 : y.negative ? -1 : 1;
    if (xSign != ySign || xSign == 0) {
        *order = (xSign > ySign) - (xSign < ySign);
        return true;
    }
    int magnitude = (x.power > y.power) - (x.power < y.power);
    if (magnitude == 0) {
        const int c = x.significant.compare(y.significant);
        magnitude = (c > 0) - (c < 0);
    }
    *order = xSign * magnitude;
    return true;
}

}  // namespace numbertext

#endif  // KV_STORE_NUMBER_TEXT_H
