// The test databases that scripts/start-dbs starts: their ODBC connection strings come from
// the environment (KV_TEST_PGSQL_CONN, KV_TEST_MYSQL_CONN, KV_TEST_SQLITE_DRIVER,
// KV_TEST_ISQL_FB, KV_TEST_FIREBIRD_CONN), which scripts/test loads from build/test-dbs.env. A
// test whose database is missing is skipped with a message saying how to start it; under
// CI=true it fails instead. Firebird runs embedded: a test makes a database file of its own
// and adds ";Dbname=<file>" to KV_TEST_FIREBIRD_CONN.
#ifndef KV_TESTS_SUPPORT_TEST_DATABASES_H
#define KV_TESTS_SUPPORT_TEST_DATABASES_H

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace kvtest {

// The variable's value, or nullopt when it is unset or empty.
std::optional<std::string> DatabaseSetting(const char *variable);
// What a test does when its database is missing: the message it skips (or fails) with.
std::string MissingDatabaseMessage(const char *variable);
bool InCi();
// Makes an empty Firebird database (UTF8) at the path with isql-fb (KV_TEST_ISQL_FB, else the
// one on PATH), through the embedded engine; the statement goes through "<path>.sql".
CommandResult CreateFirebirdDatabase(const std::string &path);

}  // namespace kvtest

// Skips (outside CI) or fails (under CI=true) the current test when the variable is unset;
// otherwise stores its value in `into`.
#define KV_REQUIRE_DATABASE(variable, into)                                             \
    do {                                                                                \
        auto kv_setting_ = ::kvtest::DatabaseSetting(variable);                         \
        if (!kv_setting_) {                                                             \
            if (::kvtest::InCi()) FAIL() << ::kvtest::MissingDatabaseMessage(variable); \
            GTEST_SKIP() << ::kvtest::MissingDatabaseMessage(variable);                 \
        }                                                                               \
        into = *kv_setting_;                                                            \
    } while (0)

#endif  // KV_TESTS_SUPPORT_TEST_DATABASES_H
