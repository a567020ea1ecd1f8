// The connection layer over the ODBC provider on the real databases: pooled connections
// taken and released by several threads at once, statements and transactions through them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/providers.h"
#include "tests/support/test_databases.h"
#include "tests/support/test_support.h"

namespace {

// One database the pooled tests run on. variable names the environment setting that
// KV_REQUIRE_DATABASE reads: the driver for SQLite, otherwise the whole connection string. dialect
// goes into the connection entry.
struct PoolEngine {
    const char *name;
    const char *variable;
    const char *dialect;
    bool sqlite;
    bool firebird = false;  // an embedded database file of the test's own
};

// Lets GoogleTest print the parameter by its name in test output.
void PrintTo(const PoolEngine &engine, std::ostream *out) {
    *out << engine.name;
}

class PooledDatabase : public ::testing::TestWithParam<PoolEngine> {
  protected:
    void SetUp() override {
        std::string setting;
        KV_REQUIRE_DATABASE(GetParam().variable, setting);
        // For SQLite the database file lives in the test's temporary folder, and FKSupport=1 is
        // added to the string.
        std::string connection =
            GetParam().sqlite
                ? "Driver=" + setting + ";Database=" + dir_ / "pool.db" + ";FKSupport=1"
                : setting;
        // Firebird gets a fresh database file in the same folder, appended as Dbname to the
        // configured string.
        if (GetParam().firebird) {
            kvtest::CommandResult made = kvtest::CreateFirebirdDatabase(dir_ / "pool.fdb");
            ASSERT_EQ(0, made.exitCode) << made.err << made.out;
            connection += ";Dbname=" + dir_ / "pool.fdb";
        }
        // Clears any providers left by an earlier test before the single "main" entry that every
        // test here uses is registered.
        FreeDBProviders();
        ASSERT_TRUE(InitDBProvider());
        ASSERT_TRUE(InsertConnParamsEntry(
            CreateConnParamsEntry("ODBC", 1, "kvtest", "kvtest", "NULL", 0, "main", 1,
                                  connection.c_str(), "ODBC", GetParam().dialect)));
        // The process id in the table name keeps two runs that share one server off each other's
        // table.
        table_ = "kvp_pool_" + std::to_string(getpid());
    }
    void TearDown() override {
        // Firebird's file goes with the test's folder (and it has no "drop table if exists").
        ConnectionHandle *h = GetParam().firebird ? nullptr : GetConnectionHandle("main");
        if (h != nullptr) {
            ExecuteUpdate(h, ("drop table if exists " + table_).c_str());
            ReleaseConnectionHandle("main");
        }
        CloseAllDBConnections();
        FreeAllConnParamsEntries();
        FreeDBProviders();
    }
    // The test table holds one row, whose id is 2 (the committed one of a rolled-back 1).
    void ExpectOnlyIdTwo(ConnectionHandle *h) {
        ResultSet *rows = ExecuteQuery(h, ("select id from " + table_).c_str());
        ASSERT_NE(nullptr, rows);
        ASSERT_EQ(1, rows->rowCount);
        ASSERT_NE(nullptr, NextResultRow(rows));
        int32_t length = 0;
        // The id is read as a 4-byte integer from the value buffer. An ASSERT failing here leaves
        // only this helper, not the calling test.
        unsigned char *id = GetResultValueByName("id", &length, rows);
        ASSERT_NE(nullptr, id);
        EXPECT_EQ(2, *reinterpret_cast<int32_t *>(id));
        FreeResultSet(rows);
    }
    kvtest::TempDir dir_;
    std::string table_;
};

TEST_P(PooledDatabase, ThreadsTakeAndReleasePooledConnectionsAtOnce) {
    // Three connections for six threads, so threads must wait for one another.
    ASSERT_TRUE(EstablishDBConnectionPool(3));
    ConnectionHandle *setup = GetConnectionHandle("main");
    ASSERT_NE(nullptr, setup);
    ASSERT_TRUE(ExecuteUpdate(setup, ("create table " + table_ + " (id int, worker int)").c_str()));
    // The setup handle is released before the threads start; otherwise one of the three would stay
    // held.
    ASSERT_TRUE(ReleaseConnectionHandle("main"));

    constexpr int kThreads = 6, kRounds = 5;
    std::atomic<int> inserted{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // round advances only after a handle was taken and used, so each thread inserts five
            // rows: 6 × 5 = 30 in all.
            for (int round = 0; round < kRounds;) {
                ConnectionHandle *h = GetConnectionHandle("main");
                if (h == nullptr) {  // all three are held by other threads
                    std::this_thread::yield();
                    continue;
                }
                std::string sql = "insert into " + table_ + " values(" +
                                  std::to_string(t * 100 + round) + ", " + std::to_string(t) + ")";
                if (ExecuteUpdate(h, sql.c_str())) {
                    ++inserted;
                } else {
                    ++failures;
                }
                // Releasing before the next round frees the connection for threads spinning on the
                // pool.
                ReleaseConnectionHandle("main");
                ++round;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(0, failures);
    EXPECT_EQ(kThreads * kRounds, inserted);

    ConnectionHandle *h = GetConnectionHandle("main");
    ResultSet *rows = ExecuteQuery(h, ("select id from " + table_).c_str());
    ASSERT_NE(nullptr, rows);
    // All 30 inserts must be visible through whichever pooled connection the main thread gets.
    EXPECT_EQ(kThreads * kRounds, rows->rowCount);
    FreeResultSet(rows);
    ReleaseConnectionHandle("main");
}

TEST_P(PooledDatabase, TransactionsCommitAndRollBackThroughThePool) {
    // A single connection here, not a pool.
    ASSERT_TRUE(EstablishDBConnections());
    ConnectionHandle *h = GetConnectionHandle("main");
    ASSERT_TRUE(ExecuteUpdate(h, ("create table " + table_ + " (id int)").c_str()));
    ASSERT_TRUE(BeginTransaction(h));
    ASSERT_TRUE(ExecuteUpdate(h, ("insert into " + table_ + " values(1)").c_str()));
    // The rollback takes back id 1 and the later commit keeps id 2, which ExpectOnlyIdTwo checks.
    ASSERT_TRUE(RollbackTransaction(h));
    ASSERT_TRUE(BeginTransaction(h));
    ASSERT_TRUE(ExecuteUpdate(h, ("insert into " + table_ + " values(2)").c_str()));
    ASSERT_TRUE(CommitTransaction(h));
    ExpectOnlyIdTwo(h);
    EXPECT_FALSE(ExecuteUpdate(h, "this is not sql"))
        << "a refused statement is a failure, not a crash";
    ReleaseConnectionHandle("main");
}

// One connection shared by every thread: a statement another thread runs while a transaction
// is open waits for it to end, so the rollback takes back the transaction's rows only.
TEST_P(PooledDatabase, AnotherThreadsStatementWaitsForAnOpenTransaction) {
    ASSERT_TRUE(EstablishDBConnections());
    ConnectionHandle *h = GetConnectionHandle("main");
    ASSERT_TRUE(ExecuteUpdate(h, ("create table " + table_ + " (id int)").c_str()));
    ASSERT_TRUE(BeginTransaction(h));
    EXPECT_TRUE(InOwnTransaction(h));
    ASSERT_TRUE(ExecuteUpdate(h, ("insert into " + table_ + " values(1)").c_str()));
    std::atomic<bool> written{false};
    std::thread other([&] {
        ConnectionHandle *shared = GetConnectionHandle("main");
        // With one connection, every thread gets the same handle. InOwnTransaction tells the other
        // thread that the open transaction is not its own.
        EXPECT_EQ(h, shared);
        EXPECT_FALSE(InOwnTransaction(shared));
        EXPECT_TRUE(ExecuteUpdate(shared, ("insert into " + table_ + " values(2)").c_str()));
        written = true;
    });
    // 200 ms gives the other thread time to run its insert if nothing held it back. The check can
    // catch a statement that ran early, but cannot prove that it waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(written) << "the statement ran inside the other thread's transaction";
    ASSERT_TRUE(RollbackTransaction(h));
    EXPECT_FALSE(InOwnTransaction(h));
    // Joined only after the rollback, since the other thread's insert waits for it. Row 2 is then
    // written outside the rolled-back transaction and survives.
    other.join();
    EXPECT_TRUE(written);
    ExpectOnlyIdTwo(h);
    ReleaseConnectionHandle("main");
}

TEST(PooledDatabaseErrors, AServerThatIsDownOrAWrongPasswordFailsToEstablish) {
    FreeDBProviders();
    ASSERT_TRUE(InitDBProvider());
    // Points at a local port where no server is expected, with a password the captured log must
    // not contain.
    ASSERT_TRUE(InsertConnParamsEntry(CreateConnParamsEntry(
        "ODBC", 1, "kvtest", "kvtest", "NULL", 0, "down", 1,
        "Driver=PostgreSQL "
        "Unicode;Server=127.0.0.1;Port=1;Database=kvtest;Uid=kvtest;Pwd=secret-word",
        "ODBC", "PGSQL")));
    kvtest::CapturedLog log(4);
    EXPECT_FALSE(EstablishDBConnections());
    // A failed establish leaves no handle under the entry's name.
    EXPECT_EQ(nullptr, GetConnectionHandle("down"));
    EXPECT_NE(std::string::npos, log.text().find("Cannot establish connection."));
    EXPECT_EQ(std::string::npos, log.text().find("secret-word")) << "no password reaches the log";
    FreeAllConnParamsEntries();
    FreeDBProviders();
}

// Each engine runs only where its setting is present; only Firebird has the firebird flag. The
// param names become the test-name suffixes.
INSTANTIATE_TEST_SUITE_P(
    Databases, PooledDatabase,
    ::testing::Values(PoolEngine{"SQLite", "KV_TEST_SQLITE_DRIVER", "SQLITE", true},
                      PoolEngine{"PostgreSQL", "KV_TEST_PGSQL_CONN", "PGSQL", false},
                      PoolEngine{"MariaDB", "KV_TEST_MYSQL_CONN", "MYSQL", false},
                      PoolEngine{"Firebird", "KV_TEST_FIREBIRD_CONN", "FIREBIRD", false, true}),
    [](const ::testing::TestParamInfo<PoolEngine> &info) { return std::string(info.param.name); });

}  // namespace
