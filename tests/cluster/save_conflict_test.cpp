// Saves that conflict on the cluster: two processes on different nodes load one table, change
// the same rows and add their own, round after round, and each SaveTable's transaction races
// the other's. Certification aborts one of each conflicting pair; the save runs again whole,
// so nothing stays pending, no row is stored twice or half, and memory matches the database.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "persist/table_load.h"
#include "persist/table_save.h"
#include "store/column_defn.h"
#include "store/table_data.h"
#include "store/table_xml.h"
#include "tests/cluster/cluster_fixture.h"

namespace {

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

int RowId(const RowObject *row) {
    return *static_cast<const int *>(row->values[0]);
}

// The type the dictionary gives column `index` of the table.
unsigned char ColumnType(const std::string &table, int index) {
    VectorNode *node = GetTableDefn(table.c_str())->columns->head;
    while (index-- > 0) node = node->next;
    return static_cast<ColumnDefn *>(node->element)->dataType;
}

std::string RowVal(const std::string &table, const RowObject *row) {
    if (row->values[1] == nullptr) return "NULL";
    char *text = ConvertColumnValueToString(row->values[1], row->lengths[1], ColumnType(table, 1));
    std::string out = text != nullptr ? text : "?";
    free(text);
    return out;
}

// Adds a new row (ID, VAL) to the loaded table; 1 or 0.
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

// "ID VAL" per line, ordered by ID, of the rows stored on node n.
std::map<int, std::string> StoredRows(int node, const std::string &table,
                                      std::string *error = nullptr) {
    std::string out;
    std::map<int, std::string> rows;
    if (!kvcluster::NodeSql(node, "select ID, VAL from " + table + " order by ID", &out)) {
        if (error != nullptr) *error = out;
        return rows;
    }
    for (const std::string &line : kvtest::SplitLines(out)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        rows[atoi(line.c_str())] = line.substr(tab + 1);
    }
    return rows;
}

class ClusterSave : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_REQUIRE_CLUSTER();
        table_ = "KvClusterSave_" + std::to_string(getpid());
        roots_ = std::make_unique<kvcluster::ClusterRoots>(TablesXml(table_),
                                                           std::vector<std::string>{table_});
        // The first start makes the table on the cluster.
        ASSERT_EQ(1, roots_->Start(1)) << roots_->LogText(1);
        made_ = true;
    }
    void TearDown() override {
        DeInitTamber();
        if (made_) kvcluster::NodeSql(1, "drop table if exists " + table_);
    }

    std::string table_;
    std::unique_ptr<kvcluster::ClusterRoots> roots_;
    bool made_ = false;
};

// Each round a process loads the table, gives every shared row the round's value, adds
// kOwn rows of its own and saves. Since every save writes all shared rows, the cluster's
// order of commits leaves them all with the value of the one save committed last, which is a
// last round's. The per-round barrier (both processes begin each save together) is what
// makes the transactions meet.
TEST_F(ClusterSave, ConflictingSavesOnTwoNodesAreRetriedAndStoreEveryRowOnce) {
    constexpr int kShared = 50, kOwn = 20, kRounds = 25;
    const int nodes[2] = {1, 2};
    ASSERT_EQ(1, CreateTable(table_.c_str()));
    for (int id = 1; id <= kShared; ++id) ASSERT_EQ(1, AddRow(table_, id, "seed"));
    ASSERT_EQ(1, SaveTable(table_.c_str()));
    DeInitTamber();

    // Round barrier: each child says 'r' when ready for a round, the test answers 'g' to both.
    kvcluster::Channel ready[2], go[2];
    std::vector<pid_t> children;
    std::vector<std::string> countFiles;
    for (int p = 0; p < 2; ++p) {
        const std::string memory = roots_->File("memory." + std::to_string(p));
        const std::string counts = roots_->File("counts." + std::to_string(p));
        countFiles.push_back(counts);
        children.push_back(kvcluster::Spawn([&, p, memory, counts] {
            ready[p].CloseRead();
            go[p].CloseWrite();
            // Only the test may hold the other process's channels, so that it sees them close.
            ready[1 - p].CloseRead();
            ready[1 - p].CloseWrite();
            go[1 - p].CloseRead();
            go[1 - p].CloseWrite();
            if (roots_->Start(nodes[p]) != 1) return 10;
            const char *table = table_.c_str();
            for (int r = 0; r < kRounds; ++r) {
                if (!ready[p].Send('r') || go[p].Receive(300) != 'g') return 11;
                if (GetTableDataByName(table) != nullptr && !UnLoadTable(table)) return 12;
                if (!LoadTable(table)) return 13;
                const std::string value = "p" + std::to_string(p) + "r" + std::to_string(r);
                for (RowObject *row = GetTableDataByName(table)->firstRow; row; row = row->next) {
                    if (RowId(row) > kShared) continue;
                    if (!UpdateRowObject(table, row, "VAL", value.c_str(), int(value.size()))) {
                        return 14;
                    }
                }
                for (int k = 0; k < kOwn; ++k) {
                    const int id = 1000 + p * 100000 + r * 1000 + k;
                    if (!AddRow(table_, id, value + "k" + std::to_string(k))) return 15;
                }
                if (SaveTable(table) != 1) return 16;
            }
            std::ofstream out(memory);
            for (RowObject *row = GetTableDataByName(table)->firstRow; row; row = row->next) {
                out << RowId(row) << " " << int(row->state) << " " << RowVal(table_, row) << "\n";
            }
            std::ofstream(counts) << kvcluster::CountsLine();
            DeInitTamber();
            return out.good() ? 0 : 17;
        }));
        ASSERT_GT(children.back(), 0);
    }
    for (int p = 0; p < 2; ++p) {
        ready[p].CloseWrite();
        go[p].CloseRead();
    }
    bool barrier = true;
    for (int r = 0; r < kRounds && barrier; ++r) {
        for (int p = 0; p < 2; ++p) barrier = barrier && ready[p].Receive(300) == 'r';
        for (int p = 0; p < 2 && barrier; ++p) barrier = go[p].Send('g');
    }
    EXPECT_TRUE(barrier) << "a process left the rounds early";
    // A process still waiting for a round sees the channel close and stops.
    for (int p = 0; p < 2; ++p) go[p].CloseWrite();
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(0, kvcluster::Reap(children[p], 600)) << "process " << p;
    }

    std::string error;
    const std::map<int, std::string> stored = StoredRows(1, table_, &error);
    ASSERT_FALSE(stored.empty()) << error;
    EXPECT_EQ("0", kvcluster::NodeValue(2, "select count(*) from (select ID from " + table_ +
                                               " group by ID having count(*) > 1) d"));
    EXPECT_EQ(size_t(kShared + 2 * kRounds * kOwn), stored.size());
    for (int node = 2; node <= kvcluster::kNodes; ++node) {
        EXPECT_TRUE(stored == StoredRows(node, table_)) << "node " << node << " differs";
    }
    const std::string last0 = "p0r" + std::to_string(kRounds - 1);
    const std::string last1 = "p1r" + std::to_string(kRounds - 1);
    const std::string winner = stored.count(1) ? stored.at(1) : "";
    EXPECT_TRUE(winner == last0 || winner == last1) << "shared row 1 holds " << winner;
    for (int id = 1; id <= kShared; ++id) {
        EXPECT_EQ(winner, stored.count(id) ? stored.at(id) : "<missing>")
            << "shared row " << id << ": the shared rows come from different saves";
    }
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < kRounds; ++r) {
            for (int k = 0; k < kOwn; ++k) {
                const int id = 1000 + p * 100000 + r * 1000 + k;
                const std::string want =
                    "p" + std::to_string(p) + "r" + std::to_string(r) + "k" + std::to_string(k);
                EXPECT_EQ(want, stored.count(id) ? stored.at(id) : "<missing>") << "row " << id;
            }
        }
    }

    // Each process's memory: every row stored, each as the database holds it, except that a
    // shared row holds the process's own last value where the other process's save came last.
    for (int p = 0; p < 2; ++p) {
        std::ifstream in(roots_->File("memory." + std::to_string(p)));
        std::map<int, std::string> memory;
        int id = 0, state = 0, notStored = 0;
        std::string val;
        while (in >> id >> state >> val) {
            memory[id] = val;
            if (state != ROW_STATE_STORED) ++notStored;
        }
        EXPECT_EQ(0, notStored) << "process " << p << " has rows left pending";
        // It loaded the other's rows up to its last round; it holds all of its own.
        EXPECT_GE(memory.size(), size_t(kShared + kRounds * kOwn)) << "process " << p;
        const std::string mine = p == 0 ? last0 : last1;
        for (const auto &[key, value] : memory) {
            if (key <= kShared) {
                EXPECT_EQ(mine, value) << "process " << p << " shared row " << key;
            } else {
                EXPECT_EQ(stored.count(key) ? stored.at(key) : "<missing>", value)
                    << "process " << p << " row " << key;
            }
        }
    }
    const ConflictCounts counts = kvcluster::SumCounts(countFiles);
    std::printf("cluster saves: %d rounds x 2 processes, %s\n", kRounds,
                kvcluster::CountsText(counts).c_str());
    RecordProperty("conflicts", int(counts.conflicts));
    RecordProperty("retries", int(counts.retries));
    EXPECT_GT(counts.conflicts, 0) << "the saves never met: the test proves nothing";
    EXPECT_EQ(counts.conflicts, counts.retries) << "every conflict is retried";
    EXPECT_EQ(0, counts.givenUp);
}

}  // namespace
