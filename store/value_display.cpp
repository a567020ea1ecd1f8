// The text a person reads for a stored value; see value_display.h for the contract.
#include "store/value_display.h"

#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "store/column_defn.h"
#include "store/datetime.h"

namespace {

// Takes over a malloc'd text; "?" for none.
std::string Owned(char *text) {
    if (text == nullptr) return "?";
    std::string copy(text);
    free(text);
    return copy;
}

// The stored form tells the parts: a block of length 11, a bare VelDate of 4, a bare VelTime
// of 3. The column type picks the part shown when the block has both.
std::string DateTimeText(const void *value, int length, unsigned char type) {
    if (length == VEL_DATETIME_LENGTH) {
        const VelDateTime *dateTime = static_cast<const VelDateTime *>(value);
        if (type == VEL_SQL_DATE && dateTime->date != nullptr) {
            return Owned(VelDateToString(dateTime->date));
        }
        if (type == VEL_SQL_TIME && dateTime->time != nullptr) {
            return Owned(VelTimeToString(dateTime->time));
        }
        return Owned(VelDateTimeToString(dateTime));
    }
    if (length == VEL_DATE_LENGTH && type == VEL_SQL_DATE) {
        return Owned(VelDateToString(static_cast<const VelDate *>(value)));
    }
    if (length == VEL_TIME_LENGTH && type == VEL_SQL_TIME) {
        return Owned(VelTimeToString(static_cast<const VelTime *>(value)));
    }
    return "?";
}

// A real that has no SQL number (and so no value text) still shows what it is.
std::string NonFiniteText(const void *value, int length) {
    double real = 0;
    if (length == int(sizeof(float))) {
        float single;
        memcpy(&single, value, sizeof single);
        real = single;
    } else if (length == int(sizeof(double))) {
        memcpy(&real, value, sizeof real);
    } else {
        return "?";
    }
    if (std::isnan(real)) return "nan";
    return std::isinf(real) ? (real < 0 ? "-inf" : "inf") : "?";
}

std::string Bytes(const void *value, int length, bool toFirstZero) {
    if (length <= 0) return std::string();
    const char *text = static_cast<const char *>(value);
    return std::string(text, toFirstZero ? strnlen(text, size_t(length)) : size_t(length));
}

// A BLOB as PostgreSQL prints a bytea: "\x" and two lowercase hex digits a byte, so a listing,
// CSV or JSON carries every byte and a reader can tell it from text.
std::string HexText(const void *value, int length) {
    static const char kDigits[] = "0123456789abcdef";
    if (length < 0) return "?";
    const unsigned char *bytes = static_cast<const unsigned char *>(value);
    std::string text = "\\x";
    text.reserve(2 + 2 * size_t(length));
    for (int i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xf];
    }
    return text;
}

}  // namespace

std::string DisplayValueText(const void *value, int length, unsigned char type) {
    if (value == nullptr) return "NULL";
    switch (type) {
        case VEL_SQL_NOT_SUPPORTED_TYPE:
            return Bytes(value, length, false);
        case VEL_SQL_FLOAT:
        case VEL_SQL_REAL:
        case VEL_SQL_DOUBLE: {
            char *text = ConvertColumnValueToString(value, length, type);
            return text != nullptr ? Owned(text) : NonFiniteText(value, length);
        }
        case VEL_SQL_DECIMAL:
        case VEL_SQL_NUMERIC:
        case VEL_SQL_CHAR:
        case VEL_SQL_VARCHAR:
        case VEL_SQL_TEXT:
        case VEL_SQL_CLOB:
            return Bytes(value, length, true);
        case VEL_SQL_DATE:
        case VEL_SQL_TIME:
        case VEL_SQL_DATETIME:
            return DateTimeText(value, length, type);
        case VEL_SQL_BOOLEAN:
            if (length < 1) return "?";
            return *static_cast<const unsigned char *>(value) != 0 ? "true" : "false";
        case VEL_SQL_BLOB:
            return HexText(value, length);
        default:
            // The integers: ConvertColumnValueToString reads them at their stored width.
            return Owned(ConvertColumnValueToString(value, length, type));
    }
}
