// Data objects on each database: reading one select split per table (join repeats held
// once), saving in foreign-key order with one statement per changed unit, the units that
// have nothing to save or whose key moved, and clones that outlive what they were read with.
#include <apr_pools.h>
#include "dataobject/clone.h"
#include "dataobject/data_object_read.h"
#include "dataobject/data_object_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dataobject/row_collection.h"
#include "dataobject/row_unit.h"
#include "db/connection_pool.h"
#include "db/result_set.h"
#include "persist/tamber_init.h"
#include "tests/persist/persist_fixture.h"
#include "util/mempool.h"

namespace {

// The dictionary every test starts from. Child.PARENT_ID refers to Parent.ID through
// fk_child_parent, which the save order and the family reads depend on. Parent.NAME is not
// nullable, which is what makes one row fail in AFailedRowIsLoggedAndTheOthersAreSaved.
const char kTables[] = R"(<?xml version="1.0"?>
<data-dictionary>
  <table name="Parent">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="NAME"><data-type>CHAR</data-type><max-size>20</max-size><nullable>false</nullable></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
  <table name="Child">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="PARENT_ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="NAME"><data-type>CHAR</data-type><max-size>20</max-size></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
    <foreign-keys>
      <foreign-key name="fk_child_parent" reference-table-name="Parent">
        <fk-columns><fk-column><fk-local-column>PARENT_ID</fk-local-column>
        <fk-reference-column>ID</fk-reference-column></fk-column></fk-columns>
      </foreign-key>
    </foreign-keys>
  </table>
</data-dictionary>
)";

// Runs once per engine in kvtest::kPersistEngines. Each test gets a scratch database, a data root
// holding the dictionary files, an initialised Tamber and one empty DataObject in object_.
class DataObjectDatabase : public ::testing::TestWithParam<kvtest::PersistEngine> {
  protected:
    void SetUp() override {
        // Fills database_ for the engine under test. It must come before the connparams line
        // below, which is taken from database_.
        KV_SCRATCH_DATABASE(GetParam(), root_.data(), database_);
        root_.Write("datadictionary.txt", "tables.xml\n");
        root_.Write("tables.xml", kTables);
        // Both tables map to the "main" connection, the one Select and Exec use, so what the
        // object saves is what those helpers see.
        root_.Write("dsn_table_map.txt", "Parent main\nChild main\n");
        root_.Write("connparams.txt", database_->ConnParamsLine());
        // Lists no tables for loading at start.
        root_.Write("loadtablelist.txt", "");
        // On failure the data root's log is printed, since InitTamber reports its reasons there.
        ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
        object_ = CreateDataObject();
        ASSERT_NE(nullptr, object_);
    }
    // The object goes first, then the queries Join built, and Tamber is shut down last.
    void TearDown() override {
        FreeDataObject(object_);
        for (SelectQuery *q : queries_) FreeSelectQuery(q);
        DeInitTamber();
    }
    // Each result row comes back as its column values joined by ':', for example "1:p1".
    std::vector<std::string> Select(const std::string &sql) {
        return kvtest::SelectedRows("main", sql);
    }
    // With n == 2, c is ignored. A null a, b or c is passed on as it stands; the failed-row test
    // uses this for a null NAME.
    int Insert(const char *table, int n, const char *a, const char *b, const char *c = nullptr) {
        return InsertStringRowIntoDO(object_, table,
                                     n == 2 ? MakeStringColumnValuesList(object_, 2, a, b)
                                            : MakeStringColumnValuesList(object_, 3, a, b, c));
    }
    // Borrows the pooled "main" handle only for this statement and releases it. A statement that
    // does not return 1 fails the test but still releases the handle.
    void Exec(const std::string &sql) {
        ConnectionHandle *handle = GetConnectionHandle("main");
        ASSERT_NE(nullptr, handle);
        EXPECT_EQ(1, ExecuteUpdate(handle, sql.c_str())) << sql;
        ReleaseConnectionHandle("main");
    }
    // Two parents; children 10, 11 and 12 belong to parent 1 and 20 to parent 2. Parents are
    // inserted first so that every child's PARENT_ID already exists.
    void Family() {
        for (const char *sql :
             {"insert into Parent values (1, 'p1')", "insert into Parent values (2, 'p2')",
              "insert into Child values (10, 1, 'c10')", "insert into Child values (11, 1, 'c11')",
              "insert into Child values (12, 1, 'c12')",
              "insert into Child values (20, 2, 'c20')"}) {
            Exec(sql);
        }
    }
    // Parent inner join Child on Parent.ID = Child.PARENT_ID, with the named columns (none: all).
    SelectQuery *Join(const std::vector<std::pair<const char *, const char *>> &columns) {
        // The join's two column lists and their Vectors are allocated from the query's own pool,
        // so they live exactly as long as the query.
        SelectQuery *query = CreateSelectQuery();
        Vector *base = static_cast<Vector *>(apr_palloc(query->pool, sizeof(Vector)));
        Vector *ref = static_cast<Vector *>(apr_palloc(query->pool, sizeof(Vector)));
        InitVector(base, nullptr);
        InitVector(ref, nullptr);
        AppendListColumn(
            query->pool,
            CreateListColumn("Parent", nullptr, "ID", nullptr, 0, VEL_SQL_INT, 0, query->pool),
            base);
        AppendListColumn(query->pool,
                         CreateListColumn("Child", nullptr, "PARENT_ID", nullptr, 0, VEL_SQL_INT, 0,
                                          query->pool),
                         ref);
        AddSelectJoin(query, CreateSelectJoin("Parent", nullptr, "Child", nullptr, INNER_JOIN, base,
                                              ref, query->pool));
        // An empty columns list adds no select column, and the read then takes all columns.
        for (const auto &c : columns) {
            AddSelectColumn(query, CreateSelectColumn(c.first, nullptr, c.second, nullptr, 0, 0, 0,
                                                      query->pool));
        }
        // Kept so that TearDown frees every query built this way.
        queries_.push_back(query);
        return query;
    }
    // "v:v:...:state" per unit of the table in chain order.
    static std::vector<std::string> Units(DataObject *o, const char *table) {
        std::vector<std::string> out;
        RowCollection *c = GetRowCollection(table, o);
        if (c == nullptr) return {"<none>"};
        for (RowUnit *u = c->firstRowUnit; u != nullptr; u = u->next) {
            std::string line;
            for (int i = 0; i < CountCollectionColumns(c); ++i) {
                char *text =
                    ConvertColumnValueToString(u->values[i], u->lengths[i], c->columnTypes[i]);
                line += std::string(text) + ":";
                free(text);
            }
            out.push_back(line + std::to_string(u->state));
        }
        return out;
    }
    // The rows of table whose column equals value, read with a query that goes with the
    // object; the criteria come from pool, which must outlive the object.
    static DataObject *ReadWhere(const char *table, const char *column, int value,
                                 apr_pool_t *pool) {
        // The criterion compares column to value: the address of the int and its 4-byte size. The
        // criterion and the table name live in pool, while the table Vector is local.
        QueryCriterion *criteria = CreateCriterion(
            CreateSelectColumn(table, nullptr, column, nullptr, 0, VEL_SQL_INT, 0, pool), &value, 4,
            OPERATOR_EQUAL, pool);
        Vector tables;
        InitVector(&tables, nullptr);
        AppendPoolElement(&tables, const_cast<char *>(table), pool);
        return GetDataObjectByCriteria(&tables, criteria);
    }
    std::vector<SelectQuery *> queries_;
    // The log only grows. Taking its size before a call and the text after that mark isolates the
    // messages of that one call.
    size_t LogMark() const { return root_.LogText().size(); }
    std::string LogSince(size_t mark) const { return root_.LogText().substr(mark); }

    kvtest::DataRoot root_;
    std::unique_ptr<kvtest::ScratchDatabase> database_;
    DataObject *object_ = nullptr;
};

// Child is added to the object before Parent on purpose, so the save has to reorder the tables to
// satisfy the foreign key.
TEST_P(DataObjectDatabase, ParentsAreSavedBeforeChildrenAndStatesPickStatements) {
    // The child table comes first in the object; the parent rows must still be written first.
    ASSERT_EQ(1, AddTableToDO(object_, "Child", nullptr));
    ASSERT_EQ(1, AddTableToDO(object_, "Parent", nullptr));
    ASSERT_EQ(1, Insert("Child", 3, "10", "1", "c10"));
    ASSERT_EQ(1, Insert("Child", 3, "11", "1", "c11"));
    ASSERT_EQ(1, Insert("Parent", 2, "1", "p1"));
    ASSERT_EQ(1, SaveDataObject(object_));
    // After the save, Parent heads the table list: the save leaves the list in foreign-key order.
    EXPECT_STREQ("Parent", static_cast<char *>(object_->tableList->head->element));
    EXPECT_EQ((std::vector<std::string>{"10:1:c10", "11:1:c11"}),
              Select("select ID, PARENT_ID, NAME from Child order by ID"));
    EXPECT_EQ((std::vector<std::string>{"1:p1"}), Select("select ID, NAME from Parent"));

    // As if read back: stored units, then edited.
    for (const char *table : {"Child", "Parent"}) {
        // Marks every unit stored, so the edits below pick update, delete and insert statements
        // instead of inserts.
        for (RowUnit *u = GetFirstRowUnit(table, object_); u != nullptr; u = u->next)
            u->state = ROW_STATE_STORED;
    }
    ASSERT_EQ(1, SetValueForRowUnit("NAME", "Child", "c11b", 5, object_));  // last unit: 5
    ASSERT_EQ(1, DeleteRowUnitOnCriteria("Child", object_, "ID = 10"));     // 9
    ASSERT_EQ(1, Insert("Child", 3, "12", "1", "c12"));                     // 2
    // The mark limits the "QueryPtr is NULL." check to this save. That message is what the
    // unchanged Parent unit produces.
    const size_t mark = LogMark();
    ASSERT_EQ(1, SaveDataObject(object_));
    const std::string log = LogSince(mark);
    EXPECT_EQ((std::vector<std::string>{"11:1:c11b", "12:1:c12"}),
              Select("select ID, PARENT_ID, NAME from Child order by ID"));
    EXPECT_NE(std::string::npos, log.find("QueryPtr is NULL."));  // the unchanged parent
    EXPECT_EQ(ROW_STATE_NEW, GetLastRowUnit("Child", object_)->state);

    // Each case forces a raw state onto the Parent unit and saves it alone. SaveRowUnit returns 0
    // every time and builds no statement. Only states 3 and 4 are reported as invalid.
    struct Case {
        unsigned char state;
        int saved;
        bool invalid;
    } cases[] = {{1, 0, false}, {3, 0, true}, {10, 0, false}, {4, 0, true}};
    for (const Case &c : cases) {
        RowUnit *unit = GetFirstRowUnit("Parent", object_);
        unit->state = c.state;
        const size_t before = LogMark();
        EXPECT_EQ(c.saved, SaveRowUnit(unit, object_)) << int(c.state);
        const std::string text = LogSince(before);
        EXPECT_EQ(c.invalid,
                  text.find("Invalid State for keyStr.  Cannot Save.") != std::string::npos);
        EXPECT_NE(std::string::npos, text.find("QueryPtr is NULL."));
    }
}

// Parent row 2 has a null NAME, so its unit cannot become a row object. The save still returns 1
// and writes rows 1 and 3.
TEST_P(DataObjectDatabase, AFailedRowIsLoggedAndTheOthersAreSaved) {
    ASSERT_EQ(1, AddTableToDO(object_, "Parent", nullptr));
    ASSERT_EQ(1, Insert("Parent", 2, "1", "p1"));
    ASSERT_EQ(1, Insert("Parent", 2, "2", nullptr));  // NAME is not nullable
    ASSERT_EQ(1, Insert("Parent", 2, "3", "p3"));
    const size_t mark = LogMark();
    ASSERT_EQ(1, SaveDataObject(object_));
    EXPECT_EQ((std::vector<std::string>{"1:p1", "3:p3"}),
              Select("select ID, NAME from Parent order by ID"));
    const std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("Cannot convert RowUnit to RowObject."));
    // Saving again runs the inserts again; the database refuses them and says so.
    ASSERT_EQ(1, SaveDataObject(object_));
    // LogSince(mark) spans both saves. The second save repeats the inserts of rows 1 and 3,
    // already stored, which is why the database refuses them.
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error in executing update query "));
}

TEST_P(DataObjectDatabase, AJoinIsSplitPerTableAndRepeatsAreHeldOnce) {
    Family();
    // Parent 1 appears on three joined rows but must give one unit. In the second case Parent
    // selects only ID, so its units read "1:1". The third case selects no Parent.ID, so Parent
    // gets no units and the log names the missing key.
    struct Case {
        std::vector<std::pair<const char *, const char *>> columns;
        std::vector<std::string> parents, children;
    } cases[] = {
        {{}, {"1:p1:1", "2:p2:1"}, {"10:1:c10:1", "11:1:c11:1", "12:1:c12:1", "20:2:c20:1"}},
        {{{"Child", "NAME"}, {"Parent", "ID"}, {"Child", "ID"}},
         {"1:1", "2:1"},
         {"c10:10:1", "c11:11:1", "c12:12:1", "c20:20:1"}},
        {{{"Parent", "NAME"}, {"Child", "ID"}}, {}, {"10:1", "11:1", "12:1", "20:1"}},
    };
    for (const Case &c : cases) {
        DataObject *read = GetDataObject(Join(c.columns));
        ASSERT_NE(nullptr, read) << root_.LogText();
        EXPECT_EQ(2, read->tableCount);
        EXPECT_STREQ("Parent", static_cast<char *>(read->tableList->head->element));
        std::vector<std::string> parents = Units(read, "Parent"), children = Units(read, "Child");
        // Sorted because the order of the units within a collection is not what is being checked.
        std::sort(children.begin(), children.end());
        std::sort(parents.begin(), parents.end());
        EXPECT_EQ(c.parents, parents);
        EXPECT_EQ(c.children, children);
        FreeDataObject(read);
    }
    EXPECT_NE(std::string::npos,
              root_.LogText().find("ALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR Parent"));
    // A null query gives no object.
    EXPECT_EQ(nullptr, GetDataObject(nullptr));
}

TEST_P(DataObjectDatabase, ReadEditSaveAndReadAgain) {
    Family();
    // The criteria live in pool and are used again for the second read, so the pool is destroyed
    // only after both reads.
    apr_pool_t *pool = nullptr;
    ASSERT_EQ(1, CreateChildMemPool(&pool));
    int one = 1;
    QueryCriterion *criteria = CreateCriterion(
        CreateSelectColumn("Child", nullptr, "PARENT_ID", nullptr, 0, VEL_SQL_INT, 0, pool), &one,
        4, OPERATOR_EQUAL, pool);
    Vector tables;
    InitVector(&tables, nullptr);
    AppendPoolElement(&tables, const_cast<char *>("Child"), pool);
    DataObject *read = GetDataObjectByCriteria(&tables, criteria);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ((std::vector<std::string>{"10:1:c10:1", "11:1:c11:1", "12:1:c12:1"}),
              Units(read, "Child"));
    // Deletes child 11, renames the last unit (child 12) and inserts child 13. One save must carry
    // out all three changes.
    ASSERT_EQ(1, DeleteRowUnitOnCriteria("Child", read, "ID = 11"));
    ASSERT_EQ(1, SetValueForRowUnit("NAME", "Child", "c12b", 5, read));
    ASSERT_EQ(1, InsertStringRowIntoDO(read, "Child",
                                       MakeStringColumnValuesList(read, 3, "13", "1", "c13")));
    ASSERT_EQ(1, SaveDataObject(read));
    FreeDataObject(read);
    // Rereads with the same tables and criteria. Rows 10, 12 and 13 show the delete, the update
    // and the insert reached the database.
    read = GetDataObjectByCriteria(&tables, criteria);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ((std::vector<std::string>{"10:1:c10:1", "12:1:c12b:1", "13:1:c13:1"}),
              Units(read, "Child"));
    FreeDataObject(read);
    apr_pool_destroy(pool);
}

TEST_P(DataObjectDatabase, ARowIsReadWithTheRowsThatReferToIt) {
    Family();
    apr_pool_t *pool = nullptr;
    ASSERT_EQ(1, CreateChildMemPool(&pool));
    int one = 1;
    QueryCriterion *criteria = CreateCriterion(
        CreateSelectColumn("Parent", nullptr, "ID", nullptr, 0, VEL_SQL_INT, 0, pool), &one, 4,
        OPERATOR_EQUAL, pool);
    Vector parentOnly, family, childOnly;
    for (Vector *v : {&parentOnly, &family, &childOnly}) InitVector(v, nullptr);
    AppendPoolElement(&parentOnly, const_cast<char *>("Parent"), pool);
    AppendPoolElement(&family, const_cast<char *>("Parent"), pool);
    AppendPoolElement(&family, const_cast<char *>("Child"), pool);
    AppendPoolElement(&childOnly, const_cast<char *>("Child"), pool);
    DataObject *parent = GetDataObjectByCriteria(&parentOnly, criteria);
    ASSERT_NE(nullptr, parent);
    RowUnit *unit = GetFirstRowUnit("Parent", parent);
    ASSERT_NE(nullptr, unit);

    // Starting from parent 1's unit and the family table list, the read takes that parent and only
    // its children 10 to 12, not child 20.
    DataObject *read = GetDataObjectByRowUnit(&family, unit);
    ASSERT_NE(nullptr, read) << root_.LogText();
    EXPECT_EQ((std::vector<std::string>{"1:p1:1"}), Units(read, "Parent"));
    std::vector<std::string> children = Units(read, "Child");
    std::sort(children.begin(), children.end());
    EXPECT_EQ((std::vector<std::string>{"10:1:c10:1", "11:1:c11:1", "12:1:c12:1"}), children);
    FreeDataObject(read);

    const size_t mark = LogMark();
    // The unit's table, Parent, is missing from childOnly, so the read gives no object and logs
    // why.
    EXPECT_EQ(nullptr, GetDataObjectByRowUnit(&childOnly, unit));
    EXPECT_NE(std::string::npos,
              LogSince(mark).find(
                  "RowUnit belongs to table Parent, which is not present in the tableList."));
    // The object that owns unit is freed only after the last read that uses unit.
    FreeDataObject(parent);
    apr_pool_destroy(pool);
}

// Updates and deletes find their row by the key the unit was read with: a unit given the key
// of a row the object does not hold must never reach that row.
TEST_P(DataObjectDatabase, ARowReadFromTheDatabaseIsSavedUnderTheKeyItWasReadWith) {
    Family();
    Exec("insert into Parent values (3, 'p3')");
    apr_pool_t *pool = nullptr;
    ASSERT_EQ(1, CreateChildMemPool(&pool));
    DataObject *read = ReadWhere("Parent", "ID", 1, pool);
    ASSERT_NE(nullptr, read);
    RowUnit *unit = GetFirstRowUnit("Parent", read);
    ASSERT_NE(nullptr, unit);
    // Column 0 is ID, so writing values[0] below changes the unit's key.
    ASSERT_STREQ("ID", GetRowCollection("Parent", read)->columnNames[0]);
    // The table after row 1 is renamed. None of the refused saves below may change it.
    const std::vector<std::string> stored = {"1:p1b", "2:p2", "3:p3"};

    int two = 2;
    size_t mark = LogMark();
    // Both setters refuse a new key for a stored unit and return 0. The log names the key the unit
    // was read with, Parent[1:1].
    EXPECT_EQ(0, SetValueForRowUnit("ID", "Parent", &two, 4, read));
    EXPECT_EQ(0, SetValueForAllRowUnits("ID", "Parent", &two, 4, read));
    EXPECT_NE(
        std::string::npos,
        LogSince(mark).find(
            "Row with keyStr Parent[1:1] is stored in the database.  Its key cannot change."));
    ASSERT_EQ(1, SetValueForRowUnit("NAME", "Parent", "p1b", 4, read));
    ASSERT_EQ(1, SaveDataObject(read));
    EXPECT_EQ(stored, Select("select ID, NAME from Parent order by ID"));

    // The key changed in the unit's own value array, which the object cannot see: the save
    // refuses the statements that would find row 3 by it.
    int three = 3;
    // Writes key 3 straight into the unit, bypassing the setters. The object still holds the unit
    // under Parent[1:1].
    unit->values[0] = CopyValueIntoPool(&three, 4, VEL_SQL_INT, read->pool);
    // For each of these states, SaveRowUnit looks the unit up under Parent[1:3], does not find it,
    // returns 0 and leaves row 3 untouched.
    for (unsigned char state : {5, 9, 13}) {
        unit->state = state;
        mark = LogMark();
        EXPECT_EQ(0, SaveRowUnit(unit, read)) << int(state);
        EXPECT_NE(std::string::npos,
                  LogSince(mark).find("RowUnit is not held in DO under keyStr Parent[1:3].  "
                                      "Cannot Save."))
            << int(state);
        EXPECT_EQ(stored, Select("select ID, NAME from Parent order by ID")) << int(state);
    }
    FreeDataObject(read);
    apr_pool_destroy(pool);
}

// The read functions hand the query they make over to the object, so it goes with the object.
TEST_P(DataObjectDatabase, ACloneKeepsItsQueryWhenItsSourceIsFreed) {
    Family();
    apr_pool_t *pool = nullptr;
    ASSERT_EQ(1, CreateChildMemPool(&pool));
    DataObject *read = ReadWhere("Child", "PARENT_ID", 1, pool);
    ASSERT_NE(nullptr, read);
    DataObject *clone = CloneDataObject(read);
    ASSERT_NE(nullptr, clone);
    ASSERT_NE(nullptr, clone->selectQuery);
    // The clone holds its own query, separate from the source's, so freeing read does not take it
    // away.
    ASSERT_NE(read->selectQuery, clone->selectQuery);
    FreeDataObject(read);
    // Reading again through the clone's query still finds the three children of parent 1, and the
    // clone keeps its own units.
    DataObject *again = GetDataObject(clone->selectQuery);
    ASSERT_NE(nullptr, again) << root_.LogText();
    const std::vector<std::string> children = {"10:1:c10:1", "11:1:c11:1", "12:1:c12:1"};
    EXPECT_EQ(children, Units(again, "Child"));
    EXPECT_EQ(children, Units(clone, "Child"));
    FreeDataObject(again);
    FreeDataObject(clone);
    // The pool holding ReadWhere's criteria is destroyed only after every object read with it is
    // freed.
    apr_pool_destroy(pool);
}

// Each test runs once per persistence engine and is named by kvtest::EngineName.
INSTANTIATE_TEST_SUITE_P(Databases, DataObjectDatabase,
                         ::testing::ValuesIn(kvtest::kPersistEngines), kvtest::EngineName);

}  // namespace
