/*
 * SQL text for one row of a table, written without regard to any dialect: an update of every
 * column, an insert of every column and a delete, the row named by its primary-key columns.
 *
 * Values are written by their column's type: missing values as a bare NULL; character, text,
 * date and time values between single quotes; booleans as 't' / 'f' in an update or a
 * condition and as 1 / 0 in an insert; numbers bare, and any value of another type that is no
 * number (a CLOB, a BLOB, a DECIMAL) between quotes as well. Quoting is the dialect generator's
 * (db/sql_literal.h) for the dialect the table's statements are written in: the quote doubled,
 * and for MYSQL the backslash too, so no value can end its literal. A row holds one value per
 * column of the definition given, in definition order.
 *
 * Results: new malloc'd text that the caller frees, or null for a null argument, a definition
 * without columns, a value whose type has no text form, or lack of memory. No state, no lock.
 */
#ifndef KV_PERSIST_GENERIC_STATEMENTS_H
#define KV_PERSIST_GENERIC_STATEMENTS_H

#include "../store/column_defn.h"
#include "../store/row_object.h"
#include "../util/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "update <table> set c1=v1,c2=v2,... where k1=v1 and ..." (key columns are set too). */
TAMBER_API char *MakeUpdateQuery(const char *tableName, RowObject *row, TableDefn *tableDefn);
/* "insert into  <table> values(v1,v2,...)" (two blanks after "into"). */
TAMBER_API char *MakeInsertQuery(const char *tableName, RowObject *row, TableDefn *tableDefn);
/* "delete from <table> where k1=v1 and ...". */
TAMBER_API char *MakeDeleteQuery(const char *tableName, RowObject *row, TableDefn *tableDefn);

#ifdef __cplusplus
}
#endif

#endif /* KV_PERSIST_GENERIC_STATEMENTS_H */
