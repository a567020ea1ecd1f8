// SQL text for one row without a dialect, and rows copied out of a result set.
#include "persist/generic_statements.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "db/providers.h"
#include "db/result_set.h"
#include "persist/table_load.h"
#include "store/datetime.h"
#include "tests/db/sqlgen_fixture.h"

namespace {

class GenericStatements : public ::testing::Test {
  protected:
    void SetUp() override {
        InitTableDefnList();
        // The device table has four columns keyed by id, so a row for it needs four values in this
        // order: id, name, owner, managed.
        kvtest::AddTestTable("device",
                             {{"id", VEL_SQL_INT},
                              {"name", VEL_SQL_CHAR, 20},
                              {"owner", VEL_SQL_INT},
                              {"managed", VEL_SQL_BOOLEAN}},
                             {"id"});
        // The key is given as "SITE" and "day" while the columns are lower case; the update and
        // delete cases show the key still matched ignoring case and written in column order.
        kvtest::AddTestTable("visit",
                             {{"site", VEL_SQL_VARCHAR, 20},
                              {"day", VEL_SQL_DATE},
                              {"note", VEL_SQL_TEXT, 1000},
                              {"big", VEL_SQL_BIGINT},
                              {"ok", VEL_SQL_BOOLEAN}},
                             {"SITE", "day"});
        // A column of an unsupported type has no text form, so any statement for this table comes
        // out as none.
        kvtest::AddTestTable("odd", {{"id", VEL_SQL_INT}, {"raw", VEL_SQL_NOT_SUPPORTED_TYPE}},
                             {"id"});
        kvtest::AddTestTable("ledger",
                             {{"code", VEL_SQL_DECIMAL},
                              {"doc", VEL_SQL_CLOB},
                              {"raw", VEL_SQL_BLOB},
                              {"qty", VEL_SQL_NUMERIC}},
                             {"code"});
        // A table with no columns at all; every maker returns null for it.
        kvtest::AddTestTable("bare", {}, {});
        // The two globals are saved here and put back in TearDown, since QuotesAsTheTablesDialect
        // changes gv_defaultDialect. With gv_dsnMapValid cleared, the dialect cases show
        // gv_defaultDialect deciding the quoting.
        oldValid_ = gv_dsnMapValid;
        oldDialect_ = gv_defaultDialect;
        gv_dsnMapValid = 0;
    }
    // Restores the globals before the definitions are freed, so later tests see the values they
    // started with.
    void TearDown() override {
        gv_dsnMapValid = oldValid_;
        gv_defaultDialect = oldDialect_;
        FreeAllTableDefns();
    }

  private:
    unsigned char oldValid_ = 0;
    unsigned char oldDialect_ = 0;
};

using Maker = char *(*)(const char *, RowObject *, TableDefn *);

TEST_F(GenericStatements, TextsByTypeKeyAndMissingValue) {
    const std::optional<std::string> none;
    // An expected value that is empty means the maker returned null. Booleans come out as 1 or 0
    // in an insert but as 't' or 'f' in an update, as the cases show.
    struct Case {
        const char *what;
        Maker make;
        const char *table;
        std::vector<std::optional<std::string>> values;
        std::optional<std::string> expected;
    } cases[] = {
        {"insert: numbers bare, character quoted, missing NULL, boolean 1",
         MakeInsertQuery,
         "device",
         {"5", "abc", none, "true"},
         "insert into  device values(5,'abc',NULL,1)"},
        {"insert: false boolean",
         MakeInsertQuery,
         "device",
         {"6", "x", "7", "false"},
         "insert into  device values(6,'x',7,0)"},
        {"update: every column set, key in the condition",
         MakeUpdateQuery,
         "device",
         {"5", "abc", none, "true"},
         "update device set id=5,name='abc',owner=NULL,managed='t' where id=5"},
        {"delete: key only",
         MakeDeleteQuery,
         "device",
         {"5", "abc", none, "false"},
         "delete from device where id=5"},
        {"quotes doubled inside a value",
         MakeInsertQuery,
         "device",
         {"1", "it's", none, none},
         "insert into  device values(1,'it''s',NULL,NULL)"},
        // Text, dates and times are literals only between quotes. A date made from text holds
        // both parts, as the store makes it.
        {"insert: text and date quoted",
         MakeInsertQuery,
         "visit",
         {"hq", "2024-02-29", "it's \"here\"", "5000000000", "true"},
         "insert into  visit values('hq','2024-02-29 00:00:00','it''s \"here\"',5000000000,1)"},
        {"update: two key columns matched ignoring case, in column order",
         MakeUpdateQuery,
         "visit",
         {"hq", "2024-02-29", none, none, "false"},
         "update visit set site='hq',day='2024-02-29 00:00:00',note=NULL,big=NULL,ok='f' where "
         "site='hq' and day='2024-02-29 00:00:00'"},
        {"delete: two key columns",
         MakeDeleteQuery,
         "visit",
         {"o'hare", "2024-01-01", none, none, none},
         "delete from visit where site='o''hare' and day='2024-01-01 00:00:00'"},
        // Types written bare when they hold a number: any other text is quoted, or it would
        // end the statement and add its own.
        {"insert: numbers in decimal and numeric stay bare",
         MakeInsertQuery,
         "ledger",
         {"12.50", "plain", "bytes", "-3"},
         "insert into  ledger values(12.50,'plain','bytes',-3)"},
        {"insert: clob, blob and numeric texts that are no number are quoted",
         MakeInsertQuery,
         "ledger",
         {"1", "x'); drop table device; --", "0);delete from device;--", "1,2"},
         "insert into  ledger values(1,'x''); drop table device; --','0);delete from "
         "device;--','1,2')"},
        {"update: a decimal that is no number is quoted in the set list and the condition",
         MakeUpdateQuery,
         "ledger",
         {"0 or 1=1", "5", none, "1e3"},
         "update ledger set code='0 or 1=1',doc=5,raw=NULL,qty=1e3 where code='0 or 1=1'"},
        {"delete: a key that would match every row is quoted",
         MakeDeleteQuery,
         "ledger",
         {"0 or 1=1", none, none, none},
         "delete from ledger where code='0 or 1=1'"},
        {"a value of a type without text form gives none",
         MakeInsertQuery,
         "odd",
         {"1", "x"},
         none},
    };
    // Each case builds a fresh row and frees it with its own table's column count. A null result
    // reaches the comparison as an empty optional.
    for (const Case &c : cases) {
        RowObject *row = kvtest::MakeRow(c.table, c.values);
        ASSERT_NE(nullptr, row) << c.what;
        EXPECT_EQ(c.expected, kvtest::Taken(c.make(c.table, row, GetTableDefn(c.table)))) << c.what;
        FreeRowObject(row, kvtest::ColumnCount(c.table));
    }
}

// The statement runs where the table lives, so its literals are the table's dialect's: only
// MYSQL reads a backslash as an escape, and there an undoubled one ends the literal early.
TEST_F(GenericStatements, QuotesAsTheTablesDialect) {
    // The dialect is only an index here; the expected text of each index is what the test holds
    // to.
    struct Case {
        unsigned char dialect;  // index of gv_dialectNames
        const char *expected;
    } cases[] = {
        {0, "insert into  device values(1,'a\\\\'');--',NULL,NULL)"},
        {1, "insert into  device values(1,'a\\'');--',NULL,NULL)"},
        {2, "insert into  device values(1,'a\\'');--',NULL,NULL)"},
        {3, "insert into  device values(1,'a\\'');--',NULL,NULL)"},
    };
    // The name value is a\');-- in memory. Index 0 doubles both the backslash and the quote; the
    // others double only the quote. In each, the literal ends right after the value.
    RowObject *row = kvtest::MakeRow("device", {"1", "a\\');--", std::nullopt, std::nullopt});
    ASSERT_NE(nullptr, row);
    for (const Case &c : cases) {
        // The dialect is a global, so each case sets it before building the statement from the
        // same row.
        gv_defaultDialect = c.dialect;
        EXPECT_EQ(c.expected, kvtest::Taken(MakeInsertQuery("device", row, GetTableDefn("device"))))
            << gv_dialectNames[c.dialect];
    }
    // The row is built once and freed once after every dialect has used it. The 4 is device's
    // column count.
    FreeRowObject(row, 4);
}

// Every maker gives null when the definition, the row or the table name is null, and when the
// definition has no columns.
TEST_F(GenericStatements, NothingForMissingArgumentsOrADefinitionWithoutColumns) {
    RowObject *row = kvtest::MakeRow("device", {"1", "a", "2", "true"});
    ASSERT_NE(nullptr, row);
    for (Maker make : {MakeInsertQuery, MakeUpdateQuery, MakeDeleteQuery}) {
        EXPECT_EQ(nullptr, make("device", row, nullptr));
        EXPECT_EQ(nullptr, make("device", nullptr, GetTableDefn("device")));
        EXPECT_EQ(nullptr, make(nullptr, row, GetTableDefn("device")));
        EXPECT_EQ(nullptr, make("bare", row, GetTableDefn("bare")));
    }
    FreeRowObject(row, 4);
    // A long value is never cut.
    const std::string longName(5000, 'n');
    row = kvtest::MakeRow("device", {"1", longName, "2", "true"});
    std::optional<std::string> text =
        kvtest::Taken(MakeInsertQuery("device", row, GetTableDefn("device")));
    ASSERT_TRUE(text);
    EXPECT_EQ("insert into  device values(1,'" + longName + "',2,1)", *text);
    FreeRowObject(row, 4);
}

// Builds a zeroed heap array of name and type pairs for CreateResultSet. Each name is copied with
// strdup rather than pointing at the literal.
ResultColumn *Columns(std::initializer_list<std::pair<const char *, unsigned char>> columns) {
    auto *out = static_cast<ResultColumn *>(calloc(columns.size(), sizeof(ResultColumn)));
    size_t i = 0;
    for (auto [name, type] : columns) out[i++] = {strdup(name), type};
    return out;
}

// The one row holds four cells: a 4-byte integer, a null cell of length 0, the five bytes of
// "hello" with no terminator, and a datetime of 2024-02-29 23:59:58 made from a date and a time.
TEST(RowFromResultSet, CopiesEachValueAndOutlivesTheSet) {
    const int32_t id = 42;
    VelDate date{2024, 2, 29};
    VelTime time{23, 59, 58};
    ResultCell *cells = AppendResultValue(nullptr, 4, &id);
    cells = AppendResultValue(cells, 0, nullptr);
    cells = AppendResultValue(cells, 5, "hello");
    cells =
        AppendResultValueOwned(cells, VEL_DATETIME_LENGTH, CreateDateTimeColumnValue(&date, &time));
    ResultSet *set = CreateResultSet(AppendResultRow(nullptr, cells),
                                     Columns({{"id", VEL_SQL_INT},
                                              {"gone", VEL_SQL_VARCHAR},
                                              {"name", VEL_SQL_VARCHAR},
                                              {"seen", VEL_SQL_DATETIME}}),
                                     4);
    ASSERT_NE(nullptr, set);
    // A fresh set has no current row until NextResultRow steps onto the first one, so nothing can
    // be copied yet.
    EXPECT_EQ(nullptr, MakeRowObjectFromResultSet(set)) << "no current row before the first step";
    ASSERT_NE(nullptr, NextResultRow(set));
    RowObject *row = MakeRowObjectFromResultSet(set);
    // The set is freed before the row is read. Any value still pointing into the set would then be
    // read after it was freed.
    FreeResultSet(set);  // the row must not point into the set
    ASSERT_NE(nullptr, row);
    // A row copied from a result set counts as already stored and stands alone, with no next row
    // linked.
    EXPECT_EQ(ROW_STATE_STORED, row->state);
    EXPECT_EQ(nullptr, row->next);
    EXPECT_EQ(42, *static_cast<int32_t *>(row->values[0]));
    // The null cell stays null with length 0 rather than becoming an empty allocation.
    EXPECT_EQ(nullptr, row->values[1]);
    EXPECT_EQ(0, row->lengths[1]);
    // The length bounds the comparison because the five bytes were appended without a terminator.
    EXPECT_EQ("hello", std::string(static_cast<char *>(row->values[2]), size_t(row->lengths[2])));
    EXPECT_EQ(VEL_DATETIME_LENGTH, row->lengths[3]);
    // Converting the copied datetime back to text gives the date and time it was built from, which
    // shows all VEL_DATETIME_LENGTH bytes were copied.
    char *seen = ConvertColumnValueToString(row->values[3], row->lengths[3], VEL_SQL_DATETIME);
    EXPECT_STREQ("2024-02-29 23:59:58", seen);
    free(seen);
    FreeRowObject(row, 4);
    // A null set gives a null row.
    EXPECT_EQ(nullptr, MakeRowObjectFromResultSet(nullptr));
}

}  // namespace
