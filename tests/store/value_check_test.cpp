// The dictionary's allowed values and ranges, judged by the column's type: numbers as numbers,
// dates as days, texts as bytes; and a bound that is no value of the type.
#include "store/value_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/column_defn.h"

namespace {

using Allowed = std::unique_ptr<AllowedValues, decltype(&FreeAllowedValues)>;

// Wraps CreateAllowedValues in a unique_ptr whose deleter is FreeAllowedValues, so each case's
// list is freed when its loop iteration ends. With range true the two texts are bounds; otherwise
// they form a list of values.
Allowed Make(const std::vector<const char *> &values, bool range) {
    return Allowed(CreateAllowedValues(values.data(), int(values.size()), range ? 1 : 0),
                   FreeAllowedValues);
}

// Values compare as the column's type: -0 equals the bound 0, +2 matches 2, 1.5 matches 1.50, and
// 17:00 equals 17:00:00. Text compares byte by byte, so Disk is not disk, and c lies between b and
// d. A bound that does not read as the type refuses every value with its own reason.
TEST(ValueCheck, AllowedValuesByType) {
    const struct {
        unsigned char type;
        std::vector<const char *> allowed;
        bool range;
        const char *text;
        const char *why;  // null: allowed
    } cases[] = {
        {VEL_SQL_INT, {"0", "100"}, true, "100", nullptr},
        {VEL_SQL_INT, {"0", "100"}, true, "-0", nullptr},
        {VEL_SQL_INT, {"0", "100"}, true, "101", "lies outside the allowed range 0 to 100"},
        {VEL_SQL_INT, {"1", "2"}, false, "+2", nullptr},  // the number, not the text
        {VEL_SQL_UNSIGNED_LONG_INT,
         {"0", "18446744073709551615"},
         true,
         "9223372036854775808",
         nullptr},
        {VEL_SQL_DOUBLE, {"0.5", "1e3"}, true, "999.9", nullptr},
        {VEL_SQL_DOUBLE, {"0.5", "1e3"}, true, "0.49", "lies outside the allowed range 0.5 to 1e3"},
        {VEL_SQL_DECIMAL, {"1.50", "2"}, false, "1.5", nullptr},
        {VEL_SQL_DATE, {"2026-01-01", "2026-12-31"}, true, "2026-02-28", nullptr},
        {VEL_SQL_DATE,
         {"2026-01-01", "2026-12-31"},
         true,
         "2027-01-01",
         "lies outside the allowed range 2026-01-01 to 2026-12-31"},
        {VEL_SQL_TIME, {"08:00:00", "17:00:00"}, true, "17:00", nullptr},
        {VEL_SQL_VARCHAR,
         {"disk", "net"},
         false,
         "Disk",
         "is not one of the allowed values (disk, net)"},
        {VEL_SQL_VARCHAR, {"b", "d"}, true, "c", nullptr},
        {VEL_SQL_INT,
         {"low", "100"},
         true,
         "5",
         "cannot be checked: the allowed value 'low' of the dictionary is not a value of type INT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in type " + std::to_string(c.type));
        Allowed allowed = Make(c.allowed, c.range);
        ASSERT_NE(nullptr, allowed.get());
        std::string why;
        // True means allowed, and why is then left empty; otherwise why holds the reason.
        EXPECT_EQ(c.why == nullptr,
                  valuecheck::CheckAllowedValue(c.text, c.type, allowed.get(), &why));
        EXPECT_EQ(c.why != nullptr ? c.why : "", why);
    }
    std::string why;
    // Without an AllowedValues list, nothing is restricted.
    EXPECT_TRUE(valuecheck::CheckAllowedValue("anything", VEL_SQL_INT, nullptr, &why));
}

}  // namespace
