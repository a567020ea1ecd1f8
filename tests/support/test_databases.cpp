/*
 * Test helpers that read database settings from environment variables, build the hint shown when
 * one is unset, and create a database by running a generated SQL script through isql.
 */
#include "tests/support/test_databases.h"

#include <cstdlib>
#include <cstring>

namespace kvtest {

// An empty variable counts as unset, so callers get either nullopt or a non-empty value.
std::optional<std::string> DatabaseSetting(const char *variable) {
    const char *value = getenv(variable);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Only the exact text true counts.
bool InCi() {
    const char *ci = getenv("CI");
    return ci != nullptr && strcmp(ci, "true") == 0;
}

std::string MissingDatabaseMessage(const char *variable) {
    return std::string(variable) +
           " is not set: start the test databases with 'bash scripts/start-dbs', then "
           "'set -a; source build/test-dbs.env; set +a' before running the tests";
}

// Writes the CREATE DATABASE script beside path with .sql appended; KV_TEST_ISQL_FB overrides the
// default isql path.
CommandResult CreateFirebirdDatabase(const std::string &path) {
    const std::string script = path + ".sql";
    WriteFile(script, "CREATE DATABASE '" + path +
                          "' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 DEFAULT CHARACTER "
                          "SET UTF8;\n");
    std::string isql = DatabaseSetting("KV_TEST_ISQL_FB").value_or("/usr/bin/isql-fb");
    return RunCommand({isql, "-q", "-b", "-i", script});
}

}  // namespace kvtest
