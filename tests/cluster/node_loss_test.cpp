// A node of the cluster crashes (kill -9 through scripts/cluster) while a process on another
// node saves a large table: that save completes once the cluster has dropped the node, a
// process on the lost node keeps its rows pending until the node has rejoined, and then the
// three nodes hold the same table.
#include <gtest/gtest.h>
#include <time.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "persist/table_save.h"
#include "store/column_defn.h"
#include "store/row_progress.h"
#include "store/table_data.h"
#include "store/table_xml.h"
#include "tests/cluster/cluster_fixture.h"

namespace {

// The shell script that kills and restarts nodes, found from the source folder.
const std::string kClusterScript = KV_SOURCE_DIR "/scripts/cluster";

// Returns a dictionary of one table: ID is an integer primary key that cannot be null, and VAL is
// text of at most 40 characters.
std::string TablesXml(const std::string &table) {
    return R"(<?xml version="1.0"?>
<data-dictionary>
  <table name=")" +
           table + R"(">
    <columns>
      <column name="ID"><data-type>INTEGER</data-type><nullable>false</nullable></column>
      <column name="VAL"><data-type>CHAR</data-type><max-size>40</max-size></column>
    </columns>
    <primary-key><primary-key-column>ID</primary-key-column></primary-key>
  </table>
</data-dictionary>
)";
}

// Walks the table definition's column list to the column at that index and returns its data type.
// The table must be defined and the index must be in range.
unsigned char ColumnType(const std::string &table, int index) {
    VectorNode *node = GetTableDefn(table.c_str())->columns->head;
    while (index-- > 0) node = node->next;
    return static_cast<ColumnDefn *>(node->element)->dataType;
}

// Builds a row of ID then VAL, converting each from text by its column's type, and adds it to the
// in-memory table. Returns 1 when the row was added.
int AddRow(const std::string &table, int id, const std::string &val) {
    auto **values = static_cast<void **>(calloc(2, sizeof(void *)));
    auto *lengths = static_cast<int *>(calloc(2, sizeof(int)));
    const std::string idText = std::to_string(id);
    if (!AllocateAndCopyColumnValue(&values[0], &lengths[0], ColumnType(table, 0),
                                    idText.c_str()) ||
        !AllocateAndCopyColumnValue(&values[1], &lengths[1], ColumnType(table, 1), val.c_str())) {
        return 0;
    }
    RowObject *row = CreateNewRowObject(values, lengths);
    return row != nullptr && AddNewRow(table.c_str(), row);
}

// Rows of the in-memory table by state.
std::map<int, int> StateCounts(const std::string &table) {
    std::map<int, int> counts;
    // A table that is not loaded gives an empty map.
    const TableData *data = GetTableDataByName(table.c_str());
    for (const RowObject *row = data ? data->firstRow : nullptr; row; row = row->next) {
        ++counts[row->state];
    }
    return counts;
}

// Seconds on the clock every process shares (CLOCK_MONOTONIC), so that the test can place a
// child's save against the moment it killed the node.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What the writer's progress hook keeps: when the save first reported rows written past
// signalAt (then it tells the test through the channel) and the longest wait between two
// reports.
struct SaveWatch {
    // The channel that receives 'k' once the save has got far enough.
    const kvcluster::Channel *toTest;
    // Rows reported done at which 'k' is sent. The writer uses kRows / 20 = 500.
    long signalAt;
    bool signalled = false;
    // Stays 0 until the first report, so that report measures no gap.
    double last = 0;
    double longest = 0;
};

// Only save reports count. Each one measures the gap since the last report, and the first report
// with done >= signalAt sends 'k' once. For example, with signalAt 500, reports at 400 and 600
// send 'k' only at 600.
void WatchSave(RowProgressStep step, const char *, long done, long, void *context) {
    auto *watch = static_cast<SaveWatch *>(context);
    if (step != ROW_PROGRESS_SAVE) return;
    const double now = Now();
    if (watch->last > 0 && now - watch->last > watch->longest) watch->longest = now - watch->last;
    watch->last = now;
    if (!watch->signalled && done >= watch->signalAt) {
        watch->signalled = true;
        watch->toTest->Send('k');
    }
}

// Runs bash on the cluster script with the given arguments and returns its exit code and output.
kvtest::CommandResult Cluster(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {kvtest::OnPath("bash"), kClusterScript};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::RunCommand(argv);
}

class ClusterNodeLoss : public ::testing::Test {
  protected:
    // The table name carries the pid so that runs do not share a table. Starting once on node 1
    // proves the dictionary and connection work before any child forks. DeInitTamber then leaves
    // each child to start its own library.
    void SetUp() override {
        KV_REQUIRE_CLUSTER();
        if (!kvtest::RunningAsRoot()) {
            GTEST_SKIP() << "killing and restarting a node needs root (scripts/cluster)";
        }
        table_ = "KvClusterLoss_" + std::to_string(getpid());
        roots_ = std::make_unique<kvcluster::ClusterRoots>(TablesXml(table_),
                                                           std::vector<std::string>{table_});
        ASSERT_EQ(1, roots_->Start(1)) << roots_->LogText(1);
        DeInitTamber();
        made_ = true;
    }
    void TearDown() override {
        // The tests after this one need all three nodes.
        if (killed_ && !rejoined_) Cluster({"start-node", std::to_string(kLost)});
        // The drop runs on node 1 and replicates to the other nodes.
        if (made_) kvcluster::NodeSql(1, "drop table if exists " + table_);
    }

    // Node 1 writes, node 3 is killed, and node 2 takes the probe insert.
    static constexpr int kWriterNode = 1, kLost = 3;
    std::string table_;
    std::unique_ptr<kvcluster::ClusterRoots> roots_;
    bool made_ = false, killed_ = false, rejoined_ = false;
};

TEST_F(ClusterNodeLoss, ASaveOutlastsALostNodeAndTheLostNodesRowsWaitForItsReturn) {
    // The writer saves 10000 rows. The process on node 3 saves 10 rows in each of its two phases.
    constexpr int kRows = 10000, kVictimRows = 10;
    kvcluster::Channel toTest[2], toChild[2];  // 0: the writer on node 1, 1: the process on node 3
    const std::string writerResult = roots_->File("writer.result");
    const std::string victimResult = roots_->File("victim.result");
    const std::string writerCounts = roots_->File("writer.counts");

    // Closes every end the writer does not use, the other child's channels included. The parent
    // then sees the victim's channels close only when the victim ends.
    const pid_t writer = kvcluster::Spawn([&] {
        toTest[0].CloseRead();
        toChild[0].CloseWrite();
        toTest[1].CloseRead();
        toTest[1].CloseWrite();
        toChild[1].CloseRead();
        toChild[1].CloseWrite();
        if (roots_->Start(kWriterNode) != 1 || CreateTable(table_.c_str()) != 1) return 10;
        for (int id = 1; id <= kRows; ++id) {
            if (!AddRow(table_, id, "w" + std::to_string(id))) return 11;
        }
        if (!toTest[0].Send('r') || toChild[0].Receive(120) != 'g') return 12;
        // 10000 / 20 = 500 rows saved before 'k' tells the test to kill the node.
        SaveWatch watch{&toTest[0], kRows / 20};
        SetRowProgressHook(WatchSave, &watch);
        const double start = Now();
        const int saved = SaveTable(table_.c_str());
        const double end = Now();
        SetRowProgressHook(nullptr, nullptr);
        // The time from the last report to the end of the save counts as a wait too.
        if (end - watch.last > watch.longest) watch.longest = end - watch.last;
        const std::map<int, int> states = StateCounts(table_);
        // The line holds saved, stored, start, end and longest. It is read back in that same order
        // below.
        std::ofstream(writerResult)
            << saved << " " << (states.count(ROW_STATE_STORED) ? states.at(ROW_STATE_STORED) : 0)
            << " " << std::fixed << start << " " << end << " " << watch.longest << "\n";
        std::ofstream(writerCounts) << kvcluster::CountsLine();
        DeInitTamber();
        return 0;
    });
    ASSERT_GT(writer, 0);

    const pid_t victim = kvcluster::Spawn([&] {
        toTest[1].CloseRead();
        toChild[1].CloseWrite();
        // The writer's channels stay the test's and the writer's only, so that the test sees
        // them close when the writer ends.
        toTest[0].CloseRead();
        toTest[0].CloseWrite();
        toChild[0].CloseRead();
        toChild[0].CloseWrite();
        if (roots_->Start(kLost) != 1 || CreateTable(table_.c_str()) != 1) return 10;
        // Saved before the crash: the connection to the node is open and in use.
        for (int id = 20001; id <= 20000 + kVictimRows; ++id) {
            if (!AddRow(table_, id, "before")) return 11;
        }
        // The save before the crash must store all 10 rows.
        if (SaveTable(table_.c_str()) != 1 ||
            StateCounts(table_) != std::map<int, int>{{ROW_STATE_STORED, kVictimRows}}) {
            return 12;
        }
        // Reports ready with 'r', then waits for 'a', which the test sends only after the kill and
        // the probe.
        if (!toTest[1].Send('r') || toChild[1].Receive(300) != 'a') return 13;
        for (int id = 30001; id <= 30000 + kVictimRows; ++id) {
            if (!AddRow(table_, id, "after")) return 14;
        }
        // This save runs while node 3 is down. Its result is not checked; the states it leaves are
        // what the test compares.
        SaveTable(table_.c_str());
        const std::map<int, int> during = StateCounts(table_);
        // 's' tells the test the save returned. 'b' comes only after the node has rejoined.
        if (!toTest[1].Send('s') || toChild[1].Receive(600) != 'b') return 15;
        // With the node back, this save should store the 10 pending rows, 20 in all.
        SaveTable(table_.c_str());
        const std::map<int, int> after = StateCounts(table_);
        std::ofstream out(victimResult);
        for (const auto &[state, count] : during) out << "during " << state << " " << count << "\n";
        for (const auto &[state, count] : after) out << "after " << state << " " << count << "\n";
        DeInitTamber();
        return 0;
    });
    ASSERT_GT(victim, 0);
    // The parent keeps only the read end of toTest and the write end of toChild. Once a child
    // exits, Receive on its channel then sees the close instead of waiting.
    for (int c = 0; c < 2; ++c) {
        toTest[c].CloseWrite();
        toChild[c].CloseRead();
    }

    // The order is 'r' from both children, 'g' to the writer, then 'k' once the writer is 500 rows
    // into its save.
    ASSERT_EQ('r', toTest[0].Receive(300)) << "the writer did not start";
    ASSERT_EQ('r', toTest[1].Receive(300)) << "the process on node " << kLost << " did not start";
    ASSERT_TRUE(toChild[0].Send('g'));
    ASSERT_EQ('k', toTest[0].Receive(300)) << "the writer's save never got going";
    // The node is killed while the writer's save is under way.
    const kvtest::CommandResult killed = Cluster({"kill-node", std::to_string(kLost)});
    const double killedAt = Now();
    ASSERT_EQ(0, killed.exitCode) << kvtest::Shown(killed);
    killed_ = true;
    // A write on the third node waits until the cluster has dropped the lost one: the pause
    // every writer sees, measured apart from the large save (whose own statements run on
    // meanwhile and wait only at its commit).
    std::string probeOut;
    // Inserts row 40001 on node 2. The time it takes is the pause, and the row counts in the final
    // total.
    EXPECT_TRUE(
        kvcluster::NodeSql(2, "insert into " + table_ + " values (40001, 'probe')", &probeOut))
        << probeOut;
    const double pause = Now() - killedAt;
    ASSERT_TRUE(toChild[1].Send('a'));
    EXPECT_EQ('s', toTest[1].Receive(300)) << "the save on the lost node did not return";
    // The writer must exit 0 within 600 seconds, its save having outlasted the loss.
    EXPECT_EQ(0, kvcluster::Reap(writer, 600)) << "the writer";

    const double rejoinStart = Now();
    const kvtest::CommandResult rejoined = Cluster({"start-node", std::to_string(kLost)});
    ASSERT_EQ(0, rejoined.exitCode) << kvtest::Shown(rejoined);
    rejoined_ = true;
    const double rejoinSeconds = Now() - rejoinStart;
    // Lets the process on node 3 run its last save now that the node is back.
    toChild[1].Send('b');
    EXPECT_EQ(0, kvcluster::Reap(victim, 600)) << "the process on node " << kLost;

    int saved = 0, stored = 0;
    double start = 0, end = 0, longest = 0;
    std::ifstream(writerResult) >> saved >> stored >> start >> end >> longest;
    EXPECT_EQ(1, saved);
    EXPECT_EQ(kRows, stored) << "the writer's rows marked stored";
    // start < killedAt < end shows the kill fell inside the save.
    EXPECT_LT(start, killedAt) << "the node was lost after the save ended";
    EXPECT_GT(end, killedAt) << "the node was lost after the save ended";

    std::map<std::string, int> victimStates;
    {
        std::ifstream in(victimResult);
        std::string when;
        int state = 0, count = 0;
        while (in >> when >> state >> count)
            victimStates[when + " " + std::to_string(state)] = count;
    }
    // While the node is down, 10 rows are stored and 10 stay new. After it returns, all 20 are
    // stored.
    const std::map<std::string, int> wantVictim = {
        {"during " + std::to_string(ROW_STATE_STORED), kVictimRows},
        {"during " + std::to_string(ROW_STATE_NEW), kVictimRows},
        {"after " + std::to_string(ROW_STATE_STORED), 2 * kVictimRows}};
    EXPECT_EQ(wantVictim, victimStates)
        << "the lost node's rows stay new, and the save after its return stores them";

    // 10000 writer rows + 2 × 10 rows from node 3 + 1 probe row = 10021.
    const std::string rows = std::to_string(kRows + 2 * kVictimRows + 1);
    std::string checksums[kvcluster::kNodes];
    // Every node must give that count and the same checksum as node 1.
    for (int node = 1; node <= kvcluster::kNodes; ++node) {
        EXPECT_EQ(rows, kvcluster::NodeValue(node, "select count(*) from " + table_))
            << "node " << node;
        checksums[node - 1] = kvcluster::NodeValue(node, "checksum table " + table_);
        EXPECT_EQ(checksums[0], checksums[node - 1]) << "node " << node << " differs";
    }
    // Counts any writer row whose VAL is not "w" followed by its ID, which must be none.
    EXPECT_EQ("0", kvcluster::NodeValue(1, "select count(*) from " + table_ +
                                               " where ID <= " + std::to_string(kRows) +
                                               " and VAL <> concat('w', ID)"));
    // Sums the conflict counts from the writer's file only.
    const ConflictCounts counts = kvcluster::SumCounts({writerCounts});
    std::printf(
        "cluster node loss: %d rows saved in %.2f s on node %d, node %d killed %.2f s into it; "
        "a write on node 2 waited %.2f s after the kill; longest wait in the save %.2f s; node "
        "rejoined in %.1f s; checksum %s; writer %s\n",
        kRows, end - start, kWriterNode, kLost, killedAt - start, pause, longest, rejoinSeconds,
        checksums[0].c_str(), kvcluster::CountsText(counts).c_str());
    // Records the timings in milliseconds as properties of the test.
    RecordProperty("pause_ms", int(pause * 1000));
    RecordProperty("longest_wait_in_save_ms", int(longest * 1000));
    RecordProperty("save_ms", int((end - start) * 1000));
}

}  // namespace
