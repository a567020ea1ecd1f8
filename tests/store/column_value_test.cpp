// Conversions between text and the stored form of column values, both ways, for every type.
#include <apr_pools.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <memory>
#include <string>

#include "store/column_defn.h"
#include "store/datetime.h"
#include "util/mempool.h"

namespace {

// Turns a text returned by a conversion into a std::string and frees the original with free when
// the function returns, after the copy is made. A null result becomes the marker "<null>", so a
// missing text can be compared with EXPECT_EQ like any other.
std::string Take(char *text) {
    std::unique_ptr<char, decltype(&free)> owned(text, free);
    return text != nullptr ? std::string(text) : "<null>";
}

// Builds the expected stored bytes of an integer, lowest byte first, keeping exactly width bytes.
// For example, bits 0x0102 with width 2 gives 0x02 then 0x01. Negative expectations are passed as
// their unsigned pattern, such as uint32_t(-12).
std::string LittleEndian(uint64_t bits, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes.push_back(char((bits >> (8 * i)) & 0xff));
    return bytes;
}

// Copies the float's own bytes in host layout, which is the form the test expects the conversion
// to store a FLOAT or REAL in.
std::string FloatBytes(float f) {
    return std::string(reinterpret_cast<char *>(&f), sizeof f);
}
std::string DoubleBytes(double d) {
    return std::string(reinterpret_cast<char *>(&d), sizeof d);
}

// One row of the round trip. type, text and givenLength go in; stored and storedLength are the
// bytes and the length expected back through the length pointer; back is the text the stored value
// must convert to.
struct TextCase {
    unsigned char type;
    const char *text;
    int givenLength;     // the byte count handed in (used by the byte-copied types)
    std::string stored;  // expected bytes; for dates unused
    int storedLength;
    const char *back;  // ConvertColumnValueToString of the stored value
};

// The length argument works both ways. Integers, reals and booleans ignore it and report their own
// width. Byte-copied types keep exactly the count given, so BLOB "abcdef" with 3 stores "abc".
// Text types replace it with the text's own length, so CHAR "hello" with 99 comes back as 5.
TEST(ColumnValue, TextToStoredAndBack) {
    const TextCase cases[] = {
        // Integers: sign, both ends of every range, every value at its own width.
        {VEL_SQL_INT, "-12", 3, LittleEndian(uint32_t(-12), 4), 4, "-12"},
        {VEL_SQL_INT, "+7", 2, LittleEndian(7, 4), 4, "7"},
        {VEL_SQL_INT, "-2147483648", 11, LittleEndian(0x80000000u, 4), 4, "-2147483648"},
        {VEL_SQL_TINYINT, "-1", 2, "\xff", 1, "-1"},
        {VEL_SQL_TINYINT, "-128", 4, "\x80", 1, "-128"},
        {VEL_SQL_TINYINT, "127", 3, "\x7f", 1, "127"},
        {VEL_SQL_UNSIGNED_TINYINT, "255", 3, "\xff", 1, "255"},
        {VEL_SQL_UNSIGNED_TINYINT, "-0", 2, std::string(1, '\0'), 1, "0"},
        {VEL_SQL_SMALLINT, "-300", 4, LittleEndian(uint16_t(-300), 2), 2, "-300"},
        {VEL_SQL_UNSIGNED_SMALLINT, "65535", 5, "\xff\xff", 2, "65535"},
        {VEL_SQL_UNSIGNED_INT, "4294967295", 10, "\xff\xff\xff\xff", 4, "4294967295"},
        {VEL_SQL_BIGINT, "5000000000", 10, LittleEndian(5000000000ull, 8), 8, "5000000000"},
        {VEL_SQL_BIGINT, "-9223372036854775808", 20, LittleEndian(1ull << 63, 8), 8,
         "-9223372036854775808"},
        {VEL_SQL_UNSIGNED_LONG_INT, "18446744073709551615", 20, LittleEndian(~0ull, 8), 8,
         "18446744073709551615"},
        // Reals: exponents read, the shortest text that reads back the same bits.
        {VEL_SQL_FLOAT, "1.5", 3, FloatBytes(1.5f), 4, "1.5"},
        {VEL_SQL_FLOAT, "-.25", 4, FloatBytes(-0.25f), 4, "-0.25"},
        {VEL_SQL_FLOAT, "1e5", 3, FloatBytes(1e5f), 4, "1e+05"},
        {VEL_SQL_FLOAT, "0.1", 3, FloatBytes(0.1f), 4, "0.1"},
        {VEL_SQL_REAL, "2.75", 4, FloatBytes(2.75f), 4, "2.75"},
        {VEL_SQL_DOUBLE, "3.125", 5, DoubleBytes(3.125), 8, "3.125"},
        {VEL_SQL_DOUBLE, "1.5E-7", 6, DoubleBytes(1.5e-7), 8, "1.5e-07"},
        {VEL_SQL_DOUBLE, "+12e+20", 7, DoubleBytes(12e20), 8, "1.2e+21"},
        // Byte-copied types keep exactly the given count; decimals must read as numbers.
        {VEL_SQL_DECIMAL, "12.50", 5, "12.50", 5, "12.50"},
        {VEL_SQL_NUMERIC, "1e9x", 3, "1e9", 3, "1e9"},
        {VEL_SQL_BLOB, "abcdef", 3, "abc", 3, "abc"},
        {VEL_SQL_CLOB, "long text", 9, "long text", 9, "long text"},
        // Text types take the whole text whatever length is given.
        {VEL_SQL_CHAR, "hello", 99, "hello", 5, "hello"},
        {VEL_SQL_VARCHAR, "it's", 0, "it's", 4, "it's"},
        {VEL_SQL_TEXT, "", 7, "", 0, ""},
        // Booleans in any case.
        {VEL_SQL_BOOLEAN, "true", 4, "\x01", 1, "'t'"},
        {VEL_SQL_BOOLEAN, "FaLsE", 5, std::string(1, '\0'), 1, "'f'"},
        {VEL_SQL_BOOLEAN, "T", 1, "\x01", 1, "'t'"},
        {VEL_SQL_BOOLEAN, "0", 1, std::string(1, '\0'), 1, "'f'"},
    };
    for (const TextCase &c : cases) {
        // Names the case as the type number and the text, because a failure inside the loop would
        // not otherwise say which row failed.
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " text '" + c.text + "'");
        int length = c.givenLength;
        void *value = ConvertStringToColumnValue(c.text, &length, c.type);
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(c.storedLength, length);
        // Compares as a string of exactly length bytes, so stored zero bytes, such as TINYINT "-0"
        // stored as a single zero, are checked rather than ending the comparison.
        EXPECT_EQ(c.stored, std::string(static_cast<char *>(value), size_t(length)));
        // The value converts back using its stored length and type; Take frees the returned text.
        EXPECT_EQ(c.back, Take(ConvertColumnValueToString(value, length, c.type)));
        free(value);
    }
}

// Byte-copied and text types, and VEL_SQL_NOT_SUPPORTED_TYPE too, get a zero byte after the stored
// length. With "123!" and length 3, DECIMAL and BLOB keep 3 bytes, so value[3] is a zero and not
// '!'. CHAR and TEXT take all four characters, so value[4] is the zero.
TEST(ColumnValue, CopiedBuffersCarryATrailingZero) {
    for (unsigned char type :
         {VEL_SQL_NOT_SUPPORTED_TYPE, VEL_SQL_DECIMAL, VEL_SQL_BLOB, VEL_SQL_CHAR, VEL_SQL_TEXT}) {
        int length = 3;
        char *value = static_cast<char *>(ConvertStringToColumnValue("123!", &length, type));
        ASSERT_NE(nullptr, value);
        EXPECT_EQ('\0', value[length]) << int(type);
        free(value);
    }
}

// Each date type is stored as one whole date-time block whose date and time parts are both set.
// Converting back by the column type fills the missing half: a DATE reads at midnight, and a TIME
// shows a 0000-00-00 date.
TEST(ColumnValue, DatesAreWholeDateTimesInOneBlock) {
    const struct {
        unsigned char type;
        const char *text;
        const char *back;
    } cases[] = {
        {VEL_SQL_DATE, "2024-02-29", "2024-02-29 00:00:00"},
        {VEL_SQL_TIME, "10:20:30", "0000-00-00 10:20:30"},
        {VEL_SQL_DATETIME, "2024-01-02 03:04:05", "2024-01-02 03:04:05"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The length goes in as 0. Dates read the whole text anyway, and the length comes back as
        // the block's size.
        int length = 0;
        void *value = ConvertStringToColumnValue(c.text, &length, c.type);
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(VEL_DATETIME_LENGTH, length);
        const VelDateTime *dateTime = static_cast<const VelDateTime *>(value);
        ASSERT_NE(nullptr, dateTime->date);
        ASSERT_NE(nullptr, dateTime->time);
        EXPECT_EQ(c.back, Take(ConvertColumnValueToString(value, length, c.type)));
        free(value);  // one block: a plain free releases both parts (ASan would see a leak)
    }
}

// Nothing is stored in place of a text that is no value of its type: not 0, not the bits
// that wrap-around would leave.
TEST(ColumnValue, TextsThatAreNoValueGiveNull) {
    // The rejected cases include a leading space, a fraction for an integer, one past each end of
    // every integer range, float overflow and underflow, inf, nan, a decimal comma, hexadecimal,
    // calendar days that do not exist (2025 is not a leap year), and unknown type numbers.
    const struct {
        unsigned char type;
        const char *text;
    } cases[] = {
        {VEL_SQL_INT, "abc"},
        {VEL_SQL_INT, "12a"},
        {VEL_SQL_INT, ""},
        {VEL_SQL_INT, " 12"},
        {VEL_SQL_INT, "1.5"},
        {VEL_SQL_INT, "2147483648"},
        {VEL_SQL_INT, "-2147483649"},
        {VEL_SQL_TINYINT, "300"},
        {VEL_SQL_TINYINT, "128"},
        {VEL_SQL_TINYINT, "-129"},
        {VEL_SQL_UNSIGNED_TINYINT, "256"},
        {VEL_SQL_UNSIGNED_TINYINT, "-1"},
        {VEL_SQL_SMALLINT, "32768"},
        {VEL_SQL_UNSIGNED_SMALLINT, "65536"},
        {VEL_SQL_UNSIGNED_INT, "-1"},
        {VEL_SQL_UNSIGNED_INT, "4294967296"},
        {VEL_SQL_BIGINT, "9223372036854775808"},
        {VEL_SQL_BIGINT, "-9223372036854775809"},
        {VEL_SQL_UNSIGNED_LONG_INT, "18446744073709551616"},
        {VEL_SQL_UNSIGNED_LONG_INT, "-1"},
        {VEL_SQL_FLOAT, "abc"},
        {VEL_SQL_FLOAT, "1e39"},
        {VEL_SQL_REAL, "1e-50"},
        {VEL_SQL_DOUBLE, "1e999"},
        {VEL_SQL_DOUBLE, "inf"},
        {VEL_SQL_DOUBLE, "nan"},
        {VEL_SQL_DOUBLE, "1,5"},
        {VEL_SQL_DOUBLE, "0x10"},
        {VEL_SQL_DOUBLE, "1e"},
        {VEL_SQL_DOUBLE, "."},
        {VEL_SQL_DECIMAL, "abc"},
        {VEL_SQL_NUMERIC, "1.2.3"},
        {VEL_SQL_BOOLEAN, "yes"},
        {VEL_SQL_BOOLEAN, "maybe"},
        {VEL_SQL_BOOLEAN, ""},
        {VEL_SQL_DATE, "soon"},
        {VEL_SQL_DATE, "2026-02-30"},
        {VEL_SQL_DATE, "2025-02-29"},
        {VEL_SQL_DATE, "2026-13-01"},
        {VEL_SQL_DATE, "2026-1-5"},
        {VEL_SQL_DATE, "13:05:00"},
        {VEL_SQL_TIME, "24:00:00"},
        {VEL_SQL_TIME, "12:60"},
        {VEL_SQL_TIME, "2026-01-31"},
        {VEL_SQL_DATETIME, "2026-01-31 25:00:00"},
        {VEL_SQL_DATETIME, "2026-01-31x"},
        {VEL_SQL_DATETIME, ""},
        {23, "1"},
        {255, "x"},
        {VEL_SQL_INT, nullptr},
        {VEL_SQL_TEXT, nullptr},
    };
    for (const auto &c : cases) {
        // The text's own length is handed in, so byte-copied types see the whole text. A null text
        // gets 1, so its null result comes from the text and not from a zero length.
        int length = c.text != nullptr ? int(strlen(c.text)) : 1;
        EXPECT_EQ(nullptr, ConvertStringToColumnValue(c.text, &length, c.type))
            << int(c.type) << " " << (c.text ? c.text : "(null)");
    }
    // A null length pointer gives no value even for a valid integer text.
    EXPECT_EQ(nullptr, ConvertStringToColumnValue("1", nullptr, VEL_SQL_INT));
    int negative = -1;
    // A negative length gives no value for a byte-copied type.
    EXPECT_EQ(nullptr, ConvertStringToColumnValue("abc", &negative, VEL_SQL_BLOB));
}

// Text -> value -> text -> value gives the same bits for every finite real, at both widths:
// the text is the shortest that reads back exactly, and reading rounds correctly.
TEST(ColumnValue, RealsSurviveTheirTextBitForBit) {
    // Values chosen to catch lossy text: ones with no exact binary form, a negative zero whose
    // sign bit must survive, 2^24+1 (which a float already rounds), the largest value, the
    // smallest normal value, the smallest subnormal value, and a value with many digits.
    const float singles[] = {0.1f,
                             1.0f / 3,
                             -0.0f,
                             16777217.0f,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::denorm_min(),
                             1e-7f,
                             -123456.789f};
    // The same cases at double width: 2^53+1 already rounds, and 2.5e-300 sits near the bottom of
    // the normal range.
    const double doubles[] = {0.1,
                              1.0 / 3,
                              -0.0,
                              9007199254740993.0,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              1e-7,
                              2.5e-300,
                              -123456789.123456789};
    // Takes stored bytes to text and back and requires identical bytes. The text must also contain
    // no comma, 'i', 'n', 'I' or 'N', which rules out locale decimal commas and spellings such as
    // inf or nan.
    auto roundTrip = [](const std::string &bytes, unsigned char type) {
        std::string text = Take(ConvertColumnValueToString(bytes.data(), int(bytes.size()), type));
        SCOPED_TRACE(text);
        EXPECT_EQ(std::string::npos, text.find_first_of(",inIN")) << "a plain SQL number";
        int length = int(text.size());
        void *back = ConvertStringToColumnValue(text.c_str(), &length, type);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(bytes, std::string(static_cast<char *>(back), size_t(length)));
        free(back);
    };
    // The same four bytes go through both FLOAT and REAL, since both types store single precision.
    for (float f : singles) {
        roundTrip(FloatBytes(f), VEL_SQL_FLOAT);
        roundTrip(FloatBytes(f), VEL_SQL_REAL);
    }
    for (double d : doubles) roundTrip(DoubleBytes(d), VEL_SQL_DOUBLE);
    // Infinity and NaN have no SQL number: no text rather than one a statement would break on.
    const double inf = std::numeric_limits<double>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A stored infinity or NaN converts to a null text, which Take shows as "<null>".
    EXPECT_EQ("<null>", Take(ConvertColumnValueToString(&inf, 8, VEL_SQL_DOUBLE)));
    EXPECT_EQ("<null>", Take(ConvertColumnValueToString(&nan, 4, VEL_SQL_FLOAT)));
}

// The width decides how many bytes are read, and the type decides only signedness. For example,
// 300 held in 4 bytes reads as 300 even in a TINYINT column. The all-ones word reads as 65535 at
// width 2 unsigned, and as -1 at width 1 signed.
TEST(ColumnValue, StoredValuesAreReadAtTheirStoredWidth) {
    int32_t wide300 = 300, wideNegative = -70000;
    uint32_t wideMax = 0xffffffffu;
    unsigned char flag2 = 2, flag1 = 1;
    VelDate date = {2024, 5, 6};
    VelTime time = {7, 8, 9};
    // A date-time block with only its date part set. Read as a DATE at the whole-block length, it
    // prints the date alone.
    VelDateTime dateOnly = {&date, nullptr, 0, 0, 0};
    const struct {
        const void *value;
        int length;
        unsigned char type;
        const char *text;
    } cases[] = {
        {nullptr, 0, VEL_SQL_INT, "NULL"},
        {nullptr, 0, VEL_SQL_NOT_SUPPORTED_TYPE, "NULL"},
        // 32-bit-class integers held at 4 bytes in columns of the narrow types.
        {&wide300, 4, VEL_SQL_TINYINT, "300"},
        {&wideNegative, 4, VEL_SQL_SMALLINT, "-70000"},
        {&wideMax, 4, VEL_SQL_UNSIGNED_TINYINT, "4294967295"},
        {&wideMax, 2, VEL_SQL_UNSIGNED_SMALLINT, "65535"},
        {&wideMax, 1, VEL_SQL_TINYINT, "-1"},
        // Widths that no integer or real has: no text rather than a read past the value.
        {&wide300, 3, VEL_SQL_INT, "<null>"},
        {&wide300, 0, VEL_SQL_BIGINT, "<null>"},
        {&wide300, 2, VEL_SQL_FLOAT, "<null>"},
        {&flag2, 0, VEL_SQL_BOOLEAN, "<null>"},
        {&flag2, 1, VEL_SQL_BOOLEAN, "'f'"},
        {&flag1, 1, VEL_SQL_BOOLEAN, "'t'"},
        // Dates stored as bare parts, told apart by the length.
        {&date, VEL_DATE_LENGTH, VEL_SQL_DATE, "2024-05-06"},
        {&time, VEL_TIME_LENGTH, VEL_SQL_TIME, "07:08:09"},
        {&dateOnly, VEL_DATETIME_LENGTH, VEL_SQL_DATE, "2024-05-06"},
        {&date, 5, VEL_SQL_DATE, "<null>"},
        // No text form.
        {"abc", 3, VEL_SQL_NOT_SUPPORTED_TYPE, "<null>"},
        {"abc", 3, 23, "<null>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.text, Take(ConvertColumnValueToString(c.value, c.length, c.type)))
            << "type " << int(c.type) << " length " << c.length;
    }
    // ReadStoredInteger follows the same width rule. It returns 0 for a width no integer has (3)
    // and for a non-integer type such as FLOAT.
    EXPECT_EQ(300, ReadStoredInteger(&wide300, 4, VEL_SQL_TINYINT));
    EXPECT_EQ(-1, ReadStoredInteger(&wideMax, 2, VEL_SQL_SMALLINT));
    EXPECT_EQ(65535, ReadStoredInteger(&wideMax, 2, VEL_SQL_UNSIGNED_SMALLINT));
    EXPECT_EQ(0, ReadStoredInteger(&wideMax, 3, VEL_SQL_INT));
    EXPECT_EQ(0, ReadStoredInteger(&wideMax, 4, VEL_SQL_FLOAT));
}

// The run order is InitializeMemPool, then CreateChildMemPool, then conversions into that pool,
// then apr_pool_destroy and TerminateMemPool; both setup calls report success as 1. Only type
// numbers from VEL_SQL_TINYINT to VEL_SQL_VARCHAR, plus BOOLEAN, get a pooled text, and it equals
// the malloc'd one. A null value gives "NULL" for every type.
TEST(ColumnValue, PoolTextCoversIntegersRealsTextsAndBooleansOnly) {
    ASSERT_EQ(1, InitializeMemPool());
    apr_pool_t *pool = nullptr;
    ASSERT_EQ(1, CreateChildMemPool(&pool));
    for (unsigned char type = 0; type <= VEL_SQL_LAST_TYPE; ++type) {
        SCOPED_TRACE(int(type));
        // Picks a text each type accepts: booleans need "true", date types a full date-time, and
        // all others "42".
        const char *text = type == VEL_SQL_BOOLEAN ? "true"
                           : (type >= VEL_SQL_DATE && type <= VEL_SQL_DATETIME)
                               ? "2024-01-02 03:04:05"
                               : "42";
        int length = int(strlen(text));
        void *value = ConvertStringToColumnValue(text, &length, type);
        char *pooled = ConvertColumnValueToPoolString(value, length, type, pool);
        bool covered =
            (type >= VEL_SQL_TINYINT && type <= VEL_SQL_VARCHAR) || type == VEL_SQL_BOOLEAN;
        if (covered) {
            ASSERT_NE(nullptr, pooled);
            EXPECT_EQ(Take(ConvertColumnValueToString(value, length, type)), pooled);
        } else {
            EXPECT_EQ(nullptr, pooled);
        }
        EXPECT_STREQ("NULL", ConvertColumnValueToPoolString(nullptr, 0, type, pool));
        free(value);
    }
    // Integers ignore the given length: 1 is handed in, yet all eleven characters of "-5000000000"
    // are read.
    int length = 1;
    void *big = ConvertStringToColumnValue("-5000000000", &length, VEL_SQL_BIGINT);
    EXPECT_STREQ("-5000000000", ConvertColumnValueToPoolString(big, length, VEL_SQL_BIGINT, pool));
    // Without a pool, or for an unknown type number, there is no pooled text.
    EXPECT_EQ(nullptr, ConvertColumnValueToPoolString(big, length, VEL_SQL_BIGINT, nullptr));
    EXPECT_EQ(nullptr, ConvertColumnValueToPoolString(big, length, 23, pool));
    free(big);
    apr_pool_destroy(pool);
    TerminateMemPool();
}

// A copy of a date or time block is a block of its own: its parts point into the copy, so
// freeing the source leaves it whole. Other values are copied byte for byte with a zero after.
TEST(ColumnValue, CopyColumnValue) {
    // The copy's date part must sit right after its VelDateTime header, inside the copy itself.
    // That is why it still prints correctly after the source is freed.
    int length = 0;
    void *source = ConvertStringToColumnValue("2024-05-06 07:08:09", &length, VEL_SQL_DATETIME);
    void *copy = CopyColumnValue(source, length, VEL_SQL_DATETIME);
    ASSERT_NE(nullptr, copy);
    const VelDateTime *block = static_cast<const VelDateTime *>(copy);
    EXPECT_EQ(static_cast<const void *>(block + 1), static_cast<const void *>(block->date));
    free(source);
    EXPECT_EQ("2024-05-06 07:08:09", Take(VelDateTimeToString(block)));
    free(copy);

    VelTime time{1, 2, 3};
    // A block built with no date part keeps a null date when copied, and prints only the time.
    void *timeOnly = CreateDateTimeColumnValue(nullptr, &time);
    copy = CopyColumnValue(timeOnly, VEL_DATETIME_LENGTH, VEL_SQL_TIME);
    EXPECT_EQ(nullptr, static_cast<VelDateTime *>(copy)->date);
    EXPECT_EQ("01:02:03", Take(VelDateTimeToString(static_cast<VelDateTime *>(copy))));
    free(timeOnly);
    free(copy);

    // A text copy takes exactly 3 bytes and adds a zero, so it reads as "abc".
    copy = CopyColumnValue("abcdef", 3, VEL_SQL_VARCHAR);
    EXPECT_STREQ("abc", static_cast<char *>(copy));
    free(copy);
    // Eleven bytes of another type are just bytes.
    copy = CopyColumnValue("hello world", 11, VEL_SQL_TEXT);
    EXPECT_STREQ("hello world", static_cast<char *>(copy));
    free(copy);
    // A null source or a negative length gives no copy.
    EXPECT_EQ(nullptr, CopyColumnValue(nullptr, 4, VEL_SQL_INT));
    EXPECT_EQ(nullptr, CopyColumnValue("x", -1, VEL_SQL_INT));
}

}  // namespace
