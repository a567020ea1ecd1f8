// Helpers of the tests on the three-node MariaDB Galera cluster of scripts/cluster: finding the
// nodes (or the reason to skip), statements run on one node through the mariadb client, data
// folders whose connection names one node, and child processes that start together and talk
// to the test through pipes.
//
// The nodes come from KV_CLUSTER_NODE1_CONN .. KV_CLUSTER_NODE3_CONN (build/cluster.env, which
// scripts/cluster start writes and scripts/test loads). Without them, or with
// KV_CLUSTER_UNAVAILABLE set to the reason the cluster could not start, every test skips with
// that reason, under CI=true as well: the cluster is an extra that scripts/test starts after
// the ordinary run, not a database every run has.
#ifndef KV_TESTS_CLUSTER_CLUSTER_FIXTURE_H
#define KV_TESTS_CLUSTER_CLUSTER_FIXTURE_H

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "db/conflict_retry.h"
#include "persist/tamber_init.h"
#include "tests/persist/persist_fixture.h"
#include "tests/support/test_support.h"

namespace kvcluster {

constexpr int kNodes = 3;

// Why the cluster cannot be used, or "" when every node has its connection string.
inline std::string ClusterUnavailable() {
    const char *reason = getenv("KV_CLUSTER_UNAVAILABLE");
    if (reason != nullptr && *reason != '\0') {
        return std::string("the cluster did not start: ") + reason;
    }
    for (int n = 1; n <= kNodes; ++n) {
        const std::string variable = "KV_CLUSTER_NODE" + std::to_string(n) + "_CONN";
        const char *value = getenv(variable.c_str());
        if (value == nullptr || *value == '\0') {
            return variable +
                   " is unset: start the cluster with 'bash scripts/cluster start' and load "
                   "build/cluster.env (scripts/test does both)";
        }
    }
    return "";
}

// Node n's ODBC connection string (after ClusterUnavailable() gave "").
inline std::string NodeConnection(int n) {
    const char *value = getenv(("KV_CLUSTER_NODE" + std::to_string(n) + "_CONN").c_str());
    return value != nullptr ? value : "";
}

// Runs statements on node n as the test user through the mariadb client; its tab-separated
// output, without column names, in *out (or the error). wsrep_sync_wait makes a read wait
// until the node has applied every write the cluster committed before it, so that a read on
// one node sees what a process on another committed.
inline bool NodeSql(int n, const std::string &sql, std::string *out = nullptr) {
    std::map<std::string, std::string> s = kvtest::ConnectionSettings(NodeConnection(n));
    kvtest::CommandResult result = kvtest::RunCommand(
        {kvtest::OnPath("mariadb"), "--no-defaults", "-h", s["Server"], "-P", s["Port"], "-u",
         s["Uid"], "-D", s["Database"], "-N", "-B", "-e", "set session wsrep_sync_wait=1; " + sql},
        {"MYSQL_PWD=" + s["Pwd"]});
    if (out != nullptr) *out = result.exitCode == 0 ? result.out : result.err + result.out;
    return result.exitCode == 0;
}

// The first value the statement gives on node n, or "<error: ...>".
inline std::string NodeValue(int n, const std::string &sql) {
    std::string out;
    if (!NodeSql(n, sql, &out)) return "<error: " + out + ">";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    const size_t line = out.find('\n');
    return line == std::string::npos ? out : out.substr(0, line);
}

// A library root per node under one temporary folder: ROOT/nodeN/data holds the dictionary
// and a connection "main" to node N. A process starts the library on node N with Start(N);
// the working folder is the root's bin, as the library's relative data path expects.
class ClusterRoots {
  public:
    // tablesXml: the dictionary; tables: the names for the data source map.
    ClusterRoots(const std::string &tablesXml, const std::vector<std::string> &tables) {
        for (int n = 1; n <= kNodes; ++n) {
            const std::string root = Root(n);
            std::filesystem::create_directories(root + "/data");
            std::filesystem::create_directories(root + "/bin");
            std::string map;
            for (const std::string &table : tables) map += table + " main\n";
            kvtest::WriteFile(root + "/data/datadictionary.txt", "tables.xml\n");
            kvtest::WriteFile(root + "/data/tables.xml", tablesXml);
            kvtest::WriteFile(root + "/data/dsn_table_map.txt", map);
            kvtest::WriteFile(root + "/data/loadtablelist.txt", "");
            kvtest::WriteFile(
                root + "/data/connparams.txt",
                "ODBC 1 kv kv NULL 0 main ODBC MYSQL YES " + NodeConnection(n) + "\n");
            roots_.push_back(root);
        }
    }
    std::string Root(int n) const { return dir_ / ("node" + std::to_string(n)); }
    std::string File(const std::string &name) const { return dir_ / name; }
    // Starts the library on node n; 1 or 0 as InitTamber. The root text stays valid as long
    // as this object does, which the library needs.
    int Start(int n) {
        std::error_code ec;
        std::filesystem::current_path(roots_[n - 1] + "/bin", ec);
        return InitTamber(roots_[n - 1].c_str());
    }
    std::string LogText(int n) const { return kvtest::ReadFile(Root(n) + "/logs/tamber.log"); }

  private:
    kvtest::TempDir dir_;
    std::vector<std::string> roots_;
};

// The process's conflict counts as one line "conflicts retries givenUp", for a child to leave
// in a file.
inline std::string CountsLine() {
    const ConflictCounts c = GetConflictCounts();
    return std::to_string(c.conflicts) + " " + std::to_string(c.retries) + " " +
           std::to_string(c.givenUp) + "\n";
}

// The sum of the lines CountsLine() left in the files.
inline ConflictCounts SumCounts(const std::vector<std::string> &files) {
    ConflictCounts sum{0, 0, 0};
    for (const std::string &file : files) {
        std::ifstream in(file);
        long conflicts = 0, retries = 0, givenUp = 0;
        if (in >> conflicts >> retries >> givenUp) {
            sum.conflicts += conflicts;
            sum.retries += retries;
            sum.givenUp += givenUp;
        }
    }
    return sum;
}

inline std::string CountsText(const ConflictCounts &c) {
    return std::to_string(c.conflicts) + " conflicts, " + std::to_string(c.retries) + " retries, " +
           std::to_string(c.givenUp) + " given up";
}

// A one-way channel of single-byte messages between the test and a child.
struct Channel {
    int fd[2] = {-1, -1};
    Channel() {
        if (pipe(fd) != 0) fd[0] = fd[1] = -1;
    }
    ~Channel() {
        for (int f : fd) {
            if (f >= 0) close(f);
        }
    }
    void CloseRead() {
        if (fd[0] >= 0) close(fd[0]);
        fd[0] = -1;
    }
    void CloseWrite() {
        if (fd[1] >= 0) close(fd[1]);
        fd[1] = -1;
    }
    bool Send(char message) const { return write(fd[1], &message, 1) == 1; }
    // The next message, or 0 when the other end closed or nothing came within the seconds.
    char Receive(int seconds) const {
        pollfd p{fd[0], POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) != 1) return 0;
        char message = 0;
        return read(fd[0], &message, 1) == 1 ? message : 0;
    }
};

// Forks a child that runs body and exits with its result (0 for success), without running
// the test program's exit handlers or leak check on the parent's memory.
inline pid_t Spawn(const std::function<int()> &body) {
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 3;
        }
        _exit(status);
    }
    return pid;
}

// Waits for the child at most the seconds (killing it after that); its exit status, or -1
// when it did not exit normally.
inline int Reap(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(20000);
    }
}

}  // namespace kvcluster

// Skips the test, with the reason, when the cluster is not there.
#define KV_REQUIRE_CLUSTER()                                                   \
    do {                                                                       \
        const std::string kv_unavailable_ = ::kvcluster::ClusterUnavailable(); \
        if (!kv_unavailable_.empty()) GTEST_SKIP() << kv_unavailable_;         \
    } while (0)

#endif  // KV_TESTS_CLUSTER_CLUSTER_FIXTURE_H
