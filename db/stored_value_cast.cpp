// Fetched values in the stored form of their table column's type; see stored_value_cast.h.
#include "db/stored_value_cast.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <new>
#include <optional>
#include <string_view>

#include "store/column_defn.h"
#include "store/datetime.h"
#include "store/integer_type.h"

namespace storedcast {
namespace {

using integertype::IsInteger;
using integertype::IsSigned;
using integertype::Width;

bool IsReal(unsigned char type) {
    return type == VEL_SQL_FLOAT || type == VEL_SQL_DOUBLE || type == VEL_SQL_REAL;
}

// Counts every type code from VEL_SQL_DATE through VEL_SQL_DATETIME as a date or time type, so it
// depends on the order of those codes.
bool IsDate(unsigned char type) {
    return type >= VEL_SQL_DATE && type <= VEL_SQL_DATETIME;
}

// Types whose stored form is the value's bytes (text or binary).
bool IsBytes(unsigned char type) {
    switch (type) {
        case VEL_SQL_NOT_SUPPORTED_TYPE:
        case VEL_SQL_DECIMAL:
        case VEL_SQL_NUMERIC:
        case VEL_SQL_CHAR:
        case VEL_SQL_VARCHAR:
        case VEL_SQL_BLOB:
        case VEL_SQL_CLOB:
        case VEL_SQL_TEXT:
            return true;
        default:
            return false;
    }
}

// length bytes and a zero byte after them.
void *Copy(const void *bytes, int32_t length, int32_t *outLength) {
    // A negative length copies nothing; the extra zero byte lets copied text be read as a C
    // string, while *outLength leaves it out: "abc" with length 3 allocates 4 bytes and reports 3.
    const size_t n = length > 0 ? size_t(length) : 0;
    auto *copy = static_cast<unsigned char *>(malloc(n + 1));
    if (copy == nullptr) throw std::bad_alloc();
    if (n > 0) memcpy(copy, bytes, n);
    copy[n] = 0;
    *outLength = int32_t(n);
    return copy;
}

std::string RealText(double value) {
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same double, fixed or scientific,
    // whichever is shorter: 0.1 gives "0.1" and 1e21 gives "1e+21".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// An integer as a sign and a magnitude, so that both int64 and uint64 fit.
struct Integer {
    bool negative = false;
    uint64_t magnitude = 0;
};

std::optional<Integer> ParseIntegerText(std::string_view text) {
    Integer out;
    size_t i = 0;
    // from_chars takes no sign for an unsigned type, so the sign is read here and only digits are
    // left to it; magnitudes above the uint64 maximum fail.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
    const size_t start = i;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), out.magnitude);
    if (result.ec != std::errc()) return std::nullopt;
    i = size_t(result.ptr - text.data());
    if (i == start) return std::nullopt;
    // numeric(20,0) and decimal columns may give a fraction of zeros.
    if (i < text.size() && text[i] == '.') {
        // A point followed only by zeros, or by nothing, is allowed: "-42.000" and "12." parse as
        // -42 and 12, while "42.5" stops at the 5 and fails below.
        for (++i; i < text.size() && text[i] == '0'; ++i) {
        }
    }
    if (i != text.size()) return std::nullopt;
    if (out.magnitude == 0) out.negative = false;
    return out;
}

std::optional<double> ParseRealText(std::string_view text) {
    // from_chars rejects a leading plus, so it is dropped; the whole text must be consumed, and
    // out-of-range text such as "1e400" fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view BytesOf(const void *bytes, int32_t length) {
    return {static_cast<const char *>(bytes), length > 0 ? size_t(length) : 0};
}

std::optional<double> RealOf(const void *bytes, int32_t length, unsigned char from) {
    if (IsReal(from) && length == 4) {
        float single;
        memcpy(&single, bytes, sizeof single);
        return double(single);
    }
    if (IsReal(from) && length == 8) {
        double value;
        memcpy(&value, bytes, sizeof value);
        return value;
    }
    if (IsInteger(from)) {
        long long raw = ReadStoredInteger(bytes, length, from);
        // Unsigned types are taken back to unsigned, so a stored value above the int64 maximum
        // stays positive.
        return IsSigned(from) ? double(raw) : double(static_cast<unsigned long long>(raw));
    }
    if (IsBytes(from))
        return ParseRealText(
            BytesOf(bytes, strnlen(static_cast<const char *>(bytes), size_t(length))));
    return std::nullopt;
}

std::optional<Integer> IntegerOf(const void *bytes, int32_t length, unsigned char from) {
    if (IsInteger(from)) {
        long long raw = ReadStoredInteger(bytes, length, from);
        // Negating as uint64 gives the magnitude even for the int64 minimum, whose negation as
        // long long would overflow: raw -5 gives {true, 5}.
        if (IsSigned(from) && raw < 0) return Integer{true, 0 - static_cast<uint64_t>(raw)};
        return Integer{false, static_cast<uint64_t>(raw)};
    }
    if (from == VEL_SQL_BOOLEAN && length >= 1) {
        // Only a first byte of exactly 1 counts as true; 2 reads as 0.
        return Integer{false, *static_cast<const unsigned char *>(bytes) == 1 ? 1u : 0u};
    }
    // Unlike RealOf, the whole length is parsed here, so a zero byte inside it makes the text
    // fail.
    if (IsBytes(from)) return ParseIntegerText(BytesOf(bytes, length));
    if (IsReal(from)) {
        std::optional<double> real = RealOf(bytes, length, from);
        // Only whole reals become integers: 3.0 gives 3 and 3.5 gives no value.
        if (!real || *real != double(static_cast<long long>(*real))) return std::nullopt;
        long long whole = static_cast<long long>(*real);
        return Integer{whole < 0, whole < 0 ? 0 - static_cast<uint64_t>(whole) : uint64_t(whole)};
    }
    return std::nullopt;
}

bool Fits(const Integer &value, unsigned char to) {
    const int bits = Width(to) * 8;
    if (IsSigned(to)) {
        // For a 1-byte signed type bits is 8 and limit 128, so -128 and 127 fit and 128 does not.
        const uint64_t limit = uint64_t(1) << (bits - 1);  // |min|; max is limit - 1
        return value.negative ? value.magnitude <= limit : value.magnitude < limit;
    }
    if (value.negative) return false;
    // The 64-bit case is settled before shifting because shifting a uint64 by 64 is undefined; a
    // 2-byte unsigned type takes magnitudes below 65536.
    return bits == 64 || value.magnitude < (uint64_t(1) << bits);
}

void *StoreInteger(const Integer &value, unsigned char to, int32_t *outLength) {
    // Negating the magnitude as uint64 gives the two's-complement bits, written low byte first
    // whatever the host order: -2 at width 2 becomes FE FF. Callers check Fits first, since bits
    // beyond width are dropped.
    const uint64_t bits = value.negative ? 0 - value.magnitude : value.magnitude;
    const int width = Width(to);
    auto *buffer = static_cast<unsigned char *>(malloc(size_t(width) + 1));
    if (buffer == nullptr) throw std::bad_alloc();
    for (int i = 0; i < width; ++i) buffer[i] = static_cast<unsigned char>(bits >> (8 * i));
    buffer[width] = 0;
    *outLength = width;
    return buffer;
}

// The value as text, for a text or number column fed from another type.
std::optional<std::string> TextOf(const void *bytes, int32_t length, unsigned char from) {
    // Text types pass as they are, zero bytes included; an integer gets its decimal form with a
    // sign, so raw -7 gives "-7", and a boolean gives "1" or "0".
    if (IsBytes(from)) return std::string(BytesOf(bytes, length));
    if (IsReal(from)) {
        std::optional<double> real = RealOf(bytes, length, from);
        return real ? std::optional<std::string>(RealText(*real)) : std::nullopt;
    }
    if (IsInteger(from) || from == VEL_SQL_BOOLEAN) {
        std::optional<Integer> value = IntegerOf(bytes, length, from);
        if (!value) return std::nullopt;
        return (value->negative ? "-" : "") + std::to_string(value->magnitude);
    }
    return std::nullopt;
}

bool IsTrueText(std::string_view text) {
    // Or-ing 0x20 lowers ASCII capitals, so "1", "T", "True", "y" and "YES" are true; any other
    // text, "0" and empty included, is false rather than an error.
    auto same = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i) {
            if ((text[i] | 0x20) != word[i]) return false;
        }
        return true;
    };
    return text == "1" || same("t") || same("true") || same("y") || same("yes");
}

// Date and time text ("%d-%d-%d %d:%d:%d", a date alone or a time alone, seconds possibly
// with a fraction) in the stored form of the type: a VelDateTime with both parts for
// DATETIME, a bare VelDate for DATE, a bare VelTime for TIME. Null for text that is no date or
// time.
void *ParseDateText(const std::string &text, unsigned char type, int32_t *length) {
    // The date fields are cleared before each retry because a failed sscanf may already have
    // stored some: for "10:30:00" the first two scans set y to 10 before stopping at the colon,
    // and the third sets 10, 30 and 0. The seconds' %d stops at a point, so a fraction is left
    // unread.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    bool date = false, time = false;
    if (sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
        date = time = true;
    } else if ((y = mo = d = 0, sscanf(text.c_str(), "%d-%d-%d", &y, &mo, &d) == 3)) {
        date = true;
    } else if ((y = mo = d = 0, sscanf(text.c_str(), "%d:%d:%d", &h, &mi, &s) == 3)) {
        time = true;
    }
    VelDate dateValue{int16_t(y), uint8_t(mo), uint8_t(d)};
    VelTime timeValue{uint8_t(h), uint8_t(mi), uint8_t(s)};
    if (type == VEL_SQL_DATE && date) {
        return Copy(&dateValue, VEL_DATE_LENGTH, length);
    }
    if (type == VEL_SQL_TIME && time) {
        return Copy(&timeValue, VEL_TIME_LENGTH, length);
    }
    // A DATETIME takes whichever part was found and leaves the other at zero; a DATE or TIME also
    // accepts full date-and-time text and keeps only its own part.
    if (type == VEL_SQL_DATETIME && (date || time)) {
        *length = VEL_DATETIME_LENGTH;
        void *value = CreateDateTimeColumnValue(&dateValue, &timeValue);
        if (value == nullptr) throw std::bad_alloc();
        return value;
    }
    return nullptr;
}

void *ToDate(const void *bytes, int32_t length, unsigned char from, unsigned char to,
             int32_t *outLength) {
    if (IsDate(from) && length == VEL_DATETIME_LENGTH) {
        // The record's parts are pointers into the cell: copy what they point to.
        auto *source = static_cast<const VelDateTime *>(bytes);
        void *value = CreateDateTimeColumnValue(source->date, source->time);
        if (value == nullptr) throw std::bad_alloc();
        *outLength = VEL_DATETIME_LENGTH;
        return value;
    }
    if (IsDate(from)) return Copy(bytes, length, outLength);  // a bare date or time
    if (!IsBytes(from)) return nullptr;
    return ParseDateText(std::string(BytesOf(bytes, length)), to, outLength);
}

}  // namespace

void *CastStoredValue(const void *bytes, int32_t length, unsigned char from, unsigned char to,
                      int32_t *outLength, std::string *why) {
    *outLength = 0;
    if (IsDate(to)) {
        void *value = ToDate(bytes, length, from, to, outLength);
        if (value == nullptr) *why = "not a date or time";
        return value;
    }
    // This comes before the from == to copy, so decimal text read from a decimal column still gets
    // the leading zero added.
    if (to == VEL_SQL_DECIMAL || to == VEL_SQL_NUMERIC) {
        std::optional<std::string> text = TextOf(bytes, length, from);
        if (!text) {
            *why = "no text for the value";
            return nullptr;
        }
        // Firebird's driver leaves out the zero before the point ("-.0010"); the stored text is
        // the number as people and the other engines write it.
        const size_t sign = !text->empty() && (text->front() == '-' || text->front() == '+');
        // "-.0010" becomes "-0.0010" and ".5" becomes "0.5".
        if (text->size() > sign && (*text)[sign] == '.') text->insert(sign, 1, '0');
        return Copy(text->data(), int32_t(text->size()), outLength);
    }
    if (from == to || to == VEL_SQL_NOT_SUPPORTED_TYPE || to > VEL_SQL_LAST_TYPE) {
        return Copy(bytes, length, outLength);
    }
    if (IsInteger(to)) {
        // The same width keeps the bits: a driver may report an unsigned column as signed.
        if (IsInteger(from) && length == Width(to)) return Copy(bytes, length, outLength);
        // Otherwise the value is converted and range-checked: text "300" for a 1-byte signed
        // column fails as out of range.
        std::optional<Integer> value = IntegerOf(bytes, length, from);
        if (!value || !Fits(*value, to)) {
            *why = value ? "out of the type's range" : "not an integer";
            return nullptr;
        }
        return StoreInteger(*value, to, outLength);
    }
    if (IsReal(to)) {
        std::optional<double> real = RealOf(bytes, length, from);
        if (!real) {
            *why = "not a number";
            return nullptr;
        }
        if (to == VEL_SQL_DOUBLE) return Copy(&*real, sizeof(double), outLength);
        const float single = static_cast<float>(*real);
        return Copy(&single, sizeof single, outLength);
    }
    if (to == VEL_SQL_BOOLEAN) {
        unsigned char flag = 0;
        if (IsBytes(from)) {
            flag = IsTrueText(BytesOf(bytes, length)) ? 1 : 0;
        } else {
            std::optional<Integer> value = IntegerOf(bytes, length, from);
            if (!value) {
                *why = "not a boolean";
                return nullptr;
            }
            // Any nonzero integer is true, and text never fails above; a real such as 0.5 has no
            // integer form and fails as not a boolean.
            flag = value->magnitude != 0 ? 1 : 0;
        }
        return Copy(&flag, 1, outLength);
    }
    // The remaining targets, the character and large-object types among them, take the value as
    // text.
    std::optional<std::string> text = TextOf(bytes, length, from);
    if (!text) {
        *why = "no text for the value";
        return nullptr;
    }
    if (to == VEL_SQL_CHAR || to == VEL_SQL_VARCHAR || to == VEL_SQL_TEXT) {
        // "ab\0cd" is cut to "ab" here, while BLOB and CLOB keep their zero bytes.
        text->resize(strnlen(text->c_str(), text->size()));  // NUL-terminated text
    }
    return Copy(text->data(), int32_t(text->size()), outLength);
}

}  // namespace storedcast
