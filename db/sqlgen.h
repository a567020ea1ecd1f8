/*
 * SQL generation in four dialects (PGSQL, MYSQL, FIREBIRD, SQLITE): a select from a
 * SelectQuery, an update, insert or delete for one RowObject of a table, a create-table
 * statement from a TableDefn, and the conversion of a result row back into a RowObject.
 *
 * One generator writes every dialect; an SqlDialect record holds the points in which the
 * dialects differ (sqlgen_dialects.cpp). Each dialect's operations are also reachable under
 * their own names and through its QueryGenerator table, which the connection layer
 * registers under the dialect's name.
 *
 * Ownership: every statement returned is a new malloc'd text that the caller frees; a
 * RowObject returned is the caller's (FreeRowObject). Arguments are only read. Texts of
 * CriteriaValueToText live in the given pool.
 *
 * Failures return null after logging at error level: "\nNo Tables To Be Selected\n",
 * "Invalid Join Type\n", "Unsupported Datatype Used in Query generation.\n" and the like; an
 * unknown table or one without columns gives null without a message. A statement is never
 * cut and never handed on half-written. Text values are written between single quotes with
 * the quote doubled (and, for MYSQL, the backslash doubled), so a value cannot change the
 * statement; a value that would stand bare must read as a number. An update or delete that
 * could not name its row by the whole primary key is refused rather than written to touch
 * other rows. A create-table statement for a table with a column of a type the dialect
 * cannot hold is refused, naming the column.
 *
 * Values are written so that the engine stores exactly the stored value: floats and doubles
 * as the shortest text that reads back as the same bits, BLOBs in the engine's hexadecimal
 * form, dates and times as the part their type holds ("YYYY-MM-DD", "HH:MM:SS", both). A row
 * read back takes the stored form of its table column's type whatever type the driver
 * reported (a PostgreSQL numeric(20,0) becomes the unsigned 64-bit integer it holds).
 *
 * Threads: the generators keep no state; they read the table definitions (loaded once) and
 * write only into their own buffers and the query's pool, so threads may generate at once
 * for different queries.
 */
#ifndef KV_DB_SQLGEN_H
#define KV_DB_SQLGEN_H

#include <stdint.h>

#include "../util/api.h"
#include "provider.h"
#include "result_set.h"
#include "select_query.h"

#ifdef __cplusplus
extern "C" {
#endif

struct RowObject;

/* Where first and skip go in a select. */
enum SqlLimitStyle {
    SQL_LIMIT_OFFSET = 0,     /* tail: "limit %d", then " offset %d" only with a limit */
    SQL_LIMIT_SKIP_FIRST = 1, /* tail with a limit: "limit", " %d ," with skip, " %d" */
    SQL_FIRST_SKIP_HEAD = 2   /* head: "first %d ", "skip %d " right after "select " */
};

/* How a create-table column writes its default part (" " when there is no default). */
enum SqlDefaultStyle {
    SQL_DEFAULT_NONE = 0,
    SQL_DEFAULT_INTEGER = 1,        /* "DEFAULT " and the full decimal */
    SQL_DEFAULT_TEXT = 2,           /* "DEFAULT '%s'" */
    SQL_DEFAULT_BOOLEAN_QUOTED = 3, /* "DEFAULT 't'" / "DEFAULT 'f'" */
    SQL_DEFAULT_BOOLEAN_DIGITS = 4, /* "DEFAULT 1" / "DEFAULT 0" */
    SQL_DEFAULT_NUMBER = 5,         /* "DEFAULT " and the value as the statements write it */
    SQL_DEFAULT_BOOLEAN_WORDS = 6   /* "DEFAULT true" / "DEFAULT false" */
};

/* A column definition by type: form is written with "{n}" the column name, "{s}" the
 * varchar size and "{d}" the default part. A null form marks a type the engine cannot
 * hold: a create-table statement for a table with such a column is refused. */
typedef struct SqlColumnForm {
    const char *form;
    unsigned char defaultStyle;
} SqlColumnForm;

/* The points in which one dialect differs from the others. */
typedef struct SqlDialect {
    const char *name;
    /* Names of the six operations, for the trace lines. */
    const char *operationNames[6];
    unsigned char limitStyle;
    const char *joinAliasPrefix;  /* before a join's alias, which is followed by " " */
    const char *tableAliasPrefix; /* before a listed table's alias, followed by " " */
    /* A boolean criteria value, written with " %s ". */
    const char *criteriaTrue;
    const char *criteriaFalse;
    /* 1: booleans are written 1 / 0 in updates, deletes and having values; 0: 't' / 'f'. */
    unsigned char booleanDigits;
    /* 1: booleans are written true / false in updates, deletes, inserts and having values
     * (over booleanDigits and insertBooleanQuoted). */
    unsigned char booleanWords;
    /* Bit n set: a key value of type n is quoted in an update's where clause. */
    uint32_t updateKeyQuotedTypes;
    const char *insertEnd;
    /* 1: an insert writes a boolean as 't' / 'f'; 0: as 1 / 0. */
    unsigned char insertBooleanQuoted;
    SqlColumnForm columnForms[23];
    int32_t varcharExtra;            /* added to the maximum size in "varchar(%d)" */
    unsigned char foreignKeyIndexes; /* "\tINDEX %s_IDX%d (%s)" after each foreign key */
    const char *createEnd;
    /* 1: result rows are read by the table's definition, date and time columns from text. */
    unsigned char readsDatesAsText;
    unsigned char escapesBackslash;
    /* Bit n set: values of type n are kept as text in this engine (whose own type would
     * lose digits), so they are always written quoted and compared through
     * "CAST(column AS NUMERIC)". */
    uint32_t textKeptTypes;
    /* A BLOB value is written as blobPrefix, its bytes in hexadecimal, blobSuffix. */
    const char *blobPrefix;
    const char *blobSuffix;
    /* 1: " UNIQUE" is left out on the column of a one-column primary key, which is unique
     * already (an engine may refuse the second constraint over the same column). */
    unsigned char keyNotUnique;
    /* 1: a VEL_SQL_UNSIGNED_LONG_INT value is written as its 20-digit zero-padded decimal
     * between quotes, and read back from that text: for an engine whose exact numbers stop
     * short of 2^64, a fixed-width text holds the whole range and still compares in order. */
    unsigned char unsignedBigintAsText;
    /* The words, in capitals, that the engine refuses as a bare column name (null-terminated;
     * null: none): such a name is written quoted, in capitals. */
    const char *const *reservedWords;
    /* The text a statement writes for the largest single (FLT_MAX, with its sign before it)
     * where the engine refuses it written as the double it equals; null: no such refusal. */
    const char *largestSingle;
    /* Non-null: a criteria value of a single column is written "cast(<value> as <this>)", for
     * an engine that reads a large number's text as a slightly different double, so that the
     * value compared is the single stored. */
    const char *singleCastType;
} SqlDialect;

extern TAMBER_API const SqlDialect gv_pgsqlDialect;
extern TAMBER_API const SqlDialect gv_mysqlDialect;
extern TAMBER_API const SqlDialect gv_firebirdDialect;
extern TAMBER_API const SqlDialect gv_sqliteDialect;

/* The shared generator, for any dialect record. */
TAMBER_API char *SqlGenSelect(const SqlDialect *dialect, SelectQuery *query);
TAMBER_API char *SqlGenUpdate(const SqlDialect *dialect, const char *tableName,
                              struct RowObject *row);
TAMBER_API char *SqlGenInsert(const SqlDialect *dialect, const char *tableName,
                              struct RowObject *row);
TAMBER_API char *SqlGenDelete(const SqlDialect *dialect, const char *tableName,
                              struct RowObject *row);
TAMBER_API char *SqlGenCreate(const SqlDialect *dialect, const char *tableName);
/* The set's current row as a new RowObject with state 1 (stored), or null without one. */
TAMBER_API struct RowObject *SqlConvResultRow(const SqlDialect *dialect, ResultSet *set,
                                              const char *tableName);
/* As SqlConvResultRow, for a caller that reads each row once (a table load): a value whose
 * stored form needs no change is taken over rather than copied, and its cell in the set
 * becomes NULL. */
TAMBER_API struct RowObject *SqlTakeResultRow(const SqlDialect *dialect, ResultSet *set,
                                              const char *tableName);

/* The text of a criteria value, allocated in pool: integers and reals as printed numbers,
 * codes 12 to 15 and 20 to 22 the bytes as text, booleans "'t'" / "'f'", dates and times in
 * their text forms (from a bare VelDate of length 4, a bare VelTime of length 3, or text).
 * Null for code 0, for a value whose length is no form of its type, and for an 11-byte
 * VelDateTime record: its parts are pointers that a criterion's byte copy does not carry. */
TAMBER_API char *CriteriaValueToText(const unsigned char *value, int32_t length,
                                     unsigned char dataType, apr_pool_t *pool);

/* The dialect record of the name ("PGSQL", "MYSQL", "FIREBIRD", "SQLITE", any letter case),
 * or null. */
TAMBER_API const SqlDialect *GetSqlDialect(const char *name);

/* text between single quotes as the dialect so named (any letter case) writes a text value:
 * the quote doubled, and for MYSQL the backslash too. A new malloc'd text; null for an
 * unknown dialect, a null argument or when memory runs out. For statements written outside
 * the generator that carry a text value. */
TAMBER_API char *QuoteSqlText(const char *dialectName, const char *text);

/* The dialects' operation tables, for the connection layer to register by name. */
TAMBER_API const QueryGenerator *GetPgsqlGenerator(void);
TAMBER_API const QueryGenerator *GetMysqlGenerator(void);
TAMBER_API const QueryGenerator *GetFirebirdGenerator(void);
TAMBER_API const QueryGenerator *GetSqliteGenerator(void);
/* The table of the dialect so named ("PGSQL", "MYSQL", "FIREBIRD", "SQLITE", any letter
 * case), or null. */
TAMBER_API const QueryGenerator *GetDialectGenerator(const char *name);

TAMBER_API char *PgsqlGenSelectQuery(SelectQuery *query);
TAMBER_API char *PgsqlGenUpdateQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *PgsqlGenInsertQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *PgsqlGenDeleteQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *PgsqlGenCreateQuery(const char *tableName);
TAMBER_API struct RowObject *PgsqlConvResultsetToRowobject(ResultSet *set, const char *tableName);

TAMBER_API char *MysqlGenSelectQuery(SelectQuery *query);
TAMBER_API char *MysqlGenUpdateQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *MysqlGenInsertQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *MysqlGenDelteQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *MysqlGenCreateQuery(const char *tableName);
TAMBER_API struct RowObject *MysqlConvResultsetToRowobject(ResultSet *set, const char *tableName);

TAMBER_API char *FirebirdGenSelectQuery(SelectQuery *query);
TAMBER_API char *FirebirdGenUpdateQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *FirebirdGenInsertQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *FirebirdGenDeleteQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *FirebirdGenCreateQuery(const char *tableName);
TAMBER_API struct RowObject *FirebirdConvResultsetToRowobject(ResultSet *set,
                                                              const char *tableName);

TAMBER_API char *SqliteGenSelectQuery(SelectQuery *query);
TAMBER_API char *SqliteGenUpdateQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *SqliteGenInsertQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *SqliteGenDeleteQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *SqliteGenCreateQuery(const char *tableName);
TAMBER_API struct RowObject *SqliteConvResultsetToRowobject(ResultSet *set, const char *tableName);

#ifdef __cplusplus
}
#endif

#endif /* KV_DB_SQLGEN_H */
