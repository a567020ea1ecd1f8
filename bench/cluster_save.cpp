// Many writers on one table: PROCESSES processes (default 8) each save ROWS new rows (default
// 10,000, keys of their own) with one SaveTable, all started at once, the processes spread
// over the connection strings given in turn. Run with the three nodes of the Galera cluster
// and with the one shared MariaDB server, it gives the rows per second of both and the
// conflicts the saves met (GetConflictCounts summed over the processes).
//
//   cluster_save [--processes N] [--rows N] --label TEXT CONNECTION...
//
// Prints one line: the label, processes, rows, seconds from the start signal until the last
// process finished, rows per second, conflicts, retries, given up, and rows left pending
// (which should be 0). Exits non-zero when a process failed or left rows pending. The
// connections use the MYSQL dialect; the table (id int key, age int, name char(64)) is made
// under a name of this run's own and dropped at the end.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/conflict_retry.h"
#include "db/connection_pool.h"
#include "persist/table_save.h"
#include "persist/tamber_init.h"
#include "store/column_defn.h"
#include "store/table_data.h"
#include "store/table_xml.h"

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Write(const std::string &path, const std::string &text) {
    std::ofstream(path) << text;
}

// A library root for one connection: ROOT/data with the dictionary of the one table.
std::string MakeRoot(const std::string &base, int index, const std::string &table,
                     const std::string &connection) {
    const std::string root = base + "/root" + std::to_string(index);
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/bin");
    Write(root + "/data/datadictionary.txt", "tables.xml\n");
    Write(root + "/data/tables.xml",
          "<?xml version=\"1.0\"?>\n<data-dictionary>\n  <table name=\"" + table +
              "\">\n    <columns>\n"
              "      <column name=\"id\"><data-type>INTEGER</data-type>"
              "<nullable>false</nullable></column>\n"
              "      <column name=\"age\"><data-type>INTEGER</data-type>"
              "</column>\n"
              "      <column name=\"name\"><data-type>CHAR</data-type>"
              "<max-size>64</max-size></column>\n"
              "    </columns>\n    <primary-key><primary-key-column>id"
              "</primary-key-column></primary-key>\n  </table>\n"
              "</data-dictionary>\n");
    Write(root + "/data/dsn_table_map.txt", table + " main\n");
    Write(root + "/data/loadtablelist.txt", "");
    Write(root + "/data/connparams.txt",
          "ODBC 1 kv kv NULL 0 main ODBC MYSQL YES " + connection + "\n");
    return root;
}

int Start(const std::string &root) {
    std::error_code ec;
    std::filesystem::current_path(root + "/bin", ec);
    return InitTamber(root.c_str());
}

bool AddRows(const std::string &table, int first, int count) {
    const TableDefn *defn = GetTableDefn(table.c_str());
    unsigned char types[3];
    int i = 0;
    for (VectorNode *node = defn->columns->head; node && i < 3; node = node->next, ++i) {
        types[i] = static_cast<ColumnDefn *>(node->element)->dataType;
    }
    for (int id = first; id < first + count; ++id) {
        auto **values = static_cast<void **>(calloc(3, sizeof(void *)));
        auto *lengths = static_cast<int *>(calloc(3, sizeof(int)));
        const std::string texts[3] = {std::to_string(id), std::to_string(id % 97),
                                      "writer row " + std::to_string(id)};
        for (int c = 0; c < 3; ++c) {
            if (!AllocateAndCopyColumnValue(&values[c], &lengths[c], types[c], texts[c].c_str())) {
                return false;
            }
        }
        RowObject *row = CreateNewRowObject(values, lengths);
        if (row == nullptr || !AddNewRow(table.c_str(), row)) return false;
    }
    return true;
}

int Usage() {
    fprintf(stderr, "usage: cluster_save [--processes N] [--rows N] --label TEXT CONNECTION...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    int processes = 8, rows = 10000;
    std::string label;
    std::vector<std::string> connections;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--processes" || arg == "--rows" || arg == "--label") && i + 1 < argc) {
            const char *value = argv[++i];
            if (arg == "--label") {
                label = value;
            } else {
                (arg == "--rows" ? rows : processes) = atoi(value);
            }
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            connections.push_back(arg);
        }
    }
    if (connections.empty() || label.empty() || processes < 1 || rows < 1) return Usage();

    char pattern[] = "/tmp/kv-cluster-save-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string base = pattern;
    const std::string table = "kvbench_save_" + std::to_string(getpid());
    std::vector<std::string> roots;
    for (size_t c = 0; c < connections.size(); ++c) {
        roots.push_back(MakeRoot(base, int(c), table, connections[c]));
    }
    // The first start makes the table.
    if (Start(roots[0]) != 1) {
        fprintf(stderr, "cluster_save: the library did not start on %s (log in %s/logs)\n",
                connections[0].c_str(), roots[0].c_str());
        return 1;
    }
    DeInitTamber();

    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return 1;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        fflush(stdout);
        const pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            const std::string &root = roots[size_t(p) % roots.size()];
            int status = 1;
            if (Start(root) == 1 && CreateTable(table.c_str()) == 1 &&
                AddRows(table, p * rows + 1, rows)) {
                char byte = 'r';
                if (write(ready[1], &byte, 1) == 1 && read(go[0], &byte, 1) == 1) {
                    const int saved = SaveTable(table.c_str());
                    long pending = 0;
                    for (RowObject *row = GetTableDataByName(table.c_str())->firstRow; row;
                         row = row->next) {
                        if (row->state != ROW_STATE_STORED) ++pending;
                    }
                    const ConflictCounts counts = GetConflictCounts();
                    Write(base + "/result" + std::to_string(p),
                          std::to_string(counts.conflicts) + " " + std::to_string(counts.retries) +
                              " " + std::to_string(counts.givenUp) + " " + std::to_string(pending) +
                              "\n");
                    status = saved == 1 ? 0 : 1;
                }
            }
            DeInitTamber();
            _exit(status);
        }
        children.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    int failed = 0;
    for (int p = 0; p < processes; ++p) {
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) {
            fprintf(stderr, "cluster_save: a process did not get ready\n");
            failed = 1;
            break;
        }
    }
    const double start = Now();
    if (!failed) {
        const std::string bytes(size_t(processes), 'g');
        if (write(go[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) failed = 1;
    }
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = 1;
        }
    }
    const double seconds = Now() - start;

    long conflicts = 0, retries = 0, givenUp = 0, pending = 0;
    for (int p = 0; p < processes; ++p) {
        std::ifstream in(base + "/result" + std::to_string(p));
        long c = 0, r = 0, g = 0, left = 0;
        if (in >> c >> r >> g >> left) {
            conflicts += c;
            retries += r;
            givenUp += g;
            pending += left;
        } else {
            failed = 1;
        }
    }
    const long total = long(processes) * rows;
    printf(
        "%-28s %d processes x %d rows: %ld rows in %.2f s, %.0f rows/s; conflicts %ld, "
        "retries %ld, given up %ld, rows left pending %ld\n",
        label.c_str(), processes, rows, total, seconds, double(total) / seconds, conflicts, retries,
        givenUp, pending);

    if (Start(roots[0]) == 1) {
        if (ConnectionHandle *handle = GetConnectionHandle("main")) {
            ExecuteUpdate(handle, ("drop table " + table).c_str());
            ReleaseConnectionHandle("main");
        }
        DeInitTamber();
    }
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return failed || pending != 0 ? 1 : 0;
}
