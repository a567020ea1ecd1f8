/*
 * Copies a data object into a new one whose tables, rows, values and states all live in the
 * clone's pool. CloneDataObject copies the table-name list and count, then the select query, then
 * walks the source's collections in order and links each CloneRowCollection result into the clone.
 * CloneRowCollection copies names and types and clones each row unit through CloneRowUnit.
 * CloneRowUnit takes its column count and types from the source's collection of the same table,
 * copies each value, and enters the copy in the clone's key hash. Each failure CloneDataObject
 * sees frees the half-made clone and returns null.
 */
#include "dataobject/clone.h"

#include <apr_pools.h>
#include <apr_strings.h>
#include <string.h>

#include "dataobject/key_string.h"
#include "dataobject/row_collection.h"
#include "dataobject/row_unit.h"
#include "db/select_query_copy.h"
#include "logging/log.h"
#include "util/c_boundary.h"

namespace {

// Runs when the clone's pool is destroyed, so the copied query lasts exactly as long as the clone.
apr_status_t FreeCopiedQuery(void *query) {
    FreeSelectQuery(static_cast<SelectQuery *>(query));
    return APR_SUCCESS;
}

// The source's query may go with the source (the read functions hand theirs over to the
// object they make), so the clone takes a copy that goes with the clone.
bool CopyQuery(DataObject *source, DataObject *clone) {
    // A source without a query is not an error: the clone has none either, and key generation gets
    // a null query.
    if (source->selectQuery == nullptr) return true;
    clone->selectQuery = CopySelectQuery(source->selectQuery);
    if (clone->selectQuery == nullptr) return false;
    apr_pool_cleanup_register(clone->pool, clone->selectQuery, FreeCopiedQuery,
                              apr_pool_cleanup_null);
    return true;
}

// Matches by table name and returns the first match. Null means the source has no collection for
// the unit's table, and CloneRowUnit then fails.
RowCollection *SourceCollection(const RowUnit *unit, DataObject *source) {
    for (RowCollection *c = source->firstCollection; c != nullptr; c = c->next) {
        if (strcmp(c->tableName, unit->tableName) == 0) return c;
    }
    return nullptr;
}

Vector *ColumnList(const RowCollection *collection, apr_pool_t *pool) {
    // The list and its nodes live in the pool, but its elements point at the collection's own name
    // strings rather than copies. A failed append returns null and leaves the partial list in the
    // pool.
    Vector *list = static_cast<Vector *>(apr_palloc(pool, sizeof(Vector)));
    if (list == nullptr) return nullptr;
    InitVector(list, nullptr);
    for (int i = 0; i < CountCollectionColumns(collection); ++i) {
        if (!AppendPoolElement(list, collection->columnNames[i], pool)) return nullptr;
    }
    return list;
}

}  // namespace

extern "C" {

RowUnit *CloneRowUnit(RowUnit *rowUnit, DataObject *clone, DataObject *source) try {
    LogTrace("@@@ Inside CloneRowUnit @@@\n");
    // The source is required: the column count and types come from its collection, not from the
    // unit.
    if (rowUnit == nullptr || clone == nullptr || source == nullptr) return nullptr;
    RowCollection *collection = SourceCollection(rowUnit, source);
    if (collection == nullptr) return nullptr;
    apr_pool_t *pool = clone->pool;
    int count = CountCollectionColumns(collection);
    RowUnit *copy = static_cast<RowUnit *>(apr_pcalloc(pool, sizeof(RowUnit)));
    // These are count+1 zeroed slots, so a value skipped as null stays null in the copy.
    void **values = static_cast<void **>(apr_pcalloc(pool, sizeof(void *) * (count + 1)));
    int *lengths = static_cast<int *>(apr_pcalloc(pool, sizeof(int) * (count + 1)));
    if (copy == nullptr || values == nullptr || lengths == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) {
        lengths[i] = rowUnit->lengths[i];
        // A null value keeps its length even though nothing is copied.
        if (rowUnit->values[i] == nullptr) continue;
        values[i] = CopyValueIntoPool(rowUnit->values[i], rowUnit->lengths[i],
                                      collection->columnTypes[i], pool);
        if (values[i] == nullptr) return nullptr;
    }
    copy->tableName = apr_pstrdup(pool, rowUnit->tableName);
    copy->columnCount = count;
    copy->values = values;
    copy->lengths = lengths;
    copy->state = rowUnit->state;
    // The collection's own column list names the values exactly; a query's list may hold
    // names the definition lacks, so it serves only when there is nothing better.
    char *key = GenerateKeyString(copy, clone->selectQuery, ColumnList(collection, pool), pool);
    // On failure, the copy and its values stay allocated in the clone's pool until the clone is
    // freed.
    if (key == nullptr || !CheckForPKEntry(key, copy, clone)) {
        LogError("Cannot add the newRowUnit into hash table.\n");
        return nullptr;
    }
    return copy;
}
KV_C_BOUNDARY(nullptr)

RowCollection *CloneRowCollection(RowCollection *rowCollection, DataObject *clone,
                                  DataObject *source) try {
    LogTrace("@@@ Inside CloneRowCollection @@@\n");
    // A null source is passed on to CloneRowUnit, which rejects it, so only a collection with no
    // units clones without one.
    if (rowCollection == nullptr || clone == nullptr) return nullptr;
    apr_pool_t *pool = clone->pool;
    RowCollection *copy = static_cast<RowCollection *>(apr_pcalloc(pool, sizeof(RowCollection)));
    int count = CountCollectionColumns(rowCollection);
    // There are count+1 names, with the last one an empty string, the same end marker that
    // MakeColumnList writes.
    char **names = static_cast<char **>(apr_palloc(pool, sizeof(char *) * (count + 1)));
    unsigned char *types = static_cast<unsigned char *>(apr_pcalloc(pool, count + 1));
    if (copy == nullptr || names == nullptr || types == nullptr) {
        LogError("MEMEORY_ALLOCATION_FAILURE.\n");
        return nullptr;
    }
    copy->tableName = apr_pstrdup(pool, rowCollection->tableName);
    // The definition is looked up by name, not copied; the clone fails if the table is no longer
    // defined.
    copy->tableDefn = GetTableDefn(rowCollection->tableName);
    if (copy->tableDefn == nullptr) {
        LogError("No Table Definition found for table %s.\n", rowCollection->tableName);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        names[i] = apr_pstrdup(pool, rowCollection->columnNames[i]);
        types[i] = rowCollection->columnTypes != nullptr ? rowCollection->columnTypes[i] : 0;
    }
    names[count] = apr_pstrdup(pool, "");
    copy->columnNames = names;
    copy->columnTypes = types;
    // Units are cloned in source order. The first failure abandons the collection, although units
    // already cloned remain entered in the clone's key hash.
    for (RowUnit *u = rowCollection->firstRowUnit; u != nullptr; u = u->next) {
        RowUnit *unit = CloneRowUnit(u, clone, source);
        if (unit == nullptr) return nullptr;
        AddRowUnitToRowCollection(unit, copy);
    }
    return copy;
}
KV_C_BOUNDARY(nullptr)

DataObject *CloneDataObject(DataObject *source) try {
    LogTrace("@@@ Inside CloneDataObject @@@\n");
    if (source == nullptr) return nullptr;
    DataObject *clone = CreateDataObject();
    if (clone == nullptr) return nullptr;
    for (VectorNode *n = source->tableList->head; n != nullptr; n = n->next) {
        // Names are copied into the clone's pool, so the clone never points at the source's
        // strings.
        char *name = apr_pstrdup(clone->pool, static_cast<char *>(n->element));
        if (name == nullptr || !AppendPoolElement(clone->tableList, name, clone->pool)) {
            FreeDataObject(clone);
            return nullptr;
        }
    }
    clone->tableCount = source->tableCount;
    // The query must be copied before any collection, because CloneRowUnit reads
    // clone->selectQuery to build each key.
    if (!CopyQuery(source, clone)) {
        FreeDataObject(clone);
        return nullptr;
    }
    // link holds the address of the field the next copy goes into: first &clone->firstCollection,
    // then the previous copy's next. This appends in order without a tail pointer, and because
    // apr_pcalloc zeroes the last copy's next, the chain ends in null.
    RowCollection **link = &clone->firstCollection;
    for (RowCollection *c = source->firstCollection; c != nullptr; c = c->next) {
        *link = CloneRowCollection(c, clone, source);
        if (*link == nullptr) {
            FreeDataObject(clone);
            return nullptr;
        }
        link = &(*link)->next;
    }
    return clone;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
