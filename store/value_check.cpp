// Reading texts as values of a column type; see value_check.h for the contract.
#include "store/value_check.h"

#include <string.h>

#include "store/column_defn.h"
#include "store/number_text.h"

namespace valuecheck {

namespace {

using numbertext::IsDigit;
using numbertext::NumberRead;

// One integer type's bounds: maxMagnitude is the largest positive value, and range is the text
// quoted in a refusal. A signed type's negative side is checked as maxMagnitude + 1 in
// ReadInteger.
struct IntegerRange {
    unsigned char type;
    const char *name;
    bool isSigned;
    uint64_t maxMagnitude;  // of a positive value; a signed type's negative side reaches one more
    const char *range;
};

// A type listed here counts as an integer in CheckValueText, CompareTexts and TypeName, because
// each of them asks RangeOf first.
const IntegerRange kIntegerRanges[] = {
    {VEL_SQL_TINYINT, "TINYINT", true, 127, "-128 to 127"},
    {VEL_SQL_UNSIGNED_TINYINT, "UNSIGNED TINYINT", false, 255, "0 to 255"},
    {VEL_SQL_SMALLINT, "SMALLINT", true, 32767, "-32768 to 32767"},
    {VEL_SQL_UNSIGNED_SMALLINT, "UNSIGNED SMALLINT", false, 65535, "0 to 65535"},
    {VEL_SQL_INT, "INT", true, 2147483647, "-2147483648 to 2147483647"},
    {VEL_SQL_UNSIGNED_INT, "UNSIGNED INT", false, 4294967295u, "0 to 4294967295"},
    {VEL_SQL_BIGINT, "BIGINT", true, INT64_MAX, "-9223372036854775808 to 9223372036854775807"},
    {VEL_SQL_UNSIGNED_LONG_INT, "UNSIGNED BIGINT", false, UINT64_MAX, "0 to 18446744073709551615"},
};

struct OtherName {
    unsigned char type;
    const char *name;
};

// Names for the non-integer types, used only by TypeName. A type in neither table is reported as
// "an unsupported type".
const OtherName kOtherNames[] = {
    {VEL_SQL_FLOAT, "FLOAT"},       {VEL_SQL_DOUBLE, "DOUBLE"},   {VEL_SQL_REAL, "REAL"},
    {VEL_SQL_DECIMAL, "DECIMAL"},   {VEL_SQL_NUMERIC, "NUMERIC"}, {VEL_SQL_CHAR, "CHAR"},
    {VEL_SQL_VARCHAR, "VARCHAR"},   {VEL_SQL_DATE, "DATE"},       {VEL_SQL_TIME, "TIME"},
    {VEL_SQL_DATETIME, "DATETIME"}, {VEL_SQL_BOOLEAN, "BOOLEAN"}, {VEL_SQL_BLOB, "BLOB"},
    {VEL_SQL_CLOB, "CLOB"},         {VEL_SQL_TEXT, "TEXT"},
};

// Linear scan of the eight rows. A null result is what sends callers down their non-integer path.
const IntegerRange *RangeOf(unsigned char type) {
    for (const IntegerRange &range : kIntegerRanges) {
        if (range.type == type) return &range;
    }
    return nullptr;
}

// Exactly n digits at *text, advancing past them.
bool Digits(const char **text, int n, int *value) {
    // Fails at the first non-digit, including the terminating '\0', and leaves *text unmoved. n is
    // at most 4 here, so v cannot overflow.
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!IsDigit((*text)[i])) return false;
        v = v * 10 + ((*text)[i] - '0');
    }
    *text += n;
    *value = v;
    return true;
}

// Folds only ASCII A to Z. The result is true only when both texts end together, so "tr" does not
// match "true".
bool SameWordIgnoringCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

bool IsLeapYear(int year) {
    // Gregorian rule: 2024 and 2000 are leap years, 1900 and 2026 are not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must already be 1 to 12. ReadDate's condition tests the month before it calls this, so
    // kDays is never indexed out of range.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// YYYY-MM-DD at *text; false with *why on a bad form or a day the calendar lacks.
bool ReadDate(const char **text, DateTimeFields *f, std::string *why) {
    // A working cursor: *text moves only when the whole date reads.
    const char *p = *text;
    if (!Digits(&p, 4, &f->year) || *p++ != '-' || !Digits(&p, 2, &f->month) || *p++ != '-' ||
        !Digits(&p, 2, &f->day)) {
        *why = "is not a date (YYYY-MM-DD)";
        return false;
    }
    // Example: 2026-02-30 reads as a date, but 30 > DaysInMonth(2026, 2) = 28, so it is refused
    // here. Year 0000 is refused too.
    if (f->year < 1 || f->month < 1 || f->month > 12 || f->day < 1 ||
        f->day > DaysInMonth(f->year, f->month)) {
        *why = "is not a day of the calendar";
        return false;
    }
    f->hasDate = true;
    *text = p;
    return true;
}

// HH:MM[:SS[.fraction]] at *text.
bool ReadTime(const char **text, DateTimeFields *f, std::string *why) {
    const char *p = *text;
    // Seconds are optional and default to 0. Hour and minute are required.
    f->second = 0;
    // The && chain stops at the first missing part. For example, "12:5" fails in the second Digits
    // call.
    bool ok = Digits(&p, 2, &f->hour) && *p++ == ':' && Digits(&p, 2, &f->minute);
    if (ok && *p == ':') {
        ++p;
        ok = Digits(&p, 2, &f->second);
        // The stored form has whole seconds; an engine may still report a fraction.
        if (ok && *p == '.' && IsDigit(p[1])) {
            // A fraction is skipped only when a digit follows the '.'. In "12:00:00." the '.' is
            // left behind for ReadDateTime's end-of-text check, which refuses it.
            for (++p; IsDigit(*p); ++p) {
            }
        }
    }
    if (!ok) {
        *why = "is not a time of day (HH:MM:SS)";
        return false;
    }
    // "24:00" and "12:60" have the right form but are refused here.
    if (f->hour > 23 || f->minute > 59 || f->second > 59) {
        *why = "is not a time of day (00:00:00 to 23:59:59)";
        return false;
    }
    f->hasTime = true;
    *text = p;
    return true;
}

}  // namespace

// On success, *bits holds the value as two's-complement 64 bits, whatever the column width.
// CompareTexts reinterprets those bits as signed for signed types.
bool ReadInteger(const char *text, unsigned char type, uint64_t *bits, std::string *why) {
    const IntegerRange *range = RangeOf(type);
    if (range == nullptr) {
        *why = "is not a value of an integer column";
        return false;
    }
    bool negative = false;
    uint64_t magnitude = 0;
    const NumberRead read = numbertext::ReadInteger(text, &negative, &magnitude);
    // Any other non-ok result from numbertext::ReadInteger falls through to the fits test below
    // and is reported as not fitting.
    if (read == NumberRead::kNotANumber) {
        *why = "is not a whole number";
        return false;
    }
    // For TINYINT, -128 gives magnitude 128, and 128 - 1 = 127 passes, while -129 is refused. In
    // an unsigned column, -1 is refused but -0 passes. magnitude - 1 is only reached when
    // magnitude is non-zero, so it cannot wrap.
    const bool fits = read == NumberRead::kOk &&
                      (!negative || magnitude == 0 ||
                       (range->isSigned && magnitude - 1 <= range->maxMagnitude)) &&
                      (negative || magnitude <= range->maxMagnitude);
    if (!fits) {
        *why = std::string("does not fit ") + range->name + " (" + range->range + ")";
        return false;
    }
    *bits = negative ? uint64_t(0) - magnitude : magnitude;
    return true;
}

namespace {

// outside: what the type is called where a value lies beyond its range.
template <typename Real>
bool ReadRealText(const char *text, Real *value, const char *outside, std::string *why) {
    // A number too large for Real, such as 1e999 for a double, gets the "outside" message. Every
    // other failure is "is not a number".
    switch (numbertext::ReadReal(text, value)) {
        case NumberRead::kOk:
            return true;
        case NumberRead::kOutOfRange:
            *why = std::string("lies outside what ") + outside + " can hold";
            return false;
        default:
            *why = "is not a number";
            return false;
    }
}

}  // namespace

bool ReadDouble(const char *text, double *value, std::string *why) {
    return ReadRealText(text, value, "a DOUBLE", why);
}

bool ReadSingle(const char *text, float *value, std::string *why) {
    return ReadRealText(text, value, "a single-precision FLOAT", why);
}

// f is zero-initialised, so any part the text lacks stays 0, and *fields is written only on
// success.
bool ReadDateTime(const char *text, unsigned char type, DateTimeFields *fields, std::string *why) {
    DateTimeFields f{};
    const char *p = text;
    // A text with a "-" before any ":" starts with a date; otherwise with a time.
    const char *dash = strchr(text, '-');
    const char *colon = strchr(text, ':');
    const bool startsWithDate = dash != nullptr && (colon == nullptr || dash < colon);
    if (startsWithDate) {
        if (!ReadDate(&p, &f, why)) return false;
        // After a date, only a space or 'T' introduces a time. Any other character is left for the
        // end-of-text check below.
        if (*p == ' ' || *p == 'T') {
            ++p;
            if (!ReadTime(&p, &f, why)) return false;
        }
    } else if (!ReadTime(&p, &f, why)) {
        *why = type == VEL_SQL_TIME ? *why : "is not a date (YYYY-MM-DD)";
        return false;
    }
    if (*p != '\0') {
        *why = type == VEL_SQL_TIME       ? "is not a time of day (HH:MM:SS)"
               : type == VEL_SQL_DATETIME ? "is not a date and time (YYYY-MM-DD HH:MM:SS)"
                                          : "is not a date (YYYY-MM-DD)";
        return false;
    }
    // These two tests let a DATETIME column take a date alone, with a time of 00:00:00, and let a
    // DATE column take a date followed by a time.
    if (type == VEL_SQL_TIME && !f.hasTime) {
        *why = "is a date, not a time of day";
        return false;
    }
    if (type != VEL_SQL_TIME && !f.hasDate) {
        *why = "is a time of day, not a date";
        return false;
    }
    *fields = f;
    return true;
}

// Matches the whole text, ignoring case: "TRUE" and "t" are accepted, while "maybe" and " true"
// are refused.
bool ReadBoolean(const char *text, bool *value, std::string *why) {
    static const struct {
        const char *text;
        bool value;
    } kWords[] = {{"true", true}, {"false", false}, {"t", true},
                  {"f", false},   {"1", true},      {"0", false}};
    for (const auto &word : kWords) {
        if (SameWordIgnoringCase(text, word.text)) {
            *value = word.value;
            return true;
        }
    }
    *why = "is not a boolean (true/false, t/f, 1/0)";
    return false;
}

// Only the form and width are checked here, not the dictionary; the dictionary is checked by
// CheckAllowedValue.
bool CheckValueText(const char *text, unsigned char type, std::string *why) {
    if (text == nullptr) {
        *why = "is no value";
        return false;
    }
    // Integer types are tested first, because they are found by table rather than by a switch
    // case.
    if (RangeOf(type) != nullptr) {
        uint64_t bits;
        return ReadInteger(text, type, &bits, why);
    }
    switch (type) {
        case VEL_SQL_FLOAT:
        case VEL_SQL_REAL: {
            // FLOAT and REAL are read at single precision, so 1e39 is refused for them but
            // accepted for DOUBLE.
            float single;
            return ReadSingle(text, &single, why);
        }
        case VEL_SQL_DOUBLE: {
            double real;
            return ReadDouble(text, &real, why);
        }
        case VEL_SQL_DECIMAL:
        case VEL_SQL_NUMERIC:
            // Kept as written, so no width to overflow: only the form is checked.
            if (numbertext::IsRealSyntax(text)) return true;
            *why = "is not a number";
            return false;
        case VEL_SQL_DATE:
        case VEL_SQL_TIME:
        case VEL_SQL_DATETIME: {
            DateTimeFields fields;
            return ReadDateTime(text, type, &fields, why);
        }
        case VEL_SQL_BOOLEAN: {
            bool flag;
            return ReadBoolean(text, &flag, why);
        }
        default:
            // Text, blob and unknown types take any non-null text.
            return true;
    }
}

namespace {

// Returns -1, 0 or 1 by comparison, so there is no subtraction to overflow.
template <typename T>
int Order(T a, T b) {
    return (a > b) - (a < b);
}

// The order of two texts that read as values of type; false when either does not read.
bool CompareTexts(const char *a, const char *b, unsigned char type, int *order) {
    std::string why;
    // Signed types compare the reinterpreted bits, so -1 sorts before 1. Unsigned types compare
    // the raw bits.
    if (const IntegerRange *range = RangeOf(type)) {
        uint64_t x, y;
        if (!ReadInteger(a, type, &x, &why) || !ReadInteger(b, type, &y, &why)) return false;
        *order = range->isSigned ? Order(int64_t(x), int64_t(y)) : Order(x, y);
        return true;
    }
    switch (type) {
        case VEL_SQL_FLOAT:
        case VEL_SQL_REAL:
        case VEL_SQL_DOUBLE:
        case VEL_SQL_DECIMAL:
        case VEL_SQL_NUMERIC: {
            // Bounds and values of a dictionary are short decimals: a double orders them.
            double x, y;
            if (numbertext::ReadReal(a, &x) != NumberRead::kOk ||
                numbertext::ReadReal(b, &y) != NumberRead::kOk) {
                return false;
            }
            *order = Order(x, y);
            return true;
        }
        case VEL_SQL_DATE:
        case VEL_SQL_TIME:
        case VEL_SQL_DATETIME: {
            DateTimeFields x, y;
            if (!ReadDateTime(a, type, &x, &why) || !ReadDateTime(b, type, &y, &why)) {
                return false;
            }
            // Compared field by field from year to second. Missing parts are 0, so a bare date
            // sorts before the same date at 00:00:01.
            const int xs[] = {x.year, x.month, x.day, x.hour, x.minute, x.second};
            const int ys[] = {y.year, y.month, y.day, y.hour, y.minute, y.second};
            *order = 0;
            for (int i = 0; i < 6 && *order == 0; ++i) *order = Order(xs[i], ys[i]);
            return true;
        }
        case VEL_SQL_BOOLEAN: {
            bool x, y;
            if (!ReadBoolean(a, &x, &why) || !ReadBoolean(b, &y, &why)) return false;
            *order = Order(int(x), int(y));
            return true;
        }
        default:
            *order = Order(strcmp(a, b), 0);
            return true;
    }
}

std::string BadBound(const char *bound, unsigned char type) {
    return std::string("cannot be checked: the allowed value '") + bound +
           "' of the dictionary is not a value of type " + TypeName(type);
}

}  // namespace

// A null dictionary entry or a null value list means the column has no restriction.
bool CheckAllowedValue(const char *text, unsigned char type, const AllowedValues *allowed,
                       std::string *why) {
    if (allowed == nullptr || allowed->values == nullptr) return true;
    int order = 0;
    if (allowed->isRange) {
        // A range uses values[0] and values[1] as bounds, and a null bound leaves that side open.
        // Comparing a bound with itself only tests that the bound reads as the type.
        const char *from = allowed->values[0];
        const char *to = allowed->values[1];
        for (const char *bound : {from, to}) {
            if (bound != nullptr && !CompareTexts(bound, bound, type, &order)) {
                *why = BadBound(bound, type);
                return false;
            }
        }
        // Example: for a range of 1 to 10, the text 11 sets high, and the row is refused with
        // "lies outside the allowed range 1 to 10".
        const bool low = from != nullptr && CompareTexts(text, from, type, &order) && order < 0;
        const bool high = to != nullptr && CompareTexts(text, to, type, &order) && order > 0;
        if (!low && !high) return true;
        *why = std::string("lies outside the allowed range ") + (from ? from : "") + " to " +
               (to ? to : "");
        return false;
    }
    std::string list;
    // The list ends at a null entry. Matching is by value, not by text, so "01" matches an allowed
    // "1" in an INT column. The loop stops at the first match, so values after the match are
    // neither checked nor listed.
    for (char **value = allowed->values; *value != nullptr; ++value) {
        if (!CompareTexts(*value, *value, type, &order)) {
            *why = BadBound(*value, type);
            return false;
        }
        if (CompareTexts(text, *value, type, &order) && order == 0) return true;
        list += list.empty() ? "" : ", ";
        list += *value;
    }
    *why = "is not one of the allowed values (" + list + ")";
    return false;
}

// Gives the type's name for refusal messages, such as "TINYINT" or "DOUBLE".
const char *TypeName(unsigned char type) {
    if (const IntegerRange *range = RangeOf(type)) return range->name;
    for (const OtherName &other : kOtherNames) {
        if (other.type == type) return other.name;
    }
    return "an unsupported type";
}

// Example: "table T, column c, row 5: 'abc' is not a whole number". A null table or column prints
// as "?", and an empty row is left out.
std::string RefusalText(const char *table, const char *column, const std::string &row,
                        const char *value, const std::string &why) {
    std::string text = std::string("table ") + (table != nullptr ? table : "?") + ", column " +
                       (column != nullptr ? column : "?");
    if (!row.empty()) text += ", row " + row;
    text += ": '" + std::string(value != nullptr ? value : "") + "' " + why;
    return text;
}

}  // namespace valuecheck
