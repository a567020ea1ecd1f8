// The rows whose deletion a save has stored in the database, taken out of their table at once.
//
// A save marks each row whose delete statement is committed with the state ROW_STATE_DELETED
// alone (no row of a list has that state otherwise: a stored row being deleted is STORED |
// DELETED, a new one leaves the list at once). RemoveStoredDeletes then unlinks, announces and
// frees every such row in one pass over the list, so a save of n deletes costs n, not n
// squared. The caller holds whatever guards the table's list (the save holds the criteria
// lock). C++ only; never throws.
#ifndef KV_STORE_STORED_DELETES_H
#define KV_STORE_STORED_DELETES_H

#include "store/table_data.h"

// The number of rows removed.
long RemoveStoredDeletes(TableData *table) noexcept;

#endif  // KV_STORE_STORED_DELETES_H
