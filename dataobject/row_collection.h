/*
 * RowCollection: the rows of one table inside a data object, with the column names and
 * types its units' values follow, and the lookups and value edits over them.
 *
 * Ownership: collections, lists and value copies come from the object's pool; the arrays
 * handed to CreateRowCollection are kept, not copied. Values returned by GetFirstValue are
 * the object's own; the other getters return pool copies. Nothing here is freed alone.
 *
 * Results: 1 / 0 or null on failure, logged at error level. Cursors (the object's current
 * collection, a collection's current unit) are plain fields: one user at a time, no lock.
 */
#ifndef KV_DATAOBJECT_ROW_COLLECTION_H
#define KV_DATAOBJECT_ROW_COLLECTION_H

#include "../util/api.h"
#include "data_object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null when the names lack a primary-key column of the table. */
TAMBER_API RowCollection *CreateRowCollection(const char *tableName, char **columnNames,
                                              unsigned char *columnTypes, apr_pool_t *pool);
TAMBER_API int AddRowCollectionToDO(DataObject *dataObject, RowCollection *rowCollection);
/* columnNames null: every column of the table's definition. */
TAMBER_API int AddTableToDO(DataObject *dataObject, const char *tableName, char **columnNames);
TAMBER_API RowCollection *GetRowCollection(const char *tableName, DataObject *dataObject);
/* The collection's column names as a list from the object's pool. */
TAMBER_API Vector *GetColumnListFromDO(const char *tableName, DataObject *dataObject);
/* The number of the collection's columns (names before the empty entry). */
TAMBER_API int CountCollectionColumns(const RowCollection *rowCollection);

TAMBER_API RowUnit *GetFirstRowUnit(const char *tableName, DataObject *dataObject);
TAMBER_API RowUnit *GetLastRowUnit(const char *tableName, DataObject *dataObject);
/* n counted from 1; n <= 1 gives the first unit. */
TAMBER_API RowUnit *GetNthRowUnit(int n, const char *tableName, DataObject *dataObject);
/* First, second, ... then null once, then the first again. */
TAMBER_API RowUnit *GotoNextRowUnit(RowCollection *rowCollection);

TAMBER_API void *GetFirstValue(const char *columnName, const char *tableName,
                               DataObject *dataObject);
/* One pool copy per unit in chain order (a missing value stays null). */
TAMBER_API void **GetColumnValuesFromDO(const char *columnName, const char *tableName,
                                        DataObject *dataObject);
TAMBER_API void *GetColumnValueFromDO(DataObject *dataObject, const char *tableName,
                                      const char *columnName, int n);
/* Copies value into the last unit (all units) of the table and marks it modified. On a
 * primary-key column the units are filed under their new key strings; a new key that another
 * unit holds (or that two of the units would share) refuses the change with "Row with keyStr
 * %s already exists.\n" and nothing is set. A unit read from the database (state bit 1)
 * keeps the key it was read with, as its update and delete statements find the row by it: a
 * different key refuses the change with "Row with keyStr %s is stored in the database.  Its
 * key cannot change.\n" and nothing is set. */
TAMBER_API int SetValueForRowUnit(const char *columnName, const char *tableName, const void *value,
                                  int length, DataObject *dataObject);
TAMBER_API int SetValueForAllRowUnits(const char *columnName, const char *tableName,
                                      const void *value, int length, DataObject *dataObject);

#ifdef __cplusplus
}
#endif

#endif /* KV_DATAOBJECT_ROW_COLLECTION_H */
