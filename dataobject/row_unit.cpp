/*
 * Keeps a data object's rows and its key hash consistent through insertion, update, deletion and
 * lookup, and turns rows into RowObjects laid out by the table definition. Each table's units hang
 * off its RowCollection as a singly linked chain, found by a linear name search. A unit's identity
 * is the key string built from its values and the collection's column names. InsertRowUnit checks
 * that key against the object before appending, and UpdateRowUnit and FindRowUnit look it up in
 * keyHash. Deletion never unlinks a unit; it only sets the deleted state bit.
 */
#include "dataobject/row_unit.h"

#include <apr_pools.h>
#include <apr_strings.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "dataobject/key_string.h"
#include "dataobject/row_collection.h"
#include "logging/log.h"
#include "store/criteria.h"
#include "store/sequence_number.h"
#include "store/value_check.h"
#include "util/c_boundary.h"
#include "util/lock.h"

namespace {

// Searches the object's collection chain for an exact name match and returns the first one. Null
// input gives null without a log.
RowCollection *FindCollection(const char *tableName, DataObject *dataObject) {
    if (tableName == nullptr || dataObject == nullptr) return nullptr;
    for (RowCollection *c = dataObject->firstCollection; c != nullptr; c = c->next) {
        if (strcmp(c->tableName, tableName) == 0) return c;
    }
    return nullptr;
}

// Builds the key from the unit's values and the collection's column names, in the collection's
// order, using a scratch list whose nodes live in the object's pool. Gives null when the table has
// no collection or the list cannot grow.
char *CollectionKeyString(const RowUnit *unit, DataObject *dataObject) {
    RowCollection *collection = FindCollection(unit->tableName, dataObject);
    if (collection == nullptr) return nullptr;
    Vector names;
    InitVector(&names, nullptr);
    for (int i = 0; i < CountCollectionColumns(collection); ++i) {
        if (!AppendPoolElement(&names, collection->columnNames[i], dataObject->pool))
            return nullptr;
    }
    return GenerateKeyString(unit, dataObject->selectQuery, &names, dataObject->pool);
}

// Runs the criteria over the table's units under the global criteria lock: marks every
// match deleted (stopAtFirst false) or returns the first match. *failed reports a unit
// that cannot become a row.
RowUnit *WalkOnCriteria(const char *tableName, DataObject *dataObject, const char *criteria,
                        bool stopAtFirst, bool *failed) {
    *failed = false;
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    if (collection == nullptr) {
        *failed = true;
        return nullptr;
    }
    // A table read without a definition in the dictionary has a collection but no columns
    // for the criteria to bind to.
    if (collection->tableDefn == nullptr) {
        LogError("No Table Definition found for table %s.\n", collection->tableName);
        *failed = true;
        return nullptr;
    }
    // The lock is taken only after the checks that can fail without it. Every later exit releases
    // it: the parse failure, the loop's break and the normal end all reach UnlockObject.
    LockObject(gv_criteriaLockKey);
    CriteriaNode *tree = ParseCriteria(criteria);
    if (tree == nullptr) {
        // ParseCriteria has logged why, with the place: the caller's last error says so.
        UnlockObject(gv_criteriaLockKey);
        *failed = true;
        return nullptr;
    }
    // Names in the tree are bound to the table definition's columns, the same layout
    // GetRowObjectFromRowUnit gives each row, not to the collection's column order.
    ResolveCriteriaColumns(collection->tableDefn->columns, tree);
    RowUnit *found = nullptr;
    for (RowUnit *u = collection->firstRowUnit; u != nullptr; u = u->next) {
        RowObject *row = GetRowObjectFromRowUnit(u, dataObject);
        if (row == nullptr) {
            LogError("RowObject is NULL.\n");
            *failed = true;
            break;
        }
        if (!EvaluateCriteria(row, tree)) continue;
        if (stopAtFirst) {
            found = u;
            break;
        }
        // Marked units stay linked in the chain, so later walks still visit them.
        u->state |= ROW_STATE_DELETED;
    }
    FreeCriteriaTree(tree);
    UnlockObject(gv_criteriaLockKey);
    return found;
}

}  // namespace

extern "C" {

RowUnit *CreateRowUnit(const char *tableName, void **values, int *lengths, apr_pool_t *pool) try {
    LogTrace("@@@ Inside CreateRowUnit @@@\n");
    if (tableName == nullptr || pool == nullptr) return nullptr;
    // apr_pcalloc zeroes the unit, so state, next and columnCount stay 0 until InsertRowUnit sets
    // them. The name is a pool copy, but the value and length arrays are the caller's own.
    RowUnit *unit = static_cast<RowUnit *>(apr_pcalloc(pool, sizeof(RowUnit)));
    if (unit == nullptr) return nullptr;
    unit->tableName = apr_pstrdup(pool, tableName);
    unit->values = values;
    unit->lengths = lengths;
    return unit;
}
KV_C_BOUNDARY(nullptr)

int AddRowUnitToRowCollection(RowUnit *rowUnit, RowCollection *rowCollection) try {
    LogTrace("@@@ Inside AddRowUnitToRowCollection @@@\n");
    // Null arguments do nothing but still report success.
    if (rowUnit == nullptr || rowCollection == nullptr) return 1;
    // Walking a pointer to each next link appends to an empty chain and a non-empty one the same
    // way. Each append walks the whole chain.
    RowUnit **link = &rowCollection->firstRowUnit;
    while (*link != nullptr) link = &(*link)->next;
    *link = rowUnit;
    rowUnit->next = nullptr;
    return 1;
}
KV_C_BOUNDARY(0)

int InsertRowUnit(RowUnit *rowUnit, DataObject *dataObject) try {
    LogTrace("@@@ Inside InsertRowUnit @@@\n");
    if (rowUnit == nullptr || dataObject == nullptr) return 0;
    RowCollection *collection = FindCollection(rowUnit->tableName, dataObject);
    if (collection == nullptr) {
        LogError("The RowUnit belongs to Table %s, which is not in DO\n", rowUnit->tableName);
        return 0;
    }
    if (rowUnit->values == nullptr || rowUnit->lengths == nullptr) return 0;
    // columnCount is fixed here from the collection, so the caller's values and lengths arrays
    // must hold at least that many slots.
    rowUnit->columnCount = CountCollectionColumns(collection);
    LogDebug("Inserting Row\n");
    for (int i = 0; i < rowUnit->columnCount; ++i) {
        // Only null slots are filled. A slot the caller set is kept even when its column has a
        // generator or a default.
        if (rowUnit->values[i] != nullptr) continue;
        ColumnDefn *column = GetColumnDefnEntry(collection->tableName, collection->columnNames[i]);
        if (column == nullptr) continue;
        if (column->generatorName != nullptr) {
            // The generated id is held as a 4-byte number, so its length is 4 whatever the
            // caller had put there: a longer length would read past the copy.
            int id = NextSequenceNumber(collection->tableName, column);
            if (id == -1) {
                // -1 is no number: stored as the key, the save would write it as one.
                LogError("No number for the generated column %s of %s: the row is refused.\n",
                         column->name, collection->tableName);
                return 0;
            }
            rowUnit->values[i] = CopyValueIntoPool(&id, sizeof id, VEL_SQL_INT, dataObject->pool);
            rowUnit->lengths[i] = sizeof id;
        } else if (column->defaultValue != nullptr) {
            // The definition's default length is the stored length of the default (a date
            // is one 11-byte block, a small integer may be 1 byte): taking a type's nominal
            // width or a text length instead would misread the copy.
            rowUnit->values[i] = CopyValueIntoPool(column->defaultValue, column->defaultLength,
                                                   column->dataType, dataObject->pool);
            rowUnit->lengths[i] = column->defaultLength;
        }
    }
    // The key is built after the fill so that a generated or defaulted key column contributes its
    // value. A failure here, or a key the object already holds, leaves the unit out of the chain.
    char *key = CollectionKeyString(rowUnit, dataObject);
    if (key == nullptr) return 0;
    if (!CheckForPKEntry(key, rowUnit, dataObject)) {
        LogDebug("Row with keyStr %s already exists.\n", key);
        return 0;
    }
    // The state is assigned, not or-ed, so any bits the caller set are replaced by ROW_STATE_NEW.
    rowUnit->state = ROW_STATE_NEW;
    AddRowUnitToRowCollection(rowUnit, collection);
    return 1;
}
KV_C_BOUNDARY(0)

int UpdateRowUnit(RowUnit *rowUnit, DataObject *dataObject) try {
    LogTrace("@@@ Inside UpdateRowUnit @@@\n");
    if (rowUnit == nullptr || dataObject == nullptr) return 0;
    // The stored unit is found by the key of the caller's unit, so its key columns must carry the
    // stored row's key. The caller's unit itself is never linked into the object.
    char *key = CollectionKeyString(rowUnit, dataObject);
    RowUnit *stored =
        key != nullptr ? static_cast<RowUnit *>(GetHashValue(dataObject->keyHash, key)) : nullptr;
    if (stored == nullptr) {
        LogError("Row to be updated is not present in DO. \n");
        return 0;
    }
    LogDebug("Updating Row\n");
    // The stored unit takes over the caller's arrays without copying them, so they must live as
    // long as the object. Existing state bits such as NEW are kept and MODIFIED is added.
    stored->values = rowUnit->values;
    stored->lengths = rowUnit->lengths;
    stored->state |= ROW_STATE_MODIFIED;
    return 1;
}
KV_C_BOUNDARY(0)

int DeleteRowUnit(RowUnit *rowUnit, DataObject *dataObject) try {
    LogTrace("@@@ Inside DeleteRowUnit @@@\n");
    (void)dataObject;
    // Only the deleted bit is set and the unit stays in its chain. A null unit still returns 1.
    if (rowUnit != nullptr) rowUnit->state |= ROW_STATE_DELETED;
    return 1;
}
KV_C_BOUNDARY(0)

int DeleteRowUnitOnCriteria(const char *tableName, DataObject *dataObject,
                            const char *criteria) try {
    LogTrace("@@@ Inside DeleteRowUnitOnCriteria @@@\n");
    bool failed = false;
    // Also returns 1 when nothing matched. It returns 0 only for a missing collection or
    // definition, a criteria parse failure, or a unit that cannot become a row.
    WalkOnCriteria(tableName, dataObject, criteria, false, &failed);
    return failed ? 0 : 1;
}
KV_C_BOUNDARY(0)

RowUnit *FindRowUnitOnCriteria(const char *tableName, DataObject *dataObject,
                               const char *criteria) try {
    LogTrace("@@@ Inside FindRowUnitOnCriteria @@@\n");
    bool failed = false;
    // The failure flag is dropped, so null means either no match or a failure; only the log tells
    // them apart.
    return WalkOnCriteria(tableName, dataObject, criteria, true, &failed);
}
KV_C_BOUNDARY(nullptr)

RowUnit *FindRowUnit(RowUnit *rowUnit, DataObject *dataObject) try {
    LogTrace("@@@ Inside FindRowUnit @@@\n");
    if (rowUnit == nullptr || dataObject == nullptr) return nullptr;
    char *key = CollectionKeyString(rowUnit, dataObject);
    // The result is the object's own unit filed under the same key, which may not be the unit
    // passed in.
    RowUnit *stored =
        key != nullptr ? static_cast<RowUnit *>(GetHashValue(dataObject->keyHash, key)) : nullptr;
    if (stored == nullptr) LogError("Row to be found is not present in DO. \n");
    return stored;
}
KV_C_BOUNDARY(nullptr)

RowObject *GetRowObjectFromRowUnit(RowUnit *rowUnit, DataObject *dataObject) try {
    LogTrace("@@@ Inside GetRowObjectFromRowUnit @@@\n");
    if (rowUnit == nullptr || dataObject == nullptr) return nullptr;
    RowCollection *collection = FindCollection(rowUnit->tableName, dataObject);
    if (collection == nullptr || collection->tableDefn == nullptr) return nullptr;
    apr_pool_t *pool = dataObject->pool;
    // One slot per defined column plus a zeroed trailing slot, whatever subset and order the
    // collection holds. For example, a definition (id, name, note) over a collection holding
    // (name, id) takes values[0] from the unit's slot 1 and values[1] from slot 0. Note then comes
    // from its default or is left null.
    int columnCount = collection->tableDefn->columns->count;
    int held = CountCollectionColumns(collection);
    RowObject *row = static_cast<RowObject *>(apr_pcalloc(pool, sizeof(RowObject)));
    void **values = static_cast<void **>(apr_pcalloc(pool, sizeof(void *) * (columnCount + 1)));
    int *lengths = static_cast<int *>(apr_pcalloc(pool, sizeof(int) * (columnCount + 1)));
    if (row == nullptr || values == nullptr || lengths == nullptr) return nullptr;
    int i = 0;
    for (VectorNode *n = collection->tableDefn->columns->head; n != nullptr; n = n->next, ++i) {
        ColumnDefn *column = static_cast<ColumnDefn *>(n->element);
        int place = -1;
        for (int p = 0; p < held; ++p) {
            if (strcmp(collection->columnNames[p], column->name) == 0) {
                place = p;
                break;
            }
        }
        // The row shares the unit's and the definition's buffers: both outlive it, and the
        // row is never freed on its own.
        if (place >= 0 && rowUnit->values[place] != nullptr) {
            values[i] = rowUnit->values[place];
            lengths[i] = rowUnit->lengths[place];
        } else if (column->defaultValue != nullptr) {
            values[i] = column->defaultValue;
            lengths[i] = column->defaultLength;
        } else if (!column->nullable) {
            LogError(
                "Cannot save RowUnit. Column %s is not not nullable and does not have a default "
                "value\n",
                column->name);
            return nullptr;
        }
    }
    row->values = values;
    row->lengths = lengths;
    row->state = rowUnit->state;
    return row;
}
KV_C_BOUNDARY(nullptr)

void FreeRowUnit(RowUnit *rowUnit) try {
    LogTrace("@@@ Inside FreeRowUnit @@@\n");
    if (rowUnit == nullptr) return;
    if (rowUnit->values != nullptr) {
        // Frees only the first columnCount values, the count InsertRowUnit stored; slots past it
        // are not freed here.
        for (int i = 0; i < rowUnit->columnCount; ++i) free(rowUnit->values[i]);
        free(rowUnit->values);
    }
    free(rowUnit->lengths);
    free(rowUnit->tableName);
    free(rowUnit);
}
KV_C_BOUNDARY_VOID

int InsertRowIntoDO(DataObject *dataObject, const char *tableName, void **values,
                    int *lengths) try {
    LogTrace("@@@ Inside InsertRowIntoDO @@@\n");
    if (dataObject == nullptr) return 0;
    // The unit keeps the caller's arrays, which InsertRowUnit may fill with generated ids and
    // defaults. A refused unit stays in the pool, outside the object.
    RowUnit *unit = CreateRowUnit(tableName, values, lengths, dataObject->pool);
    if (unit == nullptr) {
        LogError("Cannot create rowUnit.\n");
        return 0;
    }
    if (!InsertRowUnit(unit, dataObject)) {
        LogError("Cannot Insert RowUnit.\n");
        return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

int InsertStringRowIntoDO(DataObject *dataObject, const char *tableName, char **texts) try {
    LogTrace("@@@ Inside InsertStringRowIntoDO @@@\n");
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    if (collection == nullptr || texts == nullptr) return 0;
    apr_pool_t *pool = dataObject->pool;
    // texts must hold at least as many entries as the collection has columns, in the collection's
    // column order. Each array gets one extra zeroed slot.
    int count = CountCollectionColumns(collection);
    void **values = static_cast<void **>(apr_pcalloc(pool, sizeof(void *) * (count + 1)));
    int *lengths = static_cast<int *>(apr_pcalloc(pool, sizeof(int) * (count + 1)));
    if (values == nullptr || lengths == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        // The converter receives the text length and may change it to the converted value's stored
        // length, which the pool copy then uses.
        int length = texts[i] != nullptr ? static_cast<int>(strlen(texts[i])) : 0;
        void *value = ConvertStringToColumnValue(texts[i], &length, collection->columnTypes[i]);
        if (value == nullptr && texts[i] != nullptr) {
            // A text that is no value of its column refuses the row: NULL or 0 in its place
            // would be inserted as if it had been given.
            std::string why;
            // The table, column and text are logged only when the value check agrees the text is
            // invalid. A conversion that fails on a text the check accepts refuses the row without
            // this message.
            if (!valuecheck::CheckValueText(texts[i], collection->columnTypes[i], &why)) {
                LogError("%s; the row is not inserted.\n",
                         valuecheck::RefusalText(tableName, collection->columnNames[i], "",
                                                 texts[i], why)
                             .c_str());
            }
            return 0;
        }
        // A null text leaves the slot null with length 4, so InsertRowUnit fills it with a
        // generated id or default like any missing value. The converted copy below is freed at
        // once, and only the pool copy is kept.
        if (value == nullptr) {
            lengths[i] = 4;
            continue;
        }
        values[i] = CopyValueIntoPool(value, length, collection->columnTypes[i], pool);
        free(value);
        if (values[i] == nullptr) return 0;
        lengths[i] = length;
    }
    RowUnit *unit = CreateRowUnit(tableName, values, lengths, pool);
    if (unit == nullptr) {
        LogError("Cannot create RowUnit.\n");
        return 0;
    }
    if (!InsertRowUnit(unit, dataObject)) {
        LogError("Cannot insert RowUnit.\n");
        return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

}  // extern "C"
