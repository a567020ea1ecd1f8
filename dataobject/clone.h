/*
 * Cloning a data object: a new, independent object with the same tables, rows, values and
 * states, everything copied into the clone's own pool. The source's select query is copied
 * too, into a query that goes with the clone, so the clone may outlive the source and the
 * query the source was read with.
 *
 * Results: null on failure, logged at error level; what the clone had made is released with
 * it (CloneDataObject frees a half-made clone). No lock: one thread per object.
 */
#ifndef KV_DATAOBJECT_CLONE_H
#define KV_DATAOBJECT_CLONE_H

#include "../util/api.h"
#include "data_object.h"

#ifdef __cplusplus
extern "C" {
#endif

TAMBER_API DataObject *CloneDataObject(DataObject *source);
TAMBER_API RowCollection *CloneRowCollection(RowCollection *rowCollection, DataObject *clone,
                                             DataObject *source);
/* The copy is entered in the clone's key hash (not yet in any chain). */
TAMBER_API RowUnit *CloneRowUnit(RowUnit *rowUnit, DataObject *clone, DataObject *source);

#ifdef __cplusplus
}
#endif

#endif /* KV_DATAOBJECT_CLONE_H */
