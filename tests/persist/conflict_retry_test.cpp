// A save whose transaction loses a race with another one (SQLSTATE 40001 or 40P01, as a
// Galera cluster's certification or a deadlock gives it) runs the transaction again whole;
// only a statement refused for its content goes down the one-by-one path and stays pending.
// The races are scripted: a provider over the real ODBC one answers chosen statements and
// commits with a failure of a chosen SQLSTATE, on a real SQLite database, so that every path
// runs in a known order and the rows written can be read back.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "db/conflict_retry.h"
#include "db/connection_pool.h"
#include "db/odbc_provider.h"
#include "db/providers.h"
#include "db/sql_state.h"
#include "persist/table_load.h"
#include "persist/table_save.h"
#include "persist/tamber_init.h"
#include "store/column_defn.h"
#include "store/result_data.h"
#include "store/table_data.h"
#include "store/table_xml.h"
#include "tests/persist/persist_fixture.h"

namespace {

const char kTables[] = R"(<?xml version="1.0"?>
<data-dictionary>
  <table name="Named">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="NAME"><data-type>CHAR</data-type><max-size>20</max-size></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
</data-dictionary>
)";

// What the next calls answer, in order: "" runs the call, a SQLSTATE fails it with that state
// and the database never sees it. Calls past the end run.
struct Script {
    std::deque<std::string> begins, updates, commits;
};
Script g_script;
const DBProvider *g_real = nullptr;

// The next answer of a list: false with the state noted when it says fail.
bool Runs(std::deque<std::string> &answers) {
    if (answers.empty()) return true;
    const std::string next = answers.front();
    answers.pop_front();
    if (next.empty()) return true;
    NoteSqlState(next.c_str());
    return false;
}

int ScriptedBegin(ConnectionHandle *handle) {
    return Runs(g_script.begins) ? g_real->beginTransaction(handle) : 0;
}
int ScriptedUpdate(ConnectionHandle *handle, const char *sql) {
    return Runs(g_script.updates) ? g_real->executeUpdate(handle, sql) : 0;
}
// A commit that fails is rolled back, as the ODBC provider does.
int ScriptedCommit(ConnectionHandle *handle) {
    if (Runs(g_script.commits)) return g_real->commitTransaction(handle);
    const std::string state = LastSqlState();
    g_real->rollbackTransaction(handle);
    NoteSqlState(state.c_str());
    return 0;
}

class ConflictRetryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_SCRATCH_DATABASE(kvtest::kPersistEngines[0], root_.data(), database_);
        root_.Write("datadictionary.txt", "tables.xml\n");
        root_.Write("tables.xml", kTables);
        root_.Write("dsn_table_map.txt", "Named main\n");
        root_.Write("connparams.txt", database_->ConnParamsLine());
        root_.Write("loadtablelist.txt", "");
        ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
        ASSERT_EQ(1, CreateTable("Named"));
        // The connection's provider slot gets the scripted one; the real one does the work.
        g_real = GetODBCProvider();
        ASSERT_EQ(g_real, gv_dbProviders[0]);
        scripted_ = *g_real;
        scripted_.beginTransaction = ScriptedBegin;
        scripted_.executeUpdate = ScriptedUpdate;
        scripted_.commitTransaction = ScriptedCommit;
        gv_dbProviders[0] = &scripted_;
        g_script = {};
        SetConflictRetryLimits(3, 0);
    }
    void TearDown() override {
        if (g_real != nullptr) gv_dbProviders[0] = g_real;
        SetConflictRetryLimits(0, 0);
        DeInitTamber();
    }

    // New rows 1..count named "n<id>".
    std::vector<RowObject *> AddRows(int count) {
        std::vector<RowObject *> rows;
        for (int id = 1; id <= count; ++id) {
            const std::string text = std::to_string(id), name = "n" + text;
            auto **values = static_cast<void **>(calloc(2, sizeof(void *)));
            auto *lengths = static_cast<int *>(calloc(2, sizeof(int)));
            EXPECT_EQ(
                1, AllocateAndCopyColumnValue(&values[0], &lengths[0], VEL_SQL_INT, text.c_str()));
            EXPECT_EQ(
                1, AllocateAndCopyColumnValue(&values[1], &lengths[1], VEL_SQL_CHAR, name.c_str()));
            RowObject *row = CreateNewRowObject(values, lengths);
            EXPECT_EQ(1, AddNewRow("Named", row));
            rows.push_back(row);
        }
        return rows;
    }
    // The ids stored, in order, joined by blanks.
    std::string StoredIds() {
        std::string ids;
        ConnectionHandle *handle = GetConnectionHandle("main");
        ResultSet *set = ExecuteQuery(handle, "select ID from Named order by ID");
        ReleaseConnectionHandle("main");
        EXPECT_NE(nullptr, set);
        while (set != nullptr && NextResultRow(set) != nullptr) {
            int32_t length = 0;
            const unsigned char *value = GetResultValueByName("ID", &length, set);
            ids += (ids.empty() ? "" : " ") +
                   std::to_string(ReadStoredInteger(value, length, GetResultColumnType("ID", set)));
        }
        FreeResultSet(set);
        return ids;
    }
    // The rows' states as one text, "1 1 2" for stored, stored, new.
    static std::string States(const std::vector<RowObject *> &rows) {
        std::string states;
        for (const RowObject *row : rows) {
            states += (states.empty() ? "" : " ") + std::to_string(int(row->state));
        }
        return states;
    }
    size_t LogMark() const { return root_.LogText().size(); }
    std::string LogSince(size_t mark) const { return root_.LogText().substr(mark); }

    kvtest::DataRoot root_;
    std::unique_ptr<kvtest::ScratchDatabase> database_;
    DBProvider scripted_{};
};

// Three new rows saved in one transaction: three inserts, then the commit. At most three runs
// again (SetUp).
TEST_F(ConflictRetryTest, ATransactionThatLosesARaceRunsAgainWhole) {
    const struct {
        const char *what;
        Script script;
        const char *states;  // of rows 1, 2, 3 after the save
        const char *stored;  // ids in the database
        long retries;
        size_t refusals;  // "Error in executing update query" lines
        bool givenUp;
    } kCases[] = {
        {"the second statement loses a race",
         {{}, {"", "40001"}, {}},
         "1 1 1",
         "1 2 3",
         1,
         0,
         false},
        {"the commit loses a deadlock, then a race",
         {{}, {}, {"40P01", "40001"}},
         "1 1 1",
         "1 2 3",
         2,
         0,
         false},
        // Run again, the second statement is refused for its content: each row is written on
        // its own, and the database refuses it once more.
        {"a refusal while running again",
         {{}, {"", "40001", "", "23000", "", "23000", ""}, {}},
         "1 2 1",
         "1 3",
         1,
         1,
         false},
        {"a refused statement is not run again",
         {{}, {"", "23000", "", "23000", ""}, {}},
         "1 2 1",
         "1 3",
         0,
         1,
         false},
        {"more races than the bounds allow",
         {{}, {"40001", "40001", "40001", "40001"}, {}},
         "2 2 2",
         "",
         3,
         0,
         true},
        // Without a transaction each statement runs on its own, and one that loses a race
        // runs again by itself.
        {"an autocommitted statement loses a race",
         {{"x"}, {"40001", "", "40001", ""}, {}},
         "1 1 1",
         "1 2 3",
         2,
         0,
         false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<RowObject *> rows = AddRows(3);
        g_script = c.script;
        const ConflictCounts before = GetConflictCounts();
        const size_t mark = LogMark();
        EXPECT_EQ(1, SaveTable("Named"));
        const std::string log = LogSince(mark);
        const ConflictCounts after = GetConflictCounts();
        EXPECT_EQ(c.states, States(rows));
        EXPECT_EQ(c.stored, StoredIds());
        EXPECT_EQ(c.retries, after.retries - before.retries);
        EXPECT_EQ(c.givenUp ? 1 : 0, after.givenUp - before.givenUp);
        EXPECT_EQ(c.refusals, kvtest::Occurrences(log, "Error in executing update query")) << log;
        EXPECT_EQ(size_t(c.retries), kvtest::Occurrences(log, "running it again")) << log;
        EXPECT_EQ(c.givenUp, kvtest::Holds(log, "given up")) << log;
        EXPECT_TRUE(g_script.begins.empty() && g_script.updates.empty() && g_script.commits.empty())
            << "the save made fewer calls than the case expects";

        // Whatever is pending, the next save writes it, and nothing twice.
        g_script = {};
        EXPECT_EQ(1, SaveTable("Named"));
        EXPECT_EQ("1 1 1", States(rows));
        EXPECT_EQ("1 2 3", StoredIds());
        ASSERT_EQ(1, UnLoadTable("Named"));
        g_script = {};
        ConnectionHandle *handle = GetConnectionHandle("main");
        ASSERT_EQ(1, ExecuteUpdate(handle, "delete from Named"));
        ReleaseConnectionHandle("main");
        ASSERT_EQ(1, CreateTable("Named"));
    }
}

// Inside the caller's own transaction a lost race is the caller's to handle: the database
// rolled the whole transaction back, so running one statement again would write it outside
// the work it belonged to.
TEST_F(ConflictRetryTest, InsideTheCallersTransactionARaceIsNotRunAgain) {
    std::vector<RowObject *> rows = AddRows(3);
    ConnectionHandle *handle = GetConnectionHandle("main");
    ASSERT_EQ(1, BeginTransaction(handle));
    g_script.updates = {"40001"};
    const ConflictCounts before = GetConflictCounts();
    EXPECT_EQ(1, SaveTable("Named"));
    EXPECT_EQ(before.conflicts, GetConflictCounts().conflicts);
    EXPECT_EQ("2 1 1", States(rows));
    EXPECT_EQ(1, RollbackTransaction(handle));
    ReleaseConnectionHandle("main");
    EXPECT_EQ("", StoredIds());
}

}  // namespace
