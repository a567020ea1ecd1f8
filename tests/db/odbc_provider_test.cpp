// The ODBC provider against the real databases (SQLite file, PostgreSQL, MariaDB, an embedded
// Firebird file): one body per behaviour, run on each engine; plus the connection string and
// the refusals that need no server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/odbc_provider.h"
#include "db/result_set.h"
#include "logging/log_sinks.h"
#include "store/column_defn.h"
#include "store/datetime.h"
#include "tests/support/test_databases.h"
#include "tests/support/test_support.h"

namespace {

// ---- helpers ----

struct HandleCloser {
    // Closes the connection first, while the handle and its name are still intact, and only then
    // frees the name string and the handle struct with free. A unique_ptr never calls its deleter
    // on null, so a failed Open reaches neither call.
    void operator()(ConnectionHandle *handle) const {
        ODBCCloseConnection(handle);
        free(handle->connectionName);
        free(handle);
    }
};
using Handle = std::unique_ptr<ConnectionHandle, HandleCloser>;

// Lets Rows own a result set, so FreeResultSet runs when a test leaves its scope, including the
// early return of a failed ASSERT.
struct SetFreer {
    void operator()(ResultSet *set) const { FreeResultSet(set); }
};
using Rows = std::unique_ptr<ResultSet, SetFreer>;

// Keeps the caller's pointers rather than copies (const_cast only because the fields are char *),
// so the strings must outlive every use of the entry. The connection name is always "main" and the
// provider "ODBC". useConnectionString is 1 exactly when a connection string is given; with null
// it is 0.
ConnParamsEntry Entry(const char *dsn, const char *user, const char *password,
                      const char *connectionString) {
    ConnParamsEntry entry{};
    entry.dsn = const_cast<char *>(dsn);
    entry.userId = const_cast<char *>(user);
    entry.password = const_cast<char *>(password);
    entry.connectionName = const_cast<char *>("main");
    entry.providerName = const_cast<char *>("ODBC");
    entry.useConnectionString = connectionString ? 1 : 0;
    entry.connectionString = const_cast<char *>(connectionString);
    return entry;
}

// The DSN "kvtest" comes with no user or password, and the connection string is always non-null
// here, so the string alone chooses the connection. A refused open yields a null Handle, which
// tests check with ASSERT_NE.
Handle Open(const std::string &connectionString) {
    ConnParamsEntry entry = Entry("kvtest", nullptr, nullptr, connectionString.c_str());
    return Handle(ODBCOpenConnection(&entry));
}

// Only a whole, exact line counts, so diagnostics appended by a driver make the match fail;
// HasLineStarting is the prefix form.
bool HasLine(const std::vector<std::string> &lines, const std::string &line) {
    for (const std::string &l : lines) {
        if (l == line) return true;
    }
    return false;
}

// A line that starts with the prescribed words, whatever diagnostics follow them.
bool HasLineStarting(const std::vector<std::string> &lines, const std::string &start) {
    for (const std::string &l : lines) {
        // rfind with start position 0 can only match at the beginning, so this is a prefix test;
        // an empty start matches any line.
        if (l.rfind(start, 0) == 0) return true;
    }
    return false;
}

// Zero-pads to two digits for the date and time text: 3 becomes "03", 12 stays "12".
std::string Two(int n) {
    char text[8];
    snprintf(text, sizeof text, "%02d", n);
    return text;
}

// A stored value as text, so expectations read as the values inserted.
std::string Render(const unsigned char *bytes, int32_t length, unsigned char type) {
    // A missing value renders as "NULL", so it is never confused with a stored empty string.
    if (bytes == nullptr) return "NULL";
    switch (type) {
        case VEL_SQL_SMALLINT:
        case VEL_SQL_INT:
        case VEL_SQL_BIGINT:
            // All three integer widths go through ReadStoredInteger, which receives the stored
            // length and type.
            return std::to_string(ReadStoredInteger(bytes, length, type));
        case VEL_SQL_DOUBLE: {
            double value = 0;
            // A double is stored as exactly 8 raw bytes; memcpy reads it without relying on the
            // buffer's alignment. %.15g keeps 15 significant digits, so 3.141592653589793 renders
            // as "3.14159265358979", which is what the engine tables expect.
            if (length != 8) return "bad length " + std::to_string(length);
            memcpy(&value, bytes, sizeof value);
            char text[64];
            snprintf(text, sizeof text, "%.15g", value);
            return text;
        }
        case VEL_SQL_BOOLEAN:
            // One byte, 1 or 0; any other length or byte value renders as "?", so a malformed
            // boolean shows up in the comparison.
            return length == 1 ? (bytes[0] == 1 ? "true" : bytes[0] == 0 ? "false" : "?") : "?";
        case VEL_SQL_DATE:
        case VEL_SQL_TIME:
        case VEL_SQL_DATETIME: {
            // Dates, times and timestamps are 11 bytes read as a VelDateTime whose date and time
            // parts are pointers that may be null. With both set the text is "2024-01-02
            // 03:04:05"; with only one, just that half.
            if (length != 11) return "bad length " + std::to_string(length);
            auto *value = reinterpret_cast<const VelDateTime *>(bytes);
            std::string text;
            if (value->date) {
                text = std::to_string(value->date->year) + "-" + Two(value->date->month) + "-" +
                       Two(value->date->day);
            }
            if (value->time) {
                // The separating space is added only when a date was written first.
                text += (text.empty() ? "" : " ") + Two(value->time->hour) + ":" +
                        Two(value->time->minute) + ":" + Two(value->time->second);
            }
            return text;
        }
        default:
            // Every other type, including char, varchar, text, blob, numeric and unsupported ones,
            // is shown as its raw bytes. That is how numeric "12.34" and unsupported "2.5" compare
            // as text.
            return std::string(reinterpret_cast<const char *>(bytes), size_t(length));
    }
}

// Reads from the row the result set is currently on. The value and the type are both looked up by
// column name; length starts at -1 and is filled by the lookup.
std::string Value(ResultSet *set, const char *column) {
    int32_t length = -1;
    unsigned char *bytes = GetResultValueByName(column, &length, set);
    return Render(bytes, length, GetResultColumnType(column, set));
}

// ---- the engines ----

struct ColumnCase {
    // The column's name, used in the create statement and for lookups by name.
    const char *name;
    // The type as written in the engine's create table.
    const char *ddl;
    // The literal placed in the insert; when null, value is quoted and inserted instead (the kWide
    // rows).
    const char *literal;
    // The library type the provider is expected to report for the column.
    unsigned char type;
    const char *value;  // as Render gives it; null: not compared
};

// Twenty two-byte characters: 40 bytes of UTF-8 in a column that reports a size of 20.
const char *const kWide = "ĀāĂăĄąĆćĈĉĊċČčĎďĐđĒē";

// One engine's dialect differences; the parameterised tests read these fields instead of branching
// on the engine's name, except for the Firebird flag and the PostgreSQL name checks.
struct Engine {
    const char *name;
    const char *variable;  // the environment variable that finds it
    // For SQLite the environment setting is only the driver; SetUp adds a database file in the
    // test's temporary directory.
    bool sqlite;
    // Without deferred constraints the failed-commit test is skipped.
    bool deferredConstraints;
    // The column type for the streamed binary tests.
    const char *blobType;
    // The column type for the texts of 100,000 and 20,003 bytes.
    const char *longTextType;
    const char *trueInInsert;  // how a boolean is written: the dialects' inserts, then updates
    const char *falseInInsert;
    const char *trueInUpdate;  // how the dialect's update writes a boolean
    const char *falseInUpdate;
    // When set, the boolean test adds a tinyint column, and the types test has a c_tiny case.
    bool tinyint;
    // Firebird 3 has no "drop table if exists", reads "select 1" only from a table, keeps
    // identifiers of 31 characters at most and reports unquoted names in capitals.
    bool firebird = false;
    // The cases of the types test, in create order; one table gets one column per case.
    std::vector<ColumnCase> columns;
    // Each pair is applied once to the working connection string: the first occurrence of the
    // first text is replaced by the second. With ";Old=" the original value moves to a separate
    // keyword, so "Pwd=x" becomes "Pwd=Wr0ngSecret;Old=x".
    std::vector<std::pair<std::string, std::string>> badConnections;  // replace first by second
};

const std::vector<Engine> &Engines() {
    // Built once, on the first call. The expected types differ by engine: real is a DOUBLE on
    // SQLite but unsupported on the others, and numeric reads as DOUBLE on SQLite, NUMERIC on
    // PostgreSQL and Firebird, and unsupported on MariaDB.
    static const std::vector<Engine> engines = {
        {.name = "SQLite",
         .variable = "KV_TEST_SQLITE_DRIVER",
         .sqlite = true,
         .deferredConstraints = true,
         .blobType = "blob",
         .longTextType = "text",
         .trueInInsert = "1",
         .falseInInsert = "0",
         .trueInUpdate = "'t'",
         .falseInUpdate = "'f'",
         .tinyint = true,
         .columns =
             {
                 {"c_int", "int", "-123456", VEL_SQL_INT, "-123456"},
                 {"c_big", "bigint", "5000000000", VEL_SQL_BIGINT, "5000000000"},
                 {"c_small", "smallint", "-12", VEL_SQL_SMALLINT, "-12"},
                 {"c_double", "double", "3.141592653589793", VEL_SQL_DOUBLE, "3.14159265358979"},
                 {"c_real", "real", "2.5", VEL_SQL_DOUBLE, "2.5"},
                 {"c_numeric", "numeric(10,2)", "12.34", VEL_SQL_DOUBLE, "12.34"},
                 {"c_char", "char(5)", "'abcde'", VEL_SQL_VARCHAR, "abcde"},
                 {"c_varchar", "varchar(20)", nullptr, VEL_SQL_VARCHAR, kWide},
                 {"c_text", "text", "'some text'", VEL_SQL_BLOB, "some text"},
                 {"c_date", "date", "'2024-01-02'", VEL_SQL_DATE, "2024-01-02"},
                 {"c_time", "time", "'03:04:05'", VEL_SQL_TIME, "03:04:05"},
                 {"c_ts", "timestamp", "'2024-01-02 03:04:05'", VEL_SQL_DATETIME,
                  "2024-01-02 03:04:05"},
                 {"c_bool", "boolean", "1", VEL_SQL_BOOLEAN, "true"},
                 {"c_tiny", "tinyint", "1", VEL_SQL_BOOLEAN, "true"},
                 {"c_blob", "blob", "X'4142'", VEL_SQL_BLOB, nullptr},
             },
         .badConnections = {{"Database=", "Database=/nonexistent-kv-dir/"},
                            {"Driver=", "Driver=kv-no-driver-"}}},
        {.name = "PostgreSQL",
         .variable = "KV_TEST_PGSQL_CONN",
         .sqlite = false,
         .deferredConstraints = true,
         .blobType = "bytea",
         .longTextType = "text",
         .trueInInsert = "'1'",  // PostgreSQL takes no integer for a boolean
         .falseInInsert = "'0'",
         .trueInUpdate = "'t'",
         .falseInUpdate = "'f'",
         .tinyint = false,
         .columns =
             {
                 {"c_int", "int", "-123456", VEL_SQL_INT, "-123456"},
                 {"c_big", "bigint", "5000000000", VEL_SQL_BIGINT, "5000000000"},
                 {"c_small", "smallint", "-12", VEL_SQL_SMALLINT, "-12"},
                 {"c_double", "double precision", "3.141592653589793", VEL_SQL_DOUBLE,
                  "3.14159265358979"},
                 {"c_real", "real", "2.5", VEL_SQL_NOT_SUPPORTED_TYPE, "2.5"},
                 {"c_numeric", "numeric(10,2)", "12.34", VEL_SQL_NUMERIC, "12.34"},
                 {"c_char", "char(5)", "'abcde'", VEL_SQL_CHAR, "abcde"},
                 {"c_varchar", "varchar(20)", nullptr, VEL_SQL_VARCHAR, kWide},
                 {"c_text", "text", "'some text'", VEL_SQL_BLOB, "some text"},
                 {"c_date", "date", "'2024-01-02'", VEL_SQL_DATE, "2024-01-02"},
                 {"c_time", "time", "'03:04:05'", VEL_SQL_TIME, "03:04:05"},
                 {"c_ts", "timestamp", "'2024-01-02 03:04:05'", VEL_SQL_DATETIME,
                  "2024-01-02 03:04:05"},
                 {"c_bool", "boolean", "true", VEL_SQL_BOOLEAN, "true"},
                 {"c_blob", "bytea", "'\\x4142'", VEL_SQL_BLOB, nullptr},
             },
         .badConnections = {{"Pwd=", "Pwd=Wr0ngSecret;Old="}, {"Port=", "Port=1;Old="}}},
        {.name = "MariaDB",
         .variable = "KV_TEST_MYSQL_CONN",
         .sqlite = false,
         .deferredConstraints = false,
         .blobType = "longblob",
         .longTextType = "longtext",  // text holds 64 KiB only
         .trueInInsert = "1",
         .falseInInsert = "0",
         .trueInUpdate = "1",
         .falseInUpdate = "0",
         .tinyint = true,
         .columns =
             {
                 {"c_int", "int", "-123456", VEL_SQL_INT, "-123456"},
                 {"c_big", "bigint", "5000000000", VEL_SQL_BIGINT, "5000000000"},
                 {"c_small", "smallint", "-12", VEL_SQL_SMALLINT, "-12"},
                 {"c_double", "double", "3.141592653589793", VEL_SQL_DOUBLE, "3.14159265358979"},
                 {"c_real", "float", "2.5", VEL_SQL_NOT_SUPPORTED_TYPE, "2.5"},
                 {"c_numeric", "numeric(10,2)", "12.34", VEL_SQL_NOT_SUPPORTED_TYPE, "12.34"},
                 {"c_char", "char(5)", "'abcde'", VEL_SQL_CHAR, "abcde"},
                 {"c_varchar", "varchar(20)", nullptr, VEL_SQL_VARCHAR, kWide},
                 {"c_text", "text", "'some text'", VEL_SQL_BLOB, "some text"},
                 {"c_date", "date", "'2024-01-02'", VEL_SQL_DATE, "2024-01-02"},
                 {"c_time", "time", "'03:04:05'", VEL_SQL_TIME, "03:04:05"},
                 {"c_ts", "datetime", "'2024-01-02 03:04:05'", VEL_SQL_DATETIME,
                  "2024-01-02 03:04:05"},
                 {"c_bool", "boolean", "1", VEL_SQL_BOOLEAN, "true"},
                 {"c_tiny", "tinyint", "1", VEL_SQL_BOOLEAN, "true"},
                 {"c_blob", "longblob", "X'4142'", VEL_SQL_BLOB, nullptr},
             },
         .badConnections = {{"Pwd=", "Pwd=Wr0ngSecret;Old="}, {"Port=", "Port=1;Old="}}},
        {.name = "Firebird",
         .variable = "KV_TEST_FIREBIRD_CONN",
         .sqlite = false,
         .deferredConstraints = false,
         .blobType = "blob sub_type 0",
         .longTextType = "blob sub_type text",
         .trueInInsert = "true",  // Firebird converts no number to a boolean
         .falseInInsert = "false",
         .trueInUpdate = "true",
         .falseInUpdate = "false",
         .tinyint = false,
         .firebird = true,
         .columns =
             {
                 {"c_int", "int", "-123456", VEL_SQL_INT, "-123456"},
                 {"c_big", "bigint", "5000000000", VEL_SQL_BIGINT, "5000000000"},
                 {"c_small", "smallint", "-12", VEL_SQL_SMALLINT, "-12"},
                 {"c_double", "double precision", "3.141592653589793", VEL_SQL_DOUBLE,
                  "3.14159265358979"},
                 {"c_real", "float", "2.5", VEL_SQL_NOT_SUPPORTED_TYPE, "2.5"},
                 {"c_numeric", "numeric(10,2)", "12.34", VEL_SQL_NUMERIC, "12.34"},
                 {"c_char", "char(5)", "'abcde'", VEL_SQL_CHAR, "abcde"},
                 {"c_varchar", "varchar(20)", nullptr, VEL_SQL_VARCHAR, kWide},
                 {"c_text", "blob sub_type text", "'some text'", VEL_SQL_BLOB, "some text"},
                 {"c_date", "date", "'2024-01-02'", VEL_SQL_DATE, "2024-01-02"},
                 {"c_time", "time", "'03:04:05'", VEL_SQL_TIME, "03:04:05"},
                 {"c_ts", "timestamp", "'2024-01-02 03:04:05'", VEL_SQL_DATETIME,
                  "2024-01-02 03:04:05"},
                 {"c_bool", "boolean", "true", VEL_SQL_BOOLEAN, "true"},
                 {"c_blob", "blob sub_type 0", "x'4142'", VEL_SQL_BLOB, nullptr},
             },
         // Embedded access checks no password: a missing database file and a missing driver.
         .badConnections = {{"Dbname=", "Dbname=/nonexistent-kv-dir/"},
                            {"Driver=", "Driver=kv-no-driver-"}}},
    };
    // ValuesIn copies these entries, and each test reads its copy through GetParam.
    return engines;
}

// Each test gets its own temporary directory, connection and list of tables. TearDown drops those
// tables through handle_, so a test that replaces handle_ must leave a live connection in it.
class OdbcEngine : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string setting;
        // KV_REQUIRE_DATABASE reads the engine's environment variable into setting.
        KV_REQUIRE_DATABASE(GetParam().variable, setting);
        // SQLite gives "Driver=<setting>;Database=<dir>/kv.db;FKSupport=1"; the other engines use
        // the setting unchanged.
        connection_ = GetParam().sqlite
                          ? "Driver=" + setting + ";Database=" + dir_ / "kv.db" + ";FKSupport=1"
                          : setting;
        // Firebird gets a new database file per test, named by an appended Dbname; if creating it
        // fails, the ASSERT ends SetUp before any connection is tried.
        if (GetParam().firebird) {
            kvtest::CommandResult made = kvtest::CreateFirebirdDatabase(dir_ / "kv.fdb");
            ASSERT_EQ(0, made.exitCode) << made.err << made.out;
            connection_ += ";Dbname=" + dir_ / "kv.fdb";
        }
        // A null handle fails the ASSERT, so the test body never runs without a connection.
        handle_ = Open(connection_);
        ASSERT_NE(nullptr, handle_) << "cannot connect to " << GetParam().name;
    }
    void TearDown() override {
        // With no connection there is nothing to drop.
        if (handle_ == nullptr) return;
        // Table inserts at the front, so the newest table is dropped first; a child table made
        // after its parent goes before the parent it references.
        for (const std::string &table : tables_) Update(DropIfExists(table));
    }

    // Firebird has no "if exists", so an execute block looks the table up in rdb$relations by its
    // upper-cased name, since unquoted names are stored in capitals. Only if it exists is the drop
    // run as a dynamic statement. For "kvo_tx_42" it checks 'KVO_TX_42'.
    std::string DropIfExists(const std::string &table) const {
        if (!GetParam().firebird) return "drop table if exists " + table;
        return "execute block as begin if (exists(select 1 from rdb$relations where "
               "rdb$relation_name = upper('" +
               table + "'))) then execute statement 'drop table " + table + "'; end";
    }
    // A select of constants, which Firebird reads only from a table.
    std::string SelectConstants(const std::string &columns) const {
        // For example "1 as n" gives "select 1 as n", or on Firebird "select 1 as n from
        // rdb$database".
        return "select " + columns + (GetParam().firebird ? " from rdb$database" : "");
    }

    // A table name of this process, so concurrent test processes never meet.
    std::string Table(const std::string &stem) {
        // The name is "kvo_<stem>_<pid>". It is recorded before use so TearDown drops it, and it
        // is dropped at once in case an earlier run left it behind; that drop's result is not
        // checked.
        tables_.insert(tables_.begin(), "kvo_" + stem + "_" + std::to_string(getpid()));
        Update(DropIfExists(tables_.front()));
        return tables_.front();
    }
    int Update(const std::string &sql, ConnectionHandle *handle = nullptr) {
        // Runs on handle_ unless another connection is given; the tests treat 1 as success and 0
        // as refusal.
        return ODBCExecuteUpdate(handle ? handle : handle_.get(), sql.c_str());
    }
    Rows Query(const std::string &sql, ConnectionHandle *handle = nullptr) {
        // A refused query gives a null Rows; a successful one is freed when the Rows goes out of
        // scope.
        return Rows(ODBCExecuteQuery(handle ? handle : handle_.get(), sql.c_str()));
    }
    // Inserts a row of the values before (each followed by a comma) and then the text into
    // the table's column. Firebird's driver refuses a text literal of more than about 8,000
    // characters, so there the text is appended to the row in pieces. 1 on success.
    int InsertText(const std::string &table, const std::string &before, const std::string &column,
                   const std::string &text) {
        // before is spliced as is, for example "1, ", giving "values (1, '<text>')". The text goes
        // between quotes unescaped, so callers pass text without apostrophes.
        if (!GetParam().firebird) {
            return Update("insert into " + table + " values (" + before + "'" + text + "')");
        }
        // The row starts with an empty text and each piece is appended by an update with no where
        // clause, so the table must hold only this row.
        if (Update("insert into " + table + " values (" + before + "'')") != 1) return 0;
        for (size_t at = 0; at < text.size();) {
            // Pieces are at most 4000 bytes. The loop below backs the end off while it sits on a
            // UTF-8 continuation byte (10xxxxxx), so a two-byte character is never split: an end
            // on the second byte of "Ā" moves back one.
            size_t end = std::min(at + 4000, text.size());
            while (end < text.size() && (text[end] & 0xC0) == 0x80) --end;  // whole characters
            if (Update("update " + table + " set " + column + " = " + column + " || '" +
                       text.substr(at, end - at) + "'") != 1) {
                return 0;
            }
            // The next piece starts where this one ended, so every byte is sent exactly once.
            at = end;
        }
        return 1;
    }
    int Count(const std::string &table, ConnectionHandle *handle = nullptr) {
        Rows rows = Query("select * from " + table, handle);
        // -1 tells a refused query apart from an empty table.
        return rows ? rows->rowCount : -1;
    }

    // Holds the SQLite and Firebird database files for the test.
    kvtest::TempDir dir_;
    // Kept so tests can open a second connection to the same database, or derive broken variants
    // from it.
    std::string connection_;
    // The main connection; Update and Query use it when no other handle is given.
    Handle handle_;
    // Newest first; each is dropped in TearDown.
    std::vector<std::string> tables_;
};

// gtest prints the parameter by its engine name rather than as raw bytes.
void PrintTo(const Engine &engine, std::ostream *out) {
    *out << engine.name;
}

// Each test's name ends in the engine name, for example ".../SQLite".
std::string EngineName(const ::testing::TestParamInfo<Engine> &info) {
    return info.param.name;
}

// Every test of the fixture runs once per engine in Engines().
INSTANTIATE_TEST_SUITE_P(Databases, OdbcEngine, ::testing::ValuesIn(Engines()), EngineName);

// ---- statements, types, NULLs ----

TEST_P(OdbcEngine, EveryColumnTypeReadsBackAsItsLibraryTypeAndNullsStayNull) {
    // Row 1 holds each case's literal or quoted value, and row 2 has NULL in every column except
    // id. For SQLite's 15 cases the table has 16 columns.
    const Engine &engine = GetParam();
    std::string table = Table("types");
    std::string create = "create table " + table + " (id int";
    std::string values = "insert into " + table + " values (1";
    std::string nulls = "insert into " + table + " values (2";
    for (const ColumnCase &column : engine.columns) {
        create += std::string(", ") + column.name + " " + column.ddl;
        // A case without a literal inserts its expected value in quotes; for kWide that is 20
        // characters, exactly the varchar(20) limit.
        values += std::string(", ") +
                  (column.literal ? column.literal : "'" + std::string(column.value) + "'");
        nulls += ", NULL";
    }
    ASSERT_EQ(1, Update(create + ")"));
    ASSERT_EQ(1, Update(values + ")"));
    ASSERT_EQ(1, Update(nulls + ")"));

    Rows rows = Query("select * from " + table + " order by id");
    ASSERT_NE(nullptr, rows);
    // One column per case, plus id.
    ASSERT_EQ(int32_t(engine.columns.size() + 1), rows->columnCount);
    EXPECT_EQ(2, rows->rowCount);
    ASSERT_NE(nullptr, NextResultRow(rows.get()));
    EXPECT_EQ("1", Value(rows.get(), "id"));
    for (const ColumnCase &column : engine.columns) {
        SCOPED_TRACE(column.name);
        // The type is checked for every case, even blobs whose value is not compared.
        EXPECT_EQ(column.type, GetResultColumnType(column.name, rows.get()));
        if (column.value) {
            EXPECT_EQ(column.value, Value(rows.get(), column.name));
        }
    }
    ASSERT_NE(nullptr, NextResultRow(rows.get()));
    for (const ColumnCase &column : engine.columns) {
        // A NULL must come back as a null pointer, and the lookup must set length to 0.
        int32_t length = -1;
        EXPECT_EQ(nullptr, GetResultValueByName(column.name, &length, rows.get())) << column.name;
        EXPECT_EQ(0, length);
    }
    // Only two rows were inserted, so the third step finds nothing.
    EXPECT_EQ(nullptr, NextResultRow(rows.get()));
}

TEST_P(OdbcEngine, BooleansSavedAndLoadedBackStayTheSame) {
    // Rows 1 and 4 are inserted true and rows 2 and 3 false. The updates then flip row 3 to true
    // and row 4 to false, so the inserts and the updates each have to work for b to read true,
    // false, true, false.
    const Engine &engine = GetParam();
    std::string table = Table("bool");
    ASSERT_EQ(1, Update("create table " + table + " (id int, b boolean" +
                        (engine.tinyint ? ", t tinyint" : "") + ")"));
    // Every row's tinyint is 1; row 2's is later set to 2.
    const char *tiny = engine.tinyint ? ", 1" : "";
    std::string yes = engine.trueInInsert, no = engine.falseInInsert;
    for (const std::string &row : {"1, " + yes, "2, " + no, "3, " + no, "4, " + yes}) {
        ASSERT_EQ(1, Update("insert into " + table + " values (" + row + tiny + ")"));
    }
    // Each engine writes a boolean in an update with its own literal, which can differ from its
    // insert literal.
    ASSERT_EQ(1, Update("update " + table + " set b=" + engine.trueInUpdate + " where id=3"));
    ASSERT_EQ(1, Update("update " + table + " set b=" + engine.falseInUpdate + " where id=4"));
    if (engine.tinyint) {
        ASSERT_EQ(1, Update("update " + table + " set t=2 where id=2"));
    }

    Rows rows = Query("select * from " + table + " order by id");
    ASSERT_NE(nullptr, rows);
    std::vector<std::string> got;
    while (NextResultRow(rows.get())) {
        got.push_back(Value(rows.get(), "b"));
        // A tinyint is a boolean: 1 reads as true, anything else as false.
        if (engine.tinyint) got.back() += "/" + Value(rows.get(), "t");
    }
    std::vector<std::string> want = {"true", "false", "true", "false"};
    // Row 2's tinyint of 2 reads as false, and the other rows' 1 reads as true.
    if (engine.tinyint) want = {"true/true", "false/false", "true/true", "false/true"};
    EXPECT_EQ(want, got);
}

TEST_P(OdbcEngine, ValuesLongerThanTheReportedColumnSizeAreReadWhole) {
    std::string table = Table("long");
    // The column type is the engine's long text type, since MariaDB's text holds 64 KiB only.
    ASSERT_EQ(1, Update("create table " + table + " (id int, t " + GetParam().longTextType + ")"));
    std::string text;
    while (text.size() < 100000) text += "0123456789abcdef" + std::string(kWide);
    ASSERT_EQ(1, InsertText(table, "1, ", "t", text));

    Rows rows = Query("select t from " + table);
    ASSERT_NE(nullptr, rows);
    ASSERT_NE(nullptr, NextResultRow(rows.get()));
    int32_t length = 0;
    unsigned char *bytes = GetResultValueByName("t", &length, rows.get());
    ASSERT_NE(nullptr, bytes);
    // The length must cover the whole value, not the column size the driver reports.
    EXPECT_EQ(text.size(), size_t(length));
    // EXPECT_TRUE on the comparison reports a mismatch without printing both 100 kB texts.
    EXPECT_TRUE(std::string(reinterpret_cast<char *>(bytes), size_t(length)) == text);
}

TEST_P(OdbcEngine, QueryWithoutRowsDescribesItsColumns) {
    std::string table = Table("empty");
    ASSERT_EQ(1, Update("create table " + table + " (id int, name varchar(10))"));
    // The table is new, so the where clause matches nothing; the column description must still
    // come through.
    Rows rows = Query("select id, name from " + table + " where id = 1");
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(2, rows->columnCount);
    EXPECT_EQ(0, rows->rowCount);
    // Column indexes start at 0, so 1 is name; Firebird reports unquoted names in capitals.
    EXPECT_STREQ(GetParam().firebird ? "NAME" : "name", GetResultColumnName(1, rows.get()));
    // The lookup by "ID" is expected to find the column on every engine, including those that
    // report it as "id".
    EXPECT_EQ(VEL_SQL_INT, GetResultColumnType("ID", rows.get()));
    EXPECT_EQ(nullptr, NextResultRow(rows.get()));
}

TEST_P(OdbcEngine, LongColumnNamesAreNotCut) {
    // Firebird 3 refuses a name longer than 31 characters; its longest is taken whole.
    // (It reports an unquoted name in capitals.)
    std::string name = GetParam().firebird ? std::string(31, 'N') : std::string(120, 'n');
    // Firebird's 31-character limit is its longest name; the other engines get 120 characters.
    Rows rows = Query(SelectConstants("1 as " + name));
    ASSERT_NE(nullptr, rows);
    // PostgreSQL itself keeps 63 characters of an identifier.
    EXPECT_EQ(std::string(GetParam().name) == "PostgreSQL" ? name.substr(0, 63) : name,
              GetResultColumnName(0, rows.get()));
}

TEST_P(OdbcEngine, RefusedStatementsFailAndHarmlessNoticesDoNot) {
    kvtest::CapturedLog log(2);
    // An update refused by the engine returns 0, and a refused query returns null.
    EXPECT_EQ(0, Update("insert into kv_no_such_table values (1)"));
    EXPECT_EQ(nullptr, Query("select * from kv_no_such_table"));
    // The logged line starts with the failed call and the bracketed state; what follows is the
    // driver's text.
    EXPECT_TRUE(HasLineStarting(log.Lines(), "ERROR SQLExecDirect failed: ["));
    EXPECT_EQ(0, Update("this is not sql"));
    // A notice ("does not exist, skipping") is not a failure: the statement ran.
    EXPECT_EQ(1, Update(DropIfExists("kv_never_created")));
    std::string table = Table("upd");
    ASSERT_EQ(1, Update("create table " + table + " (id int)"));
    // An update that touches no row has still succeeded.
    EXPECT_EQ(1, Update("update " + table + " set id = 2 where id = 1"));
    EXPECT_EQ(1, Update("delete from " + table));
    // A statement without a result set gives an empty one.
    Rows none = Query("delete from " + table);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, none->columnCount);
    EXPECT_EQ(0, none->rowCount);
}

// ---- transactions and connections ----

// What the caller reads back after a refused statement is the engine's own reason.
TEST_P(OdbcEngine, ADuplicateKeyReportsTheEnginesStateAndMessage) {
    // The update prefix includes the bracketed state and the parenthesised native code, for
    // example "[S1000] (19) " on SQLite.
    struct Expected {
        const char *engine;
        const char *update;  // the start of the update's error, up to the native code
        const char *message;
    } const expected[] = {
        // An ODBC 2 environment: the SQLite driver reports the ODBC 2 state of a general error.
        {"SQLite", "SQLExecute failed: [S1000] (19) ", "UNIQUE constraint failed"},
        {"PostgreSQL", "SQLExecute failed: [23505] (1) ",
         "duplicate key value violates unique constraint"},
        {"MariaDB", "SQLExecute failed: [23000] (1062) ", "Duplicate entry '1' for key"},
        {"Firebird", "SQLExecute failed: [23000] (-803) ",
         "violation of PRIMARY or UNIQUE KEY constraint"},
    };
    const Expected *want = nullptr;
    // The row whose engine matches the parameter is picked; an engine without a row fails the
    // ASSERT.
    for (const Expected &e : expected) {
        if (std::string(GetParam().name) == e.engine) want = &e;
    }
    ASSERT_NE(nullptr, want) << GetParam().name;
    std::string table = Table("dup");
    ASSERT_EQ(1, Update("create table " + table + " (id int primary key)"));
    ASSERT_EQ(1, Update("insert into " + table + " values (1)"));

    kvtest::CapturedLog log(2);
    // Cleared so the last error read below comes only from the refused insert.
    ClearLastError();
    EXPECT_EQ(0, Update("insert into " + table + " values (1)"));
    const std::string error = GetTamberLastError();
    // rfind at position 0 returning 0 means the error starts with the expected prefix.
    EXPECT_EQ(0u, error.rfind(want->update, 0)) << error;
    EXPECT_NE(std::string::npos, error.find(want->message)) << error;
    // One line in the file, though PostgreSQL's message runs over two.
    EXPECT_TRUE(HasLine(log.Lines(), "ERROR " + error));
    EXPECT_EQ(std::string::npos, error.find('\n')) << error;

    // A query refused by the engine says so in the same way.
    ClearLastError();
    EXPECT_EQ(nullptr, Query("select nothing_here from " + table));
    // A query reports through the last error as well, naming SQLExecDirect rather than SQLExecute.
    EXPECT_EQ(0u, std::string(GetTamberLastError()).rfind("SQLExecDirect failed: [", 0))
        << GetTamberLastError();
}

TEST_P(OdbcEngine, TransactionsCommitAndRollBackAndConnectionsCloseAlone) {
    std::string table = Table("tx");
    ASSERT_EQ(1, Update("create table " + table + " (id int)"));
    // A second connection sees only what the first has committed.
    Handle other = Open(connection_);
    ASSERT_NE(nullptr, other);

    ASSERT_EQ(1, ODBCBeginTransaction(handle_.get()));
    ASSERT_EQ(1, Update("insert into " + table + " values (1)"));
    ASSERT_EQ(1, ODBCRollbackTransaction(handle_.get()));
    // The rolled-back insert must be invisible to the other connection.
    EXPECT_EQ(0, Count(table, other.get()));

    ASSERT_EQ(1, ODBCBeginTransaction(handle_.get()));
    ASSERT_EQ(1, Update("insert into " + table + " values (2)"));
    ASSERT_EQ(1, ODBCCommitTransaction(handle_.get()));
    // After the commit the other connection sees the one row.
    EXPECT_EQ(1, Count(table, other.get()));

    // Autocommit is back on after the commit.
    ASSERT_EQ(1, Update("insert into " + table + " values (3)"));
    EXPECT_EQ(2, Count(table, other.get()));

    // Each connection has its own environment: closing one leaves the other working.
    handle_.reset();
    EXPECT_EQ(2, Count(table, other.get()));
    handle_ = std::move(other);
}

TEST_P(OdbcEngine, AFailedCommitLeavesNoTransactionOpen) {
    if (!GetParam().deferredConstraints) GTEST_SKIP() << "no deferred constraints";
    std::string parent = Table("parent");
    std::string child = Table("child");  // dropped first
    ASSERT_EQ(1, Update("create table " + parent + " (id int primary key)"));
    // The foreign key is checked only at commit, so the insert of 99 succeeds and the commit
    // fails, since parent is empty.
    ASSERT_EQ(1, Update("create table " + child + " (pid int references " + parent +
                        "(id) deferrable initially deferred)"));
    Handle other = Open(connection_);
    ASSERT_NE(nullptr, other);

    kvtest::CapturedLog log(2);
    ASSERT_EQ(1, ODBCBeginTransaction(handle_.get()));
    ASSERT_EQ(1, Update("insert into " + child + " values (99)"));
    // The commit returns 0. The log must hold the commit error, with the driver's state, and also
    // the exact line "ERROR Error in starting transaction".
    EXPECT_EQ(0, ODBCCommitTransaction(handle_.get()));
    auto lines = log.Lines();
    EXPECT_TRUE(HasLineStarting(lines, "ERROR Error in commiting transaction: ["));
    EXPECT_TRUE(HasLine(lines, "ERROR Error in starting transaction"));
    EXPECT_EQ(0, std::string(GetTamberLastError()).rfind("Error in commiting transaction: [", 0))
        << GetTamberLastError();

    // The next statement runs in autocommit again, so the other connection sees it.
    ASSERT_EQ(1, Update("insert into " + parent + " values (1)"));
    EXPECT_EQ(1, Count(parent, other.get()));
    EXPECT_EQ(0, Count(child, other.get()));
}

TEST_P(OdbcEngine, ThreadsSharingOneConnectionRunOneAfterTheOther) {
    std::string table = Table("threads");
    ASSERT_EQ(1, Update("create table " + table + " (id int)"));
    std::vector<std::thread> threads;
    // Each thread counts into its own slot, so the threads share no counter.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Everything is captured by reference except t, which each thread needs its own copy of.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // A failed insert or a null query result both count as one failure for that
                // thread.
                if (Update("insert into " + table + " values (" + std::to_string(t) + ")") != 1 ||
                    Query("select count(*) from " + table) == nullptr) {
                    ++failures[size_t(t)];
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(std::vector<int>(4, 0), failures);
    // 4 threads times 20 inserts make 80 rows.
    EXPECT_EQ(80, Count(table));
}

TEST_P(OdbcEngine, BadConnectionsAreRefusedWithoutShowingThePassword) {
    // Each pair changes one part of a working connection string, so only that part can cause the
    // refusal.
    for (const auto &[from, to] : GetParam().badConnections) {
        std::string bad = connection_;
        size_t at = bad.find(from);
        // A variant whose text is missing from the connection string fails the test instead of
        // silently testing the working string.
        ASSERT_NE(std::string::npos, at) << from;
        bad.replace(at, from.size(), to);
        SCOPED_TRACE(to);
        kvtest::CapturedLog log(4);
        EXPECT_EQ(nullptr, Open(bad));
        // The driver's reason follows, and it names no password either.
        EXPECT_TRUE(HasLineStarting(log.Lines(), "ERROR Connecting to driver failed: ["));
        // The replacement password text appears neither in the captured log nor in the last error.
        EXPECT_EQ(std::string::npos, log.text().find("Wr0ngSecret"));
        EXPECT_EQ(std::string::npos, std::string(GetTamberLastError()).find("Wr0ngSecret"));
    }
}

// ---- streamed binary values ----

struct Chunks {
    // Borrowed; the string must stay alive and unchanged until the blob update finishes.
    const std::string *data;
    // Where the next chunk starts; tests set it back to 0 to send the same data again.
    size_t offset = 0;
    // The largest chunk handed out.
    size_t step;
};

// Returns 2 once the data is used up, otherwise 1 with a pointer into the string and at most step
// bytes. 3000 bytes with step 1000 give three chunks, then 2.
unsigned char NextChunk(unsigned char **chunk, int32_t *length, void *userData) {
    auto *source = static_cast<Chunks *>(userData);
    if (source->offset >= source->data->size()) return 2;
    size_t n = std::min(source->step, source->data->size() - source->offset);
    *chunk = reinterpret_cast<unsigned char *>(const_cast<char *>(source->data->data())) +
             source->offset;
    *length = int32_t(n);
    source->offset += n;
    return 1;
}

// Reports success with a length of -5; the update using it is expected to fail. The byte is static
// so the pointer still points at live storage after the return.
unsigned char BadChunk(unsigned char **chunk, int32_t *length, void *) {
    static unsigned char byte = 0;
    *chunk = &byte;
    *length = -5;
    return 1;
}

struct Collected {
    // Starts with one empty string, which gathers the pieces of the first streamed value.
    std::vector<std::string> values{std::string()};
    // The largest piece seen, checked against the 1024-byte limit below.
    size_t largestPiece = 0;
};

// A null chunk ends the current value and starts a new empty one. So n values end as n+1 entries,
// the last of them empty.
void Collect(const unsigned char *chunk, int32_t length, void *userData) {
    auto *sink = static_cast<Collected *>(userData);
    if (chunk == nullptr) {
        sink->values.emplace_back();
        return;
    }
    sink->values.back().append(reinterpret_cast<const char *>(chunk), size_t(length));
    sink->largestPiece = std::max(sink->largestPiece, size_t(length));
}

TEST_P(OdbcEngine, BlobsLargerThanAMebibyteStreamInAndOutWhole) {
    std::string table = Table("blob");
    ASSERT_EQ(1, Update("create table " + table + " (id int, data " + GetParam().blobType +
                        ", note varchar(10))"));
    // 1536 KiB plus 17 bytes is 1,572,881, more than a mebibyte. With 4000-byte chunks that is 393
    // full chunks and a last chunk of 881 bytes.
    std::string data(1536 * 1024 + 17, '\0');
    uint32_t seed = 12345;
    for (char &c : data) {
        // A seeded generator fills the bytes, so every run sends the same data, and it includes
        // zero bytes.
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    Chunks source{&data, 0, 4000};
    ASSERT_EQ(1, ODBCExecuteUpdateBlob(handle_.get(),
                                       ("insert into " + table + " values (1, ?, 'one')").c_str(),
                                       NextChunk, &source));
    ASSERT_EQ(1, Update("insert into " + table + " values (2, NULL, 'two')"));

    Collected sink;
    Rows rows(ODBCExecuteQueryBlob(handle_.get(),
                                   ("select id, data, note from " + table + " order by id").c_str(),
                                   Collect, &sink));
    ASSERT_NE(nullptr, rows);
    // Row 1's data, row 2's NULL as an empty value, then the empty start that follows the last
    // value.
    ASSERT_EQ(3u, sink.values.size());  // one closing call per row, then the next value's start
    EXPECT_EQ(data.size(), sink.values[0].size());
    EXPECT_TRUE(sink.values[0] == data);
    EXPECT_EQ("", sink.values[1]);
    // Values stream out in pieces of at most 1024 bytes, whatever size they went in.
    EXPECT_LE(sink.largestPiece, 1024u);
    EXPECT_EQ(VEL_SQL_BLOB, GetResultColumnType("data", rows.get()));
    std::vector<std::string> got;
    while (NextResultRow(rows.get())) {
        got.push_back(Value(rows.get(), "id") + " " + Value(rows.get(), "data") + " " +
                      Value(rows.get(), "note"));
    }
    // Streamed values read as NULL in the result set itself, so the data reaches the caller only
    // through the callback.
    EXPECT_EQ((std::vector<std::string>{"1 NULL one", "2 NULL two"}), got);
}

TEST_P(OdbcEngine, LongTextStreamsWholeThroughTheBlobQuery) {
    std::string table = Table("ltext");
    ASSERT_EQ(1, Update("create table " + table + " (t " + GetParam().longTextType + ")"));
    // 20,003 bytes; on Firebird, InsertText sends them as five pieces of 4000 bytes and one of 3.
    std::string text(20000, 'q');
    text += "end";
    ASSERT_EQ(1, InsertText(table, "", "t", text));
    Collected sink;
    Rows rows(
        ODBCExecuteQueryBlob(handle_.get(), ("select t from " + table).c_str(), Collect, &sink));
    ASSERT_NE(nullptr, rows);
    // One value, then the empty start after it.
    ASSERT_EQ(2u, sink.values.size());
    EXPECT_EQ(text.size(), sink.values[0].size());
    size_t at = 0;
    while (at < text.size() && sink.values[0][at] == text[at]) ++at;
    EXPECT_EQ(text.size(), at) << sink.values[0].substr(at > 10 ? at - 10 : 0, 40);
}

TEST_P(OdbcEngine, RefusedBlobUpdatesFail) {
    std::string table = Table("blobbad");
    ASSERT_EQ(1, Update("create table " + table + " (id int not null, data " + GetParam().blobType +
                        ")"));
    std::string data(3000, 'x');
    Chunks source{&data, 0, 1000};
    std::string insert = "insert into " + table + " (id, data) values (1, ?)";
    // A missing table is refused.
    EXPECT_EQ(0, ODBCExecuteUpdateBlob(handle_.get(), "insert into kv_no_such_table values (?)",
                                       NextChunk, &source));
    // Refused only once the value has been sent: the missing id breaks a constraint.
    source.offset = 0;
    EXPECT_EQ(0, ODBCExecuteUpdateBlob(handle_.get(),
                                       ("insert into " + table + " (data) values (?)").c_str(),
                                       NextChunk, &source));
    // A chunk callback reporting a negative length is refused.
    EXPECT_EQ(0, ODBCExecuteUpdateBlob(handle_.get(), insert.c_str(), BadChunk, nullptr));
    // None of the three refused inserts left a row.
    EXPECT_EQ(0, Count(table));
    // The connection is still usable afterwards; no chunk at all is an empty value.
    source.offset = 0;
    EXPECT_EQ(1, ODBCExecuteUpdateBlob(handle_.get(), insert.c_str(), NextChunk, &source));
    // No callback at all stores an empty value, not a failure.
    EXPECT_EQ(1, ODBCExecuteUpdateBlob(handle_.get(), insert.c_str(), nullptr, nullptr));
    Collected sink;
    Rows rows(
        ODBCExecuteQueryBlob(handle_.get(), ("select data from " + table).c_str(), Collect, &sink));
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(2, rows->rowCount);
    std::sort(sink.values.begin(), sink.values.end());
    // Sorting puts the two empty entries (the empty value and the trailing start) before the 3000
    // x's.
    EXPECT_EQ((std::vector<std::string>{"", "", data}), sink.values);
}

// ---- PostgreSQL's default boolean columns ----

TEST(OdbcPostgreSQL, BooleansReportedAsVarcharStillReadAsBooleans) {
    std::string setting;
    KV_REQUIRE_DATABASE("KV_TEST_PGSQL_CONN", setting);
    // psqlODBC's default: booleans come as varchar "1"/"0" (the later keyword wins).
    Handle handle = Open(setting + ";BoolsAsChar=1");
    ASSERT_NE(nullptr, handle);
    Rows rows(ODBCExecuteQuery(handle.get(), "select true as yes, false as no"));
    ASSERT_NE(nullptr, rows);
    ASSERT_NE(nullptr, NextResultRow(rows.get()));
    // The provider must still report the type as boolean and render true and false.
    EXPECT_EQ(VEL_SQL_BOOLEAN, GetResultColumnType("yes", rows.get()));
    EXPECT_EQ("true", Value(rows.get(), "yes"));
    EXPECT_EQ("false", Value(rows.get(), "no"));
}

// ---- without a server ----

TEST(OdbcConnectionString, IsBuiltFromTheEntry) {
    struct Case {
        const char *dsn, *user, *password, *connectionString, *want;
    } cases[] = {
        {"inventory", "agent", nullptr, nullptr, "DSN=inventory;UID=agent;;Driver={ODBC}"},
        {"inventory", "agent", "pw", nullptr, "DSN=inventory;UID=agent;PWD=pw;Driver={ODBC}"},
        {"inventory", nullptr, nullptr, nullptr, "DSN=inventory;;;Driver={ODBC}"},
        {"inv", "agent", "pw", "Driver=X;Server=h", "Driver=X;Server=h"},
        // A value that would end the keyword early, or add another, is put in braces.
        {"inv", "agent", "a;DSN=other", nullptr,
         "DSN=inv;UID=agent;PWD={a;DSN=other};Driver={ODBC}"},
        {"inv", "agent", "x}y", nullptr, "DSN=inv;UID=agent;PWD={x}}y};Driver={ODBC}"},
    };
    // Each case's text is freed with free after it is compared.
    for (const Case &c : cases) {
        ConnParamsEntry entry = Entry(c.dsn, c.user, c.password, c.connectionString);
        char *text = ODBCBuildConnectionString(&entry);
        ASSERT_NE(nullptr, text);
        EXPECT_STREQ(c.want, text);
        free(text);
    }
    // A null entry gives a null string.
    EXPECT_EQ(nullptr, ODBCBuildConnectionString(nullptr));
}

TEST(OdbcOpenConnection, RefusesEntriesWithoutADsnOrThatNameNoDataSource) {
    // An empty user data source file (the system's own stays in use: the driver manager
    // keeps the first ODBCSYSINI it sees for the life of the process).
    kvtest::TempDir dir;
    // Pointing ODBCINI at an empty file means kv_no_such_dsn cannot be found among the user's data
    // sources.
    kvtest::WriteFile(dir / "odbc.ini", "");
    kvtest::ScopedEnv ini("ODBCINI", dir / "odbc.ini");
    kvtest::CapturedLog log(4);

    // Entry marks a connection string for use here, but the missing DSN still gets the entry
    // refused.
    ConnParamsEntry noDsn = Entry(nullptr, "agent", "S3cretPw", "Driver=SQLite3;Database=x");
    ConnParamsEntry noString = Entry("inv", "agent", "S3cretPw", nullptr);
    // Asks for a connection string while giving none.
    noString.useConnectionString = 1;
    EXPECT_EQ(nullptr, ODBCOpenConnection(nullptr));
    EXPECT_EQ(nullptr, ODBCOpenConnection(&noDsn));
    EXPECT_EQ(nullptr, ODBCOpenConnection(&noString));
    // All three refusals log this same line.
    EXPECT_TRUE(HasLine(log.Lines(), "ERROR ODBC connection Parameter missing"));

    ConnParamsEntry missing = Entry("kv_no_such_dsn", "agent", "S3cretPw", nullptr);
    EXPECT_EQ(nullptr, ODBCOpenConnection(&missing));
    // IM002 is the ODBC state for a data source that cannot be found.
    EXPECT_TRUE(HasLineStarting(log.Lines(), "ERROR Connecting to driver failed: [IM002]"));
    // The password given in the entries appears nowhere in the log.
    EXPECT_EQ(std::string::npos, log.text().find("S3cretPw"));
}

TEST(OdbcProvider, NullHandlesAreRefused) {
    EXPECT_EQ(0, ODBCExecuteUpdate(nullptr, "select 1"));
    EXPECT_EQ(nullptr, ODBCExecuteQuery(nullptr, "select 1"));
    // These calls must return 0 or null and never reach NextChunk or Collect.
    EXPECT_EQ(0, ODBCExecuteUpdateBlob(nullptr, "select ?", NextChunk, nullptr));
    EXPECT_EQ(nullptr, ODBCExecuteQueryBlob(nullptr, "select 1", Collect, nullptr));
    EXPECT_EQ(0, ODBCBeginTransaction(nullptr));
    EXPECT_EQ(0, ODBCCommitTransaction(nullptr));
    EXPECT_EQ(0, ODBCRollbackTransaction(nullptr));
    EXPECT_EQ(0, ODBCCloseConnection(nullptr));
    // The provider table carries the name "ODBC", and its blob query entry is this file's
    // ODBCExecuteQueryBlob.
    const DBProvider *provider = GetODBCProvider();
    EXPECT_STREQ("ODBC", provider->name);
    EXPECT_EQ(&ODBCExecuteQueryBlob, provider->executeBlobQuery);
}

}  // namespace
