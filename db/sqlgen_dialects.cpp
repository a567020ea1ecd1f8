// The four dialects: the table of their differences, their operation tables and the entries
// under their own names; the generator itself is sqlgen.cpp.
#include "db/sqlgen.h"

#include <initializer_list>

#include "store/column_defn.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

constexpr uint32_t Bit(int type) {
    return uint32_t(1) << type;
}

constexpr SqlColumnForm kNone = {nullptr, SQL_DEFAULT_NONE};
constexpr SqlColumnForm kInt = {"\t{n} int {d}", SQL_DEFAULT_INTEGER};
constexpr SqlColumnForm kBigint = {"\t{n} bigint {d}", SQL_DEFAULT_INTEGER};
constexpr SqlColumnForm kVarchar = {"\t{n} varchar({s}) {d}", SQL_DEFAULT_TEXT};
constexpr SqlColumnForm kText = {"\t{n} text ", SQL_DEFAULT_NONE};
constexpr SqlColumnForm kDate = {"\t{n} date", SQL_DEFAULT_NONE};
constexpr SqlColumnForm kTime = {"\t{n} time", SQL_DEFAULT_NONE};
constexpr SqlColumnForm kTimestamp = {"\t{n} timestamp", SQL_DEFAULT_NONE};
constexpr SqlColumnForm kDateAsText = {"\t{n} varchar(30)", SQL_DEFAULT_NONE};

// A column form of one type code, for dialect tables written by code rather than position.
struct TypedForm {
    int type;
    SqlColumnForm form;
};

// The dialect with its column forms set from the list; a type not listed writes no
// definition.
constexpr SqlDialect WithColumnForms(SqlDialect dialect, std::initializer_list<TypedForm> forms) {
    for (SqlColumnForm &form : dialect.columnForms) form = kNone;
    for (const TypedForm &typed : forms) dialect.columnForms[typed.type] = typed.form;
    return dialect;
}

// Firebird 3's reserved words: a column so named is quoted (see SqlDialect.reservedWords).
// clang-format off
constexpr const char *kFirebirdReserved[] = {
    "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN",
    "BIGINT", "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR",
    "CHAR_LENGTH", "CHARACTER", "CHARACTER_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN",
    "COMMIT", "CONNECT", "CONSTRAINT", "CORR", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE",
    "CROSS", "CURRENT", "CURRENT_CONNECTION", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEC",
    "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DELETING", "DETERMINISTIC", "DISCONNECT",
    "DISTINCT", "DOUBLE", "DROP", "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL",
    "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL",
    "FUNCTION", "GDSCODE", "GLOBAL", "GRANT", "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER",
    "INSENSITIVE", "INSERT", "INSERTING", "INT", "INTEGER", "INTO", "IS", "JOIN", "LEADING",
    "LEFT", "LIKE", "LONG", "LOWER", "MAX", "MAXIMUM_SEGMENT", "MERGE", "MIN", "MINUTE",
    "MONTH", "NATIONAL", "NATURAL", "NCHAR", "NO", "NOT", "NULL", "NUMERIC", "OCTET_LENGTH",
    "OF", "OFFSET", "ON", "ONLY", "OPEN", "OR", "ORDER", "OUTER", "OVER", "PARAMETER", "PLAN",
    "POSITION", "POST_EVENT", "PRECISION", "PRIMARY", "PROCEDURE", "RDB$DB_KEY",
    "RDB$RECORD_VERSION", "REAL", "RECORD_VERSION", "RECREATE", "RECURSIVE", "REFERENCES",
    "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE",
    "REGR_SXX", "REGR_SXY", "REGR_SYY", "RELEASE", "RETURN", "RETURNING_VALUES", "RETURNS",
    "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROW_COUNT", "ROWS", "SAVEPOINT", "SCROLL", "SECOND",
    "SELECT", "SENSITIVE", "SET", "SIMILAR", "SMALLINT", "SOME", "SQLCODE", "SQLSTATE", "START",
    "STDDEV_POP", "STDDEV_SAMP", "SUM", "TABLE", "THEN", "TIME", "TIMESTAMP", "TO", "TRAILING",
    "TRIGGER", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPDATING", "UPPER",
    "USER", "USING", "VALUE", "VALUES", "VAR_POP", "VAR_SAMP", "VARCHAR", "VARIABLE", "VARYING",
    "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "YEAR", nullptr,
};
// clang-format on

}  // namespace

extern "C" {

const SqlDialect gv_pgsqlDialect = {
    .name = "PGSQL",
    .operationNames = {"PgsqlGenSelectQuery", "PgsqlGenUpdateQuery", "PgsqlGenInsertQuery",
                       "PgsqlGenDeleteQuery", "PgsqlGenCreateQuery",
                       "PgsqlConvResultsetToRowobject"},
    .limitStyle = SQL_LIMIT_OFFSET,
    .joinAliasPrefix = "as ",
    .tableAliasPrefix = " as ",
    .criteriaTrue = " 't' ",
    .criteriaFalse = " 'f' ",
    .booleanDigits = 0,
    .booleanWords = 0,
    .updateKeyQuotedTypes = Bit(VEL_SQL_CHAR) | Bit(VEL_SQL_VARCHAR),
    .insertEnd = ");",
    // PostgreSQL's boolean takes no integer: an insert of 1 or 0 would be refused.
    .insertBooleanQuoted = 1,
    .columnForms = {kNone,   kInt,  kNone,      kInt,
                    kNone,   kInt,  kNone,      kBigint,
                    kBigint, kNone, kNone,      kNone,
                    kNone,   kNone, kVarchar,   kVarchar,
                    kDate,   kTime, kTimestamp, {"\t{n} boolean {d} ", SQL_DEFAULT_BOOLEAN_QUOTED},
                    kNone,   kNone, kText},
    .varcharExtra = 1,
    .foreignKeyIndexes = 0,
    .createEnd = "\n);\n\n",
    .readsDatesAsText = 0,
    .escapesBackslash = 0,
    .keyNotUnique = 0,
    .unsignedBigintAsText = 0,
    .reservedWords = nullptr,
};

// MariaDB and MySQL read a backslash in a quoted text as an escape, so it is doubled too.
const SqlDialect gv_mysqlDialect = {
    .name = "MYSQL",
    .operationNames = {"MysqlGenSelectQuery", "MysqlGenUpdateQuery", "MysqlGenInsertQuery",
                       "MysqlGenDelteQuery", "MysqlGenCreateQuery",
                       "MysqlConvResultsetToRowobject"},
    .limitStyle = SQL_LIMIT_SKIP_FIRST,
    .joinAliasPrefix = "as ",
    .tableAliasPrefix = " as ",
    .criteriaTrue = "1",
    .criteriaFalse = "0",
    .booleanDigits = 1,
    .booleanWords = 0,
    .updateKeyQuotedTypes = ~uint32_t(0),
    .insertEnd = ")",
    .insertBooleanQuoted = 0,
    .columnForms = {kNone,
                    kInt,
                    kNone,
                    kInt,
                    kNone,
                    kInt,
                    kNone,
                    kBigint,
                    kNone,
                    kNone,
                    kNone,
                    kNone,
                    kNone,
                    kNone,
                    kVarchar,
                    kVarchar,
                    kDate,
                    kTime,
                    {"\t{n} datetime", SQL_DEFAULT_NONE},
                    {"\t{n} tinyint {d} ", SQL_DEFAULT_BOOLEAN_DIGITS},
                    {"\t{n} blob {d}", SQL_DEFAULT_TEXT},
                    {"\t{n} blob {d}", SQL_DEFAULT_TEXT},
                    kText},
    .varcharExtra = 0,
    .foreignKeyIndexes = 1,
    // MariaDB and MySQL 5.5 on know the table type only as ENGINE; "Type = InnoDB" is refused.
    .createEnd = "\n) ENGINE = InnoDB;\n\n",
    .readsDatesAsText = 0,
    .escapesBackslash = 1,
    .keyNotUnique = 0,
    .unsignedBigintAsText = 0,
    .reservedWords = nullptr,
};

// Firebird 3: booleans are its own boolean type, written true / false everywhere (it converts
// no 1 / 0 and no 't' / 'f' to a boolean). Long text is a text blob, binary data a blob of
// subtype 0. Its exact numbers stop at 18 digits: DECIMAL and NUMERIC columns are (18,4),
// the widest it has with room for a fraction (the dictionary gives no precision or scale),
// and an UNSIGNED LONG INT lives in a 20-digit zero-padded char(20) (see
// unsignedBigintAsText), checked to hold digits only. Each other unsigned integer takes the
// next wider signed type, with a check that refuses negatives. A one-column primary key
// gets no UNIQUE: Firebird refuses a second constraint over the same column set.
constinit const SqlDialect gv_firebirdDialect = WithColumnForms(
    {
        .name = "FIREBIRD",
        .operationNames = {"FirebirdGenSelectQuery", "FirebirdGenUpdateQuery",
                           "FirebirdGenInsertQuery", "FirebirdGenDeleteQuery",
                           "FirebirdGenCreateQuery", "FirebirdConvResultsetToRowobject"},
        .limitStyle = SQL_FIRST_SKIP_HEAD,
        .joinAliasPrefix = "",
        .tableAliasPrefix = " ",
        .criteriaTrue = "true",
        .criteriaFalse = "false",
        .booleanDigits = 0,
        .booleanWords = 1,
        .updateKeyQuotedTypes = Bit(VEL_SQL_CHAR) | Bit(VEL_SQL_VARCHAR) | Bit(VEL_SQL_TEXT),
        .insertEnd = ");",
        .insertBooleanQuoted = 0,
        .varcharExtra = 0,
        .foreignKeyIndexes = 0,
        .createEnd = "\n);\n\n",
        .readsDatesAsText = 0,
        .escapesBackslash = 0,
        .keyNotUnique = 1,
        .unsignedBigintAsText = 1,
        .reservedWords = kFirebirdReserved,
    },
    {
        {VEL_SQL_TINYINT, kInt},
        {VEL_SQL_UNSIGNED_TINYINT, {"\t{n} smallint {d} CHECK ({n} >= 0)", SQL_DEFAULT_INTEGER}},
        {VEL_SQL_SMALLINT, kInt},
        {VEL_SQL_UNSIGNED_SMALLINT, {"\t{n} int {d} CHECK ({n} >= 0)", SQL_DEFAULT_INTEGER}},
        {VEL_SQL_INT, kInt},
        {VEL_SQL_UNSIGNED_INT, {"\t{n} bigint {d} CHECK ({n} >= 0)", SQL_DEFAULT_INTEGER}},
        {VEL_SQL_BIGINT, kBigint},
        {VEL_SQL_UNSIGNED_LONG_INT,
         {"\t{n} char(20) {d} CHECK ({n} SIMILAR TO '[0-9]{20}')", SQL_DEFAULT_INTEGER}},
        {VEL_SQL_FLOAT, {"\t{n} float", SQL_DEFAULT_NONE}},
        {VEL_SQL_DOUBLE, {"\t{n} double precision", SQL_DEFAULT_NONE}},
        {VEL_SQL_REAL, {"\t{n} float", SQL_DEFAULT_NONE}},
        {VEL_SQL_DECIMAL, {"\t{n} decimal(18,4)", SQL_DEFAULT_NONE}},
        {VEL_SQL_NUMERIC, {"\t{n} numeric(18,4)", SQL_DEFAULT_NONE}},
        {VEL_SQL_CHAR, kVarchar},
        {VEL_SQL_VARCHAR, kVarchar},
        {VEL_SQL_DATE, kDate},
        {VEL_SQL_TIME, kTime},
        {VEL_SQL_DATETIME, kTimestamp},
        {VEL_SQL_BOOLEAN, {"\t{n} boolean {d} ", SQL_DEFAULT_BOOLEAN_WORDS}},
        {VEL_SQL_BLOB, {"\t{n} BLOB SUB_TYPE 0 {d}", SQL_DEFAULT_TEXT}},
        {VEL_SQL_CLOB, {"\t{n} BLOB SUB_TYPE TEXT {d}", SQL_DEFAULT_TEXT}},
        {VEL_SQL_TEXT, {"\t{n} BLOB SUB_TYPE TEXT {d}", SQL_DEFAULT_TEXT}},
    });

// SQLite keeps a boolean as the 1 or 0 that every insert writes; a 't' written by an update
// or a default would stay text beside them and never equal a true value again, so booleans
// are 1 and 0 throughout this dialect. A BIGINT column is declared bigint: its ODBC driver
// reports a column declared int as a 32-bit integer, and larger values would not load back.
const SqlDialect gv_sqliteDialect = {
    .name = "SQLITE",
    .operationNames = {"SqliteGenSelectQuery", "SqliteGenUpdateQuery", "SqliteGenInsertQuery",
                       "SqliteGenDeleteQuery", "SqliteGenCreateQuery",
                       "SqliteConvResultsetToRowobject"},
    .limitStyle = SQL_LIMIT_OFFSET,
    .joinAliasPrefix = "as ",
    .tableAliasPrefix = " as ",
    .criteriaTrue = "1",
    .criteriaFalse = "0",
    .booleanDigits = 1,
    .booleanWords = 0,
    .updateKeyQuotedTypes = Bit(VEL_SQL_CHAR) | Bit(VEL_SQL_VARCHAR) | Bit(VEL_SQL_TEXT),
    .insertEnd = ");",
    .insertBooleanQuoted = 0,
    .columnForms =
        {kNone,       kInt,        kNone,       kInt,
         kNone,       kInt,        kNone,       kBigint,
         kNone,       kNone,       kNone,       kNone,
         kNone,       kNone,       kVarchar,    kVarchar,
         kDateAsText, kDateAsText, kDateAsText, {"\t{n} boolean {d} ", SQL_DEFAULT_BOOLEAN_DIGITS},
         kNone,       kNone,       kText},
    .varcharExtra = 0,
    .foreignKeyIndexes = 0,
    .createEnd = "\n);\n\n",
    .readsDatesAsText = 1,
    .escapesBackslash = 0,
    .keyNotUnique = 0,
    .unsignedBigintAsText = 0,
    .reservedWords = nullptr,
};

// The entries under the dialects' own names.
#define KV_DIALECT_ENTRIES(Prefix, dialect, DeleteName)                                            \
    char *Prefix##GenSelectQuery(SelectQuery *query) try { return SqlGenSelect(&dialect, query); } \
    KV_C_BOUNDARY(nullptr)                                                                         \
    char *Prefix##GenUpdateQuery(const char *tableName, RowObject *row) try {                      \
        return SqlGenUpdate(&dialect, tableName, row);                                             \
    }                                                                                              \
    KV_C_BOUNDARY(nullptr)                                                                         \
    char *Prefix##GenInsertQuery(const char *tableName, RowObject *row) try {                      \
        return SqlGenInsert(&dialect, tableName, row);                                             \
    }                                                                                              \
    KV_C_BOUNDARY(nullptr)                                                                         \
    char *DeleteName(const char *tableName, RowObject *row) try {                                  \
        return SqlGenDelete(&dialect, tableName, row);                                             \
    }                                                                                              \
    KV_C_BOUNDARY(nullptr)                                                                         \
    char *Prefix##GenCreateQuery(const char *tableName) try {                                      \
        return SqlGenCreate(&dialect, tableName);                                                  \
    }                                                                                              \
    KV_C_BOUNDARY(nullptr)                                                                         \
    RowObject *Prefix##ConvResultsetToRowobject(ResultSet *set, const char *tableName) try {       \
        return SqlConvResultRow(&dialect, set, tableName);                                         \
    }                                                                                              \
    KV_C_BOUNDARY(nullptr)                                                                         \
    const QueryGenerator *Get##Prefix##Generator(void) try {                                       \
        static const QueryGenerator table = {dialect.name,                                         \
                                             Prefix##GenSelectQuery,                               \
                                             Prefix##GenUpdateQuery,                               \
                                             Prefix##GenInsertQuery,                               \
                                             DeleteName,                                           \
                                             Prefix##GenCreateQuery,                               \
                                             Prefix##ConvResultsetToRowobject};                    \
        return &table;                                                                             \
    }                                                                                              \
    KV_C_BOUNDARY(nullptr)

KV_DIALECT_ENTRIES(Pgsql, gv_pgsqlDialect, PgsqlGenDeleteQuery)
KV_DIALECT_ENTRIES(Mysql, gv_mysqlDialect, MysqlGenDelteQuery)
KV_DIALECT_ENTRIES(Firebird, gv_firebirdDialect, FirebirdGenDeleteQuery)
KV_DIALECT_ENTRIES(Sqlite, gv_sqliteDialect, SqliteGenDeleteQuery)

#undef KV_DIALECT_ENTRIES

const QueryGenerator *GetDialectGenerator(const char *name) try {
    if (name == nullptr) return nullptr;
    for (const QueryGenerator *generator :
         {GetPgsqlGenerator(), GetMysqlGenerator(), GetSqliteGenerator(), GetFirebirdGenerator()}) {
        if (StrCompareNoCase(generator->name, name) == 0) return generator;
    }
    return nullptr;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
