// The text every listing shows for a stored value: one row per type, and the stored forms a
// type can arrive in (bare dates, integers wider or narrower than the column).
#include "store/value_display.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <string>

#include "store/column_defn.h"
#include "store/datetime.h"

namespace {

TEST(ValueDisplay, EveryTypeHasItsText) {
    const struct {
        unsigned char type;
        const char *stored;  // converted with ConvertStringToColumnValue
        const char *shown;
    } cases[] = {
        {VEL_SQL_TINYINT, "-128", "-128"},
        {VEL_SQL_UNSIGNED_TINYINT, "255", "255"},
        {VEL_SQL_SMALLINT, "-300", "-300"},
        {VEL_SQL_UNSIGNED_SMALLINT, "65535", "65535"},
        {VEL_SQL_INT, "-2147483648", "-2147483648"},
        {VEL_SQL_UNSIGNED_INT, "4294967295", "4294967295"},
        {VEL_SQL_BIGINT, "5000000000", "5000000000"},
        {VEL_SQL_UNSIGNED_LONG_INT, "18446744073709551615", "18446744073709551615"},
        {VEL_SQL_FLOAT, "0.1", "0.1"},
        {VEL_SQL_DOUBLE, "1e-7", "1e-07"},
        {VEL_SQL_REAL, "2.5", "2.5"},
        {VEL_SQL_DECIMAL, "12.50", "12.50"},
        {VEL_SQL_NUMERIC, "-0.001", "-0.001"},
        {VEL_SQL_CHAR, "x", "x"},
        {VEL_SQL_VARCHAR, "it's", "it's"},
        {VEL_SQL_DATE, "2026-01-31", "2026-01-31"},
        {VEL_SQL_TIME, "13:05:00", "13:05:00"},
        {VEL_SQL_DATETIME, "2026-01-31 13:05:00", "2026-01-31 13:05:00"},
        {VEL_SQL_BOOLEAN, "t", "true"},
        {VEL_SQL_BOOLEAN, "0", "false"},
        {VEL_SQL_BLOB, "abc", "\\x616263"},
        {VEL_SQL_CLOB, "long text", "long text"},
        {VEL_SQL_TEXT, "line one\nline two", "line one\nline two"},
        {VEL_SQL_NOT_SUPPORTED_TYPE, "as sent", "as sent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " " + c.stored);
        int length = int(strlen(c.stored));
        void *value = ConvertStringToColumnValue(c.stored, &length, c.type);
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(c.shown, DisplayValueText(value, length, c.type));
        free(value);
    }
    EXPECT_EQ("NULL", DisplayValueText(nullptr, 0, VEL_SQL_INT));
}

TEST(ValueDisplay, StoredFormsOtherThanTheTypesOwn) {
    const int32_t wide = 300;
    const VelDate date{2023, 7, 8};
    const VelTime time{9, 8, 7};
    const double inf = std::numeric_limits<double>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const void *value;
        int length;
        unsigned char type;
        const char *shown;
    } cases[] = {
        {&wide, 4, VEL_SQL_TINYINT, "300"},  // the XML loader's 4-byte integers
        {&wide, 4, VEL_SQL_UNSIGNED_SMALLINT, "300"},
        {&date, VEL_DATE_LENGTH, VEL_SQL_DATE, "2023-07-08"},
        {&time, VEL_TIME_LENGTH, VEL_SQL_TIME, "09:08:07"},
        {&inf, 8, VEL_SQL_DOUBLE, "inf"},  // no SQL text, but a listing still says what it is
        {&nan, 4, VEL_SQL_FLOAT, "nan"},
        {&wide, 3, VEL_SQL_INT, "?"},  // no form of the type: never read past the value
        {&date, 5, VEL_SQL_DATE, "?"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.shown, DisplayValueText(c.value, c.length, c.type))
            << "type " << int(c.type) << " length " << c.length;
    }
}

}  // namespace
