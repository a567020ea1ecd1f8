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
// Unsigned integers go one size up where the engine has no unsigned types, so the whole
// range fits, and a CHECK refuses what the type would refuse.
constexpr SqlColumnForm kUnsignedAsSmallint = {"\t{n} smallint {d} CHECK ({n} >= 0)",
                                               SQL_DEFAULT_INTEGER};
constexpr SqlColumnForm kUnsignedAsInt = {"\t{n} int {d} CHECK ({n} >= 0)", SQL_DEFAULT_INTEGER};
constexpr SqlColumnForm kUnsignedAsBigint = {"\t{n} bigint {d} CHECK ({n} >= 0)",
                                             SQL_DEFAULT_INTEGER};
constexpr SqlColumnForm kSingle = {"\t{n} real {d}", SQL_DEFAULT_NUMBER};
// Text forms of numbers the engine would change: see textKeptTypes.
// MariaDB prints a float column with six digits, which names no single exactly; a double
// holds every single exactly and prints as many digits as its bits need.
constexpr SqlColumnForm kSingleAsDouble = {"\t{n} double {d}", SQL_DEFAULT_NUMBER};
constexpr SqlColumnForm kDecimal = {"\t{n} decimal(65,30) {d}", SQL_DEFAULT_NUMBER};
constexpr SqlColumnForm kNumberAsText = {"\t{n} text {d}", SQL_DEFAULT_NUMBER};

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
    .updateKeyQuotedTypes = Bit(VEL_SQL_CHAR) | Bit(VEL_SQL_VARCHAR),
    .insertEnd = ");",
    // PostgreSQL's boolean takes no integer: an insert of 1 or 0 would be refused.
    .insertBooleanQuoted = 1,
    // Exact numbers: numeric without precision keeps every digit and the scale each value
    // was written with, so a DECIMAL's text ("12.50") comes back as it went in; the
    // dictionary gives no precision or scale (max-size is a character count).
    // numeric without precision keeps every digit and the scale each value was written
    // with, so a DECIMAL's text ("12.50") comes back as it went in; the dictionary gives no
    // precision or scale (max-size counts characters).
    .columnForms =
        {
            kNone,                // VEL_SQL_NOT_SUPPORTED_TYPE
            kInt,                 // VEL_SQL_TINYINT
            kUnsignedAsSmallint,  // VEL_SQL_UNSIGNED_TINYINT
            kInt,                 // VEL_SQL_SMALLINT
            kUnsignedAsInt,       // VEL_SQL_UNSIGNED_SMALLINT
            kInt,                 // VEL_SQL_INT
            kUnsignedAsBigint,    // VEL_SQL_UNSIGNED_INT
            kBigint,              // VEL_SQL_BIGINT
            {"\t{n} numeric(20,0) {d} CHECK ({n} >= 0)",
             SQL_DEFAULT_INTEGER},                               // VEL_SQL_UNSIGNED_LONG_INT
            kSingle,                                             // VEL_SQL_FLOAT
            {"\t{n} double precision {d}", SQL_DEFAULT_NUMBER},  // VEL_SQL_DOUBLE
            kSingle,                                             // VEL_SQL_REAL
            {"\t{n} numeric {d}", SQL_DEFAULT_NUMBER},           // VEL_SQL_DECIMAL
            {"\t{n} numeric {d}", SQL_DEFAULT_NUMBER},           // VEL_SQL_NUMERIC
            kVarchar,                                            // VEL_SQL_CHAR
            kVarchar,                                            // VEL_SQL_VARCHAR
            kDate,                                               // VEL_SQL_DATE
            kTime,                                               // VEL_SQL_TIME
            kTimestamp,                                          // VEL_SQL_DATETIME
            {"\t{n} boolean {d} ", SQL_DEFAULT_BOOLEAN_QUOTED},  // VEL_SQL_BOOLEAN
            {"\t{n} bytea", SQL_DEFAULT_NONE},                   // VEL_SQL_BLOB
            kText,                                               // VEL_SQL_CLOB
            kText,                                               // VEL_SQL_TEXT
        },
    .varcharExtra = 1,
    .foreignKeyIndexes = 0,
    .createEnd = "\n);\n\n",
    .readsDatesAsText = 0,
    .escapesBackslash = 0,
    .textKeptTypes = 0,
    .blobPrefix = "'\\x",
    .blobSuffix = "'::bytea",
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
    .updateKeyQuotedTypes = ~uint32_t(0),
    .insertEnd = ")",
    .insertBooleanQuoted = 0,
    // decimal needs a fixed scale; without one in the dictionary the widest the engine
    // has is taken, so no digit is lost (the text comes back with that scale's zeros).
    .columnForms =
        {
            kNone,                                                 // VEL_SQL_NOT_SUPPORTED_TYPE
            kInt,                                                  // VEL_SQL_TINYINT
            {"\t{n} tinyint unsigned {d}", SQL_DEFAULT_INTEGER},   // VEL_SQL_UNSIGNED_TINYINT
            kInt,                                                  // VEL_SQL_SMALLINT
            {"\t{n} smallint unsigned {d}", SQL_DEFAULT_INTEGER},  // VEL_SQL_UNSIGNED_SMALLINT
            kInt,                                                  // VEL_SQL_INT
            {"\t{n} int unsigned {d}", SQL_DEFAULT_INTEGER},       // VEL_SQL_UNSIGNED_INT
            kBigint,                                               // VEL_SQL_BIGINT
            {"\t{n} bigint unsigned {d}", SQL_DEFAULT_INTEGER},    // VEL_SQL_UNSIGNED_LONG_INT
            kSingleAsDouble,                                       // VEL_SQL_FLOAT
            {"\t{n} double {d}", SQL_DEFAULT_NUMBER},              // VEL_SQL_DOUBLE
            kSingleAsDouble,                                       // VEL_SQL_REAL
            kDecimal,                                              // VEL_SQL_DECIMAL
            kDecimal,                                              // VEL_SQL_NUMERIC
            kVarchar,                                              // VEL_SQL_CHAR
            kVarchar,                                              // VEL_SQL_VARCHAR
            kDate,                                                 // VEL_SQL_DATE
            kTime,                                                 // VEL_SQL_TIME
            {"\t{n} datetime", SQL_DEFAULT_NONE},                  // VEL_SQL_DATETIME
            {"\t{n} tinyint {d} ", SQL_DEFAULT_BOOLEAN_DIGITS},    // VEL_SQL_BOOLEAN
            {"\t{n} longblob", SQL_DEFAULT_NONE},                  // VEL_SQL_BLOB
            {"\t{n} longtext", SQL_DEFAULT_NONE},                  // VEL_SQL_CLOB
            kText,                                                 // VEL_SQL_TEXT
        },
    .varcharExtra = 0,
    .foreignKeyIndexes = 1,
    // MariaDB and MySQL 5.5 on know the table type only as ENGINE; "Type = InnoDB" is refused.
    .createEnd = "\n) ENGINE = InnoDB;\n\n",
    .readsDatesAsText = 0,
    .escapesBackslash = 1,
    .textKeptTypes = 0,
    .blobPrefix = "X'",
    .blobSuffix = "'",
};

// textKeptTypes, blobPrefix and blobSuffix: x'..' is Firebird's binary string literal.
const SqlDialect gv_firebirdDialect = {
    .name = "FIREBIRD",
    .operationNames = {"FirebirdGenSelectQuery", "FirebirdGenUpdateQuery", "FirebirdGenInsertQuery",
                       "FirebirdGenDeleteQuery", "FirebirdGenCreateQuery",
                       "FirebirdConvResultsetToRowobject"},
    .limitStyle = SQL_FIRST_SKIP_HEAD,
    .joinAliasPrefix = "",
    .tableAliasPrefix = " ",
    .criteriaTrue = "'t'",
    .criteriaFalse = "'f'",
    .booleanDigits = 0,
    .updateKeyQuotedTypes = Bit(VEL_SQL_CHAR) | Bit(VEL_SQL_VARCHAR) | Bit(VEL_SQL_TEXT),
    .insertEnd = ");",
    .insertBooleanQuoted = 0,
    .columnForms = {kNone, kInt,  kNone,      kInt,
                    kNone, kInt,  kNone,      kInt,
                    kNone, kNone, kNone,      kNone,
                    kNone, kNone, kVarchar,   kVarchar,
                    kDate, kTime, kTimestamp, {"\t{n} SMALLINT {d} ", SQL_DEFAULT_BOOLEAN_DIGITS},
                    kNone, kNone, kText},
    .varcharExtra = 0,
    .foreignKeyIndexes = 0,
    .createEnd = "\n);\n\n",
    .readsDatesAsText = 0,
    .escapesBackslash = 0,
    .textKeptTypes = 0,
    .blobPrefix = "x'",
    .blobSuffix = "'",
};

// SQLite's numbers are 64-bit signed integers and doubles that its ODBC driver reads back
// with 15 digits, and its numeric affinity turns "12.50" into 12.5: doubles, DECIMAL,
// NUMERIC and unsigned 64-bit integers are kept as text instead (written quoted, compared
// through a cast). Singles keep real: 15 digits name a single exactly.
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
    .updateKeyQuotedTypes = Bit(VEL_SQL_CHAR) | Bit(VEL_SQL_VARCHAR) | Bit(VEL_SQL_TEXT),
    .insertEnd = ");",
    .insertBooleanQuoted = 0,
    .columnForms =
        {
            kNone,                                               // VEL_SQL_NOT_SUPPORTED_TYPE
            kInt,                                                // VEL_SQL_TINYINT
            kUnsignedAsSmallint,                                 // VEL_SQL_UNSIGNED_TINYINT
            kInt,                                                // VEL_SQL_SMALLINT
            kUnsignedAsInt,                                      // VEL_SQL_UNSIGNED_SMALLINT
            kInt,                                                // VEL_SQL_INT
            kUnsignedAsBigint,                                   // VEL_SQL_UNSIGNED_INT
            kBigint,                                             // VEL_SQL_BIGINT
            kNumberAsText,                                       // VEL_SQL_UNSIGNED_LONG_INT
            kSingle,                                             // VEL_SQL_FLOAT
            kNumberAsText,                                       // VEL_SQL_DOUBLE
            kSingle,                                             // VEL_SQL_REAL
            kNumberAsText,                                       // VEL_SQL_DECIMAL
            kNumberAsText,                                       // VEL_SQL_NUMERIC
            kVarchar,                                            // VEL_SQL_CHAR
            kVarchar,                                            // VEL_SQL_VARCHAR
            kDateAsText,                                         // VEL_SQL_DATE
            kDateAsText,                                         // VEL_SQL_TIME
            kDateAsText,                                         // VEL_SQL_DATETIME
            {"\t{n} boolean {d} ", SQL_DEFAULT_BOOLEAN_DIGITS},  // VEL_SQL_BOOLEAN
            {"\t{n} blob", SQL_DEFAULT_NONE},                    // VEL_SQL_BLOB
            kText,                                               // VEL_SQL_CLOB
            kText,                                               // VEL_SQL_TEXT
        },
    .varcharExtra = 0,
    .foreignKeyIndexes = 0,
    .createEnd = "\n);\n\n",
    .readsDatesAsText = 1,
    .escapesBackslash = 0,
    .textKeptTypes = Bit(VEL_SQL_UNSIGNED_LONG_INT) | Bit(VEL_SQL_DOUBLE) | Bit(VEL_SQL_DECIMAL) |
                     Bit(VEL_SQL_NUMERIC),
    .blobPrefix = "X'",
    .blobSuffix = "'",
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
