/*
 * Saving a data object: its tables in foreign-key order (save_order.h), each unit's state
 * turned into one insert, update or delete statement in the table's dialect and run on a
 * pooled connection of the table's connection.
 *
 * A unit that cannot become a full row, has nothing to save, or whose statement fails is
 * logged and skipped; the others are still saved, and nothing is rolled back. An update or
 * delete is refused the same way when the unit's key values are no longer the key the object
 * holds it under (changed through a shared or edited value array): its statement would reach
 * another row. Unit states
 * are not changed by saving. The table list of a saved object is its save order from then
 * on. SaveDataObject and SaveRowCollection return 1; SaveRowUnit 1 when a statement ran.
 * Each call takes and releases a connection handle for the calling thread.
 */
#ifndef KV_DATAOBJECT_DATA_OBJECT_SAVE_H
#define KV_DATAOBJECT_DATA_OBJECT_SAVE_H

#include "../util/api.h"
#include "data_object.h"

#ifdef __cplusplus
extern "C" {
#endif

TAMBER_API int SaveDataObject(DataObject *dataObject);
TAMBER_API int SaveRowCollection(RowCollection *rowCollection, DataObject *dataObject);
TAMBER_API int SaveRowUnit(RowUnit *rowUnit, DataObject *dataObject);

#ifdef __cplusplus
}
#endif

#endif /* KV_DATAOBJECT_DATA_OBJECT_SAVE_H */
