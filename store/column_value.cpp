// Column values: text to stored form and back; see column_defn.h for the contract.
#include <apr_pools.h>
#include <apr_strings.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "store/column_defn.h"
#include "store/datetime.h"
#include "store/integer_type.h"
#include "store/value_check.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// Stored values carry a zero byte after their length, as texts do, so that whoever holds one
// (a fetched result cell, a row) may hand it on without a copy to add one.

// A new buffer holding size bytes; *length set only on success.
void *StoreBytes(const void *bytes, size_t size, int *length) {
    auto *value = static_cast<unsigned char *>(malloc(size + 1));
    if (value == nullptr) return nullptr;
    memcpy(value, bytes, size);
    value[size] = 0;
    *length = int(size);
    return value;
}

// Little-endian, whatever the host.
void *StoreInteger(uint64_t bits, int width) {
    unsigned char *buffer = static_cast<unsigned char *>(malloc(size_t(width) + 1));
    if (buffer == nullptr) return nullptr;
    for (int i = 0; i < width; ++i) buffer[i] = static_cast<unsigned char>(bits >> (8 * i));
    buffer[width] = 0;
    return buffer;
}

// The integer at its stored width; false for a width that is no integer form.
bool ReadInteger(const void *value, int length, unsigned char type, uint64_t *bits) {
    if (length != 1 && length != 2 && length != 4 && length != 8) return false;
    const unsigned char *bytes = static_cast<const unsigned char *>(value);
    uint64_t raw = 0;
    for (int i = 0; i < length; ++i) raw |= uint64_t(bytes[i]) << (8 * i);
    if (integertype::IsSigned(type) && length < 8 && (bytes[length - 1] & 0x80) != 0) {
        raw |= ~uint64_t(0) << (8 * length);  // sign extension
    }
    *bits = raw;
    return true;
}

template <typename Real>
bool ShortestText(Real real, std::string *text) {
    // Infinity and NaN have no SQL number form: such a value has no text rather than one an
    // engine would refuse or read as a column name.
    if (!std::isfinite(real)) return false;
    char buffer[64];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, real);
    if (end.ec != std::errc()) return false;
    text->assign(buffer, end.ptr);
    return true;
}

// The shortest text that reads back as the same bits, at the width the value was stored
// with (4 bytes single, 8 double): "%f" would lose everything below 1e-6 and print big
// values digit by digit. std::to_chars ignores the locale, so the text is always a plain
// SQL number.
bool RealText(const void *value, int length, std::string *text) {
    if (length == int(sizeof(float))) {
        float single;
        memcpy(&single, value, sizeof single);
        return ShortestText(single, text);
    }
    if (length == int(sizeof(double))) {
        double real;
        memcpy(&real, value, sizeof real);
        return ShortestText(real, text);
    }
    return false;
}

// One block, so that the owner of a row value frees it with a plain free().
struct DateTimeBlock {
    VelDateTime dateTime;
    VelDate date;
    VelTime time;
};

std::string Printed(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char *format, ...) {
    va_list args;
    va_start(args, format);
    char small[64];
    int needed = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < int(sizeof small)) return std::string(small, size_t(needed < 0 ? 0 : needed));
    std::string text(size_t(needed) + 1, '\0');
    va_start(args, format);
    vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(size_t(needed));
    return text;
}

char *DateTimeText(const void *value, int length, unsigned char type) {
    if (length == VEL_DATETIME_LENGTH) {
        return VelDateTimeToString(static_cast<const VelDateTime *>(value));
    }
    if (type == VEL_SQL_DATE && length == VEL_DATE_LENGTH) {
        return VelDateToString(static_cast<const VelDate *>(value));
    }
    if (type == VEL_SQL_TIME && length == VEL_TIME_LENGTH) {
        return VelTimeToString(static_cast<const VelTime *>(value));
    }
    return nullptr;
}

// The text of a non-null value of codes 1 to 15 and 19 to 22 (dates go elsewhere); false
// when the type has no text form or the stored length is not one of the type's forms.
bool ValueText(const void *value, int length, unsigned char type, std::string *text) {
    switch (type) {
        case VEL_SQL_TINYINT:
        case VEL_SQL_UNSIGNED_TINYINT:
        case VEL_SQL_SMALLINT:
        case VEL_SQL_UNSIGNED_SMALLINT:
        case VEL_SQL_INT:
        case VEL_SQL_UNSIGNED_INT:
        case VEL_SQL_BIGINT:
        case VEL_SQL_UNSIGNED_LONG_INT: {
            uint64_t bits;
            if (!ReadInteger(value, length, type, &bits)) return false;
            *text = integertype::IsSigned(type)
                        ? Printed("%lld", static_cast<long long>(bits))
                        : Printed("%llu", static_cast<unsigned long long>(bits));
            return true;
        }
        case VEL_SQL_FLOAT:
        case VEL_SQL_DOUBLE:
        case VEL_SQL_REAL:
            return RealText(value, length, text);
        case VEL_SQL_DECIMAL:
        case VEL_SQL_NUMERIC:
        case VEL_SQL_CHAR:
        case VEL_SQL_VARCHAR:
        case VEL_SQL_BLOB:
        case VEL_SQL_CLOB:
        case VEL_SQL_TEXT:
            if (length < 0) return false;
            text->assign(static_cast<const char *>(value), size_t(length));
            return true;
        case VEL_SQL_BOOLEAN:
            if (length < 1) return false;
            *text = *static_cast<const unsigned char *>(value) == 1 ? "'t'" : "'f'";
            return true;
        default:
            return false;
    }
}

char *HeapCopy(const std::string &text) {
    char *copy = nullptr;
    return AllocCopyBytes(&copy, text.data(), text.size()) == 1 ? copy : nullptr;
}

}  // namespace

extern "C" {

void *ConvertStringToColumnValue(const char *text, int *length, unsigned char dataType) try {
    if (text == nullptr || length == nullptr) return nullptr;
    std::string why;
    switch (dataType) {
        case VEL_SQL_NOT_SUPPORTED_TYPE:
        case VEL_SQL_DECIMAL:
        case VEL_SQL_NUMERIC:
        case VEL_SQL_BLOB:
        case VEL_SQL_CLOB: {
            if (*length < 0) return nullptr;
            const bool number = dataType == VEL_SQL_DECIMAL || dataType == VEL_SQL_NUMERIC;
            if (number && !valuecheck::CheckValueText(std::string(text, size_t(*length)).c_str(),
                                                      dataType, &why)) {
                return nullptr;
            }
            char *copy = nullptr;
            AllocCopyBytes(&copy, text, size_t(*length));
            return copy;
        }
        case VEL_SQL_TINYINT:
        case VEL_SQL_UNSIGNED_TINYINT:
        case VEL_SQL_SMALLINT:
        case VEL_SQL_UNSIGNED_SMALLINT:
        case VEL_SQL_INT:
        case VEL_SQL_UNSIGNED_INT:
        case VEL_SQL_BIGINT:
        case VEL_SQL_UNSIGNED_LONG_INT: {
            uint64_t bits;
            if (!valuecheck::ReadInteger(text, dataType, &bits, &why)) return nullptr;
            const int width = integertype::Width(dataType);
            void *value = StoreInteger(bits, width);
            if (value != nullptr) *length = width;
            return value;
        }
        case VEL_SQL_FLOAT:
        case VEL_SQL_REAL: {
            float single;
            if (!valuecheck::ReadSingle(text, &single, &why)) return nullptr;
            return StoreBytes(&single, sizeof single, length);
        }
        case VEL_SQL_DOUBLE: {
            double real;
            if (!valuecheck::ReadDouble(text, &real, &why)) return nullptr;
            return StoreBytes(&real, sizeof real, length);
        }
        case VEL_SQL_CHAR:
        case VEL_SQL_VARCHAR:
        case VEL_SQL_TEXT: {
            char *copy = nullptr;
            if (AllocCopyString(&copy, text) != 1) return nullptr;
            *length = int(strlen(copy));
            return copy;
        }
        case VEL_SQL_DATE:
        case VEL_SQL_TIME:
        case VEL_SQL_DATETIME: {
            valuecheck::DateTimeFields f;
            if (!valuecheck::ReadDateTime(text, dataType, &f, &why)) return nullptr;
            // Both parts always: a date alone is midnight, a time alone has a zero date.
            const VelDate date{int16_t(f.year), uint8_t(f.month), uint8_t(f.day)};
            const VelTime time{uint8_t(f.hour), uint8_t(f.minute), uint8_t(f.second)};
            void *value = CreateDateTimeColumnValue(&date, &time);
            if (value != nullptr) *length = VEL_DATETIME_LENGTH;
            return value;
        }
        case VEL_SQL_BOOLEAN: {
            bool flag;
            if (!valuecheck::ReadBoolean(text, &flag, &why)) return nullptr;
            const unsigned char byte = flag ? 1 : 0;
            return StoreBytes(&byte, 1, length);
        }
        default:
            return nullptr;
    }
}
KV_C_BOUNDARY(nullptr)

char *ConvertColumnValueToString(const void *value, int length, unsigned char dataType) try {
    if (value == nullptr) return HeapCopy("NULL");
    if (dataType == VEL_SQL_DATE || dataType == VEL_SQL_TIME || dataType == VEL_SQL_DATETIME) {
        return DateTimeText(value, length, dataType);
    }
    std::string text;
    if (!ValueText(value, length, dataType, &text)) return nullptr;
    return HeapCopy(text);
}
KV_C_BOUNDARY(nullptr)

char *ConvertColumnValueToPoolString(const void *value, int length, unsigned char dataType,
                                     apr_pool_t *pool) try {
    if (pool == nullptr) return nullptr;
    if (value == nullptr) return apr_pstrdup(pool, "NULL");
    bool covered =
        (dataType >= VEL_SQL_TINYINT && dataType <= VEL_SQL_VARCHAR) || dataType == VEL_SQL_BOOLEAN;
    std::string text;
    if (!covered || !ValueText(value, length, dataType, &text)) return nullptr;
    return apr_pstrmemdup(pool, text.data(), text.size());
}
KV_C_BOUNDARY(nullptr)

void *CreateDateTimeColumnValue(const struct VelDate *date, const struct VelTime *time) try {
    DateTimeBlock *block = static_cast<DateTimeBlock *>(calloc(1, sizeof(DateTimeBlock)));
    if (block == nullptr) return nullptr;
    if (date != nullptr) {
        block->date = *date;
        block->dateTime.date = &block->date;
    }
    if (time != nullptr) {
        block->time = *time;
        block->dateTime.time = &block->time;
    }
    return block;
}
KV_C_BOUNDARY(nullptr)

void *CopyColumnValue(const void *value, int length, unsigned char dataType) try {
    if (value == nullptr || length < 0) return nullptr;
    if (length == VEL_DATETIME_LENGTH && dataType >= VEL_SQL_DATE && dataType <= VEL_SQL_DATETIME) {
        const VelDateTime *source = static_cast<const VelDateTime *>(value);
        return CreateDateTimeColumnValue(source->date, source->time);
    }
    char *copy = nullptr;
    AllocCopyBytes(&copy, value, size_t(length));
    return copy;
}
KV_C_BOUNDARY(nullptr)

long long ReadStoredInteger(const void *value, int length, unsigned char dataType) try {
    uint64_t bits = 0;
    if (value == nullptr || dataType < VEL_SQL_TINYINT || dataType > VEL_SQL_UNSIGNED_LONG_INT ||
        !ReadInteger(value, length, dataType, &bits)) {
        return 0;
    }
    return static_cast<long long>(bits);
}
KV_C_BOUNDARY(0)

}  // extern "C"
