/*
 * Folds the rows of a source data object into a target in one of two ways. MergeDataObject walks
 * each source collection. For a table the target already holds, MergeUnit copies each unit in a
 * handled state into the target's layout, builds its key from the target's columns, and chooses
 * insert, update, delete or a logged refusal by whether that key is already mapped. For a table
 * the target lacks, AddCollectionLike adds a collection with the source's columns and the units
 * are copied in without a key check. CombineDataObjects instead keeps a copied unit only when
 * CheckForPKEntry finds its key new. Every copy and list is made in target->pool.
 */
#include "dataobject/merge.h"

#include <apr_pools.h>
#include <apr_strings.h>
#include <string.h>

#include "dataobject/key_string.h"
#include "dataobject/row_collection.h"
#include "dataobject/row_unit.h"
#include "logging/log.h"
#include "util/c_boundary.h"

namespace {

// Exact, case-sensitive match on the table name, taking the first hit in chain order; null when no
// collection matches.
RowCollection *FindCollection(const char *tableName, DataObject *dataObject) {
    for (RowCollection *c = dataObject->firstCollection; c != nullptr; c = c->next) {
        if (strcmp(c->tableName, tableName) == 0) return c;
    }
    return nullptr;
}

// A copy of unit (laid out by from's columns) in to's layout, in pool, with unit's state.
RowUnit *CopyInto(const RowUnit *unit, const RowCollection *from, const RowCollection *to,
                  apr_pool_t *pool) {
    // Columns are matched by name, not position. For from (id, name, age) and to (id, age, city),
    // slot 0 comes from p 0, slot 1 from p 2, and city stays null with length 0 because pcalloc
    // zeroed both arrays.
    int fromCount = CountCollectionColumns(from);
    int toCount = CountCollectionColumns(to);
    void **values = static_cast<void **>(apr_pcalloc(pool, sizeof(void *) * (toCount + 1)));
    int *lengths = static_cast<int *>(apr_pcalloc(pool, sizeof(int) * (toCount + 1)));
    if (values == nullptr || lengths == nullptr) return nullptr;
    for (int i = 0; i < toCount; ++i) {
        for (int p = 0; p < fromCount; ++p) {
            if (strcmp(from->columnNames[p], to->columnNames[i]) != 0) continue;
            lengths[i] = unit->lengths[p];
            // A null source value stays null, but its recorded length is still carried over.
            if (unit->values[p] != nullptr) {
                // The value is duplicated by the source column's type into the target's pool, so
                // the copy keeps no pointer into the source's memory.
                values[i] = CopyValueIntoPool(unit->values[p], unit->lengths[p],
                                              from->columnTypes[p], pool);
                if (values[i] == nullptr) return nullptr;
            }
            break;
        }
    }
    RowUnit *copy = CreateRowUnit(unit->tableName, values, lengths, pool);
    if (copy != nullptr) {
        copy->columnCount = toCount;
        copy->state = unit->state;
    }
    return copy;
}

// The collection's column names in its own order, in the form GenerateKeyString takes as its
// columns argument; the nodes come from pool, and the result is null if any append fails.
Vector *ColumnList(const RowCollection *collection, apr_pool_t *pool) {
    Vector *list = static_cast<Vector *>(apr_palloc(pool, sizeof(Vector)));
    if (list == nullptr) return nullptr;
    InitVector(list, nullptr);
    for (int i = 0; i < CountCollectionColumns(collection); ++i) {
        if (!AppendPoolElement(list, collection->columnNames[i], pool)) return nullptr;
    }
    return list;
}

void MergeUnit(RowUnit *unit, RowCollection *from, RowCollection *to, DataObject *target) {
    unsigned char state = unit->state;
    // Only units in states 5, 2, 6 and 9 are merged; a unit in any other state is skipped without
    // a log.
    if (state != 5 && state != 2 && state != 6 && state != 9) return;
    RowUnit *copy = CopyInto(unit, from, to, target->pool);
    if (copy == nullptr) return;
    // The key is built against the target's columns because the copy is now laid out by them.
    char *key = GenerateKeyString(copy, nullptr, ColumnList(to, target->pool), target->pool);
    if (key == nullptr) return;
    RowUnit *held = static_cast<RowUnit *>(GetHashValue(target->keyHash, key));
    if (held == nullptr) {
        // When the key is new the copy is inserted, and state 9 is set again after a successful
        // insert so the copy keeps it whatever InsertRowUnit leaves.
        if (InsertRowUnit(copy, target) && state == 9) copy->state = 9;
        return;
    }
    // When the key is already held, state 5 updates with the copy and state 9 deletes the held
    // row, not the copy. States 2 and 6 only log an error and leave the held row as it is.
    if (state == 5) {
        UpdateRowUnit(copy, target);
    } else if (state == 9) {
        DeleteRowUnit(held, target);
    } else {
        LogError("Cannot Insert Row with keystring %s.  Row already exists.", key);
    }
}

// A new collection of target for from's table with from's columns, or null (logged).
RowCollection *AddCollectionLike(const RowCollection *from, DataObject *target) {
    int count = CountCollectionColumns(from);
    char **names = static_cast<char **>(apr_palloc(target->pool, sizeof(char *) * (count + 1)));
    unsigned char *types = static_cast<unsigned char *>(apr_pcalloc(target->pool, count + 1));
    if (names != nullptr && types != nullptr) {
        for (int i = 0; i < count; ++i) {
            // Names and types are copied into the target's pool so the new collection does not
            // depend on the source's memory.
            names[i] = apr_pstrdup(target->pool, from->columnNames[i]);
            types[i] = from->columnTypes[i];
        }
        // The entry after the count names is an empty string.
        names[count] = apr_pstrdup(target->pool, "");
    }
    RowCollection *to = names != nullptr && types != nullptr
                            ? CreateRowCollection(from->tableName, names, types, target->pool)
                            : nullptr;
    if (to == nullptr || !AddRowCollectionToDO(target, to)) {
        LogError("tempRowCollection is NULL\n");
        return nullptr;
    }
    return to;
}

}  // namespace

extern "C" {

DataObject *MergeDataObject(DataObject *target, DataObject *source) try {
    LogTrace("@@@ Inside MergeDataObject @@@\n");
    if (target == nullptr || source == nullptr) return nullptr;
    for (RowCollection *from = source->firstCollection; from != nullptr; from = from->next) {
        RowCollection *to = FindCollection(from->tableName, target);
        if (to != nullptr) {
            for (RowUnit *u = from->firstRowUnit; u != nullptr; u = u->next)
                MergeUnit(u, from, to, target);
            continue;
        }
        to = AddCollectionLike(from, target);
        // A collection that cannot be added stops the merge, leaving the tables merged before it
        // in the target.
        if (to == nullptr) return nullptr;
        for (RowUnit *u = from->firstRowUnit; u != nullptr; u = u->next) {
            // Units in state 10 are left out; a failed copy or insert skips that unit only.
            if (u->state == 10) continue;
            RowUnit *copy = CopyInto(u, from, to, target->pool);
            if (copy != nullptr && InsertRowUnit(copy, target) && u->state == 9) copy->state = 9;
        }
    }
    return target;
}
KV_C_BOUNDARY(nullptr)

DataObject *CombineDataObjects(DataObject *target, DataObject *source) try {
    LogTrace("@@@ Inside CombineDataObjects @@@\n");
    if (target == nullptr || source == nullptr) return nullptr;
    for (RowCollection *from = source->firstCollection; from != nullptr; from = from->next) {
        // A collection without columns (its key was not selected) holds no rows.
        if (CountCollectionColumns(from) == 0) continue;
        RowCollection *to = FindCollection(from->tableName, target);
        // A table the target lacks gets a new collection with the source's columns.
        if (to == nullptr) to = AddCollectionLike(from, target);
        if (to == nullptr) return nullptr;
        // The column list is built once per table and reused for every unit's key.
        Vector *columns = ColumnList(to, target->pool);
        if (columns == nullptr) return nullptr;
        for (RowUnit *u = from->firstRowUnit; u != nullptr; u = u->next) {
            RowUnit *copy = CopyInto(u, from, to, target->pool);
            // A failed copy or key returns null, and the units added before it stay in the target.
            if (copy == nullptr) return nullptr;
            char *key = GenerateKeyString(copy, nullptr, columns, target->pool);
            if (key == nullptr) return nullptr;
            // A row that two objects both hold is kept once, as the target has it.
            if (CheckForPKEntry(key, copy, target)) AddRowUnitToRowCollection(copy, to);
        }
    }
    return target;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
