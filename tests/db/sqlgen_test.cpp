// SQL generation: the texts of every dialect for selects, updates, inserts, deletes and
// create-table statements, the refusals of bad input, escaping, and result rows turned back
// into RowObjects.
#include <apr_allocator.h>
#include <apr_pools.h>
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "db/select_query_copy.h"
#include "db/sqlgen.h"
#include "store/datetime.h"
#include "tests/db/sqlgen_fixture.h"
#include "tests/support/test_support.h"
#include "util/mempool.h"

namespace {

using kvtest::MakeRow;
using kvtest::Taken;
using kvtest::Visible;

// Each test starts from a freshly initialized pool and definition list holding host, item, link,
// tag, nokey, keysonly and odd. Tests add further tables through kvtest::AddTestTable, and
// TearDown releases those together with the shared ones.
class SqlGenTest : public ::testing::Test {
  protected:
    // The pool is initialized before the definition list and the tables, and each AddTestTable
    // asserts on its own steps. A failed step there stops the setup.
    void SetUp() override {
        // ASSERT_TRUE in SetUp returns from SetUp at once, so no table is added when the pool does
        // not start.
        ASSERT_TRUE(InitializeMemPool());
        InitTableDefnList();
        // In host, id is a non-null key and name is declared with size 64. The expected texts show
        // PGSQL writing varchar(65), one more than declared, while MySQL writes varchar(64).
        kvtest::AddTestTable(
            "host", {{"id", VEL_SQL_INT, 0, nullptr, false}, {"name", VEL_SQL_VARCHAR, 64}},
            {"id"});
        // item gathers the column kinds the create-table texts check: defaults (the quote in
        // "it's" comes out doubled as 'it''s'), a non-null boolean default written 't', 1 or true
        // by dialect, and a non-null unique float. Its two foreign keys to "owner" and "OWNER"
        // come out merged as one FOREIGN KEY(owner_id,owner_code) REFERENCES owner (id,code), so
        // the generator matches those table names without regard to case.
        kvtest::AddTestTable("item",
                             {{"id", VEL_SQL_INT, 0, "7", false},
                              {"big", VEL_SQL_BIGINT, 0, "5000000000"},
                              {"ulong", VEL_SQL_UNSIGNED_LONG_INT},
                              {"label", VEL_SQL_VARCHAR, 20, "it's"},
                              {"note", VEL_SQL_VARCHAR, 300},
                              {"seen", VEL_SQL_DATETIME},
                              {"day", VEL_SQL_DATE},
                              {"at", VEL_SQL_TIME},
                              {"flag", VEL_SQL_BOOLEAN, 0, "true", false},
                              {"data", VEL_SQL_BLOB},
                              {"ratio", VEL_SQL_FLOAT, 0, nullptr, false, true},
                              {"host_id", VEL_SQL_INT},
                              {"owner_id", VEL_SQL_INT},
                              {"owner_code", VEL_SQL_VARCHAR, 8}},
                             {"id"},
                             {{"host_id", "id", "host"},
                              {"owner_id", "id", "owner"},
                              {"owner_code", "code", "OWNER"}});
        // link has a foreign key but no primary key, so its create text shows only the REFERENCES
        // clause after the column.
        kvtest::AddTestTable("link", {{"a", VEL_SQL_INT}}, {}, {{"a", "id", "host"}});
        // The key list names "ID" while the column is "id". The row statements still write "where
        // id=3 and code=...", so key names are matched to columns without regard to case and are
        // written as the column declares them.
        kvtest::AddTestTable("tag",
                             {{"id", VEL_SQL_INT},
                              {"code", VEL_SQL_VARCHAR, 8},
                              {"name", VEL_SQL_VARCHAR, 20},
                              {"flag", VEL_SQL_BOOLEAN},
                              {"seen", VEL_SQL_DATETIME},
                              {"note", VEL_SQL_VARCHAR, 300},
                              {"amount", VEL_SQL_DECIMAL}},
                             {"ID", "code"});
        // nokey has no key, so update and delete on it are refused with "No primary key value". An
        // insert of two NULLs is accepted.
        kvtest::AddTestTable("nokey", {{"a", VEL_SQL_INT}, {"b", VEL_SQL_VARCHAR, 10}});
        // Every column of keysonly is a key, so an update has nothing to put after "set" and is
        // refused with "No column to set".
        kvtest::AddTestTable("keysonly", {{"a", VEL_SQL_INT}}, {"a"});
        // The unsupported column makes create, update and insert refuse. A delete, which names
        // only id, is refused as well but logs no error.
        kvtest::AddTestTable("odd", {{"id", VEL_SQL_INT}, {"raw", VEL_SQL_NOT_SUPPORTED_TYPE}},
                             {"id"});
    }
    // Releases happen in the reverse of SetUp's order: the definitions, including those a test
    // added, go first, then the pool.
    void TearDown() override {
        FreeAllTableDefns();
        TerminateMemPool();
    }
};

// ---- create table ----

// Firebird's forms for every type: its own boolean, text blobs, the unsigned integers one
// size up with a check (and the 64-bit one as checked zero-padded text), no UNIQUE on a
// one-column key though on a column of a longer key.
TEST_F(SqlGenTest, FirebirdCreateTableTexts) {
    // Every has one column per type. Worked Firebird forms: the unsigned tinyint with default 200
    // becomes smallint with CHECK (>= 0); the unsigned int with default 4000000000 becomes bigint;
    // the unsigned 64-bit column becomes char(20) with a quoted default and a SIMILAR TO check.
    // The id column is unique, but UNIQUE is dropped because it is the whole key.
    kvtest::AddTestTable("every",
                         {{"id", VEL_SQL_INT, 0, nullptr, false, true},
                          {"c_tiny", VEL_SQL_TINYINT, 0, "-5"},
                          {"c_utiny", VEL_SQL_UNSIGNED_TINYINT, 0, "200"},
                          {"c_small", VEL_SQL_SMALLINT},
                          {"c_usmall", VEL_SQL_UNSIGNED_SMALLINT},
                          {"c_int", VEL_SQL_INT},
                          {"c_uint", VEL_SQL_UNSIGNED_INT, 0, "4000000000"},
                          {"c_big", VEL_SQL_BIGINT, 0, "-9223372036854775808"},
                          {"c_ubig", VEL_SQL_UNSIGNED_LONG_INT, 0, "18446744073709551615"},
                          {"c_float", VEL_SQL_FLOAT},
                          {"c_double", VEL_SQL_DOUBLE},
                          {"c_real", VEL_SQL_REAL},
                          {"c_decimal", VEL_SQL_DECIMAL},
                          {"c_numeric", VEL_SQL_NUMERIC},
                          {"c_char", VEL_SQL_CHAR, 10},
                          {"c_varchar", VEL_SQL_VARCHAR, 20, "it's"},
                          {"c_date", VEL_SQL_DATE},
                          {"c_time", VEL_SQL_TIME},
                          {"c_datetime", VEL_SQL_DATETIME},
                          {"c_yes", VEL_SQL_BOOLEAN, 0, "true", false},
                          {"c_no", VEL_SQL_BOOLEAN, 0, "false"},
                          {"c_blob", VEL_SQL_BLOB},
                          {"c_clob", VEL_SQL_CLOB},
                          {"c_text", VEL_SQL_TEXT, 0, "none"}},
                         {"id"});
    // Both columns are unique and share a two-column key, so Firebird keeps NOT NULL UNIQUE on
    // each of them.
    kvtest::AddTestTable("pair",
                         {{"a", VEL_SQL_INT, 0, nullptr, false, true},
                          {"b", VEL_SQL_BIGINT, 0, nullptr, false, true}},
                         {"a", "b"});
    // The expected texts keep the generator's exact spacing, such as "int  ," for a nullable
    // column without a default. Any change to spaces in the generator shows up here as a mismatch.
    const std::string every =
        "CREATE TABLE every(\n"
        "\tid int   NOT NULL,\n"
        "\tc_tiny int DEFAULT -5,\n"
        "\tc_utiny smallint DEFAULT 200 CHECK (c_utiny >= 0),\n"
        "\tc_small int  ,\n"
        "\tc_usmall int   CHECK (c_usmall >= 0),\n"
        "\tc_int int  ,\n"
        "\tc_uint bigint DEFAULT 4000000000 CHECK (c_uint >= 0),\n"
        "\tc_big bigint DEFAULT -9223372036854775808,\n"
        "\tc_ubig char(20) DEFAULT '18446744073709551615' CHECK (c_ubig SIMILAR TO "
        "'[0-9]{20}'),\n"
        "\tc_float float,\n"
        "\tc_double double precision,\n"
        "\tc_real float,\n"
        "\tc_decimal decimal(18,4),\n"
        "\tc_numeric numeric(18,4),\n"
        "\tc_char varchar(10)  ,\n"
        "\tc_varchar varchar(20) DEFAULT 'it''s',\n"
        "\tc_date date,\n"
        "\tc_time time,\n"
        "\tc_datetime timestamp,\n"
        "\tc_yes boolean DEFAULT true  NOT NULL,\n"
        "\tc_no boolean DEFAULT false ,\n"
        "\tc_blob BLOB SUB_TYPE 0  ,\n"
        "\tc_clob BLOB SUB_TYPE TEXT  ,\n"
        "\tc_text BLOB SUB_TYPE TEXT DEFAULT 'none',\n"
        "\tPRIMARY KEY(id)\n);\n\n";
    // This is the case that differs from every: with a key longer than one column, UNIQUE stays on
    // each key column.
    const std::string pair =
        "CREATE TABLE pair(\n\ta int   NOT NULL UNIQUE,\n\tb bigint   NOT NULL UNIQUE,\n"
        "\tPRIMARY KEY(a, b)\n);\n\n";
    // Visible spells each newline and tab as an escape, so a failure message shows on which column
    // line two texts part.
    EXPECT_EQ(Visible(every), Visible(Taken(SqlGenCreate(&gv_firebirdDialect, "every"))));
    EXPECT_EQ(Visible(pair), Visible(Taken(SqlGenCreate(&gv_firebirdDialect, "pair"))));
    // The other dialects keep UNIQUE on a key column.
    EXPECT_NE(std::string::npos,
              Taken(SqlGenCreate(&gv_pgsqlDialect, "every")).value_or("").find("NOT NULL UNIQUE"));
}

// Each case names a dialect by its text, so the same table is written by PGSQL, MySQL and SQLite
// side by side, plus the null and unknown-table cases.
TEST_F(SqlGenTest, CreateTableTexts) {
    // PGSQL worked forms: ulong becomes numeric(20,0) with a check, label's size 20 becomes
    // varchar(21) and owner_code's size 8 becomes varchar(9). The note column, declared with size
    // 300, becomes text. The blob becomes bytea and the boolean default becomes 't'.
    const std::string pgsqlItem =
        "CREATE TABLE item(\n"
        "\tid int DEFAULT 7 NOT NULL,\n"
        "\tbig bigint DEFAULT 5000000000,\n"
        "\tulong numeric(20,0)   CHECK (ulong >= 0),\n"
        "\tlabel varchar(21) DEFAULT 'it''s',\n"
        "\tnote text ,\n"
        "\tseen timestamp,\n"
        "\tday date,\n"
        "\tat time,\n"
        "\tflag boolean DEFAULT 't'  NOT NULL,\n"
        "\tdata bytea,\n"
        "\tratio real   NOT NULL UNIQUE,\n"
        "\thost_id int  ,\n"
        "\towner_id int  ,\n"
        "\towner_code varchar(9)  ,\n"
        "\tPRIMARY KEY(id),\n"
        "\tFOREIGN KEY(host_id) REFERENCES host (id) ON DELETE CASCADE,\n"
        "\tFOREIGN KEY(owner_id,owner_code) REFERENCES owner (id,code) ON DELETE CASCADE"
        "\n);\n\n";
    // MySQL follows each foreign key with an INDEX named item_IDX0, item_IDX1 and so on, counted
    // from zero in the order of the foreign keys. Sizes stay as declared, the boolean becomes
    // tinyint with default 1, and the text ends with ENGINE = InnoDB.
    const std::string mysqlItem =
        "CREATE TABLE item(\n"
        "\tid int DEFAULT 7 NOT NULL,\n"
        "\tbig bigint DEFAULT 5000000000,\n"
        "\tulong bigint unsigned  ,\n"
        "\tlabel varchar(20) DEFAULT 'it''s',\n"
        "\tnote text ,\n"
        "\tseen datetime,\n"
        "\tday date,\n"
        "\tat time,\n"
        "\tflag tinyint DEFAULT 1  NOT NULL,\n"
        "\tdata longblob,\n"
        "\tratio double   NOT NULL UNIQUE,\n"
        "\thost_id int  ,\n"
        "\towner_id int  ,\n"
        "\towner_code varchar(8)  ,\n"
        "\tPRIMARY KEY(id),\n"
        "\tFOREIGN KEY(host_id) REFERENCES host (id) ON DELETE CASCADE,\n"
        "\tINDEX item_IDX0 (host_id),\n"
        "\tFOREIGN KEY(owner_id,owner_code) REFERENCES owner (id,code) ON DELETE CASCADE,\n"
        "\tINDEX item_IDX1 (owner_id,owner_code)"
        "\n) ENGINE = InnoDB;\n\n";
    // SQLite writes the date, time and date-time columns as varchar(30) and the unsigned 64-bit
    // column as text. Its boolean keeps the word boolean but takes default 1.
    const std::string sqliteItem =
        "CREATE TABLE item(\n"
        "\tid int DEFAULT 7 NOT NULL,\n"
        "\tbig bigint DEFAULT 5000000000,\n"
        "\tulong text  ,\n"
        "\tlabel varchar(20) DEFAULT 'it''s',\n"
        "\tnote text ,\n"
        "\tseen varchar(30),\n\tday varchar(30),\n\tat varchar(30),\n"
        "\tflag boolean DEFAULT 1  NOT NULL,\n"
        "\tdata blob,\n"
        "\tratio real   NOT NULL UNIQUE,\n"
        "\thost_id int  ,\n"
        "\towner_id int  ,\n"
        "\towner_code varchar(8)  ,\n"
        "\tPRIMARY KEY(id),\n"
        "\tFOREIGN KEY(host_id) REFERENCES host (id) ON DELETE CASCADE,\n"
        "\tFOREIGN KEY(owner_id,owner_code) REFERENCES owner (id,code) ON DELETE CASCADE"
        "\n);\n\n";
    // This is the short text the worked example compares. It is also what the PGSQL operation
    // table's create entry returns for host.
    const std::string host =
        "CREATE TABLE host(\n\tid int   NOT NULL,\n\tname varchar(65)  ,\n\tPRIMARY "
        "KEY(id)\n);\n\n";
    // A table with foreign keys and no primary key still gets its REFERENCES clause.
    const std::string link =
        "CREATE TABLE link(\n\ta int  \n,\n\tFOREIGN KEY(a) REFERENCES host (id) ON DELETE "
        "CASCADE\n);\n\n";
    // An expected value of nullopt means the generator returns a null text for that dialect and
    // table.
    struct Case {
        const char *dialect;
        const char *table;
        std::optional<std::string> expected;
    } cases[] = {
        {"PGSQL", "host", host},  // the worked example
        {"PGSQL", "item", pgsqlItem},
        {"MYSQL", "item", mysqlItem},
        {"SQLITE", "item", sqliteItem},
        {"PGSQL", "link", link},  // foreign keys without a primary key
        {"MYSQL", "HOST",
         "CREATE TABLE HOST(\n\tid int   NOT NULL,\n\tname varchar(64)  ,\n\tPRIMARY KEY(id)\n) "
         "ENGINE = InnoDB;\n\n"},
        {"SQLITE", "missing", std::nullopt},
        {"FIREBIRD", nullptr, std::nullopt},
    };
    // "HOST" in capitals finds the host definition, yet the text is written with the name as the
    // caller gave it. An unknown table and a null name both yield no text.
    for (const Case &c : cases) {
        // DialectNamed turns the case's dialect text into the dialect record the generator takes.
        std::optional<std::string> text =
            Taken(SqlGenCreate(kvtest::DialectNamed(c.dialect), c.table));
        EXPECT_EQ(Visible(c.expected), Visible(text))
            << c.dialect << " " << (c.table ? c.table : "null");
    }
}

// ---- select ----

struct QueryBuilder {
    // Every helper allocates in this query's pool, so the pieces it builds live until
    // FreeSelectQuery releases the query.
    SelectQuery *q;
    // A null table and alias leave the column unqualified in the text. Worked: ("device", null,
    // "name") gives device.name, (null, "d", "os") gives d.os, and (null, null, null) with
    // AGGREGATE_COUNT gives COUNT(*).
    SelectColumn *Column(const char *table, const char *alias, const char *name, unsigned char type,
                         unsigned char aggregate = 0, const char *columnAlias = nullptr) {
        return CreateSelectColumn(table, alias, name, columnAlias, 0, type, aggregate, q->pool);
    }
    // This builds the kind of column that goes into the lists used by joins, group-by and sort
    // order.
    SelectColumn *ListColumn(const char *table, const char *alias, const char *name,
                             unsigned char type = 5, unsigned char aggregate = 0,
                             const char *columnAlias = nullptr) {
        return CreateListColumn(table, alias, name, columnAlias, 0, type, aggregate, q->pool);
    }
    // Columns keep the order given. In a join, the first column of the left list is paired with
    // the first of the right list, and so on.
    Vector *List(std::initializer_list<SelectColumn *> columns) {
        Vector *list = NewColumnList(q->pool);
        for (SelectColumn *c : columns) AppendListColumn(q->pool, c, list);
        return list;
    }
    // length is the value's byte count: 4 for an int32_t, 8 for a uint64_t, 1 for a one-byte
    // boolean.
    QueryCriterion *Leaf(SelectColumn *column, const void *value, int32_t length,
                         unsigned char op) {
        return CreateCriterion(column, value, length, op, q->pool);
    }
    // The length excludes the terminator, so the criterion carries exactly the visible characters.
    QueryCriterion *Text(SelectColumn *column, const char *text,
                         unsigned char op = OPERATOR_EQUAL) {
        return Leaf(column, text, int32_t(strlen(text)), op);
    }
    // Tables added here follow the joins in the from clause, written after a comma.
    void Table(const char *name, const char *alias = nullptr) {
        AddSelectTable(q, CreateSelectTable(name, alias, q->pool));
    }
};

using Build = std::function<void(QueryBuilder &)>;

// The named builders are shared by SelectTexts, which compares each text, and by the copy test,
// which rebuilds every query. A function-local static map is built on first use and keeps the same
// queries for both.
const std::map<std::string, Build> &Queries() {
    static const std::map<std::string, Build> queries = {
        {"worked example",
         [](QueryBuilder &b) {
             // With no criteria yet, this gives "select device.name, COUNT(*)"; the count column
             // has neither table nor name.
             AddSelectColumn(b.q, b.Column("device", nullptr, "name", VEL_SQL_VARCHAR));
             AddSelectColumn(b.q,
                             b.Column(nullptr, nullptr, nullptr, VEL_SQL_INT, AGGREGATE_COUNT));
             // PGSQL, MySQL and SQLite write the alias as "device as d"; Firebird writes "device
             // d".
             b.Table("device", "d");
             // The criterion column is qualified by the alias alone, giving d.os, and its text is
             // quoted as 'win'.
             SetCriteria(b.q, b.Text(b.Column(nullptr, "d", "os", VEL_SQL_VARCHAR), "win"));
             // A sort direction of 1 is written as asc here; the group case passes 0 and gets
             // desc.
             SetSortOrder(b.q, CreateSortOrder(b.List({b.ListColumn("device", nullptr, "name")}), 1,
                                               b.q->pool));
             // first 10 with skip 20 gives "limit 10 offset 20" in PGSQL and SQLite, "limit 20 ,
             // 10" in MySQL (offset before count), and "first 10 skip 20" right after select in
             // Firebird.
             b.q->first = 10;
             b.q->skip = 20;
         }},
        {"joins and tables",
         [](QueryBuilder &b) {
             // A query with no select columns is written "select *". This inner join pairs host's
             // id with device's host_id, giving "on h.id = d.host_id".
             AddSelectJoin(
                 b.q,
                 CreateSelectJoin("host", "h", "device", "d", INNER_JOIN,
                                  b.List({b.ListColumn(nullptr, nullptr, "id")}),
                                  b.List({b.ListColumn(nullptr, nullptr, "host_id")}), b.q->pool));
             // The second join starts from the alias d of the first join's right table and adds
             // "left join owner as o on d.owner_id = o.id".
             AddSelectJoin(b.q,
                           CreateSelectJoin("device", "d", "owner", "o", LEFT_JOIN,
                                            b.List({b.ListColumn(nullptr, "d", "owner_id")}),
                                            b.List({b.ListColumn(nullptr, "o", "id")}), b.q->pool));
             // A plain table added after the joins is written as ",site" at the end of the from
             // clause.
             b.Table("site");
             // A boolean value is one byte. PGSQL writes it 't', Firebird writes true, and MySQL
             // and SQLite write 1.
             const unsigned char yes = 1;
             const int32_t five = 5;
             // The OR sits under the AND in the tree, so the text puts it in parentheses while the
             // AND itself gets none.
             QueryCriterion *either = CriteriaOr(
                 b.Leaf(b.Column(nullptr, "d", "flag", VEL_SQL_BOOLEAN), &yes, 1, OPERATOR_EQUAL),
                 b.Leaf(b.Column(nullptr, "h", "id", VEL_SQL_INT), &five, 4, OPERATOR_GREATER),
                 b.q->pool);
             SetCriteria(
                 b.q, CriteriaAnd(either,
                                  b.Text(b.Column(nullptr, nullptr, "name", VEL_SQL_VARCHAR), "a%",
                                         OPERATOR_LIKE),
                                  b.q->pool));
             // first alone gives "limit 5", or "first 5" in Firebird, without any offset.
             b.q->first = 5;
         }},
        {"group, having, descending, skip alone",
         [](QueryBuilder &b) {
             // Selecting a plain column next to a COUNT is what makes the group-by needed.
             AddSelectColumn(b.q, b.Column("device", nullptr, "os", VEL_SQL_VARCHAR));
             AddSelectColumn(b.q, b.Column(nullptr, "d", "id", VEL_SQL_INT, AGGREGATE_COUNT));
             b.Table("device");
             const int32_t two = 2;
             // The group list's second column carries the column alias "n", and the text writes
             // the alias in place of its name x: "group by device.os,n". The having clause
             // compares COUNT(d.id) with 2 as "COUNT(d.id)  >  2".
             SetGroupBy(b.q, CreateGroupBy(b.List({b.ListColumn("device", nullptr, "os"),
                                                   b.ListColumn(nullptr, nullptr, "x", 5, 0, "n")}),
                                           b.Leaf(b.ListColumn(nullptr, "d", "id", VEL_SQL_INT,
                                                               AGGREGATE_COUNT),
                                                  &two, 4, OPERATOR_GREATER),
                                           b.q->pool));
             // Direction 0 is written desc.
             SetSortOrder(b.q, CreateSortOrder(b.List({b.ListColumn("device", nullptr, "os")}), 0,
                                               b.q->pool));
             // skip without first gives no limit or offset in PGSQL, MySQL or SQLite; only
             // Firebird writes "skip 5".
             b.q->skip = 5;
         }},
        {"values that carry quotes",
         [](QueryBuilder &b) {
             // The four criteria of this query are texts whose quotes, backslashes and non-numeric
             // contents each dialect must write differently.
             b.Table("t");
             QueryCriterion *name =
                 b.Text(b.Column(nullptr, nullptr, "name", VEL_SQL_VARCHAR), "it's \\ x");
             // Written bare by the described text, so it must be a number or be quoted.
             QueryCriterion *amount =
                 b.Text(b.Column(nullptr, nullptr, "amount", VEL_SQL_DECIMAL), "1; drop table t");
             // A BETWEEN range of two numbers joined by AND is written bare, as "n BETWEEN  1 AND
             // 10". A range with anything more is refused, as a case in
             // BadSelectsAreRefusedWithTheirMessage shows.
             QueryCriterion *range =
                 b.Text(b.Column(nullptr, nullptr, "n", VEL_SQL_INT), "1 AND 10", OPERATOR_BETWEEN);
             // A date-time given as text is written quoted, as it stands.
             QueryCriterion *when = b.Text(b.Column(nullptr, nullptr, "seen", VEL_SQL_DATETIME),
                                           "2024-01-02 03:04:05");
             // The tree is (name AND amount) AND (range OR when). The text writes the nested ANDs
             // flat and puts parentheses only around the OR.
             SetCriteria(b.q, CriteriaAnd(CriteriaAnd(name, amount, b.q->pool),
                                          CriteriaOr(range, when, b.q->pool), b.q->pool));
         }},
    };
    // The map is returned by reference to the one static, so at() lookups do not copy the
    // builders.
    return queries;
}

// Taken copies the text out before the query is freed, so the result does not depend on the
// query's pool. A failed CreateSelectQuery gives nullopt, the same as a refused query.
std::optional<std::string> GenerateSelect(const char *dialect, const Build &build) {
    SelectQuery *query = CreateSelectQuery();
    if (query == nullptr) return std::nullopt;
    QueryBuilder builder{query};
    // The builder only fills the query; nothing is written until SqlGenSelect runs on the finished
    // query.
    build(builder);
    std::optional<std::string> text = Taken(SqlGenSelect(kvtest::DialectNamed(dialect), query));
    FreeSelectQuery(query);
    return text;
}

// Each dialect writes each named query, and the texts are compared whole, spacing included.
TEST_F(SqlGenTest, SelectTexts) {
    // This prefix is shared by PGSQL, SQLite and MySQL, which differ only in how they write first
    // and skip.
    const std::string worked =
        "select device.name, COUNT(*) \nfrom device as d \nwhere  d.os =  'win' order by "
        "device.name  asc ";
    // Since the query has no select columns, the shared part runs from "select *" through "where";
    // the dialects differ only in how they write the boolean criterion.
    const std::string joinsPg =
        "select * from  host as h  inner join  device as d  on h.id = d.host_id  left join  owner "
        "as o  on d.owner_id = "
        "o.id ,site\nwhere ";
    // This part follows "select " in three dialects and "select skip 5 " in Firebird.
    const std::string group =
        "device.os, COUNT(d.id) \nfrom device\ngroup by device.os,n\nhaving  COUNT(d.id)  >  2 "
        "order by device.os  desc ";
    // In PGSQL the DECIMAL text that is no number is quoted as '1; drop table t' instead of being
    // written bare.
    const std::string quoted =
        "select * from t\nwhere name =  'it''s \\ x'  AND amount =  '1; drop table t'  AND "
        "(n BETWEEN  1 AND 10  OR seen =  '2024-01-02 03:04:05' )";
    // The query is named, so each case looks up its builder in Queries().
    struct Case {
        const char *query;
        const char *dialect;
        std::string expected;
    } cases[] = {
        {"worked example", "PGSQL", worked + "limit 10 offset 20"},
        {"worked example", "SQLITE", worked + "limit 10 offset 20"},
        {"worked example", "MYSQL", worked + "limit 20 , 10"},
        {"worked example", "FIREBIRD",
         "select first 10 skip 20 device.name, COUNT(*) \nfrom device d \nwhere  d.os =  'win' "
         "order by device.name  "
         "asc "},
        {"joins and tables", "PGSQL",
         joinsPg + "( d.flag =   't'   OR  h.id >  5 ) AND name LIKE  'a%' limit 5"},
        {"joins and tables", "SQLITE",
         joinsPg + "( d.flag =  1  OR  h.id >  5 ) AND name LIKE  'a%' limit 5"},
        {"joins and tables", "MYSQL",
         joinsPg + "( d.flag =  1  OR  h.id >  5 ) AND name LIKE  'a%' limit 5"},
        {"joins and tables", "FIREBIRD",
         "select first 5  * from  host h  inner join  device d  on h.id = d.host_id  left join  "
         "owner o  on d.owner_id "
         "= o.id ,site\nwhere ( d.flag =  true  OR  h.id >  5 ) AND name LIKE  'a%' "},
        {"group, having, descending, skip alone", "PGSQL", "select " + group},
        {"group, having, descending, skip alone", "MYSQL", "select " + group},
        {"group, having, descending, skip alone", "SQLITE", "select " + group},
        {"group, having, descending, skip alone", "FIREBIRD", "select skip 5 " + group},
        {"values that carry quotes", "PGSQL", quoted},
        {"values that carry quotes", "FIREBIRD",
         "select  * from" + quoted.substr(strlen("select * from"))},
        // SQLite keeps a DECIMAL as text and compares it as the number it holds.
        {"values that carry quotes", "SQLITE",
         "select * from t\nwhere name =  'it''s \\ x'  AND  CAST(amount AS NUMERIC) =  '1; drop "
         "table t'  AND (n BETWEEN  1 AND 10  OR seen =  '2024-01-02 03:04:05' )"},
        {"values that carry quotes", "MYSQL",
         "select * from t\nwhere name =  'it''s \\\\ x'  AND amount =  '1; drop table t'  AND (n "
         "BETWEEN  1 AND 10  OR "
         "seen =  '2024-01-02 03:04:05' )"},
    };
    // Queries().at throws std::out_of_range for a name not in the map, so a mistyped case name
    // fails the test instead of passing silently.
    for (const Case &c : cases) {
        EXPECT_EQ(Visible(c.expected), Visible(GenerateSelect(c.dialect, Queries().at(c.query))))
            << c.query << " / " << c.dialect;
    }
}

// A copy that shared any part with its original would read freed memory here: the original
// is gone before the copy is written out.
TEST_F(SqlGenTest, ACopiedQueryWritesTheSameSelectWithoutItsOriginal) {
    // A destroyed pool's blocks go straight back to the heap instead of waiting for reuse,
    // so the sanitizer reports such a read.
    apr_allocator_max_free_set(apr_pool_allocator_get(GetRootMemPool()), 1);
    // Each named query is built once as the original, and its text in all four dialects is
    // recorded before copying.
    for (const auto &[name, build] : Queries()) {
        SelectQuery *original = CreateSelectQuery();
        ASSERT_NE(nullptr, original);
        QueryBuilder builder{original};
        build(builder);
        // Texts are keyed by dialect name so they can be compared against the copy's texts for the
        // same dialect.
        std::map<std::string, std::optional<std::string>> expected;
        for (const kvtest::Dialect &dialect : kvtest::kDialects)
            expected[dialect.name] = Taken(SqlGenSelect(dialect.record, original));
        // The copy is made while the original is whole; the original is freed right after, before
        // any text is written from the copy.
        SelectQuery *copy = CopySelectQuery(original);
        // From here on, any memory shared between the copy and the original is freed memory, which
        // the allocator setting above returns straight to the heap.
        FreeSelectQuery(original);
        // The check comes after the free, so the original is released even when the copy fails.
        ASSERT_NE(nullptr, copy) << name;
        // Each dialect must write the same text from the copy as it did from the original,
        // refusals included, since nullopt compares equal to nullopt.
        for (const kvtest::Dialect &dialect : kvtest::kDialects) {
            EXPECT_EQ(Visible(expected[dialect.name]),
                      Visible(Taken(SqlGenSelect(dialect.record, copy))))
                << name << " / " << dialect.name;
        }
        // The copy is freed on its own; nothing of it was shared with the freed original.
        FreeSelectQuery(copy);
    }
    // Copying a null query gives null.
    EXPECT_EQ(nullptr, CopySelectQuery(nullptr));
}

// Each malformed query is refused in every dialect, and its log holds the given message.
TEST_F(SqlGenTest, BadSelectsAreRefusedWithTheirMessage) {
    struct Case {
        const char *name;
        Build build;
        const char *message;  // the log writes "\n" as "\r\n", so messages are matched inside
    } cases[] = {
        {"no tables", [](QueryBuilder &b) { AddSelectColumn(b.q, b.Column("t", nullptr, "a", 5)); },
         "No Tables To Be Selected"},
        {"unknown join type",
         [](QueryBuilder &b) {
             // Join type 2 is reported as an invalid join type even though both column lists are
             // null.
             AddSelectJoin(
                 b.q, CreateSelectJoin("a", nullptr, "b", nullptr, 2, nullptr, nullptr, b.q->pool));
         },
         "Invalid Join Type"},
        {"join columns that do not pair up",
         [](QueryBuilder &b) {
             // Two left columns against one right column cannot be paired, and the query is
             // reported as incomplete.
             AddSelectJoin(
                 b.q, CreateSelectJoin("a", nullptr, "b", nullptr, INNER_JOIN,
                                       b.List({b.ListColumn(nullptr, nullptr, "x"),
                                               b.ListColumn(nullptr, nullptr, "y")}),
                                       b.List({b.ListColumn(nullptr, nullptr, "x")}), b.q->pool));
         },
         "Incomplete select query"},
        {"a value of a type without text",
         [](QueryBuilder &b) {
             // A criterion of the unsupported type has no text form, so the query is refused.
             b.Table("t");
             SetCriteria(
                 b.q, b.Text(b.Column(nullptr, nullptr, "raw", VEL_SQL_NOT_SUPPORTED_TYPE), "x"));
         },
         "Unsupported Datatype Used in Query generation."},
        {"a date-time record, whose pointers a criterion cannot carry",
         [](QueryBuilder &b) {
             b.Table("t");
             int length = 0;
             // The conversion returns a date-time record and sets length to that record's size.
             // Given as a criterion value, such a record is refused as an unsupported datatype; a
             // date-time criterion is accepted as text, as in "values that carry quotes".
             void *when =
                 ConvertStringToColumnValue("2024-01-02 03:04:05", &length, VEL_SQL_DATETIME);
             SetCriteria(b.q, b.Leaf(b.Column(nullptr, nullptr, "seen", VEL_SQL_DATETIME), when,
                                     length, OPERATOR_EQUAL));
             free(when);
         },
         "Unsupported Datatype Used in Query generation."},
        {"a BETWEEN range that adds SQL",
         [](QueryBuilder &b) {
             // Text after the second number makes the range invalid, while "1 AND 10" is accepted.
             b.Table("t");
             SetCriteria(b.q, b.Text(b.Column(nullptr, nullptr, "n", 5), "1 AND 2; drop table t",
                                     OPERATOR_BETWEEN));
         },
         "Invalid BETWEEN range"},
        {"a leaf with an AND operator",
         [](QueryBuilder &b) {
             // OPERATOR_AND is accepted by CriteriaAnd only; placed on a leaf, it is reported as
             // an invalid operator.
             b.Table("t");
             SetCriteria(b.q, b.Text(b.Column(nullptr, nullptr, "n", 5), "1", OPERATOR_AND));
         },
         "Invalid Operator"},
        {"having on a plain column",
         [](QueryBuilder &b) {
             b.Table("t");
             // The having criterion is on a list column whose aggregate argument the generator
             // does not accept, so it reports Invalid Aggregate.
             SetGroupBy(b.q, CreateGroupBy(b.List({b.ListColumn(nullptr, nullptr, "a")}),
                                           b.Text(b.ListColumn(nullptr, nullptr, "a", 15), "x"),
                                           b.q->pool));
         },
         "Invalid Aggregate"},
        {"an order-by without columns",
         [](QueryBuilder &b) {
             // An empty sort list is reported the same way as join lists that do not pair up: as
             // an incomplete query.
             b.Table("t");
             SetSortOrder(b.q, CreateSortOrder(b.List({}), 1, b.q->pool));
         },
         "Incomplete select query"},
    };
    // Dialects are the outer loop, so every refusal is checked in all four dialects.
    for (const kvtest::Dialect &dialect : kvtest::kDialects) {
        for (const Case &c : cases) {
            // A new capture for each case means each message is looked for only in the log of its
            // own generation.
            kvtest::CapturedLog log(2);
            // GenerateSelect builds each case in a fresh query, so one case's pieces never reach
            // another's.
            EXPECT_EQ(std::nullopt, GenerateSelect(dialect.name, c.build))
                << c.name << " / " << dialect.name;
            EXPECT_NE(std::string::npos, log.text().find(c.message))
                << c.name << " / " << dialect.name;
        }
    }
}

// A left-deep chain of 5001 equal leaves joined by 5000 ANDs is refused with a null text, and the
// generation returns without running out of stack.
TEST_F(SqlGenTest, DeepCriteriaAreRefusedNotOverflowingTheStack) {
    SelectQuery *query = CreateSelectQuery();
    ASSERT_NE(nullptr, query);
    QueryBuilder b{query};
    b.Table("t");
    const int32_t one = 1;
    SelectColumn *column = b.Column(nullptr, nullptr, "n", VEL_SQL_INT);
    QueryCriterion *root = b.Leaf(column, &one, 4, OPERATOR_EQUAL);
    // Each step makes the previous tree the left side of a new AND, so the depth grows by one per
    // step.
    for (int i = 0; i < 5000; ++i)
        root = CriteriaAnd(root, b.Leaf(column, &one, 4, OPERATOR_EQUAL), query->pool);
    SetCriteria(query, root);
    EXPECT_EQ(std::nullopt, Taken(SqlGenSelect(&gv_pgsqlDialect, query)));
    FreeSelectQuery(query);
}

// ---- update, insert, delete ----

// Values the engines would change if written as the store prints them: floats with every
// digit their bits need (a single as the double it equals, with an exponent), an unsigned
// 64-bit integer whole, a BLOB in each engine's hexadecimal form, a DATE and a TIME as the
// part they hold, and in SQLite the numbers it keeps as text quoted. A column of a type the
// dialect cannot hold refuses the create-table statement, naming the column.
TEST_F(SqlGenTest, EveryTypesValueInEachDialect) {
    // There is one column per value form, in the order of the values array below; the table's
    // column count of 8 matches the loops over 8 values.
    kvtest::AddTestTable("kinds",
                         {{"id", VEL_SQL_INT},
                          {"f", VEL_SQL_FLOAT},
                          {"d", VEL_SQL_DOUBLE},
                          {"u", VEL_SQL_UNSIGNED_LONG_INT},
                          {"b", VEL_SQL_BLOB},
                          {"day", VEL_SQL_DATE},
                          {"at", VEL_SQL_TIME},
                          {"amount", VEL_SQL_DECIMAL}},
                         {"id"});
    // 0.1f is written as 1.0000000149011612e-01, the double that this float equals, with an
    // exponent.
    const float single = 0.1f;
    // 1e-300 is written as 1e-300, bare in three dialects and quoted in SQLite.
    const double tiny = 1e-300;
    // UINT64_MAX is written whole as 18446744073709551615. SQLite and Firebird quote it; PGSQL and
    // MySQL write it bare.
    const uint64_t top = UINT64_MAX;
    const int32_t id = 1;
    // These are the texts' lengths, 10 and 8, given to the conversions below. The row then uses
    // VEL_DATETIME_LENGTH for both stored values.
    int dayLength = 10, atLength = 8;
    // Each pair holds a value's bytes and its length in the row. The BLOB holds a zero byte, a
    // high byte and a quote, which come out as hexadecimal 00ff27.
    const std::pair<const void *, int> values[] = {
        {&id, 4},
        {&single, 4},
        {&tiny, 8},
        {&top, 8},
        {"\0\xff'", 3},
        {ConvertStringToColumnValue("2026-01-31", &dayLength, VEL_SQL_DATE), VEL_DATETIME_LENGTH},
        {ConvertStringToColumnValue("13:05:00", &atLength, VEL_SQL_TIME), VEL_DATETIME_LENGTH},
        {"12.50", 5},
    };
    // calloc is used because the arrays are handed to the row, and FreeRowObject(row, 8) releases
    // them with its values.
    auto **stored = static_cast<void **>(calloc(8, sizeof(void *)));
    auto *lengths = static_cast<int *>(calloc(8, sizeof(int)));
    for (int i = 0; i < 8; ++i) {
        // The type passed here only steers how bytes are copied: the converted date and time
        // records are copied as such, and every other value as plain bytes.
        stored[i] = CopyColumnValue(values[i].first, values[i].second,
                                    i == 5   ? VEL_SQL_DATE
                                    : i == 6 ? VEL_SQL_TIME
                                             : VEL_SQL_BLOB);
        lengths[i] = values[i].second;
    }
    // The row holds what CopyColumnValue returned, so the two converted records are freed here.
    free(const_cast<void *>(values[5].first));
    free(const_cast<void *>(values[6].first));
    RowObject *row = CreateNewRowObject(stored, lengths);
    // The id and the float are written the same in all four dialects, so they form the shared
    // prefix.
    const std::string common = "insert into  kinds values(1,1.0000000149011612e-01,";
    const struct {
        const char *dialect;
        std::string insert;
    } cases[] = {
        {"PGSQL", common + "1e-300,18446744073709551615,'\\x00ff27'::bytea,'2026-01-31','13:05:00',"
                           "12.50);"},
        {"MYSQL", common + "1e-300,18446744073709551615,X'00ff27','2026-01-31','13:05:00',12.50)"},
        {"SQLITE",
         common + "'1e-300','18446744073709551615',X'00ff27','2026-01-31','13:05:00','12.50');"},
        // Firebird keeps an unsigned 64-bit integer as its 20 digits in a char(20).
        {"FIREBIRD",
         common + "1e-300,'18446744073709551615',x'00ff27','2026-01-31','13:05:00',12.50);"},
    };
    // The same row goes to every dialect's insert. The forms that differ are the bytes, the
    // quoting of numbers, and whether a trailing semicolon is written (MySQL has none).
    for (const auto &c : cases) {
        EXPECT_EQ(Visible(c.insert),
                  Visible(Taken(SqlGenInsert(kvtest::DialectNamed(c.dialect), "kinds", row))))
            << c.dialect;
    }
    // 8 is the number of value slots the row was built with.
    FreeRowObject(row, 8);

    // The odd table's unsupported column refuses its create-table text in every dialect, and the
    // message names both the column and the table.
    for (const char *dialect : {"PGSQL", "MYSQL", "SQLITE", "FIREBIRD"}) {
        kvtest::CapturedLog log(2);
        EXPECT_EQ(std::nullopt, Taken(SqlGenCreate(kvtest::DialectNamed(dialect), "odd")));
        EXPECT_NE(std::string::npos, log.text().find("Column raw of table odd")) << dialect;
    }
}

// Update, insert and delete texts for one row of tag, compared whole in each dialect.
TEST_F(SqlGenTest, RowStatementTexts) {
    // The values follow tag's column order: id, code, name, flag, seen, note, amount. The nullopt
    // is note, written as NULL.
    const std::vector<std::optional<std::string>> full = {
        "3", "k'1", "it's \\ ok", "true", "2024-01-02 03:04:05", std::nullopt, "12.50"};
    // A text "NULL" is a value; a false boolean; a DECIMAL that is no number stays a quoted text.
    const std::vector<std::optional<std::string>> edge = {
        "4", "b", "NULL", "false", std::nullopt, "line", "1); drop table tag; --"};
    // The where clause lists the key columns in key order, id and then code. The quote in k'1 is
    // doubled.
    const std::string keys = " where id=3 and code='k''1'";
    // Only the non-key columns appear after "set", and note, which has no value, becomes NULL.
    const std::string pgSet =
        "update tag set name='it''s \\ ok',flag='t',seen='2024-01-02 "
        "03:04:05',note=NULL,amount=12.50";
    // PostgreSQL's boolean takes no integer, so its insert writes the boolean's text form.
    const std::string pgInsert =
        "insert into  tag values(3,'k''1','it''s \\ ok','t','2024-01-02 03:04:05',NULL,12.50);";
    // kind picks the statement: 'u' for update, 'i' for insert, anything else for delete.
    struct Case {
        const char *dialect;
        char kind;  // u, i, d
        const std::vector<std::optional<std::string>> *row;
        std::string expected;
    } cases[] = {
        {"PGSQL", 'u', &full, pgSet + keys},
        {"FIREBIRD", 'u', &full,
         "update tag set name='it''s \\ ok',flag=true,seen='2024-01-02 "
         "03:04:05',note=NULL,amount=12.50" +
             keys},
        // SQLite keeps a DECIMAL as text: quoted, so that "12.50" does not become 12.5.
        {"SQLITE", 'u', &full,
         "update tag set name='it''s \\ ok',flag=1,seen='2024-01-02 "
         "03:04:05',note=NULL,amount='12.50'" +
             keys},
        {"MYSQL", 'u', &full,
         "update tag set name='it''s \\\\ ok',flag=1,seen='2024-01-02 "
         "03:04:05',note=NULL,amount=12.50 where id='3' "
         "and code='k''1'"},
        {"PGSQL", 'i', &full, pgInsert},
        {"FIREBIRD", 'i', &full,
         "insert into  tag values(3,'k''1','it''s \\ ok',true,'2024-01-02 03:04:05',NULL,12.50);"},
        {"SQLITE", 'i', &full,
         "insert into  tag values(3,'k''1','it''s \\ ok',1,'2024-01-02 03:04:05',NULL,'12.50');"},
        {"MYSQL", 'i', &full,
         "insert into  tag values(3,'k''1','it''s \\\\ ok',1,'2024-01-02 03:04:05',NULL,12.50)"},
        {"PGSQL", 'd', &full, "delete from tag " + keys},
        {"MYSQL", 'd', &full, "delete from tag " + keys},
        {"FIREBIRD", 'd', &full, "delete from tag " + keys},
        {"SQLITE", 'd', &full, "delete from tag " + keys},
        {"PGSQL", 'u', &edge,
         "update tag set name='NULL',flag='f',seen=NULL,note='line',amount='1); drop table tag; "
         "--' where id=4 and "
         "code='b'"},
        {"MYSQL", 'u', &edge,
         "update tag set name='NULL',flag=0,seen=NULL,note='line',amount='1); drop table tag; --' "
         "where id='4' and "
         "code='b'"},
        {"PGSQL", 'i', &edge,
         "insert into  tag values(4,'b','NULL','f',NULL,'line','1); drop table tag; --');"},
        {"FIREBIRD", 'u', &edge,
         "update tag set name='NULL',flag=false,seen=NULL,note='line',amount='1); drop table "
         "tag; --' where id=4 and code='b'"},
        {"FIREBIRD", 'i', &edge,
         "insert into  tag values(4,'b','NULL',false,NULL,'line','1); drop table tag; --');"},
    };
    // Each case builds its own row and frees it with tag's column count, so no case reuses
    // another's values.
    for (const Case &c : cases) {
        RowObject *row = MakeRow("tag", *c.row);
        ASSERT_NE(nullptr, row);
        const SqlDialect *dialect = kvtest::DialectNamed(c.dialect);
        // Every dialect's delete text is the same: the key where clause after "delete from tag ".
        char *text = c.kind == 'u'   ? SqlGenUpdate(dialect, "tag", row)
                     : c.kind == 'i' ? SqlGenInsert(dialect, "tag", row)
                                     : SqlGenDelete(dialect, "tag", row);
        EXPECT_EQ(Visible(c.expected), Visible(Taken(text))) << c.dialect << " " << c.kind;
        FreeRowObject(row, kvtest::ColumnCount("tag"));
    }
}

// Each case is refused with a null text in every dialect; a message of null means the log holds no
// error line.
TEST_F(SqlGenTest, RowStatementsThatCannotBeWrittenAreRefused) {
    struct Case {
        char kind;
        const char *table;
        std::vector<std::optional<std::string>> row;
        const char *message;  // null: refused without a message
    } cases[] = {
        // The described text would end in " where " (or, for MYSQL, reach every row).
        {'u',
         "tag",
         {std::nullopt, "k", "n", "true", std::nullopt, std::nullopt, "1"},
         "No primary key value"},
        {'d',
         "tag",
         {std::nullopt, "k", "n", "true", std::nullopt, std::nullopt, "1"},
         "No primary key value"},
        {'u', "nokey", {"1", "x"}, "No primary key value"},
        {'d', "nokey", {"1", "x"}, "No primary key value"},
        {'u', "keysonly", {"1"}, "No column to set"},
        {'u', "odd", {"1", "x"}, "Unsupported Datatype Used in Query generation."},
        {'i', "odd", {"1", "x"}, "Unsupported Datatype Used in Query generation."},
        {'d', "odd", {"1", "x"}, nullptr},
        {'u', "missing", {}, nullptr},
        {'i', "missing", {}, nullptr},
        {'d', "missing", {}, nullptr},
    };
    // The refusals are checked in every dialect, with a new row and a new log for each case.
    for (const kvtest::Dialect &dialect : kvtest::kDialects) {
        for (const Case &c : cases) {
            // MakeRow gives null for a table without a definition, so the missing table gets a
            // one-slot empty row built directly. That row is freed below with a count of 1.
            RowObject *row =
                c.row.empty() ? CreateNewRowObject(static_cast<void **>(calloc(1, sizeof(void *))),
                                                   static_cast<int *>(calloc(1, sizeof(int))))
                              : MakeRow(c.table, c.row);
            ASSERT_NE(nullptr, row) << c.table;
            kvtest::CapturedLog log(2);
            char *text = c.kind == 'u'   ? SqlGenUpdate(dialect.record, c.table, row)
                         : c.kind == 'i' ? SqlGenInsert(dialect.record, c.table, row)
                                         : SqlGenDelete(dialect.record, c.table, row);
            EXPECT_EQ(std::nullopt, Taken(text)) << dialect.name << " " << c.kind << " " << c.table;
            // A case with a message must log it; for those with no message, the log must hold no
            // "[ERROR]" line at all.
            if (c.message) {
                EXPECT_NE(std::string::npos, log.text().find(c.message))
                    << dialect.name << " " << c.table;
            } else {
                // On failure, the whole log is printed so the unexpected error line can be seen.
                EXPECT_EQ(std::string::npos, log.text().find("[ERROR]")) << log.text();
            }
            FreeRowObject(row, c.row.empty() ? 1 : kvtest::ColumnCount(c.table));
        }
    }
    // Absent values are fine where the statement has room for NULL.
    RowObject *row = MakeRow("nokey", {std::nullopt, std::nullopt});
    EXPECT_EQ("insert into  nokey values(NULL,NULL);",
              Taken(SqlGenInsert(&gv_sqliteDialect, "nokey", row)));
    FreeRowObject(row, 2);
}

// A 50000-character value, within the declared size of 60000, must appear whole in the insert and
// update texts of every dialect.
TEST_F(SqlGenTest, LongValuesAreNeverCut) {
    const std::string longText(50000, 'q');
    // The table is added after SetUp, so TearDown's release of all definitions frees it too.
    kvtest::AddTestTable("wide", {{"id", VEL_SQL_INT}, {"body", VEL_SQL_TEXT, 60000}}, {"id"});
    // The value is plain letters, so no dialect changes it by escaping, and the quoted whole text
    // can be searched for as it is.
    RowObject *row = MakeRow("wide", {"1", longText});
    ASSERT_NE(nullptr, row);
    for (const kvtest::Dialect &dialect : kvtest::kDialects) {
        std::optional<std::string> insert = Taken(SqlGenInsert(dialect.record, "wide", row));
        ASSERT_TRUE(insert.has_value()) << dialect.name;
        EXPECT_NE(std::string::npos, insert->find("'" + longText + "'")) << dialect.name;
        std::optional<std::string> update = Taken(SqlGenUpdate(dialect.record, "wide", row));
        ASSERT_TRUE(update.has_value()) << dialect.name;
        // The update must start at position 0 with the full value, which shows the long value does
        // not push the where clause out or cut the value short.
        EXPECT_EQ(0u, update->find("update wide set body='" + longText + "' where id="))
            << dialect.name;
    }
    FreeRowObject(row, 2);
}

// ---- operation tables ----

TEST_F(SqlGenTest, EachDialectHasItsOperationTable) {
    // The generators are listed in the order of the tables array below, so index i compares the
    // same dialect's entries.
    const QueryGenerator expected[] = {
        {"PGSQL", PgsqlGenSelectQuery, PgsqlGenUpdateQuery, PgsqlGenInsertQuery,
         PgsqlGenDeleteQuery, PgsqlGenCreateQuery, PgsqlConvResultsetToRowobject},
        {"MYSQL", MysqlGenSelectQuery, MysqlGenUpdateQuery, MysqlGenInsertQuery, MysqlGenDelteQuery,
         MysqlGenCreateQuery, MysqlConvResultsetToRowobject},
        {"FIREBIRD", FirebirdGenSelectQuery, FirebirdGenUpdateQuery, FirebirdGenInsertQuery,
         FirebirdGenDeleteQuery, FirebirdGenCreateQuery, FirebirdConvResultsetToRowobject},
        {"SQLITE", SqliteGenSelectQuery, SqliteGenUpdateQuery, SqliteGenInsertQuery,
         SqliteGenDeleteQuery, SqliteGenCreateQuery, SqliteConvResultsetToRowobject},
    };
    // Each dialect's table is fetched through its own getter, then checked against a lookup by
    // name.
    const QueryGenerator *tables[] = {GetPgsqlGenerator(), GetMysqlGenerator(),
                                      GetFirebirdGenerator(), GetSqliteGenerator()};
    for (int i = 0; i < 4; ++i) {
        const QueryGenerator &want = expected[i];
        const QueryGenerator *table = tables[i];
        ASSERT_NE(nullptr, table);
        EXPECT_STREQ(want.name, table->name);
        // A lookup by name returns the same table object as the dialect's getter.
        EXPECT_EQ(table, GetDialectGenerator(want.name));
        EXPECT_EQ(want.GenSelectQuery, table->GenSelectQuery) << want.name;
        EXPECT_EQ(want.GenUpdateQuery, table->GenUpdateQuery) << want.name;
        EXPECT_EQ(want.GenInsertQuery, table->GenInsertQuery) << want.name;
        EXPECT_EQ(want.GenDeleteQuery, table->GenDeleteQuery) << want.name;
        EXPECT_EQ(want.GenCreateQuery, table->GenCreateQuery) << want.name;
        EXPECT_EQ(want.ConvResultsetToRowobject, table->ConvResultsetToRowobject) << want.name;
    }
    // A lookup in lower case finds the Firebird table, so names are matched without regard to
    // case.
    EXPECT_EQ(GetFirebirdGenerator(), GetDialectGenerator("firebird"));
    // An unknown name and a null name both give null.
    EXPECT_EQ(nullptr, GetDialectGenerator("ORACLE"));
    EXPECT_EQ(nullptr, GetDialectGenerator(nullptr));
    // The entries under the dialects' names write their dialect.
    EXPECT_EQ(
        "CREATE TABLE host(\n\tid int   NOT NULL,\n\tname varchar(65)  ,\n\tPRIMARY "
        "KEY(id)\n);\n\n",
        Taken(GetPgsqlGenerator()->GenCreateQuery("host")));
}

// ---- result rows ----

// One result row: an INT, a VARCHAR, a NULL and a date-time column, in the forms a provider
// stores them (the date-time as a VelDateTime record, or as text for SQLite).
ResultSet *OneRow(bool datesAsText) {
    // calloc leaves the column fields it does not set as zero. The result set takes these columns,
    // and FreeResultSet releases them with it.
    ResultColumn *columns = static_cast<ResultColumn *>(calloc(4, sizeof(ResultColumn)));
    const char *names[] = {"id", "name", "none", "seen"};
    // For SQLite the date-time column is a VARCHAR holding text, as SQLite returns it; the others
    // hold a record.
    const unsigned char types[] = {
        VEL_SQL_INT, VEL_SQL_VARCHAR, VEL_SQL_VARCHAR,
        (unsigned char)(datesAsText ? VEL_SQL_VARCHAR : VEL_SQL_DATETIME)};
    for (int i = 0; i < 4; ++i) {
        columns[i].name = strdup(names[i]);
        columns[i].dataType = types[i];
    }
    // AppendResultValue with a null list starts a new cell list and returns its head; each later
    // call appends to that head.
    const int32_t id = 42;
    ResultCell *cells = AppendResultValue(nullptr, 4, &id);
    // The length comes from strlen, so it counts bytes, and é counts for more than one.
    AppendResultValue(cells, int32_t(strlen("it's é")), "it's é");
    // A zero length with a null value is a NULL cell; it becomes a null value in the row.
    AppendResultValue(cells, 0, nullptr);
    if (datesAsText) {
        AppendResultValue(cells, 19, "2024-01-02 03:04:05");
    } else {
        int length = 0;
        // The record is appended with AppendResultValueOwned and is not freed here, so the set's
        // release frees it.
        void *when = ConvertStringToColumnValue("2024-01-02 03:04:05", &length, VEL_SQL_DATETIME);
        AppendResultValueOwned(cells, length, when);
    }
    // The set holds one row with four columns. Its cursor sits before that row until NextResultRow
    // moves onto it.
    return CreateResultSet(AppendResultRow(nullptr, cells), columns, 4);
}

std::string DateTimeOf(const RowObject *row, int i) {
    // The text is copied into a std::string and then freed, and a failed conversion shows as
    // "(null)".
    char *text = VelDateTimeToString(static_cast<const VelDateTime *>(row->values[i]));
    std::string out = text ? text : "(null)";
    free(text);
    return out;
}

TEST_F(SqlGenTest, ResultRowsBecomeStoredRowObjects) {
    // The columns match OneRow's four result columns by name and order.
    kvtest::AddTestTable("seenrow", {{"id", VEL_SQL_INT},
                                     {"name", VEL_SQL_VARCHAR, 20},
                                     {"none", VEL_SQL_VARCHAR, 20},
                                     {"seen", VEL_SQL_DATETIME}});
    // A load takes the values over: the row is the same, and the cells whose value needed no
    // change are left empty, so that the set's release does not free the row's values.
    const struct {
        // Both converters take the dialect, the set, whose current row they read, and the table
        // name.
        RowObject *(*convert)(const SqlDialect *, ResultSet *, const char *);
        bool takes;
    } kConverters[] = {{SqlConvResultRow, false}, {SqlTakeResultRow, true}};
    // Each converter runs against every dialect, with a new set for each pass.
    for (const auto &converter : kConverters)
        for (const kvtest::Dialect &dialect : kvtest::kDialects) {
            // Only SQLite reads the date-time from text; the others get the record.
            const bool sqlite = dialect.record == &gv_sqliteDialect;
            ResultSet *set = OneRow(sqlite);
            ASSERT_NE(nullptr, set);
            // The set has no current row until NextResultRow is called, so converting first gives
            // null.
            EXPECT_EQ(nullptr, converter.convert(dialect.record, set, "seenrow"))
                << "no current row";
            ASSERT_NE(nullptr, NextResultRow(set));
            RowObject *row = converter.convert(dialect.record, set, "seenrow");
            // The cells are read after converting and before the set is freed, to show which
            // buffers the row took.
            const ResultCell *cells = set->cursor->values;
            // With SqlTakeResultRow, the int and text cells are left empty because the row took
            // their buffers. With SqlConvResultRow they keep them.
            EXPECT_EQ(converter.takes, cells->bytes == nullptr) << "an int stored as fetched";
            EXPECT_EQ(converter.takes, cells->next->bytes == nullptr) << "a text stored as fetched";
            // The date-time cell keeps its bytes with either converter, because the row's
            // date-time is a new value and not the cell's own.
            EXPECT_NE(nullptr, cells->next->next->next->bytes) << "a date is made anew";
            // The set is freed before the row is read, so every value checked below must belong to
            // the row.
            FreeResultSet(set);  // the row must not lean on the set's buffers
            ASSERT_NE(nullptr, row) << dialect.name;
            EXPECT_EQ(ROW_STATE_STORED, row->state);
            EXPECT_EQ(nullptr, row->next);
            // The int keeps its 4-byte length.
            EXPECT_EQ(4, row->lengths[0]);
            EXPECT_EQ(42, *static_cast<int32_t *>(row->values[0]));
            EXPECT_STREQ("it's é", static_cast<char *>(row->values[1]));
            EXPECT_EQ(nullptr, row->values[2]);
            // The date-time is stored as a record of VEL_DATETIME_LENGTH bytes, whether it came as
            // text or as a record.
            EXPECT_EQ(VEL_DATETIME_LENGTH, row->lengths[3]);
            EXPECT_EQ("2024-01-02 03:04:05", DateTimeOf(row, 3)) << dialect.name;
            FreeRowObject(row, 4);
        }
}

TEST_F(SqlGenTest, SqliteReadsDatesAndTimesFromText) {
    kvtest::AddTestTable("dates",
                         {{"d", VEL_SQL_DATE}, {"t", VEL_SQL_TIME}, {"dt", VEL_SQL_DATETIME}});
    // All three result columns are VARCHAR text named "c". The lambda moves onto the one row
    // before returning, so the set is ready to convert.
    auto set = [](const char *d, const char *t, const char *dt) {
        ResultColumn *columns = static_cast<ResultColumn *>(calloc(3, sizeof(ResultColumn)));
        for (int i = 0; i < 3; ++i) {
            columns[i].name = strdup("c");
            columns[i].dataType = VEL_SQL_VARCHAR;
        }
        ResultCell *cells = AppendResultValue(nullptr, int32_t(strlen(d)), d);
        AppendResultValue(cells, int32_t(strlen(t)), t);
        AppendResultValue(cells, int32_t(strlen(dt)), dt);
        ResultSet *s = CreateResultSet(AppendResultRow(nullptr, cells), columns, 3);
        NextResultRow(s);
        return s;
    };
    // The time text has a zero date part, "0000-00-00 03:04:05", and is read as 03:04:05. The
    // date-time text has only a date and is read as midnight of that day.
    ResultSet *good = set("2024-01-02", "0000-00-00 03:04:05", "2024-01-02");
    // The target table's DATE, TIME and DATETIME columns decide how each text is read.
    RowObject *row = SqlConvResultRow(&gv_sqliteDialect, good, "dates");
    ASSERT_NE(nullptr, row);
    // A DATE takes VEL_DATE_LENGTH and a TIME takes VEL_TIME_LENGTH; each is smaller than a
    // date-time record.
    EXPECT_EQ(VEL_DATE_LENGTH, row->lengths[0]);
    const VelDate *date = static_cast<const VelDate *>(row->values[0]);
    EXPECT_EQ(2024, date->year);
    EXPECT_EQ(1, date->month);
    EXPECT_EQ(2, date->day);
    EXPECT_EQ(VEL_TIME_LENGTH, row->lengths[1]);
    const VelTime *time = static_cast<const VelTime *>(row->values[1]);
    EXPECT_EQ(3, time->hour);
    EXPECT_EQ(5, time->second);
    EXPECT_EQ("2024-01-02 00:00:00", DateTimeOf(row, 2));
    FreeRowObject(row, 3);
    FreeResultSet(good);

    // "yesterday" is no date-time, so the whole row is refused, and the log quotes the text it
    // could not read.
    ResultSet *bad = set("2024-01-02", "03:04:05", "yesterday");
    kvtest::CapturedLog log(2);
    EXPECT_EQ(nullptr, SqlConvResultRow(&gv_sqliteDialect, bad, "dates"));
    EXPECT_NE(std::string::npos, log.text().find("Cannot read yesterday"));
    // An unknown table also gives null; the set is still freed afterwards.
    EXPECT_EQ(nullptr, SqlConvResultRow(&gv_sqliteDialect, bad, "unknown"));
    FreeResultSet(bad);
}

// Firebird keeps an unsigned 64-bit integer as 20 zero-padded digits: every statement writes
// that text, so that the column compares in numeric order, and a result row reads it back.
TEST_F(SqlGenTest, FirebirdWritesAndReadsUnsignedBigintsAsPaddedText) {
    // Both columns are unsigned 64-bit, and id is the key, so each statement kind is written with
    // Firebird's padded text.
    kvtest::AddTestTable(
        "ubig", {{"id", VEL_SQL_UNSIGNED_LONG_INT}, {"n", VEL_SQL_UNSIGNED_LONG_INT}}, {"id"});
    // The first value is the largest 64-bit unsigned number, 20 digits already; 0 becomes twenty
    // zeros.
    RowObject *row = MakeRow("ubig", {"18446744073709551615", "0"});
    ASSERT_NE(nullptr, row);
    EXPECT_EQ("insert into  ubig values('18446744073709551615','00000000000000000000');",
              Taken(SqlGenInsert(&gv_firebirdDialect, "ubig", row)));
    EXPECT_EQ("update ubig set n='00000000000000000000' where id='18446744073709551615'",
              Taken(SqlGenUpdate(&gv_firebirdDialect, "ubig", row)));
    // Delete writes the key as the same 20-digit text, after two spaces.
    EXPECT_EQ("delete from ubig  where id='18446744073709551615'",
              Taken(SqlGenDelete(&gv_firebirdDialect, "ubig", row)));
    FreeRowObject(row, 2);

    // A comparison with 42 is written as the padded text '00000000000000000042', so it orders the
    // same as the stored texts.
    const Build greater = [](QueryBuilder &b) {
        b.Table("ubig");
        static const uint64_t value = 42;
        SetCriteria(b.q, b.Leaf(b.Column(nullptr, nullptr, "n", VEL_SQL_UNSIGNED_LONG_INT), &value,
                                8, OPERATOR_GREATER));
    };
    EXPECT_EQ("select  * from ubig\nwhere n >  '00000000000000000042' ",
              GenerateSelect("FIREBIRD", greater));

    // Firebird returns the column as CHAR text of 20 digits, and the conversion reads each into an
    // 8-byte uint64_t.
    ResultColumn *columns = static_cast<ResultColumn *>(calloc(2, sizeof(ResultColumn)));
    for (int i = 0; i < 2; ++i) {
        columns[i].name = strdup(i ? "n" : "id");
        columns[i].dataType = VEL_SQL_CHAR;
    }
    ResultCell *cells = AppendResultValue(nullptr, 20, "18446744073709551615");
    AppendResultValue(cells, 20, "00000000000000000042");
    ResultSet *set = CreateResultSet(AppendResultRow(nullptr, cells), columns, 2);
    ASSERT_NE(nullptr, NextResultRow(set));
    // The set is freed right after converting, so the values checked below belong to the row.
    RowObject *read = SqlConvResultRow(&gv_firebirdDialect, set, "ubig");
    FreeResultSet(set);
    ASSERT_NE(nullptr, read);
    // The length is 8, the size of a uint64_t, not the 20 characters of the text.
    EXPECT_EQ(8, read->lengths[0]);
    EXPECT_EQ(UINT64_MAX, *static_cast<uint64_t *>(read->values[0]));
    EXPECT_EQ(42u, *static_cast<uint64_t *>(read->values[1]));
    FreeRowObject(read, 2);
}

// A column named by a word Firebird reserves is quoted in capitals wherever FIREBIRD names it;
// the other dialects write it as it is.
TEST_F(SqlGenTest, FirebirdQuotesColumnsNamedByReservedWords) {
    // Firebird treats day and Position as reserved words. Position is also in the key, so it
    // appears in the where clause as well as in the column list.
    kvtest::AddTestTable("slot",
                         {{"id", VEL_SQL_INT}, {"day", VEL_SQL_DATE}, {"Position", VEL_SQL_INT}},
                         {"id", "Position"});
    // Firebird writes the reserved names in capitals inside double quotes, in the column list and
    // in the key; id is written as declared.
    EXPECT_EQ(
        "CREATE TABLE slot(\n\tid int  ,\n\t\"DAY\" date,\n\t\"POSITION\" int  ,\n"
        "\tPRIMARY KEY(id, \"POSITION\")\n);\n\n",
        Taken(SqlGenCreate(&gv_firebirdDialect, "slot")));
    // Each value is text, converted to its column's type as MakeRow builds the row.
    RowObject *row = MakeRow("slot", {"1", "2024-01-02", "3"});
    ASSERT_NE(nullptr, row);
    EXPECT_EQ("update slot set \"DAY\"='2024-01-02' where id=1 and \"POSITION\"=3",
              Taken(SqlGenUpdate(&gv_firebirdDialect, "slot", row)));
    // PGSQL writes the same names as declared, without quotes.
    EXPECT_EQ("update slot set day='2024-01-02' where id=1 and Position=3",
              Taken(SqlGenUpdate(&gv_pgsqlDialect, "slot", row)));
    FreeRowObject(row, 3);
    // The criterion names "position" in lower case and is still written "POSITION", so the
    // reserved words are matched without regard to case.
    const Build sorted = [](QueryBuilder &b) {
        b.Table("slot");
        static const int32_t three = 3;
        SetCriteria(b.q, b.Leaf(b.Column(nullptr, nullptr, "position", VEL_SQL_INT), &three, 4,
                                OPERATOR_EQUAL));
        SetSortOrder(b.q,
                     CreateSortOrder(b.List({b.ListColumn("slot", nullptr, "day")}), 1, b.q->pool));
    };
    // The quoting also reaches the where clause and the table-qualified sort column, written
    // slot."DAY".
    EXPECT_EQ("select  * from slot\nwhere \"POSITION\" =  3 order by slot.\"DAY\"  asc ",
              GenerateSelect("FIREBIRD", sorted));
}

}  // namespace
