// The sequence generator on the cluster: processes on two nodes reserving batches of one
// sequence at once never get the same number, and every reservation moves the row's end by
// exactly one batch (a commit reported that never reached the row would leave it short).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/providers.h"
#include "db/sequence_store.h"
#include "store/sequence_generator.h"
#include "tests/cluster/cluster_fixture.h"

namespace {

// Opens the pool on one node and starts the generator over it, as a host without a
// dictionary would.
bool Open(const std::string &connection) {
    FreeDBProviders();
    if (!InitDBProvider()) return false;
    if (!InsertConnParamsEntry(CreateConnParamsEntry("ODBC", 1, "kv", "kv", "NULL", 0, "main", 1,
                                                     connection.c_str(), "ODBC", "MYSQL"))) {
        return false;
    }
    if (!EstablishDBConnections()) return false;
    RegisterSequenceStore();
    return InitSeqGenTable() == 1;
}

void Close() {
    FreeSeqGenTable();
    SetSeqGenReserveFn(nullptr);
    CloseAllDBConnections();
    FreeAllConnParamsEntries();
    FreeDBProviders();
}

class ClusterSequence : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_REQUIRE_CLUSTER();
        name_ = "kvcluster_" + std::to_string(getpid()) + "_seq";
        std::string out;
        ASSERT_TRUE(kvcluster::NodeSql(1,
                                       "create table if not exists SeqGenState (SEQNAME "
                                       "varchar(64) not null primary key, CURRENTBATCHEND "
                                       "integer not null)",
                                       &out))
            << out;
        ASSERT_TRUE(
            kvcluster::NodeSql(1, "delete from SeqGenState where SEQNAME = '" + name_ + "'", &out))
            << out;
        made_ = true;
    }
    void TearDown() override {
        if (made_) {
            kvcluster::NodeSql(1, "delete from SeqGenState where SEQNAME = '" + name_ + "'");
        }
    }

    kvtest::TempDir dir_;
    std::string name_;
    bool made_ = false;
};

// Four processes, two on node 1 and two on node 3, start one new sequence at the same moment
// and take 3,000 numbers each (ten batches): the 12,000 numbers are distinct, none is -1, and
// the row's end, read on every node, is 300 times the 40 reservations.
TEST_F(ClusterSequence, ProcessesOnTwoNodesNeverShareANumber) {
    constexpr int kEach = 3000;
    const int nodes[] = {1, 1, 3, 3};
    constexpr int kProcesses = 4;
    constexpr int kReservations = kProcesses * (kEach / SEQGEN_BATCH_SIZE);
    kvcluster::Channel start;
    std::vector<pid_t> children;
    std::vector<std::string> countFiles;
    for (int p = 0; p < kProcesses; ++p) {
        const std::string numbers = dir_ / ("numbers." + std::to_string(p));
        const std::string counts = dir_ / ("counts." + std::to_string(p));
        countFiles.push_back(counts);
        const int node = nodes[p];
        children.push_back(kvcluster::Spawn([&, numbers, counts, node] {
            start.CloseWrite();
            if (!Open(kvcluster::NodeConnection(node))) return 10;
            int status = 11;
            ColumnDefn *column = CreateColumnDefn("id", VEL_SQL_INT, nullptr, 0, 0, name_.c_str(),
                                                  nullptr, 0, 1, nullptr);
            if (start.Receive(120) == 'g' && UpdateSeqGen(nullptr, name_.c_str())) {
                std::ofstream out(numbers);
                for (int i = 0; i < kEach; ++i) out << GenerateID(nullptr, column) << "\n";
                status = out.good() ? 0 : 12;
            }
            std::ofstream(counts) << kvcluster::CountsLine();
            FreeColumnDefn(column);
            Close();
            return status;
        }));
        ASSERT_GT(children.back(), 0);
    }
    start.CloseRead();
    for (int p = 0; p < kProcesses; ++p) ASSERT_TRUE(start.Send('g'));
    for (size_t p = 0; p < children.size(); ++p) {
        EXPECT_EQ(0, kvcluster::Reap(children[p], 600))
            << "process " << p << " on node " << nodes[p];
    }

    std::set<long long> distinct;
    size_t count = 0, failed = 0;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream in(dir_ / ("numbers." + std::to_string(p)));
        for (long long n; in >> n; ++count) {
            if (n <= 0) ++failed;
            distinct.insert(n);
        }
    }
    EXPECT_EQ(size_t(kProcesses * kEach), count);
    EXPECT_EQ(0u, failed) << "numbers that are -1 (or not positive)";
    EXPECT_EQ(count - distinct.size(), 0u) << "numbers handed out more than once";
    for (int node = 1; node <= kvcluster::kNodes; ++node) {
        EXPECT_EQ(std::to_string(kReservations * SEQGEN_BATCH_SIZE),
                  kvcluster::NodeValue(node,
                                       "select CURRENTBATCHEND from SeqGenState where "
                                       "SEQNAME = '" +
                                           name_ + "'"))
            << "node " << node;
    }
    const ConflictCounts counts = kvcluster::SumCounts(countFiles);
    std::printf("cluster sequence: %zu numbers, %zu duplicates, %d reservations, %s\n", count,
                count - distinct.size(), kReservations, kvcluster::CountsText(counts).c_str());
    RecordProperty("duplicates", int(count - distinct.size()));
    RecordProperty("conflicts", int(counts.conflicts));
    RecordProperty("retries", int(counts.retries));
    EXPECT_EQ(0, counts.givenUp);
}

}  // namespace
