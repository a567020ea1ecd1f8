/*
 * SQL text in a table's dialect, and the creation of tables and databases.
 *
 * Each Generate* call returns new malloc'd text that the caller frees, or null, and logs the
 * text it produced ("(null)" when none) at DEBUG level. The dialect is the table's
 * connection's when the data source map decides dialects (gv_dsnMapValid 1), else the
 * default dialect.
 */
#ifndef KV_DB_STATEMENTS_H
#define KV_DB_STATEMENTS_H

#include "../util/api.h"
#include "provider.h"

#ifdef __cplusplus
extern "C" {
#endif

TAMBER_API char *GenerateSelectQuery(SelectQuery *query);
TAMBER_API char *GenerateUpdateQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *GenerateInsertQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *GenerateDeleteQuery(const char *tableName, struct RowObject *row);
TAMBER_API char *GenerateCreateTableQuery(const char *tableName);
TAMBER_API struct RowObject *ConvertResultSetToRowObject(ResultSet *set, const char *dialect,
                                                         const char *tableName);

TAMBER_API int CreateTableInDB(const char *tableName, const char *connectionName);
/* Creates every defined table in order; false at the first failure (the rest not tried). */
TAMBER_API int CreateAllTables(void);
TAMBER_API int CreateDB(const char *databaseName);

#ifdef __cplusplus
}
#endif

#endif /* KV_DB_STATEMENTS_H */
