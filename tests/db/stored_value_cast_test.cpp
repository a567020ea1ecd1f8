// Fetched values become the stored form of their table column's type: each engine holds some
// types in others, and the value must come back as the one that was saved, or be refused.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>

#include "db/stored_value_cast.h"
#include "store/column_defn.h"
#include "store/datetime.h"

namespace {

using storedcast::CastStoredValue;

// Bits gives a value's raw in-memory bytes in host byte order, so expected stored forms and binary
// fetched inputs are compared as exact byte strings, not as numbers.
template <typename T>
std::string Bits(T value) {
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

TEST(StoredValueCast, EachEngineFormBecomesTheColumnsStoredValue) {
    // Each case gives fetched bytes of the engine's type from and a column of type to; stored
    // holds the exact bytes expected back, and nullopt means the cast must fail, as when
    // Bits<int32_t>(300) meets TINYINT's range of -128 to 127.
    const struct Case {
        const char *what;
        std::string fetched;
        unsigned char from, to;
        std::optional<std::string> stored;  // nullopt: refused
    } cases[] = {
        {"an unsigned 64-bit integer from numeric(20,0)", "18446744073709551615", VEL_SQL_NUMERIC,
         VEL_SQL_UNSIGNED_LONG_INT, Bits<uint64_t>(UINT64_MAX)},
        {"the same kept as text", "9223372036854775808", VEL_SQL_BLOB, VEL_SQL_UNSIGNED_LONG_INT,
         Bits<uint64_t>(uint64_t(1) << 63)},
        {"an unsigned int held in bigint", Bits<int64_t>(4294967295), VEL_SQL_BIGINT,
         VEL_SQL_UNSIGNED_INT, Bits<uint32_t>(4294967295u)},
        {"a TINYINT held in int", Bits<int32_t>(-128), VEL_SQL_INT, VEL_SQL_TINYINT,
         Bits<int8_t>(-128)},
        {"an unsigned column the driver called signed keeps its bits", Bits<int32_t>(-1),
         VEL_SQL_INT, VEL_SQL_UNSIGNED_INT, Bits<uint32_t>(4294967295u)},
        {"300 does not fit a TINYINT", Bits<int32_t>(300), VEL_SQL_INT, VEL_SQL_TINYINT,
         std::nullopt},
        {"a negative number does not fit an unsigned type", Bits<int64_t>(-1), VEL_SQL_BIGINT,
         VEL_SQL_UNSIGNED_INT, std::nullopt},
        {"2^64 does not fit", "18446744073709551616", VEL_SQL_NUMERIC, VEL_SQL_UNSIGNED_LONG_INT,
         std::nullopt},
        {"a double kept as text", "0.30000000000000004", VEL_SQL_BLOB, VEL_SQL_DOUBLE,
         Bits<double>(0.1 + 0.2)},
        {"a single from a double column", Bits<double>(double(1e-7f)), VEL_SQL_DOUBLE,
         VEL_SQL_FLOAT, Bits<float>(1e-7f)},
        {"a single from real's text", "3.4028235e+38", VEL_SQL_NOT_SUPPORTED_TYPE, VEL_SQL_REAL,
         Bits<float>(3.4028235e38f)},
        {"text that is no number", "abc", VEL_SQL_BLOB, VEL_SQL_DOUBLE, std::nullopt},
        {"a DECIMAL keeps its text", "12.50", VEL_SQL_NOT_SUPPORTED_TYPE, VEL_SQL_DECIMAL, "12.50"},
        {"a DECIMAL without the zero before its point gets it", "-.0010", VEL_SQL_DECIMAL,
         VEL_SQL_DECIMAL, "-0.0010"},
        {"a boolean from MariaDB's tinyint", Bits<int8_t>(1), VEL_SQL_TINYINT, VEL_SQL_BOOLEAN,
         std::string(1, '\1')},
        {"a boolean from text", "t", VEL_SQL_VARCHAR, VEL_SQL_BOOLEAN, std::string(1, '\1')},
        {"a BLOB keeps every byte", std::string("\0\xff\0", 3), VEL_SQL_BLOB, VEL_SQL_BLOB,
         std::string("\0\xff\0", 3)},
        {"a TEXT column read as long text", "a'b\\", VEL_SQL_BLOB, VEL_SQL_TEXT, "a'b\\"},
    };
    // SCOPED_TRACE tags every failure inside the loop with the case's description, since all cases
    // share the same assertions.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t length = -1;
        std::string why;
        // The result is freed with free below, so it must come from malloc; the call fills length
        // and why through the pointers.
        void *value = CastStoredValue(c.fetched.data(), int32_t(c.fetched.size()), c.from, c.to,
                                      &length, &why);
        // ASSERT ends this case at a mismatch so a null result is never read, and it prints why to
        // show the reason the cast gave.
        ASSERT_EQ(c.stored.has_value(), value != nullptr) << why;
        if (value == nullptr) {
            // A refusal must explain itself through a non-empty why.
            EXPECT_FALSE(why.empty());
            continue;
        }
        // Comparing exactly length bytes makes embedded zero bytes count, as in the BLOB case.
        EXPECT_EQ(*c.stored, std::string(static_cast<const char *>(value), size_t(length)));
        // Reading index length requires the buffer to hold one byte more than the value, and that
        // byte must be zero.
        EXPECT_EQ(0, static_cast<const char *>(value)[length]) << "a zero byte after the value";
        free(value);
    }
}

TEST(StoredValueCast, DatesFromTextTakeTheirTypesForm) {
    int32_t length = 0;
    std::string why;
    const std::string day = "2026-01-31";
    // For a date column the result is a VelDate structure, and length reports VEL_DATE_LENGTH
    // rather than the length of the text.
    auto *date = static_cast<VelDate *>(CastStoredValue(
        day.data(), int32_t(day.size()), VEL_SQL_VARCHAR, VEL_SQL_DATE, &length, &why));
    ASSERT_NE(nullptr, date);
    EXPECT_EQ(VEL_DATE_LENGTH, length);
    EXPECT_EQ(2026, date->year);
    EXPECT_EQ(31, date->day);
    free(date);

    const std::string moment = "2026-01-31 13:05:00";
    void *value = CastStoredValue(moment.data(), int32_t(moment.size()), VEL_SQL_VARCHAR,
                                  VEL_SQL_DATETIME, &length, &why);
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(VEL_DATETIME_LENGTH, length);
    // Turning the datetime back into text checks all its fields in one comparison; the returned
    // string is freed with free after use.
    char *text = VelDateTimeToString(static_cast<VelDateTime *>(value));
    EXPECT_STREQ("2026-01-31 13:05:00", text);
    free(text);
    free(value);

    const std::string soon = "soon";
    // Text that is no time is refused with nullptr; why is not checked here.
    EXPECT_EQ(nullptr,
              CastStoredValue(soon.data(), 4, VEL_SQL_VARCHAR, VEL_SQL_TIME, &length, &why));
}

}  // namespace
