// Two threads on the one shared connection of the default configuration: one inside a
// transaction of its own that then works by criteria or saves, the other saving a table. Both
// must finish; with the criteria lock taken before the connection they waited for each other.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "db/connection_pool.h"
#include "persist/table_save.h"
#include "persist/tamber_init.h"
#include "store/result_data.h"
#include "store/sequence_generator.h"
#include "store/table_data.h"
#include "store/table_xml.h"
#include "tests/persist/persist_fixture.h"
#include "util/lock.h"

namespace {

const char kTables[] = R"(<?xml version="1.0"?>
<data-dictionary>
  <table name="Mine">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
  <table name="Numbered">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable>
        <uniquevalue-generation><generator-name>NUMBERED_SEQ</generator-name></uniquevalue-generation>
      </column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
  <table name="SeqGenState" system="true">
    <columns>
      <column name="SEQNAME"><data-type>CHAR</data-type><max-size>64</max-size><nullable>false</nullable></column>
      <column name="CURRENTBATCHEND"><data-type>INTEGER</data-type><nullable>false</nullable></column>
    </columns>
    <primary-key><primary-key-column>SEQNAME</primary-key-column></primary-key>
  </table>
  <table name="Theirs">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
</data-dictionary>
)";

// The pool reads its clock inside GetConnectionHandle: the one point where a test can see that
// a save has begun (and, with the old order, already holds the criteria lock) before it
// waits for the connection.
thread_local std::latch *t_inGetConnection = nullptr;

uint32_t SignallingClock() {
    if (t_inGetConnection != nullptr) {
        t_inGetConnection->count_down();
        t_inGetConnection = nullptr;
    }
    return uint32_t(time(nullptr));
}

// Long enough for any database of the tests, short enough that a deadlock fails the test.
constexpr auto kDeadlockBound = std::chrono::seconds(20);

class LockOrder : public ::testing::TestWithParam<kvtest::PersistEngine> {
  protected:
    void SetUp() override {
        KV_SCRATCH_DATABASE(GetParam(), root_.data(), database_);
        root_.Write("datadictionary.txt", "tables.xml\n");
        root_.Write("tables.xml", kTables);
        root_.Write("dsn_table_map.txt",
                    "Mine main\nTheirs main\nNumbered main\nSeqGenState main\n");
        root_.Write("connparams.txt", database_->ConnParamsLine());
        root_.Write("loadtablelist.txt", "");
        ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
        ASSERT_EQ(1, CreateTable("Mine"));
        ASSERT_EQ(1, CreateTable("Theirs"));
        ASSERT_EQ(1, CreateTable("Numbered"));
        ASSERT_EQ(1, CreateTable("SeqGenState"));
        ASSERT_EQ(1, gv_connectionPoolVect.count);
        SetPoolClock(SignallingClock);
    }
    void TearDown() override {
        SetPoolClock(nullptr);
        DeInitTamber();
    }

    void AddPending(const char *table, int id) {
        auto **values = static_cast<void **>(calloc(1, sizeof(void *)));
        auto *lengths = static_cast<int *>(calloc(1, sizeof(int)));
        const auto *column =
            static_cast<const ColumnDefn *>(GetTableDefn(table)->columns->head->element);
        ASSERT_EQ(1, AllocateAndCopyColumnValue(&values[0], &lengths[0], column->dataType,
                                                std::to_string(id).c_str()));
        ASSERT_EQ(1, AddNewRow(table, CreateNewRowObject(values, lengths)));
    }

    // Waits for a thread's part; a part that does not finish is a deadlock, which is then
    // broken so that the test ends.
    static void Finish(std::future<void> &part, const char *who) {
        if (part.wait_for(kDeadlockBound) != std::future_status::ready) {
            ADD_FAILURE() << who << " did not finish: the two threads wait for each other";
            ResetLockList();
        }
        part.get();
    }

    kvtest::DataRoot root_;
    std::unique_ptr<kvtest::ScratchDatabase> database_;
};

struct InTransaction {
    const char *what;
    std::function<void()> work;
};

TEST_P(LockOrder, ATransactionThatWorksByCriteriaAndAConcurrentSaveBothFinish) {
    const std::vector<InTransaction> cases = {
        {"select by criteria",
         [] {
             ResultData *found = SelectRows("Mine", "ID = 1");
             EXPECT_NE(nullptr, found);
             FreeResultData(found);
         }},
        {"save", [] { EXPECT_EQ(1, SaveTable("Mine")); }},
    };
    int id = 0;
    for (const InTransaction &c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        AddPending("Mine", id);
        AddPending("Theirs", id);
        std::latch transactionOpen(1), saveStarted(1);
        auto caller = std::async(std::launch::async, [&] {
            ConnectionHandle *handle = GetConnectionHandle("main");
            EXPECT_EQ(1, BeginTransaction(handle));
            transactionOpen.count_down();
            saveStarted.wait();
            c.work();
            EXPECT_EQ(1, CommitTransaction(handle));
            ReleaseConnectionHandle("main");
        });
        auto saver = std::async(std::launch::async, [&] {
            transactionOpen.wait();
            t_inGetConnection = &saveStarted;
            EXPECT_EQ(1, SaveTable("Theirs"));
            // A save that never asked for its connection must not leave the other waiting.
            if (t_inGetConnection != nullptr) saveStarted.count_down();
        });
        Finish(caller, "the thread in a transaction");
        Finish(saver, "the saving thread");
    }
    for (const char *table : {"Mine", "Theirs"}) {
        for (const RowObject *row = GetTableDataByName(table)->firstRow; row; row = row->next) {
            EXPECT_EQ(ROW_STATE_STORED, row->state) << table;
        }
    }
    EXPECT_EQ((std::vector<std::string>{"1", "2"}),
              kvtest::SelectedRows("main", "select ID from Theirs order by ID"));
    EXPECT_EQ((std::vector<std::string>{"1", "2"}),
              kvtest::SelectedRows("main", "select ID from Mine order by ID"))
        << "the save in the transaction is committed with it";
}

// A thread in a transaction numbers a row while another thread renews the same sequence's
// used-up batch: the renewal waits for the connection, so it must not hold the sequence's
// lock meanwhile. Both rows get numbers, and different ones.
TEST_P(LockOrder, ATransactionThatNumbersARowAndAConcurrentRenewalBothFinish) {
    ASSERT_EQ(1, SequenceGenerator()) << root_.LogText();
    HashEntry *entry = GetHashEntry(GetSeqGenTable(), "NUMBERED_SEQ");
    ASSERT_NE(nullptr, entry);
    auto *batch = static_cast<SeqGenBatch *>(entry->value);
    ASSERT_NE(nullptr, batch);
    batch->next = batch->last + 1;
    const ColumnDefn *column =
        static_cast<const ColumnDefn *>(GetTableDefn("Numbered")->columns->head->element);

    std::latch transactionOpen(1), renewalStarted(1);
    int callerNumber = -1, renewerNumber = -1;
    auto caller = std::async(std::launch::async, [&] {
        ConnectionHandle *handle = GetConnectionHandle("main");
        EXPECT_EQ(1, BeginTransaction(handle));
        transactionOpen.count_down();
        renewalStarted.wait();
        callerNumber = GenerateID("Numbered", column);
        EXPECT_EQ(1, CommitTransaction(handle));
        ReleaseConnectionHandle("main");
    });
    auto renewer = std::async(std::launch::async, [&] {
        transactionOpen.wait();
        t_inGetConnection = &renewalStarted;
        renewerNumber = GenerateID("Numbered", column);
        if (t_inGetConnection != nullptr) renewalStarted.count_down();
    });
    Finish(caller, "the thread in a transaction");
    Finish(renewer, "the renewing thread");
    EXPECT_GT(callerNumber, 0);
    EXPECT_GT(renewerNumber, 0);
    EXPECT_NE(callerNumber, renewerNumber);
}

INSTANTIATE_TEST_SUITE_P(Databases, LockOrder, ::testing::ValuesIn(kvtest::kPersistEngines),
                         kvtest::EngineName);

}  // namespace
