/*
 * RowUnit: one row of a table inside a data object, and the edits that keep the object's
 * key hash in step: insertion (defaults and generated ids filled in; duplicates refused, and
 * so is a unit whose generated column gets no number, logged),
 * update by key, marking deleted, lookups by key or by criteria, conversion to a full
 * RowObject laid out by the table definition. InsertStringRowIntoDO refuses (0) a row with
 * a text that is no value of its column (abc for an integer, 300 for a TINYINT), logging
 * table, column and value; a null text is a NULL value.
 *
 * Ownership: units and the arrays handed in are kept, not copied; use the object's pool.
 * A refused unit stays outside the object. GetRowObjectFromRowUnit's row belongs to the
 * object's pool (never FreeRowObject it). FreeRowUnit is only for units whose parts the
 * caller malloc'd.
 *
 * Locking: the criteria operations hold the global criteria lock while they parse and
 * evaluate; everything else takes none (one thread per object).
 */
#ifndef KV_DATAOBJECT_ROW_UNIT_H
#define KV_DATAOBJECT_ROW_UNIT_H

#include "../store/row_object.h"
#include "../util/api.h"
#include "data_object.h"

#ifdef __cplusplus
extern "C" {
#endif

TAMBER_API RowUnit *CreateRowUnit(const char *tableName, void **values, int *lengths,
                                  apr_pool_t *pool);
TAMBER_API int AddRowUnitToRowCollection(RowUnit *rowUnit, RowCollection *rowCollection);
TAMBER_API int InsertRowUnit(RowUnit *rowUnit, DataObject *dataObject);
TAMBER_API int UpdateRowUnit(RowUnit *rowUnit, DataObject *dataObject);
TAMBER_API int DeleteRowUnit(RowUnit *rowUnit, DataObject *dataObject);
TAMBER_API int DeleteRowUnitOnCriteria(const char *tableName, DataObject *dataObject,
                                       const char *criteria);
TAMBER_API RowUnit *FindRowUnitOnCriteria(const char *tableName, DataObject *dataObject,
                                          const char *criteria);
TAMBER_API RowUnit *FindRowUnit(RowUnit *rowUnit, DataObject *dataObject);
TAMBER_API RowObject *GetRowObjectFromRowUnit(RowUnit *rowUnit, DataObject *dataObject);
TAMBER_API void FreeRowUnit(RowUnit *rowUnit);
TAMBER_API int InsertRowIntoDO(DataObject *dataObject, const char *tableName, void **values,
                               int *lengths);
TAMBER_API int InsertStringRowIntoDO(DataObject *dataObject, const char *tableName, char **texts);

#ifdef __cplusplus
}
#endif

#endif /* KV_DATAOBJECT_ROW_UNIT_H */
