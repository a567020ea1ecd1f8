// Connection parameters, the pool's hand-out rules, and the statement dispatch, over a
// stand-in provider that records what reaches it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/providers.h"
#include "db/statements.h"
#include "tests/support/test_support.h"

namespace {

// Shared record of what the fake provider saw. The mutex guards calls and the counters, because
// several tests reach the provider from more than one thread. failOpen lets a test make every open
// fail.
struct Recorded {
    std::mutex mu;
    std::vector<std::string> calls;
    int opens = 0;
    int closes = 0;
    bool failOpen = false;
} g_recorded;

void Record(const std::string &call) {
    std::lock_guard<std::mutex> lock(g_recorded.mu);
    g_recorded.calls.push_back(call);
}

ConnectionHandle *FakeOpen(ConnParamsEntry *entry) {
    if (g_recorded.failOpen) return nullptr;
    // calloc zeroes the handle, so every field except the copied name starts at zero for each
    // open.
    auto *handle = static_cast<ConnectionHandle *>(calloc(1, sizeof(ConnectionHandle)));
    handle->connectionName = strdup(entry->connectionName);
    std::lock_guard<std::mutex> lock(g_recorded.mu);
    ++g_recorded.opens;
    return handle;
}
// Reports success every time, so a 0 from ExecuteUpdate in these tests comes from the dispatch,
// not from this provider.
int FakeUpdate(ConnectionHandle *, const char *sql) {
    Record(std::string("update ") + sql);
    return 1;
}
// Returns no result set; only the recorded text matters.
ResultSet *FakeQuery(ConnectionHandle *, const char *sql) {
    Record(std::string("query ") + sql);
    return nullptr;
}
int FakeClose(ConnectionHandle *) {
    std::lock_guard<std::mutex> lock(g_recorded.mu);
    ++g_recorded.closes;
    return 1;
}
int FakeBegin(ConnectionHandle *) {
    Record("begin");
    return 1;
}
int FakeCommit(ConnectionHandle *) {
    Record("commit");
    return 1;
}
int FakeRollback(ConnectionHandle *) {
    Record("rollback");
    return 1;
}

// The provider table in DBProvider's field order, with its last two slots left null.
const DBProvider kFake = {"FAKE",    FakeOpen,   FakeUpdate,   FakeQuery, FakeClose,
                          FakeBegin, FakeCommit, FakeRollback, nullptr,   nullptr};

// Fake time, which tests move forward by hand to age connections; SetUp resets it.
uint32_t g_now = 1000000;
uint32_t FakeClock() {
    return g_now;
}

class PoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FreeDBProviders();
        InitConnectionVectors();
        ASSERT_TRUE(RegisterDBProvider(&kFake));
        ASSERT_TRUE(LoadDBProvider("FAKE"));
        // Pool ages are read through FakeClock until TearDown passes nullptr.
        SetPoolClock(FakeClock);
        g_now = 1000000;
        g_recorded.calls.clear();
        g_recorded.opens = g_recorded.closes = 0;
        g_recorded.failOpen = false;
    }
    void TearDown() override {
        CloseAllDBConnections();
        FreeAllConnParamsEntries();
        FreeDBProviders();
        SetPoolClock(nullptr);
    }
    // One FAKE entry with no password ("NULL") and no connection string.
    void AddEntry(const char *name) {
        ASSERT_TRUE(InsertConnParamsEntry(CreateConnParamsEntry(
            "x", 1, "dsn", "user", "NULL", 0, name, 0, nullptr, "FAKE", "SQLITE")));
    }
};

TEST(ConnParams, ReadsEntriesTokenByToken) {
    kvtest::TempDir dir;
    std::string longToken(256, 'k');
    // connB's fields run over a line break, so entries are read token by token rather than by
    // line. The words after connA's NO flag must not start another entry, and connC's token is 256
    // characters long.
    kvtest::WriteFile(dir / "connparams.txt",
                      "ODBC 1 dsnA userA NULL x connA ODBC PGSQL NO ignored rest\n"
                      "ODBC 2 dsnB\n  userB null x connB ODBC MYSQL yes Driver=X;Server=1.2.3.4\n"
                      "ODBC 3 " +
                          longToken +
                          " u p x connC ODBC SQLITE NO\n"
                          "ODBC 4 dsnD userD pw x connD ODBC FIREBIRD NO\n"
                          "ODBC 5 dsnE incomplete\n");
    kvtest::CapturedLog log(2);
    // Loading still succeeds with one entry refused and one dropped.
    ASSERT_TRUE(LoadConnParamsEntryFromFile((dir / "connparams.txt").c_str()));
    ConnParamsEntry *a = GetConnParamsEntry("connA");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(nullptr, a->password) << "\"NULL\" means no password";
    EXPECT_EQ(0, a->useConnectionString);
    EXPECT_EQ(nullptr, a->connectionString);
    EXPECT_STREQ("PGSQL", a->dialect);
    ConnParamsEntry *b = GetConnParamsEntry("connB");
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("null", b->password);
    EXPECT_EQ(1, b->useConnectionString);
    EXPECT_STREQ("Driver=X;Server=1.2.3.4", b->connectionString);
    EXPECT_EQ(nullptr, GetConnParamsEntry("connC")) << "an oversized token refuses its entry";
    EXPECT_NE(nullptr, GetConnParamsEntry("connD"));
    // Three entries are kept: A, B and D.
    EXPECT_EQ(3, gv_dataSourceVect.count) << "the incomplete last entry is dropped";
    // The first entry loaded becomes the default.
    EXPECT_STREQ("connA", GetDefaultConnectionName());
    EXPECT_STREQ("MYSQL", GetDialectForConnection("connB"));
    EXPECT_EQ(nullptr, GetConnParamsEntry("conna")) << "names compare with case";
    EXPECT_NE(std::string::npos, log.text().find("refused"));
    FreeAllConnParamsEntries();
    EXPECT_FALSE(LoadConnParamsEntryFromFile((dir / "missing.txt").c_str()));
}

// Once "two" is added, a null name no longer picks a connection. An unknown name gets no handle
// either.
TEST_F(PoolTest, ANullNameMeansTheOnlyConnectionName) {
    AddEntry("one");
    ASSERT_TRUE(EstablishDBConnections());
    EXPECT_NE(nullptr, GetConnectionHandle(nullptr));
    AddEntry("two");
    CloseAllDBConnections();
    ASSERT_TRUE(EstablishDBConnections());
    EXPECT_EQ(nullptr, GetConnectionHandle(nullptr));
    EXPECT_NE(nullptr, GetConnectionHandle("two"));
    EXPECT_EQ(nullptr, GetConnectionHandle("three"));
}

// Pool of two. The same thread asking twice gets the same handle. Each helper thread is joined
// before the next one starts, and its handle stays held after it ends, so the third request finds
// none free.
TEST_F(PoolTest, AThreadKeepsItsConnectionUntilItReleasesIt) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnectionPool(2));
    ConnectionHandle *mine = GetConnectionHandle("db");
    ASSERT_NE(nullptr, mine);
    EXPECT_EQ(mine, GetConnectionHandle("db"));
    ConnectionHandle *theirs = nullptr, *third = reinterpret_cast<ConnectionHandle *>(1);
    std::thread([&] { theirs = GetConnectionHandle("db"); }).join();
    std::thread([&] { third = GetConnectionHandle("db"); }).join();
    EXPECT_NE(nullptr, theirs);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(nullptr, third) << "both connections are held";
    EXPECT_TRUE(ReleaseConnectionHandle("db"));
    EXPECT_FALSE(ReleaseConnectionHandle("db")) << "nothing left to release for this thread";
}

// EstablishDBConnections opens one connection, and every thread gets it. A release from a thread
// that took nothing still succeeds and marks it CONNECTION_FREE.
TEST_F(PoolTest, ASingleConnectionIsSharedByAllThreads) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnections());
    ConnectionHandle *mine = GetConnectionHandle("db");
    ConnectionHandle *theirs = nullptr;
    std::thread([&] { theirs = GetConnectionHandle("db"); }).join();
    EXPECT_EQ(mine, theirs);
    bool released = false;
    std::thread([&] { released = ReleaseConnectionHandle("db"); }).join();
    EXPECT_TRUE(released);
    EXPECT_EQ(CONNECTION_FREE, mine->owner);
}

// Both pooled connections open at 1000000. At exactly CONNECTION_MAX_AGE later the held one is
// still returned. One tick more, and the next request opens a replacement: 2 pool opens plus 1
// gives 3.
TEST_F(PoolTest, ConnectionsOlderThanTheLimitAreReplaced) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnectionPool(2));
    ConnectionHandle *first = GetConnectionHandle("db");
    g_now += CONNECTION_MAX_AGE;
    EXPECT_EQ(first, GetConnectionHandle("db")) << "exactly at the limit it is kept";
    // No one uses it any more: the replacement closes it at once.
    ReleaseConnectionHandle("db");
    ReleaseConnectionHandle("db");
    g_now += 1;
    ConnectionHandle *fresh = GetConnectionHandle("db");
    ASSERT_NE(nullptr, fresh);
    // openedAt is the clock value at the replacement's open.
    EXPECT_EQ(g_now, fresh->openedAt);
    EXPECT_EQ(3, g_recorded.opens);
    EXPECT_EQ(1, g_recorded.closes) << "the stale connection is closed";
    EXPECT_NE(CONNECTION_FREE, fresh->owner) << "the replacement is held by the caller";
    EXPECT_EQ(fresh, GetConnectionHandle("db"));
}

// The single connection is shared: a thread replacing it when it is stale must not close it
// under another thread still using it.
TEST_F(PoolTest, AStaleSharedConnectionStaysOpenUntilItsLastUserReleasesIt) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnections());
    // got tells the main thread that the user holds the handle; done keeps the user holding it
    // until the main thread has checked.
    std::latch got(1), done(1);
    ConnectionHandle *used = nullptr;
    std::thread user([&] {
        used = GetConnectionHandle("db");
        got.count_down();
        done.wait();
        ReleaseConnectionHandle("db");
    });
    got.wait();
    // One tick past the limit makes the shared connection stale.
    g_now += CONNECTION_MAX_AGE + 1;
    ConnectionHandle *fresh = GetConnectionHandle("db");
    // Read before done lets the user release, so it counts only closes made while the handle was
    // still in use.
    const int closedInUse = g_recorded.closes;
    // Only a handle still open may be used: a freed one would end the test program.
    if (closedInUse == 0) {
        EXPECT_EQ(1, ExecuteUpdate(used, "still in use"));
    }
    done.count_down();
    user.join();
    EXPECT_EQ(0, closedInUse) << "closed while another thread was using it";
    ASSERT_NE(nullptr, fresh);
    EXPECT_NE(used, fresh);
    // The user's release is the last use of the stale handle, and that release closes it.
    EXPECT_EQ(1, g_recorded.closes) << "closed when its last user released it";
    EXPECT_EQ(fresh, GetConnectionHandle("db")) << "the replacement stays in the pool";
    // The pool then holds only the replacement.
    EXPECT_EQ(1, gv_connectionPoolVect.count);
}

// One thread using a connection twice over (a caller, then a library call inside it): the
// inner hand-out may replace it, the outer use keeps it open; and a connection in the caller's
// own transaction is not replaced at all, which would split the transaction.
TEST_F(PoolTest, AStaleConnectionTheCallerStillUsesIsClosedAtItsLastRelease) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnectionPool(2));
    ConnectionHandle *outer = GetConnectionHandle("db");
    ASSERT_NE(nullptr, outer);
    ASSERT_TRUE(BeginTransaction(outer));
    g_now += CONNECTION_MAX_AGE + 1;
    EXPECT_EQ(outer, GetConnectionHandle("db")) << "replaced inside its own transaction";
    // A closed handle must not be used further: that would end the test program.
    ASSERT_EQ(0, g_recorded.closes);
    // Ends the second use; the outer use still holds the handle.
    ReleaseConnectionHandle("db");
    ASSERT_TRUE(CommitTransaction(outer));

    // Outside the transaction, this new use gets a replacement for the stale connection. The old
    // connection stays open because the outer use has not been released.
    ConnectionHandle *inner = GetConnectionHandle("db");
    ASSERT_NE(nullptr, inner);
    EXPECT_NE(outer, inner);
    ASSERT_EQ(0, g_recorded.closes) << "closed while the outer use goes on";
    ReleaseConnectionHandle("db");
    ASSERT_EQ(0, g_recorded.closes) << "the inner release ends the inner use only";
    EXPECT_EQ(1, ExecuteUpdate(outer, "outer goes on"));
    // The outer use's release is the last one, so closes goes from 0 to 1.
    ReleaseConnectionHandle("db");
    EXPECT_EQ(1, g_recorded.closes);
}

// Zero is not refused as a size: establishing succeeds and the provider sees 5 opens.
TEST_F(PoolTest, PoolOfZeroMakesFiveAttempts) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnectionPool(0));
    EXPECT_EQ(5, g_recorded.opens);
}

TEST_F(PoolTest, AFailedOpenStopsEstablishing) {
    AddEntry("db");
    // Every open returns null, so establishing fails, logs its message and leaves the pool empty.
    g_recorded.failOpen = true;
    kvtest::CapturedLog log(2);
    EXPECT_FALSE(EstablishDBConnections());
    EXPECT_NE(std::string::npos, log.text().find("Cannot establish connection."));
    EXPECT_EQ(0, gv_connectionPoolVect.count);
}

// Four free handles and eight threads that never release: four threads get one each and the rest
// get null. The multiset would hold a handle twice if two threads had claimed it.
TEST_F(PoolTest, ClaimingAFreeConnectionIsExclusive) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnectionPool(4));
    std::mutex mu;
    std::multiset<ConnectionHandle *> claimed;
    std::atomic<int> nulls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            ConnectionHandle *h = GetConnectionHandle("db");
            std::lock_guard<std::mutex> lock(mu);
            if (h) {
                claimed.insert(h);
            } else {
                ++nulls;
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(4u, claimed.size());
    for (ConnectionHandle *h : claimed)
        EXPECT_EQ(1u, claimed.count(h)) << "a handle went to two threads";
    EXPECT_EQ(4, nulls);
}

TEST_F(PoolTest, StatementsAndTransactionsReachTheProvider) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnections());
    ConnectionHandle *h = GetConnectionHandle("db");
    kvtest::CapturedLog log(2);
    // A null handle or a null query is refused with 0 or null and a logged error before the
    // provider is reached; the final check of calls shows none of them arrived. The expected log
    // lines keep their trailing spaces.
    EXPECT_EQ(0, ExecuteUpdate(nullptr, "x"));
    EXPECT_EQ(0, ExecuteUpdate(h, nullptr));
    EXPECT_EQ(nullptr, ExecuteQuery(nullptr, "y"));
    EXPECT_EQ(
        (std::vector<std::string>{"ERROR ConnectionHandle NULL in ExecuteUpdate for Query x ",
                                  "ERROR  No Query To be Updated ",
                                  "ERROR ConnectionHandle NULL in ExecuteQuery for Query y "}),
        log.Lines());
    // Commit or rollback without a begin fails, and neither reaches the provider.
    EXPECT_FALSE(CommitTransaction(h)) << "no transaction begun";
    EXPECT_FALSE(RollbackTransaction(h));
    EXPECT_TRUE(BeginTransaction(h));
    // inTransaction is 1 after begin and back to 0 after commit.
    EXPECT_EQ(1, h->inTransaction);
    EXPECT_EQ(1, ExecuteUpdate(h, "insert"));
    EXPECT_TRUE(CommitTransaction(h));
    EXPECT_EQ(0, h->inTransaction);
    EXPECT_EQ((std::vector<std::string>{"begin", "update insert", "commit"}), g_recorded.calls);
}

TEST_F(PoolTest, CreateDBRefusesNamesThatAreNotPlainIdentifiers) {
    AddEntry("db");
    ASSERT_TRUE(EstablishDBConnections());
    // Only a plain identifier reaches the provider, as "create database " plus the name. A name
    // with a space and semicolon, or an empty one, is refused without being sent.
    EXPECT_TRUE(CreateDB("inventory_2"));
    EXPECT_FALSE(CreateDB("x; drop table host"));
    EXPECT_FALSE(CreateDB(""));
    EXPECT_EQ((std::vector<std::string>{"update create database inventory_2"}), g_recorded.calls);
}

// Provider names compare with case. The first loaded provider gets index 0, and unloading makes
// its index -1.
TEST(Providers, SlotsAndTheDialectChoice) {
    FreeDBProviders();
    ASSERT_TRUE(RegisterDBProvider(&kFake));
    EXPECT_EQ(&kFake, GetDBProvider("FAKE"));
    EXPECT_EQ(nullptr, GetDBProvider("fake")) << "provider names compare with case";
    EXPECT_TRUE(LoadDBProvider("FAKE"));
    EXPECT_EQ(0, GetDBProviderIndex("FAKE"));
    EXPECT_FALSE(LoadDBProvider("NONE"));
    EXPECT_EQ(-1, GetDBProviderIndex("NONE"));
    EXPECT_TRUE(UnloadDBProvider("FAKE"));
    EXPECT_EQ(-1, GetDBProviderIndex("FAKE"));

    kvtest::CapturedLog log(2);
    // A status of 7 is logged as invalid. With SetDSNMapValid(0, n), n of 2 or 3 makes
    // GetDialectForTable answer FIREBIRD or SQLITE for any table name.
    SetDSNMapValid(7, 0);
    EXPECT_NE(std::string::npos, log.text().find("Invalid Status"));
    SetDSNMapValid(0, 2);
    EXPECT_STREQ("FIREBIRD", GetDialectForTable("anything"));
    SetDSNMapValid(0, 3);
    EXPECT_STREQ("SQLITE", GetDialectForTable("anything"));
    FreeDBProviders();
}

}  // namespace
