/*
 * A deep copy of a select query: its columns, tables, joins with their column lists,
 * criteria tree, grouping and ordering, and its limits, all taken from the copy's own pool,
 * so the copy lives on when the original is freed.
 *
 * Result: the copy, which the caller frees with FreeSelectQuery; null (logged at error level)
 * when the query is null, memory runs out or the criteria tree is nested deeper than the SQL
 * generator would write it. The original is only read and stays the caller's. A query
 * belongs to one thread at a time, so the original must not change during the copy.
 */
#ifndef KV_DB_SELECT_QUERY_COPY_H
#define KV_DB_SELECT_QUERY_COPY_H

#include "db/select_query.h"

#ifdef __cplusplus
extern "C" {
#endif

SelectQuery *CopySelectQuery(const SelectQuery *query);

#ifdef __cplusplus
}
#endif

#endif /* KV_DB_SELECT_QUERY_COPY_H */
