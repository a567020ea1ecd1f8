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
        .textKeptTypes = 0,
        // x'..' is Firebird's binary string literal.
        .blobPrefix = "x'",
        .blobSuffix = "'",
        .keyNotUnique = 1,
        .unsignedBigintAsText = 1,
        .reservedWords = kFirebirdReserved,
        // Its range check for a single stops at 3.402823466e+38, a hair below the largest
        // single, which that text still rounds to.
        .largestSingle = "3.402823466e+38",
        // It reads 3.4028232635611926e+38 as a double a little off, so "FLT = <that>" would
        // not find the single stored from it; cast to float, the text names that single.
        .singleCastType = "float",
    },
    {
        {VEL_SQL_TINYINT, kInt},
        {VEL_SQL_UNSIGNED_TINYINT, kUnsignedAsSmallint},
        {VEL_SQL_SMALLINT, kInt},
        {VEL_SQL_UNSIGNED_SMALLINT, kUnsignedAsInt},
        {VEL_SQL_INT, kInt},
        {VEL_SQL_UNSIGNED_INT, kUnsignedAsBigint},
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
    .booleanWords = 0,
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
