// Data objects built by hand over the fixture dictionary: tables and collections, insertion
// with generated ids and defaults, unambiguous keys, cursors, value edits, criteria and the
// listing.
#include "dataobject/data_object.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "dataobject/data_object_print.h"
#include "dataobject/data_object_read.h"
#include "dataobject/key_string.h"
#include "dataobject/row_collection.h"
#include "dataobject/row_unit.h"
#include "tests/store/store_fixture.h"
#include "util/mempool.h"

namespace {

// Fixture that gives every test a fresh, empty data object over the fixture dictionary and a live
// memory pool, and frees both again afterwards.
class DataObjects : public kvtest::StoreTest {
  protected:
    // The order matters: the store and dictionary come first and the pool is initialised (1 means
    // success) before CreateDataObject. Table and column lookups in every test depend on that
    // dictionary.
    void SetUp() override {
        StoreTest::SetUp();
        LoadFixtureDictionary();
        ASSERT_EQ(1, InitializeMemPool());
        object_ = CreateDataObject();
        ASSERT_NE(nullptr, object_);
    }
    void TearDown() override {
        // Teardown runs in reverse: the object is freed while its pool still exists, and only then
        // is the pool terminated.
        FreeDataObject(object_);
        TerminateMemPool();
        StoreTest::TearDown();
    }
    // Inserts a host_interface row (host_id, if_index, if_name).
    int InsertInterface(const char *host, const char *index, const char *name = "eth0") {
        // Values go in as text and are converted per column type. The result is 1 when the row is
        // inserted and 0 when it is refused, so tests can assert on refusals directly.
        return InsertStringRowIntoDO(object_, "host_interface",
                                     MakeStringColumnValuesList(object_, 3, host, index, name));
    }
    // Adds all three primary-key-bearing columns. A list lacking part of the key is refused, as
    // ColumnsWithoutTheWholeKeyAreRefused shows.
    void AddInterfaces() {
        ASSERT_EQ(1, AddTableToDO(object_, "host_interface",
                                  MakeColumnList(object_, 3, "host_id", "if_index", "if_name")));
    }
    // Reads the nth row's value of a column back as text by locating the column's position in the
    // collection's name array. The column must be one the collection holds.
    std::string Text(const char *column, int n) {
        RowCollection *c = GetRowCollection("host_interface", object_);
        int place = 0;
        while (strcmp(c->columnNames[place], column) != 0) ++place;
        RowUnit *unit = GetNthRowUnit(n, "host_interface", object_);
        // The converted string is heap-allocated, so it is copied into a std::string and released
        // with free.
        char *text = ConvertColumnValueToString(unit->values[place], unit->lengths[place],
                                                c->columnTypes[place]);
        std::string out = text;
        free(text);
        return out;
    }
    DataObject *object_ = nullptr;
};

TEST_F(DataObjects, TablesAndCollections) {
    EXPECT_EQ(1, IsDOEmpty(object_));
    // A null column list selects every column of the table's dictionary definition, which the
    // column count check below relies on.
    ASSERT_EQ(1, AddTableToDO(object_, "host", nullptr));
    AddInterfaces();
    EXPECT_EQ(0, IsDOEmpty(object_));
    EXPECT_EQ(2, object_->tableCount);
    EXPECT_EQ(2, GetTableList(object_)->count);
    EXPECT_EQ(1, ContainsTableInDO("host_interface", object_));
    // Table names match case-sensitively: "HOST" is not the "host" added above.
    EXPECT_EQ(0, ContainsTableInDO("HOST", object_));
    Vector *columns = GetColumnListFromDO("host", object_);
    ASSERT_NE(nullptr, columns);
    EXPECT_EQ(GetTableDefn("host")->columns->count, columns->count);
    EXPECT_STREQ("host_id", static_cast<char *>(columns->head->element));

    // Each of the four failing calls below logs exactly one ERROR line, in call order.
    kvtest::CapturedLog log(4);
    EXPECT_EQ(nullptr, GetRowCollection("software", object_));
    EXPECT_EQ(0, AddTableToDO(object_, "no_such", nullptr));
    EXPECT_EQ(0, AddTableToDO(nullptr, "host", nullptr));
    EXPECT_EQ(nullptr, GetTableList(nullptr));
    EXPECT_EQ((std::vector<std::string>{"Table software is not present in DO.",
                                        "Table Definition not found for no_such.", "DO is NULL.",
                                        "DataObjectPtr is NULL."}),
              log.Tagged("ERROR"));
}

TEST_F(DataObjects, ColumnsWithoutTheWholeKeyAreRefused) {
    kvtest::CapturedLog log(4);
    // if_index, part of host_interface's primary key, is left out. The whole add is refused with a
    // four-line error chain, and the object stays empty.
    EXPECT_EQ(0, AddTableToDO(object_, "host_interface",
                              MakeColumnList(object_, 2, "host_id", "if_name")));
    EXPECT_EQ(
        (std::vector<std::string>{"\nALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR host_interface",
                                  "All Primary key columns were not selected.",
                                  "Cannot add Row Collection to DO.  Row Collection is NULL.",
                                  "ADD ROW COLLECTION FAILED"}),
        log.Tagged("ERROR"));
    EXPECT_EQ(1, IsDOEmpty(object_));
}

// A text that is no value of its column refuses the row, naming table, column and value;
// nothing is inserted in its place.
TEST_F(DataObjects, TextsThatAreNoValueRefuseTheRow) {
    AddInterfaces();
    const struct {
        const char *host, *index, *message;
    } cases[] = {
        {"abc", "1",
         "table host_interface, column host_id: 'abc' is not a whole number; the row is not "
         "inserted."},
        {"1", "99999999999",
         "table host_interface, column if_index: '99999999999' does not fit INT (-2147483648 "
         "to 2147483647); the row is not inserted."},
    };
    // Each case gets its own captured log, so every refusal is checked against just its own
    // message.
    for (const auto &c : cases) {
        kvtest::CapturedLog log(4);
        EXPECT_EQ(0, InsertInterface(c.host, c.index));
        EXPECT_EQ(std::vector<std::string>{c.message}, log.Tagged("ERROR"));
    }
    // Neither refused row left a unit behind, so there is no first row at all.
    EXPECT_EQ(nullptr, GetNthRowUnit(1, "host_interface", object_));
    // A null text is not a conversion error: the row is inserted with if_name NULL.
    EXPECT_EQ(1, InsertInterface("1", "2", nullptr));  // a null text is NULL
}

// Key strings prefix each key value with its length. "1","23" gives host_interface[1:1][2:23] and
// "12","3" gives host_interface[2:12][1:3], so the two never collide, although both run together
// as "123".
TEST_F(DataObjects, KeysAreUnambiguousAndDuplicatesRefused) {
    AddInterfaces();
    struct Case {
        const char *host, *index;
        int inserted;
    } cases[] = {{"1", "23", 1}, {"12", "3", 1}, {"1", "23", 0}, {"123", "0", 1}, {"12", "3", 0}};
    for (const Case &c : cases) {
        kvtest::CapturedLog log(4);
        EXPECT_EQ(c.inserted, InsertInterface(c.host, c.index)) << c.host << "," << c.index;
        if (!c.inserted) {
            EXPECT_EQ((std::vector<std::string>{"Cannot insert RowUnit."}), log.Tagged("ERROR"));
            // Rebuilds the expected key string, for example "12","3" gives
            // host_interface[2:12][1:3], to match the DEBUG lines.
            std::string key = std::string("host_interface[") + std::to_string(strlen(c.host)) +
                              ":" + c.host + "][" + std::to_string(strlen(c.index)) + ":" +
                              c.index + "]";
            std::vector<std::string> debug = log.Tagged("DEBUG");
            // Only the last two DEBUG lines are compared, since earlier debug output may precede
            // them.
            ASSERT_LE(2u, debug.size());
            EXPECT_EQ((std::vector<std::string>{"HashKey " + key + " Not Inserted",
                                                "Row with keyStr " + key + " already exists."}),
                      std::vector<std::string>(debug.end() - 2, debug.end()));
        }
    }
    // Three distinct keys were accepted, so the hash holds three entries.
    EXPECT_EQ(3, CountHashEntries(object_->keyHash));
    // The second accepted row is "12","3". Refused rows take no place in the order.
    EXPECT_EQ("12", Text("host_id", 2));
    ASSERT_NE(nullptr, GetNthRowUnit(3, "host_interface", object_));
    // The third accepted unit ends the chain: refused inserts appended nothing.
    EXPECT_EQ(nullptr, GetNthRowUnit(3, "host_interface", object_)->next);
}

// The address is part of this table's key. The 300-character and 299-character addresses share a
// long prefix and are accepted as two rows only because their full key strings differ.
TEST_F(DataObjects, KeyStringIsNeverCut) {
    ASSERT_EQ(1, AddTableToDO(object_, "interface_address",
                              MakeColumnList(object_, 3, "host_id", "if_index", "address")));
    std::string longAddress(300, 'a');
    ASSERT_EQ(1, InsertStringRowIntoDO(
                     object_, "interface_address",
                     MakeStringColumnValuesList(object_, 3, "1", "2", longAddress.c_str())));
    std::string shorter(299, 'a');
    EXPECT_EQ(1, InsertStringRowIntoDO(
                     object_, "interface_address",
                     MakeStringColumnValuesList(object_, 3, "1", "2", shorter.c_str())));
    RowUnit *unit = GetFirstRowUnit("interface_address", object_);
    // With no select query, the key is built from the column list, and the 300-character value
    // appears whole after its length prefix.
    char *key = GenerateKeyString(unit, nullptr, GetColumnListFromDO("interface_address", object_),
                                  object_->pool);
    EXPECT_EQ("interface_address[1:1][1:2][300:" + longAddress + "]", std::string(key));
    kvtest::CapturedLog log(4);
    // Without a select query or a column list there is nothing to take the key columns from, so no
    // key is built and an error is logged.
    EXPECT_EQ(nullptr, GenerateKeyString(unit, nullptr, nullptr, object_->pool));
    EXPECT_EQ((std::vector<std::string>{
                  "Cannot construct keystring.  Both selectQueryPtr and columnList are NULL"}),
              log.Tagged("ERROR"));
}

TEST_F(DataObjects, GeneratedIdsAndDefaultsFillMissingValues) {
    ASSERT_EQ(
        1, AddTableToDO(object_, "host",
                        MakeColumnList(object_, 4, "host_id", "host_name", "domain", "cpu_count")));
    // Sequence generation must be ready before inserting rows whose generated host_id is left
    // null.
    ASSERT_EQ(1, SequenceGenerator());
    for (const char *name : {"pc1", "pc2"}) {
        // Only host_name is given. host_id is generated, while domain and cpu_count fall back to
        // their dictionary defaults.
        ASSERT_EQ(1, InsertStringRowIntoDO(
                         object_, "host",
                         MakeStringColumnValuesList(object_, 4, nullptr, name, nullptr, nullptr)));
    }
    const ColumnDefn *cpu = GetColumnDefnEntry("host", "cpu_count");
    const int expectedIds[] = {1, 2};
    for (int n = 1; n <= 2; ++n) {
        RowUnit *unit = GetNthRowUnit(n, "host", object_);
        EXPECT_EQ(ROW_STATE_NEW, unit->state);
        // Each generated id is stored as a 4-byte integer, numbered 1 then 2 in insertion order.
        EXPECT_EQ(4, unit->lengths[0]);
        EXPECT_EQ(expectedIds[n - 1], ReadStoredInteger(unit->values[0], 4, VEL_SQL_INT));
        EXPECT_STREQ("corp.local", static_cast<char *>(unit->values[2]));
        // The default text is stored with its length excluding the terminator, though the value
        // itself reads as a terminated string.
        EXPECT_EQ(int(strlen("corp.local")), unit->lengths[2]);
        // The cpu_count default takes the length the dictionary records for it and reads back as
        // TINYINT 1.
        EXPECT_EQ(cpu->defaultLength, unit->lengths[3]);
        EXPECT_EQ(1, ReadStoredInteger(unit->values[3], unit->lengths[3], VEL_SQL_TINYINT));
    }
}

// GenerateID's -1 (no batch: the database is down) is no number: as the key it would be saved.
TEST_F(DataObjects, AGeneratedIdWithoutANumberRefusesTheUnit) {
    // Unlike the previous test, SequenceGenerator is not called here, so the null host_id gets no
    // generated number.
    ASSERT_EQ(1, AddTableToDO(object_, "host", MakeColumnList(object_, 2, "host_id", "host_name")));
    kvtest::CapturedLog log(4);
    EXPECT_EQ(0, InsertStringRowIntoDO(object_, "host",
                                       MakeStringColumnValuesList(object_, 2, nullptr, "pc1")));
    EXPECT_EQ((std::vector<std::string>{
                  "No number for the generated column host_id of host: the row is refused.",
                  "Cannot insert RowUnit."}),
              log.Tagged("ERROR"));
    // The refused unit was never linked in, so the collection still has no first unit.
    EXPECT_EQ(nullptr, GetRowCollection("host", object_)->firstRowUnit);
}

TEST_F(DataObjects, CursorsAndNthUnit) {
    AddInterfaces();
    RowCollection *c = GetRowCollection("host_interface", object_);
    {
        // Between these two calls on the empty collection, just one ERROR line is logged.
        kvtest::CapturedLog log(4);
        EXPECT_EQ(nullptr, GotoNextRowUnit(c));
        EXPECT_EQ(nullptr, GetLastRowUnit("host_interface", object_));
        EXPECT_EQ((std::vector<std::string>{"No RowUnits present in RowCollection."}),
                  log.Tagged("ERROR"));
    }
    ASSERT_EQ(1, InsertInterface("1", "1"));
    ASSERT_EQ(1, InsertInterface("1", "2"));
    RowUnit *first = GetFirstRowUnit("host_interface", object_);
    RowUnit *second = GetLastRowUnit("host_interface", object_);
    EXPECT_EQ(second, first->next);
    // Clearing the cursor makes the next GotoNextRowUnit start at the first unit.
    c->currentRowUnit = nullptr;
    kvtest::CapturedLog log(4);
    EXPECT_EQ(first, GotoNextRowUnit(c));
    EXPECT_EQ(second, GotoNextRowUnit(c));
    // Walking past the last unit returns null and logs "Reached end of rowUnits." at DEBUG. The
    // call after that starts over at the first unit.
    EXPECT_EQ(nullptr, GotoNextRowUnit(c));
    EXPECT_EQ(first, GotoNextRowUnit(c));
    struct Case {
        int n;
        RowUnit *unit;
    } cases[] = {{-1, first}, {1, first}, {2, second}, {3, nullptr}};
    for (const Case &k : cases)
        EXPECT_EQ(k.unit, GetNthRowUnit(k.n, "host_interface", object_)) << k.n;
    EXPECT_EQ((std::vector<std::string>{"Reached end of rowUnits."}), log.Tagged("DEBUG"));
    EXPECT_EQ((std::vector<std::string>{"Cannot get 3 row. "}), log.Tagged("ERROR"));
}

TEST_F(DataObjects, ValuesAreCopiedAndSet) {
    AddInterfaces();
    ASSERT_EQ(1, InsertInterface("1", "1", "a"));
    ASSERT_EQ(1, InsertInterface("1", "2", "b"));
    ASSERT_EQ(1, InsertInterface("1", "3", nullptr));
    // Returns one value per row in row order, with a null entry for the row whose if_name is NULL.
    void **names = GetColumnValuesFromDO("if_name", "host_interface", object_);
    ASSERT_NE(nullptr, names);
    EXPECT_STREQ("a", static_cast<char *>(names[0]));
    EXPECT_STREQ("b", static_cast<char *>(names[1]));
    EXPECT_EQ(nullptr, names[2]);
    // The stored first value is a different pointer from the returned array's first entry, so the
    // array holds copies.
    EXPECT_NE(GetFirstValue("if_name", "host_interface", object_), names[0]);
    EXPECT_STREQ(
        "b", static_cast<char *>(GetColumnValueFromDO(object_, "host_interface", "if_name", 2)));
    // Row 4 does not exist among the three rows, so the lookup gives null.
    EXPECT_EQ(nullptr, GetColumnValueFromDO(object_, "host_interface", "if_name", 4));

    // Marking every row as stored lets the check below see what state an edit leaves on a stored
    // row.
    for (RowUnit *u = GetFirstRowUnit("host_interface", object_); u != nullptr; u = u->next) {
        u->state = ROW_STATE_STORED;
    }
    // The length 2 covers "x" plus its terminator. Every row is changed, and each row's state then
    // reads 5.
    ASSERT_EQ(1, SetValueForAllRowUnits("if_name", "host_interface", "x", 2, object_));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ("x", Text("if_name", n));
        EXPECT_EQ(5, GetNthRowUnit(n, "host_interface", object_)->state);
    }
    // This changes only the third, last row, while rows 1 and 2 keep "x". The length 5 is "last"
    // plus its terminator.
    ASSERT_EQ(1, SetValueForRowUnit("if_name", "host_interface", "last", 5, object_));
    EXPECT_EQ("x", Text("if_name", 2));
    EXPECT_EQ("last", Text("if_name", 3));

    kvtest::CapturedLog log(4);
    // Each of these four failing calls logs one ERROR line, in the order listed below.
    EXPECT_EQ(nullptr, GetColumnValuesFromDO("mtu", "host_interface", object_));
    EXPECT_EQ(0, SetValueForRowUnit("mtu", "host_interface", "1", 2, object_));
    EXPECT_EQ(0, SetValueForAllRowUnits("mtu", "host_interface", "1", 2, object_));
    EXPECT_EQ(0, SetValueForRowUnit("if_name", "host", "1", 2, object_));
    EXPECT_EQ((std::vector<std::string>{
                  "Invalid Column Entered.", "Passed column mtu is not present in DO.",
                  "Passed column is not present in DO.", " Table host is not present in DO"}),
              log.Tagged("ERROR"));
}

TEST_F(DataObjects, KeyEditsFileTheUnitUnderItsNewKey) {
    AddInterfaces();
    for (const char *index : {"1", "2", "3"}) ASSERT_EQ(1, InsertInterface("1", index));
    // A probe of host_interface (host_id, if_index, if_name), found by its key.
    long long host = 1;
    int index = 0;
    void *values[] = {&host, &index, const_cast<char *>("eth0")};
    int lengths[] = {8, 4, 4};
    RowUnit *probe = CreateRowUnit("host_interface", values, lengths, object_->pool);
    // Sets the probe's key variables and looks the probe up by key, capturing the log for the
    // lookup.
    auto found = [&](long long h, int i) {
        host = h;
        index = i;
        kvtest::CapturedLog quiet(0);
        return FindRowUnit(probe, object_);
    };
    RowUnit *last = GetNthRowUnit(3, "host_interface", object_);

    int four = 4;
    // Moving the third row to if_index 4 refiles it under key [1:1][1:4]. Its old key [1:1][1:3]
    // no longer finds anything.
    ASSERT_EQ(1, SetValueForRowUnit("if_index", "host_interface", &four, 4, object_));
    EXPECT_EQ(last, found(1, 4));
    EXPECT_EQ(nullptr, found(1, 3));
    // With its old key released, (1,3) can be inserted again, making four rows and four hash
    // entries.
    ASSERT_EQ(1, InsertInterface("1", "3")) << "the old key is free again";
    EXPECT_EQ(4, CountHashEntries(object_->keyHash));

    struct Case {
        bool all;
        const char *column;
        long long value;
        int length;
        const char *refused;  // the key already held, or null when the edit is taken
    } cases[] = {
        {false, "if_index", 2, 4, "host_interface[1:1][1:2]"},
        {true, "host_id", 5, 8, nullptr},
        {true, "if_index", 9, 4, "host_interface[1:5][1:9]"},
    };
    for (const Case &c : cases) {
        kvtest::CapturedLog log(4);
        int narrow = int(c.value);
        // The 8-byte long long suits the BIGINT host_id, and the narrowed int suits the 4-byte
        // if_index.
        const void *value = c.length == 8 ? static_cast<const void *>(&c.value) : &narrow;
        const std::vector<std::string> before = {Text("if_index", 1), Text("if_index", 4),
                                                 Text("host_id", 1)};
        // The state is recorded so that a refused edit can be shown to leave row 4's state
        // untouched as well as its values.
        const unsigned char state = GetNthRowUnit(4, "host_interface", object_)->state;
        const int result =
            c.all ? SetValueForAllRowUnits(c.column, "host_interface", value, c.length, object_)
                  : SetValueForRowUnit(c.column, "host_interface", value, c.length, object_);
        EXPECT_EQ(c.refused == nullptr ? 1 : 0, result) << c.column;
        if (c.refused != nullptr) {
            EXPECT_EQ(std::vector<std::string>{"Row with keyStr " + std::string(c.refused) +
                                               " already exists."},
                      log.Tagged("ERROR"));
            EXPECT_EQ(before, (std::vector<std::string>{Text("if_index", 1), Text("if_index", 4),
                                                        Text("host_id", 1)}));
            EXPECT_EQ(state, GetNthRowUnit(4, "host_interface", object_)->state);
        }
    }
    // After the accepted host_id edit, row 2 is found only under its new key (5,2). The old (1,2)
    // key finds nothing, and the hash still holds four entries.
    EXPECT_EQ(GetNthRowUnit(2, "host_interface", object_), found(5, 2));
    EXPECT_EQ(nullptr, found(1, 2));
    EXPECT_EQ(4, CountHashEntries(object_->keyHash));
}

TEST_F(DataObjects, UpdateFindAndRowObjects) {
    ASSERT_EQ(1, AddTableToDO(object_, "host", MakeColumnList(object_, 2, "host_id", "host_name")));
    ASSERT_EQ(1, InsertStringRowIntoDO(object_, "host",
                                       MakeStringColumnValuesList(object_, 2, "7", "pc7")));
    ASSERT_EQ(1, InsertStringRowIntoDO(object_, "host",
                                       MakeStringColumnValuesList(object_, 2, "8", nullptr)));
    // The probe starts empty and is then pointed at local arrays. Its key is id 7, which matches
    // the first row.
    RowUnit *probe = CreateRowUnit("host", nullptr, nullptr, object_->pool);
    int id = 7;
    int idLength = 4;
    void *values[] = {&id, const_cast<char *>("renamed")};
    int lengths[] = {idLength, 7};
    probe->values = values;
    probe->lengths = lengths;
    EXPECT_EQ(GetFirstRowUnit("host", object_), FindRowUnit(probe, object_));
    // The updated unit shares the arrays, which live to the end of this test.
    ASSERT_EQ(1, UpdateRowUnit(probe, object_));
    EXPECT_STREQ("renamed", static_cast<char *>(GetFirstValue("host_name", "host", object_)));
    // The row was new and is now also marked modified, since both flags are set together.
    EXPECT_EQ(ROW_STATE_NEW | ROW_STATE_MODIFIED, GetFirstRowUnit("host", object_)->state);

    RowObject *row = GetRowObjectFromRowUnit(GetFirstRowUnit("host", object_), object_);
    ASSERT_NE(nullptr, row);
    // A row object carries every dictionary column. domain shows its default, and ram_mb, never
    // selected, shows as "NULL".
    EXPECT_EQ("renamed", Value("host", row, "host_name"));
    EXPECT_EQ("corp.local", Value("host", row, "domain"));
    EXPECT_EQ("NULL", Value("host", row, "ram_mb"));

    kvtest::CapturedLog log(4);
    // No row has key 9, so both the update and the find fail.
    id = 9;
    EXPECT_EQ(0, UpdateRowUnit(probe, object_));
    EXPECT_EQ(nullptr, FindRowUnit(probe, object_));
    // The last row was inserted with a NULL host_name, which is neither nullable nor defaulted, so
    // no row object can be built from it.
    EXPECT_EQ(nullptr, GetRowObjectFromRowUnit(GetLastRowUnit("host", object_), object_));
    EXPECT_EQ((std::vector<std::string>{"Row to be updated is not present in DO. ",
                                        "Row to be found is not present in DO. ",
                                        "Cannot save RowUnit. Column host_name is not not nullable "
                                        "and does not have a default value"}),
              log.Tagged("ERROR"));
}

TEST_F(DataObjects, CriteriaFindAndDelete) {
    AddInterfaces();
    ASSERT_EQ(1, InsertInterface("1", "1", "eth0"));
    ASSERT_EQ(1, InsertInterface("1", "2", "eth1"));
    ASSERT_EQ(1, InsertInterface("2", "1", "eth0"));
    // Criteria are SQL-like text. The first unit they match is returned, here the second row, the
    // only one named eth1.
    EXPECT_EQ(GetNthRowUnit(2, "host_interface", object_),
              FindRowUnitOnCriteria("host_interface", object_, "if_name = 'eth1'"));
    EXPECT_EQ(nullptr, FindRowUnitOnCriteria("host_interface", object_, "if_index > 5"));
    // Rows 1 and 3 match eth0. Deleting marks them with state 10 instead of unlinking them, and
    // row 2 keeps state 2, the new-row state seen in Listing.
    ASSERT_EQ(1, DeleteRowUnitOnCriteria("host_interface", object_, "if_name = 'eth0'"));
    const int states[] = {10, 2, 10};
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(states[n - 1], GetNthRowUnit(n, "host_interface", object_)->state);
    // Marked units still count as rows, so the third row is still reachable, and the hash keeps
    // all three keys.
    EXPECT_EQ(1, DeleteRowUnit(GetNthRowUnit(2, "host_interface", object_), object_));
    EXPECT_EQ(10, GetNthRowUnit(2, "host_interface", object_)->state);
    EXPECT_EQ(3, CountHashEntries(object_->keyHash));
    // Malformed criteria and a table not in the object are both refused with 0.
    EXPECT_EQ(0, DeleteRowUnitOnCriteria("host_interface", object_, "if_name = "));
    EXPECT_EQ(0, DeleteRowUnitOnCriteria("software", object_, "a = 1"));
}

TEST_F(DataObjects, CriteriaOnATableOutsideTheDictionaryAreRefused) {
    // Read by a select over a table the dictionary lacks: a collection without columns.
    SelectQuery *query = CreateSelectQuery();
    ASSERT_NE(nullptr, query);
    ASSERT_EQ(1, AddSelectTable(query, CreateSelectTable("no_such", nullptr, query->pool)));
    // An empty result set over the select still yields a collection for no_such, but with no
    // dictionary definition behind it.
    DataObject *read = CreateDataObjectFromResultSet(CreateResultSet(nullptr, nullptr, 0), query);
    ASSERT_NE(nullptr, read);
    ASSERT_NE(nullptr, GetRowCollection("no_such", read));
    kvtest::CapturedLog log(4);
    EXPECT_EQ(nullptr, FindRowUnitOnCriteria("no_such", read, "a = 1"));
    EXPECT_EQ(0, DeleteRowUnitOnCriteria("no_such", read, "a = 1"));
    // Find and delete each log the same missing-definition error.
    EXPECT_EQ(std::vector<std::string>(2, "No Table Definition found for table no_such."),
              log.Tagged("ERROR"));
    FreeDataObject(read);
    FreeSelectQuery(query);
}

TEST_F(DataObjects, InsertionErrors) {
    AddInterfaces();
    kvtest::CapturedLog log(4);
    void **values = static_cast<void **>(calloc(3, sizeof(void *)));
    // host was never added to this object, so the row is refused whatever its values. The test
    // still frees the array it allocated.
    EXPECT_EQ(0, InsertRowIntoDO(object_, "host", values, MakeLengthList(object_, 3, 4, 4, 4)));
    free(values);
    EXPECT_EQ((std::vector<std::string>{"The RowUnit belongs to Table host, which is not in DO",
                                        "Cannot Insert RowUnit."}),
              log.Tagged("ERROR"));
    // The first argument is the count of lengths that follow.
    int *lengths = MakeLengthList(object_, 2, 4, 11);
    EXPECT_EQ(4, lengths[0]);
    EXPECT_EQ(11, lengths[1]);
}

TEST_F(DataObjects, Listing) {
    AddInterfaces();
    ASSERT_EQ(1, InsertInterface("1", "2", "eth0"));
    ASSERT_EQ(1, InsertInterface("1", "3", nullptr));
    // PrintDataObject writes its listing through the log, so the text is rebuilt from the captured
    // lines.
    kvtest::CapturedLog log(3);
    ASSERT_EQ(1, PrintDataObject(object_));
    std::string text;
    for (const std::string &line : log.Lines()) text += line + "\n";
    EXPECT_NE(std::string::npos, text.find("Tables selected in DataObject: "));
    EXPECT_NE(std::string::npos, text.find("Table Name: host_interface"));
    // Each cell is a space, the value and a tab. The row state follows the last column, and 2 is
    // the state of new rows.
    EXPECT_NE(std::string::npos, text.find(" host_id\t if_index\t if_name\tRowState"));
    // host_id is a BIGINT, listed in full like every other type.
    EXPECT_NE(std::string::npos, text.find("\n 1\t 2\t eth0\t2\n 1\t 3\t NULL\t2\n"));
    // A null object gives 0.
    EXPECT_EQ(0, PrintDataObject(nullptr));

    struct Case {
        const char *text;
        unsigned char type;
        const char *cell;
    } cases[] = {{"5", VEL_SQL_TINYINT, " 5\t"},
                 {"-300", VEL_SQL_SMALLINT, " -300\t"},
                 {"5000000000", VEL_SQL_BIGINT, " 5000000000\t"},
                 {"65535", VEL_SQL_UNSIGNED_SMALLINT, " 65535\t"},
                 {"18446744073709551615", VEL_SQL_UNSIGNED_LONG_INT, " 18446744073709551615\t"},
                 {"1.5", VEL_SQL_DOUBLE, " 1.5\t"},
                 {"0.1", VEL_SQL_REAL, " 0.1\t"},
                 {"12.50", VEL_SQL_DECIMAL, " 12.50\t"},
                 {"abc", VEL_SQL_VARCHAR, " abc\t"},
                 {"long", VEL_SQL_TEXT, " long\t"},
                 {"2026-01-31", VEL_SQL_DATE, " 2026-01-31\t"},
                 {"13:05:00", VEL_SQL_TIME, " 13:05:00\t"},
                 {"true", VEL_SQL_BOOLEAN, " true\t"},
                 {"x", VEL_SQL_BLOB, " \\x78\t"}};
    // Each case converts text to a stored value, prints it into a cell buffer and frees it. The
    // conversion may update length through the pointer.
    for (const Case &c : cases) {
        int length = int(strlen(c.text));
        void *value = ConvertStringToColumnValue(c.text, &length, c.type);
        char cell[40];
        EXPECT_EQ(1, PrintRowUnitValue(value, length, cell, sizeof cell, c.type)) << c.text;
        EXPECT_STREQ(c.cell, cell);
        char small[3];
        // Every expected cell is at least three characters, so a three-byte buffer cannot hold it
        // with its terminator. Printing must then return 0 rather than a cut cell.
        if (strlen(c.cell) >= sizeof small) {
            EXPECT_EQ(0, PrintRowUnitValue(value, length, small, sizeof small, c.type));
        }
        free(value);
    }
}

}  // namespace
