// Loading tables from and saving them to each database: every column type, NULLs and quotes
// round trip; each row state gives its statement; refused rows stay pending; the list files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/bound_statement.h"
#include "db/connection_pool.h"
#include "logging/log.h"
#include "persist/table_load.h"
#include "persist/table_save.h"
#include "persist/tamber_init.h"
#include "store/result_data.h"
#include "store/row_progress.h"
#include "store/table_data.h"
#include "store/table_xml.h"
#include "tests/persist/persist_fixture.h"

namespace {

// The dictionary written to tables.xml in SetUp. Kind has a column of each type a row must round
// trip through. Named has a NOT NULL unique NAME, which lets a test make the database refuse an
// insert. Extra is the table a test recreates with another column. Bound and BoundReal hold the
// integer widths, texts and doubles that bound statements must carry. Plain has nothing but its
// key.
const char kTables[] = R"(<?xml version="1.0"?>
<data-dictionary>
  <table name="Kind">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="TINY"><data-type>VEL_SQL_TINYINT</data-type></column>
      <column name="SMALL"><data-type>VEL_SQL_SMALLINT</data-type></column>
      <column name="NUM"><data-type>INTEGER</data-type></column>
      <column name="BIG"><data-type>BIGINT</data-type></column>
      <column name="CODE"><data-type>VEL_SQL_CHAR</data-type><max-size>10</max-size></column>
      <column name="LABEL"><data-type>CHAR</data-type><max-size>60</max-size></column>
      <column name="DAY"><data-type>DATE</data-type></column>
      <column name="AT"><data-type>TIME</data-type></column>
      <column name="SEEN"><data-type>DATETIME</data-type></column>
      <column name="FLAG"><data-type>BOOLEAN</data-type></column>
      <column name="NOTE"><data-type>TEXT</data-type></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
  <table name="Named">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="NAME"><data-type>CHAR</data-type><max-size>20</max-size>
        <nullable>false</nullable><unique>true</unique></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
  <table name="Extra">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="NAME"><data-type>CHAR</data-type><max-size>20</max-size></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
  <table name="Bound">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="SMALL"><data-type>VEL_SQL_SMALLINT</data-type></column>
      <column name="BIG"><data-type>BIGINT</data-type></column>
      <column name="NAME"><data-type>CHAR</data-type><max-size>40</max-size></column>
      <column name="NOTE"><data-type>TEXT</data-type></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
  <table name="BoundReal">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="MEASURE"><data-type>VEL_SQL_DOUBLE</data-type></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
  <table name="Plain">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
</data-dictionary>
)";

using Texts = std::vector<std::optional<std::string>>;

// A value's text, dates and times cut to the part their type holds (a value made from text
// carries both parts, one read from a database only its own).
std::string ValueText(const void *value, int length, unsigned char type) {
    // A null pointer is a NULL column; it reads as "NULL" so that expected and loaded rows compare
    // NULLs as equal strings.
    if (value == nullptr) return "NULL";
    // The converter returns an allocated text, freed below; a null result shows as "(no text)"
    // rather than being handed to the std::string constructor.
    char *text = ConvertColumnValueToString(value, length, type);
    std::string out = text ? text : "(no text)";
    free(text);
    // A DATE keeps its first ten characters, so "2024-02-29" with a time part after it compares
    // equal to the date alone.
    if (type == VEL_SQL_DATE) return out.substr(0, 10);
    // A TIME longer than eight characters keeps its last eight, so a time with a date in front of
    // it reads "23:59:58" like one that holds only the time; shorter texts stay whole.
    if (type == VEL_SQL_TIME && out.size() > 8) return out.substr(out.size() - 8);
    return out;
}

// Walks the table's column definitions and the row's values and lengths arrays with one index, so
// the row must have one value per defined column, in definition order.
std::vector<std::string> RowTexts(const char *table, const RowObject *row) {
    std::vector<std::string> texts;
    // The result is not checked: the table must be in the dictionary.
    const TableDefn *defn = GetTableDefn(table);
    int i = 0;
    for (VectorNode *node = defn->columns->head; node; node = node->next, ++i) {
        auto *column = static_cast<ColumnDefn *>(node->element);
        texts.push_back(ValueText(row->values[i], row->lengths[i], column->dataType));
    }
    return texts;
}

// The rows of a loaded table by their first column's text.
std::map<std::string, RowObject *> RowsById(const char *table) {
    // Every table in the dictionary has ID as its first column, so the key is the row's ID text. A
    // table not in the store gives an empty map, and two rows with the same ID text leave only the
    // later one.
    std::map<std::string, RowObject *> rows;
    const TableData *data = GetTableDataByName(table);
    for (RowObject *row = data ? data->firstRow : nullptr; row; row = row->next) {
        rows[RowTexts(table, row)[0]] = row;
    }
    return rows;
}

// Each test gets a fresh temporary root with the working folder moved into it, a scratch database
// of the engine, and the data files InitTamber reads. database_ is declared after root_, so it is
// destroyed first and drops its schema or database while the folder holding the SQLite or Firebird
// file still exists.
class TablePersistence : public ::testing::TestWithParam<kvtest::PersistEngine> {
  protected:
    void SetUp() override {
        // The SQLite and Firebird files go into the data folder. The macro's assertion returns
        // from SetUp when the database could not be made, so InitTamber is never reached then.
        KV_SCRATCH_DATABASE(GetParam(), root_.data(), database_);
        root_.Write("datadictionary.txt", "tables.xml\n");
        root_.Write("tables.xml", kTables);
        // Every dictionary table is mapped to the connection named main, the only entry
        // ConnParamsLine writes.
        root_.Write("dsn_table_map.txt",
                    "Kind main\nNamed main\nExtra main\nPlain main\nBound main\nBoundReal main\n");
        root_.Write("connparams.txt", database_->ConnParamsLine());
        // An empty load list; tests that need a list write their own before calling the list
        // loaders.
        root_.Write("loadtablelist.txt", "");
        // InitTamber gives 1 on success; on failure the log is shown, because it holds the reason.
        ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
    }
    // Runs even when the test failed, before the members (scratch database, temporary root) are
    // destroyed.
    void TearDown() override { DeInitTamber(); }

    // ExecuteUpdate gives 1 on success. The handle is released after each statement. ASSERT_NE in
    // this void method returns only from Exec, so the test goes on after a missing handle.
    void Exec(const std::string &sql) {
        ConnectionHandle *handle = GetConnectionHandle("main");
        ASSERT_NE(nullptr, handle);
        EXPECT_EQ(1, ExecuteUpdate(handle, sql.c_str())) << sql;
        ReleaseConnectionHandle("main");
    }
    // Each row of the select as its values' texts joined by ":".
    std::vector<std::string> Select(const std::string &sql) {
        // Columns whose type the library does not support are shown as their raw bytes, cut to
        // their length; all others go through ValueText.
        std::vector<std::string> out;
        ConnectionHandle *handle = GetConnectionHandle("main");
        ResultSet *set = ExecuteQuery(handle, sql.c_str());
        ReleaseConnectionHandle("main");
        // A failed select is a non-fatal failure and gives an empty list.
        EXPECT_NE(nullptr, set) << sql;
        while (set && NextResultRow(set)) {
            std::string line;
            int i = 0;
            for (ResultCell *cell = set->cursor->values; cell; cell = cell->next, ++i) {
                const unsigned char type = set->columns[i].dataType;
                line += (i ? ":" : "") + (type == VEL_SQL_NOT_SUPPORTED_TYPE && cell->bytes
                                              ? std::string(reinterpret_cast<char *>(cell->bytes),
                                                            size_t(cell->length))
                                              : ValueText(cell->bytes, cell->length, type));
            }
            out.push_back(line);
        }
        FreeResultSet(set);
        return out;
    }
    // What the log gained since the mark.
    std::string LogSince(size_t mark) const { return root_.LogText().substr(mark); }
    // A mark is the log's size in bytes, and LogSince gives the text after it; this holds only
    // while the log grows between the two calls.
    size_t LogMark() const { return root_.LogText().size(); }
    // A new row from value texts (nullopt: NULL) in the forms table-data XML gives values,
    // the way rows reach the store to be saved.
    RowObject *Add(const char *table, const Texts &texts) {
        // The number of texts must match the number of defined columns, one text per column in
        // definition order.
        const TableDefn *defn = GetTableDefn(table);
        EXPECT_EQ(size_t(defn->columns->count), texts.size());
        // calloc leaves a NULL column as a null pointer with length 0; only the columns that have
        // a text are filled.
        auto **values = static_cast<void **>(calloc(texts.size(), sizeof(void *)));
        auto *lengths = static_cast<int *>(calloc(texts.size(), sizeof(int)));
        size_t i = 0;
        for (VectorNode *node = defn->columns->head; node; node = node->next, ++i) {
            if (!texts[i]) continue;
            auto *column = static_cast<ColumnDefn *>(node->element);
            // Each text is parsed into the column's own type, so "-300" becomes a small integer
            // and "true" a boolean.
            EXPECT_EQ(1, AllocateAndCopyColumnValue(&values[i], &lengths[i], column->dataType,
                                                    texts[i]->c_str()));
        }
        // The returned row is kept so that tests can read its state after saves.
        RowObject *row = CreateNewRowObject(values, lengths);
        EXPECT_NE(nullptr, row);
        // The table must already be in the store, made by CreateTable or LoadTable.
        EXPECT_EQ(1, AddNewRow(table, row));
        return row;
    }

    kvtest::DataRoot root_;
    std::unique_ptr<kvtest::ScratchDatabase> database_;
};

// Saves three rows, reloads them, and compares; it then updates one row and deletes another, and
// checks the reload again.
TEST_P(TablePersistence, SaveThenReloadKeepsEveryTypeNullsAndQuotes) {
    const std::optional<std::string> none;
    // Row 1 holds quotes, a backslash, a leap day and a note with a line break and SQL-like text
    // that must reach the database as plain data. Row 2 is NULL everywhere except its key. Row 3
    // holds zeros, the smallest 32-bit integer, empty texts and false.
    const std::vector<Texts> rows = {
        {"1", "-5", "-300", "123456", "5000000000", "AB'C", "it's \"q\" \\ end", "2024-02-29",
         "23:59:58", "2024-02-29 23:59:58", "true", "line one\nit's line two; -- not SQL"},
        {"2", none, none, none, none, none, none, none, none, none, none, none},
        {"3", "0", "0", "-2147483648", "-5000000000", "", "", "1999-12-31", "00:00:00",
         "2000-01-01 00:00:00", "false", ""},
    };
    // Gives Kind a table in the store for Add to fill, without reading the database.
    ASSERT_EQ(1, CreateTable("Kind"));
    std::map<std::string, std::vector<std::string>> expected;
    for (const Texts &texts : rows) {
        RowObject *row = Add("Kind", texts);
        // The expected texts come from the row as held in memory, not from the input, so they are
        // already in the library's own text forms for comparison after the reload.
        expected[*texts[0]] = RowTexts("Kind", row);
    }
    const size_t mark = LogMark();
    // Every row should be stored after this; on failure the log since the mark shows the
    // statements that were run.
    ASSERT_EQ(1, SaveTable("Kind"));
    for (auto [id, row] : RowsById("Kind")) {
        EXPECT_EQ(ROW_STATE_STORED, row->state) << "row " << id << "\n" << LogSince(mark);
    }

    // Unloading and loading again makes the comparison below one against what the database really
    // holds.
    ASSERT_EQ(1, UnLoadTable("Kind"));
    ASSERT_EQ(1, LoadTable("Kind")) << root_.LogText();
    std::map<std::string, RowObject *> loaded = RowsById("Kind");
    ASSERT_EQ(3u, loaded.size());
    for (auto [id, row] : loaded) {
        EXPECT_EQ(ROW_STATE_STORED, row->state);
        EXPECT_EQ(expected[id], RowTexts("Kind", row)) << "row " << id;
    }

    // A changed and a deleted row go back as an update and a delete.
    const char *label = "O'Brien \\ again";
    // The length counts the terminating zero: strlen plus one. "n2b" with 4, "unique" with 7 and
    // "twenty-b" with 9 below follow the same rule.
    ASSERT_EQ(1, UpdateRowObject("Kind", loaded["1"], "LABEL", label, int(strlen(label)) + 1));
    ASSERT_EQ(1, DeleteRowObject("Kind", loaded["2"]));
    // The state flags combine: a stored row that is changed keeps STORED and gains MODIFIED, and a
    // deleted one gains DELETED, which the save turns into an update and a delete.
    EXPECT_EQ(ROW_STATE_STORED | ROW_STATE_MODIFIED, loaded["1"]->state);
    EXPECT_EQ(ROW_STATE_STORED | ROW_STATE_DELETED, loaded["2"]->state);
    ASSERT_EQ(1, SaveTable("Kind"));
    // The save takes the deleted row out of the in-memory list, leaving rows 1 and 3.
    EXPECT_EQ(2u, RowsById("Kind").size()) << "the deleted row left memory";
    ASSERT_EQ(1, UnLoadTable("Kind"));
    ASSERT_EQ(1, LoadTable("Kind"));
    loaded = RowsById("Kind");
    ASSERT_EQ(2u, loaded.size());
    // Index 6 is LABEL, the seventh column of Kind after ID, TINY, SMALL, NUM, BIG and CODE.
    expected["1"][6] = label;
    EXPECT_EQ(expected["1"], RowTexts("Kind", loaded["1"]));
    EXPECT_EQ(expected["3"], RowTexts("Kind", loaded["3"]));
}

// With the debug log off, a save writes rows through statements prepared once and run with
// bound values; with it on, through the statement texts it logs. Both must store exactly the
// same values: the limits of each integer width, texts with quotes, backslashes, line breaks,
// non-ASCII and nothing at all, NULLs, and doubles that a decimal text would round. (MariaDB,
// and doubles on SQLite, which keeps them as text, always take the texts.)
TEST_P(TablePersistence, BoundValuesStoreWhatStatementTextsStore) {
    // The Bound rows hit both ends of the 16-bit and 64-bit ranges; the BoundReal doubles include
    // one that decimal text would round and the largest finite double.
    const std::optional<std::string> none;
    const std::map<std::string, std::vector<Texts>> tables = {
        {"Bound",
         {{"1", "-32768", "-9223372036854775808", "it's \"q\" \\ end",
           "line one\nit's two; -- not SQL \u00e9\u00fc \u65e5\u672c"},
          {"2", none, none, none, none},
          {"3", "32767", "9223372036854775807", "", ""}}},
        {"BoundReal",
         {{"1", "0.30000000000000004"},
          {"2", "-1e-300"},
          {"3", none},
          {"4", "1.7976931348623157e+308"}}},
    };
    // Level 3 first (statement texts), then 2 (bound statements); each round empties the database
    // tables, so both rounds write the same rows.
    for (const unsigned char level : {3, 2}) {
        SCOPED_TRACE("log level " + std::to_string(level));
        // The log level is global; it is left at 2 after the loop and put back at the end.
        SetLogLevel(level);
        // BoundStatementRuns is a running count, so what one round ran is the difference from this
        // value.
        const long before = BoundStatementRuns();
        for (const auto &[table, rows] : tables) {
            SCOPED_TRACE(table);
            // Empties the database table so that the second round's inserts of the same IDs are
            // not refused as duplicates.
            Exec("delete from " + table);
            ASSERT_EQ(1, CreateTable(table.c_str()));
            std::map<std::string, std::vector<std::string>> expected;
            for (const Texts &texts : rows) {
                expected[*texts[0]] = RowTexts(table.c_str(), Add(table.c_str(), texts));
            }
            ASSERT_EQ(1, SaveTable(table.c_str()));
            ASSERT_EQ(1, UnLoadTable(table.c_str()));
            ASSERT_EQ(1, LoadTable(table.c_str())) << root_.LogText();
            std::map<std::string, RowObject *> loaded = RowsById(table.c_str());
            ASSERT_EQ(rows.size(), loaded.size());
            for (auto [id, row] : loaded) {
                EXPECT_EQ(expected[id], RowTexts(table.c_str(), row)) << "row " << id;
            }
            // An update of the first row (its second column to the last row's value) and a
            // delete of the second.
            const std::vector<std::string> last = expected[*rows.back()[0]];
            // The last row is id 3 in Bound, whose SMALL reads "32767", and id 4 in BoundReal,
            // whose MEASURE is the largest double; row 1 takes that text, parsed again in the
            // column's type.
            const char *column = table == "Bound" ? "SMALL" : "MEASURE";
            ColumnDefn *defn = GetColumnDefnEntry(table.c_str(), column);
            ASSERT_NE(nullptr, defn);
            void *value = nullptr;
            int length = 0;
            ASSERT_EQ(1,
                      AllocateAndCopyColumnValue(&value, &length, defn->dataType, last[1].c_str()));
            ASSERT_EQ(1, UpdateRowObject(table.c_str(), loaded["1"], column, value, length));
            free(value);
            ASSERT_EQ(1, DeleteRowObject(table.c_str(), loaded["2"]));
            ASSERT_EQ(1, SaveTable(table.c_str()));
            for (auto [id, row] : RowsById(table.c_str())) {
                EXPECT_EQ(ROW_STATE_STORED, row->state) << "row " << id;
            }
            ASSERT_EQ(1, UnLoadTable(table.c_str()));
            ASSERT_EQ(1, LoadTable(table.c_str()));
            loaded = RowsById(table.c_str());
            // One row fewer: id 2 was deleted.
            EXPECT_EQ(rows.size() - 1, loaded.size());
            EXPECT_EQ(0u, loaded.count("2"));
            expected["1"][1] = last[1];
            EXPECT_EQ(expected["1"], RowTexts(table.c_str(), loaded["1"]));
            // Unloading lets the next table or round start again from CreateTable.
            ASSERT_EQ(1, UnLoadTable(table.c_str()));
        }
        // Bound statements wrote Bound's 2 inserts (the third has an empty long text, which
        // goes as text), 1 update and 1 delete; BoundReal's 6 on the engines that hold doubles
        // as themselves.
        const long bound = BoundStatementRuns() - before;
        if (level == 3 || GetParam().kind == kvtest::EngineKind::kMysql) {
            EXPECT_EQ(0, bound);
        } else {
            EXPECT_EQ(GetParam().kind == kvtest::EngineKind::kSqlite ? 4 : 10, bound);
        }
    }
    // Puts back the level the other tests run at.
    SetLogLevel(3);
}

// Records each progress call as "step name done/total".
void Hear(RowProgressStep step, const char *name, long done, long total, void *context) {
    // context is the vector given to SetRowProgressHook; the step is printed as its integer, so a
    // call becomes, for example, "2 Named 1/3".
    static_cast<std::vector<std::string> *>(context)->push_back(std::to_string(int(step)) + " " +
                                                                name + " " + std::to_string(done) +
                                                                "/" + std::to_string(total));
}

TEST_P(TablePersistence, EachRowStateGivesItsStatementInRowOrder) {
    // Names in the order of the keys: a database may return the rows in either order.
    Exec("insert into Named values (1, 'n1')");
    Exec("insert into Named values (2, 'n2')");
    Exec("insert into Named values (3, 'n3')");
    ASSERT_EQ(1, LoadTable("Named"));
    std::map<std::string, RowObject *> rows = RowsById("Named");
    ASSERT_EQ(3u, rows.size());
    // The loaded list follows key order, so the save meets row 1, then 2 and 3, then the added
    // rows 4 and 5.
    ASSERT_EQ(rows["1"], GetTableDataByName("Named")->firstRow);
    ASSERT_EQ(rows["3"], GetTableDataByName("Named")->firstRow->next->next);
    // Row 2 becomes an update, row 3 a delete and row 4 an insert; row 5's state is set by hand
    // below.
    ASSERT_EQ(1, UpdateRowObject("Named", rows["2"], "NAME", "n2b", 4));
    ASSERT_EQ(1, DeleteRowObject("Named", rows["3"]));
    RowObject *inserted = Add("Named", {"4", "four"});
    RowObject *newAndDeleted = Add("Named", {"5", "five"});
    newAndDeleted->state = ROW_STATE_NEW | ROW_STATE_DELETED;  // 10: no statement

    const size_t mark = LogMark();
    // The thread's progress hook hears the three rows with a statement, from 0 to 3.
    std::vector<std::string> heard;
    // The hook is called once with 0 before the first statement and once after each of the three
    // statements, hence four entries.
    SetRowProgressHook(Hear, &heard);
    ASSERT_EQ(1, SaveTable("Named"));
    EXPECT_EQ(
        (std::vector<std::string>{"2 Named 0/3", "2 Named 1/3", "2 Named 2/3", "2 Named 3/3"}),
        heard);
    heard.clear();
    // A second save with nothing pending must write nothing and call the hook not at all.
    ASSERT_EQ(1, SaveTable("Named"));
    SetRowProgressHook(nullptr, nullptr);
    EXPECT_TRUE(heard.empty()) << "nothing to write, nothing heard";
    const std::string log = LogSince(mark);
    // Each statement appears once across both saves, and in row order: the update of 2, the delete
    // of 3, the insert of 4.
    EXPECT_EQ(1u, kvtest::Occurrences(log, "Generated Update Query"));
    EXPECT_EQ(1u, kvtest::Occurrences(log, "Generated Delete Query"));
    EXPECT_EQ(1u, kvtest::Occurrences(log, "Generated Insert Query"));
    EXPECT_LT(log.find("Generated Update Query"), log.find("Generated Delete Query"));
    EXPECT_LT(log.find("Generated Delete Query"), log.find("Generated Insert Query"));

    // Rows 1, 2 and 4 remain, along with the never-stored row 5, so the count below is 4 and row 5
    // stays last.
    rows = RowsById("Named");
    EXPECT_EQ(0u, rows.count("3"));
    // The deleted row left the list whole: the count and the last row agree with it.
    EXPECT_EQ(4, GetTableDataByName("Named")->rowCount);
    EXPECT_EQ(newAndDeleted, GetTableDataByName("Named")->lastRow);
    EXPECT_EQ(ROW_STATE_STORED, rows["1"]->state);
    EXPECT_EQ(ROW_STATE_STORED, rows["2"]->state);
    EXPECT_EQ(ROW_STATE_STORED, inserted->state);
    EXPECT_EQ(ROW_STATE_NEW | ROW_STATE_DELETED, newAndDeleted->state);
    EXPECT_EQ((std::vector<std::string>{"1:n1", "2:n2b", "4:four"}),
              Select("select ID, NAME from Named order by ID"));
    // Saving a table that is not in the store gives 0.
    EXPECT_EQ(0, SaveTable("NotLoaded"));
}

TEST_P(TablePersistence, ARefusedRowStaysPendingAndTheNextSaveWritesIt) {
    ASSERT_EQ(1, CreateTable("Named"));
    // Both rows have the NAME "dup", which is unique in Named, so the database takes the first and
    // refuses the second.
    RowObject *first = Add("Named", {"10", "dup"});
    RowObject *second = Add("Named", {"11", "dup"});
    const size_t mark = LogMark();
    // The save still gives 1 with a row refused.
    EXPECT_EQ(1, SaveTable("Named")) << "refused rows do not change the result";
    const std::string log = LogSince(mark);
    EXPECT_EQ(ROW_STATE_STORED, first->state);
    // The refused row stays NEW, so the next save tries it again.
    EXPECT_EQ(ROW_STATE_NEW, second->state);
    // The log holds both the error and the text of the refused statement.
    EXPECT_TRUE(kvtest::Holds(log, "Error in executing update query"));
    EXPECT_TRUE(kvtest::Holds(log, "QUERY : insert into"));

    ASSERT_EQ(1, UpdateRowObject("Named", second, "NAME", "unique", 7));
    // A NEW row that is updated stays NEW with MODIFIED added, so it is still written as an
    // insert.
    EXPECT_EQ(ROW_STATE_NEW | ROW_STATE_MODIFIED, second->state);
    EXPECT_EQ(1, SaveTable("Named"));
    EXPECT_EQ(ROW_STATE_STORED, second->state);
    EXPECT_EQ((std::vector<std::string>{"10:dup", "11:unique"}),
              Select("select ID, NAME from Named order by ID"));
}

// A save runs its statements in transactions; a refused statement sends its transaction's
// rows back to be written one by one. Each case refuses one insert between an update, a
// delete and inserts that the database takes: every other row must end up written, the
// refused one pending, and nothing of the rolled-back attempt left behind (a row written
// twice would itself be refused, a row lost would be missing below).
TEST_P(TablePersistence, ARowRefusedInTheMiddleOfASaveStaysPendingAndEveryOtherRowIsWritten) {
    const std::optional<std::string> none;
    // Three ways to refuse the insert: id 1 is already a key, "n1" is already used in the unique
    // NAME, and a NULL NAME breaks NOT NULL.
    const struct {
        const char *what;
        Texts refused;
    } kRefusals[] = {
        {"a duplicate key", {"1", "other"}},
        {"a duplicate of a unique value", {"40", "n1"}},
        {"no value for a NOT NULL column", {"41", none}},
    };
    // Statement texts (the debug log on), then statements with bound values.
    for (const unsigned char level : {3, 2})
        for (const auto &refusal : kRefusals) {
            // Each case starts from the same three database rows; the table is unloaded at the end
            // of each case.
            SCOPED_TRACE(std::string(refusal.what) + ", log level " + std::to_string(level));
            SetLogLevel(level);
            Exec("delete from Named");
            Exec("insert into Named values (1, 'n1')");
            Exec("insert into Named values (2, 'n2')");
            Exec("insert into Named values (3, 'n3')");
            ASSERT_EQ(1, LoadTable("Named"));
            std::map<std::string, RowObject *> rows = RowsById("Named");
            ASSERT_EQ(1, UpdateRowObject("Named", rows["2"], "NAME", "n2b", 4));
            ASSERT_EQ(1, DeleteRowObject("Named", rows["3"]));
            // The refused insert sits between two good inserts, after the update of 2 and the
            // delete of 3.
            RowObject *before = Add("Named", {"20", "a"});
            RowObject *refused = Add("Named", refusal.refused);
            RowObject *after = Add("Named", {"21", "b"});

            const long boundBefore = BoundStatementRuns();
            const size_t mark = LogMark();
            EXPECT_EQ(1, SaveTable("Named"));
            const std::string log = LogSince(mark);
            // At level 2, on every engine except MariaDB, at least one bound statement must have
            // run.
            if (level == 2 && GetParam().kind != kvtest::EngineKind::kMysql) {
                EXPECT_LT(boundBefore, BoundStatementRuns()) << "bound statements wrote rows";
            }
            EXPECT_EQ(ROW_STATE_STORED, rows["2"]->state);
            // The delete of row 3 was committed even though its transaction was written a second
            // time.
            EXPECT_EQ(0u, RowsById("Named").count("3")) << "the deleted row left memory";
            EXPECT_EQ(ROW_STATE_STORED, before->state);
            EXPECT_EQ(ROW_STATE_NEW, refused->state);
            EXPECT_EQ(ROW_STATE_STORED, after->state);
            EXPECT_EQ((std::vector<std::string>{"1:n1", "2:n2b", "20:a", "21:b"}),
                      Select("select ID, NAME from Named order by ID"));
            // Only one refusal and one failing statement text are logged, although the
            // transaction's rows are written again one by one.
            EXPECT_EQ(1u, kvtest::Occurrences(log, "Error in executing update query"));
            EXPECT_EQ(1u, kvtest::Occurrences(log, "QUERY : insert into")) << log;
            // The text "insert into  Named values(21", with two spaces as the library logs it,
            // appears once at level 3 and never at level 2, where no statement text is generated.
            EXPECT_EQ(level == 3 ? 1u : 0u,
                      kvtest::Occurrences(log,
                                          "Generated Insert Query: insert into  "
                                          "Named values(21"))
                << "a statement is generated once, also when it is written again";
            // Unloading is needed because a second LoadTable of a table still in the store gives
            // 0.
            ASSERT_EQ(1, UnLoadTable("Named"));
        }
    // Puts the log level back for the other tests.
    SetLogLevel(3);
}

// More rows than one transaction holds: the first transaction is committed, and a refusal in
// the next one sends back only that transaction's rows.
TEST_P(TablePersistence, ARefusalInALaterTransactionKeepsTheCommittedRows) {
    // 10003 new rows, so that the refused row 10001 lies past the first transaction.
    constexpr int kRows = 10003;
    constexpr int kRefused = 10001;  // a duplicate of the first row's unique name
    ASSERT_EQ(1, CreateTable("Named"));
    std::vector<RowObject *> rows;
    for (int i = 0; i < kRows; ++i) {
        const std::string id = std::to_string(i);
        rows.push_back(Add("Named", {id, i == kRefused ? "n0" : "n" + id}));
    }
    const size_t mark = LogMark();
    EXPECT_EQ(1, SaveTable("Named"));
    // Exactly one statement is refused.
    EXPECT_EQ(1u, kvtest::Occurrences(LogSince(mark), "Error in executing update query"));
    for (int i = 0; i < kRows; ++i) {
        // ASSERT stops at the first wrong row, so a failure does not print 10003 lines.
        ASSERT_EQ(i == kRefused ? ROW_STATE_NEW : ROW_STATE_STORED, rows[size_t(i)]->state)
            << "row " << i;
    }
    // 10002 rows, which is every row except the refused one.
    EXPECT_EQ((std::vector<std::string>{std::to_string(kRows - 1)}),
              Select("select count(*) from Named"));
    EXPECT_TRUE(Select("select ID from Named where ID = " + std::to_string(kRefused)).empty());
}

TEST_P(TablePersistence, ATableUnlikeItsDefinitionIsNotLoaded) {
    // Extra is recreated with a MORE column that the dictionary lacks, and with no primary key.
    Exec("drop table Extra");
    Exec("create table Extra (ID int, NAME varchar(20), MORE int)");
    Exec("insert into Extra values (1, 'one', 1)");
    const size_t mark = LogMark();
    // LoadTable gives 0 and puts nothing in the store.
    EXPECT_EQ(0, LoadTable("Extra"));
    EXPECT_TRUE(kvtest::Holds(LogSince(mark),
                              "LoadTable Failed for Extra table as there is mismatch between "
                              "table definition in datadictionary and actual table in database"));
    EXPECT_EQ(nullptr, GetTableDataByName("Extra"));
    // A name not in the dictionary also gives 0.
    EXPECT_EQ(0, LoadTable("NoSuchTable"));
}

// Rows are added as they are fetched: a read that breaks off after some of them leaves no
// table behind, as a select that fails at once does. SQLite keeps whatever a column is given,
// so a text in an integer column makes the read fail at that row.
TEST_P(TablePersistence, AReadThatBreaksOffPartWayLeavesNoTable) {
    // Only SQLite will store a text in an integer column.
    if (GetParam().kind != kvtest::EngineKind::kSqlite) GTEST_SKIP() << "needs a loose column";
    for (int id = 1; id <= 5; ++id) {
        Exec("insert into Named values (" + std::to_string(id) + ", 'n" + std::to_string(id) +
             "')");
    }
    // The sixth row's ID is a text, so reading it fails after five rows have been added.
    Exec("insert into Named values ('six', 'not a number')");
    const size_t mark = LogMark();
    EXPECT_EQ(0, LoadTable("Named"));
    EXPECT_TRUE(kvtest::Holds(LogSince(mark), "Error in executing select query for Named"));
    // The five rows read before the failure go with the table.
    EXPECT_EQ(nullptr, GetTableDataByName("Named"));
    // With the bad row removed, the same load succeeds, so no half-loaded table blocks it.
    Exec("delete from Named where ID = 'six'");
    ASSERT_EQ(1, LoadTable("Named")) << "nothing of the broken read is left in the way";
    EXPECT_EQ(5u, RowsById("Named").size());
}

TEST_P(TablePersistence, ARefusedQueryGivesAnEmptyTableAndALoadedTableIsLoadedOnce) {
    size_t mark = LogMark();
    // A query the database refuses still gives 1 and leaves Named in the store with no rows.
    EXPECT_EQ(1, LoadTableByQuery("Named", "select nonsense from nowhere"));
    EXPECT_TRUE(kvtest::Holds(LogSince(mark), "Error in executing select query"));
    ASSERT_NE(nullptr, GetTableDataByName("Named"));
    EXPECT_EQ(nullptr, GetTableDataByName("Named")->firstRow);
    ASSERT_EQ(1, UnLoadTable("Named"));

    Exec("insert into Named values (1, 'one')");
    // The table is now loaded with row 1 only.
    ASSERT_EQ(1, LoadTable("Named"));
    Exec("insert into Named values (2, 'two')");
    // Loading a table that is already loaded gives 0 by either call, and row 2 is not picked up.
    EXPECT_EQ(0, LoadTable("Named"));
    EXPECT_EQ(0, LoadTableByQuery("Named", "select * from Named"));
    EXPECT_EQ(1u, RowsById("Named").size()) << "the loaded table stays as it was";
}

TEST_P(TablePersistence, TheLoadListReadsEachLineForm) {
    Exec("insert into Named values (1, 'one')");
    Exec("insert into Named values (2, 'two')");
    Exec("insert into Kind (ID) values (1)");
    Exec("insert into Kind (ID) values (2)");
    Exec("insert into Extra values (5, 'five')");
    Exec("insert into Extra values (6, 'six')");
    Exec("insert into Plain values (7)");
    // Named and Kind carry select texts that each keep one row; the first line ends in CR LF, the
    // empty line is skipped, and Plain's last line has no line end.
    root_.Write("loadtablelist.txt",
                "Named select * from Named where ID = 1\r\n"
                "Kind SELECT * FROM Kind WHERE ID = 2\n"
                "\n"
                "Extra Select * from Extra where ID = 5\n"  // "Select" is no select text
                "Plain");                                   // the last line without its end
    auto counts = [] {
        std::map<std::string, size_t> n;
        for (const char *t : {"Named", "Kind", "Extra", "Plain"}) n[t] = RowsById(t).size();
        return n;
    };
    // Extra keeps both rows, because its line's text is not taken as a select and the whole table
    // is loaded.
    const std::map<std::string, size_t> expected = {
        {"Named", 1}, {"Kind", 1}, {"Extra", 2}, {"Plain", 1}};
    ASSERT_EQ(1, LoadAllTables());
    EXPECT_EQ(expected, counts());
    EXPECT_EQ(1u, RowsById("Named").count("1"));
    EXPECT_EQ(1u, RowsById("Kind").count("2"));
    Exec("insert into Plain values (8)");
    // ReloadTableData reads the loaded tables again from the database, so Plain now holds row 8,
    // which was inserted after the load.
    EXPECT_EQ(1, ReloadTableData());
    EXPECT_EQ(2u, RowsById("Plain").size()) << "reloaded from the database";

    // After unloading all tables the store's table list is empty.
    ASSERT_EQ(1, UnLoadAllTable());
    EXPECT_EQ(nullptr, GetTableDataList()->head);
    root_.Write("other.txt", "Plain\n");
    // LoadTablesFromList reads a given file in the same line forms; only Plain is listed, so Named
    // stays unloaded.
    EXPECT_EQ(1, LoadTablesFromList(root_.file("other.txt").c_str()));
    EXPECT_EQ(2u, RowsById("Plain").size());
    EXPECT_EQ(nullptr, GetTableDataByName("Named"));
}

TEST_P(TablePersistence, TheLoadListRemembersTheTablesThatDidNotLoad) {
    Exec("drop table Extra");
    Exec("create table Extra (ID int, NAME varchar(20), MORE int)");
    // Named's query is refused but leaves an empty table; Kind loads; Extra no longer matches its
    // definition; NoSuchTable is not in the dictionary.
    root_.Write("loadtablelist.txt",
                "Named select nonsense from nowhere\n"  // refused: the table is there, empty
                "Kind\n"
                "Extra\n"  // unlike its definition
                "NoSuchTable\n");
    auto failed = [] {
        std::vector<std::string> names;
        // GetFailedTableLoad gives null past the last index, which ends the loop; the count must
        // match the names read.
        for (int i = 0; const char *name = GetFailedTableLoad(i); ++i) names.push_back(name);
        EXPECT_EQ(int(names.size()), GetFailedTableLoadCount());
        return names;
    };
    ASSERT_EQ(1, LoadAllTables());
    // The failed names come in list order, and Kind, which loaded, is not among them.
    EXPECT_EQ((std::vector<std::string>{"Named", "Extra", "NoSuchTable"}), failed());
    // Named counts as failed but is still in the store, as an empty table.
    EXPECT_NE(nullptr, GetTableDataByName("Named"));
    // A negative index gives null.
    EXPECT_EQ(nullptr, GetFailedTableLoad(-1));

    root_.Write("other.txt", "Plain\n");
    EXPECT_EQ(1, LoadTablesFromList(root_.file("other.txt").c_str()));
    EXPECT_TRUE(failed().empty()) << "each list load starts afresh";
    root_.Write("other.txt", "Plain\n");
    EXPECT_EQ(1, LoadTablesFromList(root_.file("other.txt").c_str()));
    // Plain was loaded by the previous list, so loading it again counts as a failure.
    EXPECT_EQ((std::vector<std::string>{"Plain"}), failed()) << "loaded already";
    ASSERT_EQ(1, UnLoadAllTable());
    // Unloading all tables also clears the failed names.
    EXPECT_TRUE(failed().empty());
}

TEST_P(TablePersistence, AViewHoldsTheRowsOfItsSelectAndIsNeverSaved) {
    Exec("insert into Named values (1, 'one')");
    Exec("insert into Named values (2, 'two')");
    Exec("insert into Named values (3, 'three')");
    // Loads the rows of Named that the select returns, under the name LaterNames and marked as a
    // view.
    ASSERT_EQ(1, LoadViewByQuery("LaterNames", "Named", "select * from Named where ID > 1"));
    const TableData *view = GetTableDataByName("LaterNames");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(TABLE_DATA_VIEW, view->kind);
    // The view's rows are read through a ResultData cursor; each NAME value is taken as a
    // zero-ended text.
    ResultData *result = SelectRows("LaterNames", nullptr);
    ASSERT_NE(nullptr, result);
    std::vector<std::string> names;
    while (GotoNextRowObject(result)) {
        int length = 0;
        names.emplace_back(static_cast<char *>(GetColumnValueByName("NAME", &length, result)));
    }
    FreeResultData(result);
    // Sorted, because the database may return the rows in any order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"three", "two"}), names);
    // Loading a view under a name already in the store gives 0, and so does a view of a table that
    // is not in the dictionary.
    EXPECT_EQ(0, LoadViewByQuery("LaterNames", "Named", "select * from Named"));
    EXPECT_EQ(0, LoadViewByQuery("Other", "NoSuchTable", "select * from Named"));

    const size_t mark = LogMark();
    // Saving all tables writes no statement for the view: no "Generated" text is logged.
    EXPECT_EQ(1, SaveAllTables());
    EXPECT_FALSE(kvtest::Holds(LogSince(mark), "Generated"));
    EXPECT_EQ(1, UnLoadTable("LaterNames"));
}

TEST_P(TablePersistence, DefaultDataFilesAndTheSaveList) {
    // defaultdata.txt names one file per line; the second has leading spaces and no line end, and
    // both are still read.
    root_.Write("defaultdata.txt", "first.xml\n  second.xml");
    root_.Write("first.xml", "<Data>\n  <Named ID=\"20\" NAME=\"twenty\"/>\n</Data>\n");
    root_.Write("second.xml",
                "<Data>\n  <Named ID=\"30\" NAME=\"thirty\"/>\n  <Plain ID=\"31\"/>\n</Data>\n");
    const size_t mark = LogMark();
    EXPECT_EQ(1, SaveDefaultData());
    const std::string log = LogSince(mark);
    // first.xml's row must be written before second.xml's.
    EXPECT_NE(std::string::npos, log.find("Named values(20"));
    EXPECT_LT(log.find("Named values(20"), log.find("Named values(30"))
        << "the files are stored in list order\n"
        << log;
    EXPECT_EQ((std::vector<std::string>{"20:twenty", "30:thirty"}),
              Select("select ID, NAME from Named order by ID"));
    // A file may hold rows of more than one table: second.xml also gives Plain its row 31.
    EXPECT_EQ((std::vector<std::string>{"31"}), Select("select ID from Plain"));

    // Only the first word of each line names a table, so "Named and what follows" still saves
    // Named.
    root_.Write("savetableslist.txt", "Named and what follows\nPlain\n");
    // This relies on SaveDefaultData having left the rows it stored in the store; "twenty-b" is 8
    // characters plus the terminator, which gives 9.
    ASSERT_EQ(1, UpdateRowObject("Named", RowsById("Named")["20"], "NAME", "twenty-b", 9));
    Add("Plain", {"32"});
    EXPECT_EQ(1, SaveTablesFromList());
    EXPECT_EQ((std::vector<std::string>{"20:twenty-b", "30:thirty"}),
              Select("select ID, NAME from Named order by ID"));
    EXPECT_EQ((std::vector<std::string>{"31", "32"}), Select("select ID from Plain order by ID"));

    // The result is the last file's.
    root_.Write("defaultdata.txt", "broken.xml");
    root_.Write("broken.xml", "<Data><Named ID=");
    // A file cut off in the middle of an element makes SaveDefaultData give 0.
    EXPECT_EQ(0, SaveDefaultData());
}

// Each test runs once per engine and is named after the engine; an engine whose settings variable
// is missing is skipped, or fails under CI, by KV_SCRATCH_DATABASE.
INSTANTIATE_TEST_SUITE_P(Databases, TablePersistence, ::testing::ValuesIn(kvtest::kPersistEngines),
                         kvtest::EngineName);

}  // namespace
