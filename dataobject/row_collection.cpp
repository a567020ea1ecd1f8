/*
 * Keeps a data object's per-table row collections and the row units in them. A collection's layout
 * is a column-name array that ends at the first null or empty name, and a name's index in it is
 * also its index into each unit's values, lengths and the collection's columnTypes. Collections
 * sit in a singly linked list on the data object, and GetRowCollection moves its
 * currentCollection. GetLastRowUnit and GotoNextRowUnit move a collection's currentRowUnit. Writes
 * copy values into the object's pool. A write to a primary-key column also refiles the units in
 * keyHash under their new key strings, after every check has passed.
 */
#include "dataobject/row_collection.h"

#include <apr_pools.h>
#include <apr_strings.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dataobject/key_string.h"
#include "logging/log.h"
#include "store/row_object.h"
#include "util/c_boundary.h"

namespace {

// Every loop over columnNames stops here, so a column whose name is empty cuts the layout short at
// that point.
bool EndOfNames(const char *name) {
    return name == nullptr || name[0] == '\0';
}

// Compares names exactly (case counts) and returns the first match, so a table added twice
// resolves to its first collection. It skips the ContainsTableInDO check and leaves
// currentCollection alone.
RowCollection *FindCollection(const char *tableName, DataObject *dataObject) {
    for (RowCollection *c = dataObject->firstCollection; c != nullptr; c = c->next) {
        if (strcmp(c->tableName, tableName) == 0) return c;
    }
    return nullptr;
}

// For a layout {"ID","NAME",""}, "NAME" gives 1 and "AGE" or a null name gives -1.
int ColumnPosition(const RowCollection *collection, const char *columnName) {
    if (columnName == nullptr) return -1;
    for (int i = 0; !EndOfNames(collection->columnNames[i]); ++i) {
        if (strcmp(collection->columnNames[i], columnName) == 0) return i;
    }
    return -1;
}

// The table's collection and the column's place in it, logging "Invalid Column Entered.\n"
// for a column the collection lacks.
RowCollection *CollectionAndColumn(const char *columnName, const char *tableName,
                                   DataObject *dataObject, int *position) {
    // Goes through GetRowCollection, so a missing table is logged there and currentCollection
    // moves as a side effect.
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    if (collection == nullptr) return nullptr;
    *position = ColumnPosition(collection, columnName);
    if (*position < 0) {
        LogError("Invalid Column Entered.\n");
        return nullptr;
    }
    return collection;
}

// With a value, the unit keeps a pool copy made by column type, not the caller's buffer. A null
// value stores null with the given length. The modified bit is ORed in, so bits such as
// ROW_STATE_STORED stay.
int SetValue(RowUnit *unit, int position, const RowCollection *collection, const void *value,
             int length, apr_pool_t *pool) {
    void *copy = nullptr;
    if (value != nullptr) {
        copy = CopyValueIntoPool(value, length, collection->columnTypes[position], pool);
        if (copy == nullptr) {
            LogError("Memcpy Failed.\n");
            return 0;
        }
    }
    unit->values[position] = copy;
    unit->lengths[position] = length;
    unit->state |= ROW_STATE_MODIFIED;
    return 1;
}

// A column is a key only when its name equals one of the definition's primary-key columns. A
// collection without a definition or constraints has no key columns, so its writes never refile
// units.
bool IsKeyColumn(const RowCollection *collection, int position) {
    const TableDefn *defn = collection->tableDefn;
    if (defn == nullptr || defn->constraints == nullptr) return false;
    for (int k = 0; k < defn->constraints->primaryKeyCount; ++k) {
        if (strcmp(defn->constraints->primaryKeyColumns[k], collection->columnNames[position]) == 0)
            return true;
    }
    return false;
}

// The unit's key string by the collection's layout; with a value given, as if the unit held
// it at position.
std::string UnitKey(RowUnit *unit, const RowCollection *collection, DataObject *dataObject,
                    int position = -1, const void *value = nullptr, int length = 0) {
    Vector names;
    InitVector(&names, nullptr);
    for (int i = 0; i < CountCollectionColumns(collection); ++i) {
        if (!AppendPoolElement(&names, collection->columnNames[i], dataObject->pool)) return {};
    }
    // The new value is swapped in only while GenerateKeyString runs and is restored straight
    // after, so the unit is left as it was. Position -1 gives the unit's current key.
    void *heldValue = position >= 0 ? unit->values[position] : nullptr;
    int heldLength = position >= 0 ? unit->lengths[position] : 0;
    if (position >= 0) {
        unit->values[position] = const_cast<void *>(value);
        unit->lengths[position] = length;
    }
    char *key = GenerateKeyString(unit, nullptr, &names, dataObject->pool);
    if (position >= 0) {
        unit->values[position] = heldValue;
        unit->lengths[position] = heldLength;
    }
    // An empty string marks failure, and SetKeyValues refuses the whole change on it.
    return key != nullptr ? key : "";
}

// The units filed again under their new keys, or nothing changed (see SetValues).
int SetKeyValues(const std::vector<RowUnit *> &units, int position, RowCollection *collection,
                 const void *value, int length, DataObject *dataObject) {
    // Every unit is checked before any is touched, so a refusal leaves all values and keyHash
    // entries unchanged.
    std::vector<std::string> oldKeys, newKeys;
    std::set<std::string> taken;
    for (RowUnit *unit : units) {
        oldKeys.push_back(UnitKey(unit, collection, dataObject));
        newKeys.push_back(UnitKey(unit, collection, dataObject, position, value, length));
        if (oldKeys.back().empty() || newKeys.back().empty()) return 0;
        // A row read from the database is updated and deleted by its key: under a new key
        // its statements would change whichever row holds that key instead.
        if ((unit->state & ROW_STATE_STORED) && newKeys.back() != oldKeys.back()) {
            LogError("Row with keyStr %s is stored in the database.  Its key cannot change.\n",
                     oldKeys.back().c_str());
            return 0;
        }
        // A new key already in keyHash is allowed only when one of these units holds it, for
        // example a unit whose key text does not change. The taken set catches two units that
        // would end up with the same new key.
        RowUnit *holder =
            static_cast<RowUnit *>(GetHashValue(dataObject->keyHash, newKeys.back().c_str()));
        bool ours =
            holder == nullptr || std::find(units.begin(), units.end(), holder) != units.end();
        if (!ours || !taken.insert(newKeys.back()).second) {
            LogError("Row with keyStr %s already exists.\n", newKeys.back().c_str());
            return 0;
        }
    }
    // Values are set only after every unit has passed the checks.
    for (RowUnit *unit : units) {
        if (!SetValue(unit, position, collection, value, length, dataObject->pool)) return 0;
    }
    // An old entry is removed only while it still points at this unit. All removals run before any
    // insertion, so a new key equal to another changed unit's old key is not removed again after
    // being filed.
    for (size_t i = 0; i < units.size(); ++i) {
        if (GetHashValue(dataObject->keyHash, oldKeys[i].c_str()) == units[i])
            RemoveHashEntry(dataObject->keyHash, oldKeys[i].c_str());
    }
    for (size_t i = 0; i < units.size(); ++i) {
        if (!PutHashEntry(dataObject->keyHash, newKeys[i].c_str(), units[i])) return 0;
    }
    return 1;
}

// Sets the value in each of units. On a key column the units are filed again under their
// new keys; a new key that another unit holds, or that two of the units would share, refuses
// the whole change ("Row with keyStr %s already exists.\n") and nothing is set, and so does
// a new key for a unit read from the database.
int SetValues(const std::vector<RowUnit *> &units, int position, RowCollection *collection,
              const void *value, int length, DataObject *dataObject) {
    // A non-key column is set unit by unit without key checks, and this returns 0 at the first
    // failed copy.
    if (!IsKeyColumn(collection, position)) {
        for (RowUnit *unit : units) {
            if (!SetValue(unit, position, collection, value, length, dataObject->pool)) return 0;
        }
        return 1;
    }
    try {
        // A bad_alloc from the string, vector or set work becomes 0, logged with the same message
        // as a failed copy.
        return SetKeyValues(units, position, collection, value, length, dataObject);
    } catch (const std::bad_alloc &) {
        LogError("Memcpy Failed.\n");
        return 0;
    }
}

// The collection of tableName and the position of columnName in it, or null after logging
// what is missing; nameInMessage: the unknown column is named in the message.
RowCollection *FindColumn(const char *columnName, const char *tableName, DataObject *dataObject,
                          int *position, bool nameInMessage) {
    // Looks the table up directly, unlike CollectionAndColumn: there is no ContainsTableInDO check
    // and currentCollection does not move.
    RowCollection *collection = dataObject != nullptr && tableName != nullptr
                                    ? FindCollection(tableName, dataObject)
                                    : nullptr;
    if (collection == nullptr) {
        LogError(" Table %s is not present in DO\n", tableName != nullptr ? tableName : "");
        return nullptr;
    }
    *position = ColumnPosition(collection, columnName);
    if (*position < 0) {
        if (nameInMessage) {
            LogError("Passed column %s is not present in DO.\n",
                     columnName != nullptr ? columnName : "");
        } else {
            LogError("Passed column is not present in DO.\n");
        }
        return nullptr;
    }
    return collection;
}

}  // namespace

extern "C" {

// A null collection counts as 0 columns.
int CountCollectionColumns(const RowCollection *rowCollection) try {
    int count = 0;
    while (rowCollection != nullptr && !EndOfNames(rowCollection->columnNames[count])) ++count;
    return count;
}
KV_C_BOUNDARY(0)

RowCollection *CreateRowCollection(const char *tableName, char **columnNames,
                                   unsigned char *columnTypes, apr_pool_t *pool) try {
    LogTrace("@@@ Inside CreateRowCollection @@@\n");
    // Only the table name is copied into the pool. The columnNames and columnTypes arrays are kept
    // as given, so they must live as long as the collection.
    if (tableName == nullptr || columnNames == nullptr || pool == nullptr) return nullptr;
    Vector names;
    InitVector(&names, nullptr);
    for (int i = 0; !EndOfNames(columnNames[i]); ++i) {
        if (!AppendPoolElement(&names, columnNames[i], pool)) return nullptr;
    }
    // The names list exists only for this check, which refuses a layout that leaves out any
    // primary-key column of the table.
    if (!CheckSelectedColumnsForPK(tableName, nullptr, &names, pool)) {
        LogError("All Primary key columns were not selected.\n");
        return nullptr;
    }
    RowCollection *collection =
        static_cast<RowCollection *>(apr_pcalloc(pool, sizeof(RowCollection)));
    if (collection == nullptr) return nullptr;
    collection->tableName = apr_pstrdup(pool, tableName);
    collection->tableDefn = GetTableDefn(tableName);
    collection->columnNames = columnNames;
    collection->columnTypes = columnTypes;
    return collection;
}
KV_C_BOUNDARY(nullptr)

int AddRowCollectionToDO(DataObject *dataObject, RowCollection *rowCollection) try {
    LogTrace("@@@ Inside AddRowCollectionToDO @@@\n");
    if (rowCollection == nullptr) {
        LogError("Cannot add Row Collection to DO.  Row Collection is NULL.\n");
        return 0;
    }
    if (dataObject == nullptr) return 0;
    // The name is appended to tableList before the count rises and the collection is linked at the
    // tail. If the append fails nothing changes, and the collection order stays the same as
    // tableList.
    if (!AppendPoolElement(dataObject->tableList, rowCollection->tableName, dataObject->pool)) {
        return 0;
    }
    ++dataObject->tableCount;
    RowCollection **link = &dataObject->firstCollection;
    while (*link != nullptr) link = &(*link)->next;
    *link = rowCollection;
    return 1;
}
KV_C_BOUNDARY(0)

int AddTableToDO(DataObject *dataObject, const char *tableName, char **columnNames) try {
    LogTrace("@@@ Inside AddTableToDO @@@\n");
    if (dataObject == nullptr) {
        LogError("DO is NULL.\n");
        return 0;
    }
    TableDefn *defn = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    if (defn == nullptr) {
        LogError("Table Definition not found for %s.\n", tableName != nullptr ? tableName : "");
        return 0;
    }
    apr_pool_t *pool = dataObject->pool;
    int count = 0;
    // Names passed in are counted up to their end marker and used as they are. Otherwise the
    // definition's column order is copied and closed with "" so that EndOfNames stops there.
    if (columnNames != nullptr) {
        while (!EndOfNames(columnNames[count])) ++count;
    } else {
        count = defn->columns->count;
        columnNames = static_cast<char **>(apr_palloc(pool, sizeof(char *) * (count + 1)));
        if (columnNames == nullptr) return 0;
        int i = 0;
        for (VectorNode *n = defn->columns->head; n != nullptr; n = n->next) {
            columnNames[i++] = apr_pstrdup(pool, static_cast<ColumnDefn *>(n->element)->name);
        }
        columnNames[count] = apr_pstrdup(pool, "");
    }
    // The types array is zeroed with one spare slot, and a column with no definition entry gets
    // type 0.
    unsigned char *types = static_cast<unsigned char *>(apr_pcalloc(pool, count + 1));
    if (types == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        ColumnDefn *column = GetColumnDefnEntry(defn->name, columnNames[i]);
        types[i] = column != nullptr ? column->dataType : 0;
    }
    // A null result from CreateRowCollection makes AddRowCollectionToDO log and return 0, which is
    // then logged again here.
    if (!AddRowCollectionToDO(dataObject,
                              CreateRowCollection(tableName, columnNames, types, pool))) {
        LogError("ADD ROW COLLECTION FAILED\n");
        return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

RowCollection *GetRowCollection(const char *tableName, DataObject *dataObject) try {
    LogTrace("@@@ Inside GetRowCollection @@@\n");
    // currentCollection changes only when the collection is found.
    if (dataObject == nullptr || !ContainsTableInDO(tableName, dataObject)) {
        LogError("Table %s is not present in DO.\n", tableName != nullptr ? tableName : "");
        return nullptr;
    }
    RowCollection *collection = FindCollection(tableName, dataObject);
    if (collection != nullptr) dataObject->currentCollection = collection;
    return collection;
}
KV_C_BOUNDARY(nullptr)

Vector *GetColumnListFromDO(const char *tableName, DataObject *dataObject) try {
    LogTrace("@@@ Inside GetColumnListFromDO @@@\n");
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    if (collection == nullptr) {
        LogError("rowCollectionPtr is NULL.\n");
        return nullptr;
    }
    Vector *list = static_cast<Vector *>(apr_palloc(dataObject->pool, sizeof(Vector)));
    if (list == nullptr) return nullptr;
    InitVector(list, nullptr);
    for (int i = 0; !EndOfNames(collection->columnNames[i]); ++i) {
        if (!AppendPoolElement(list, collection->columnNames[i], dataObject->pool)) return nullptr;
    }
    return list;
}
KV_C_BOUNDARY(nullptr)

RowUnit *GetFirstRowUnit(const char *tableName, DataObject *dataObject) try {
    LogTrace("@@@ Inside GetFirstRowUnit @@@\n");
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    return collection != nullptr ? collection->firstRowUnit : nullptr;
}
KV_C_BOUNDARY(nullptr)

RowUnit *GetLastRowUnit(const char *tableName, DataObject *dataObject) try {
    LogTrace("@@@ Inside GetLastRowUnit @@@\n");
    // Leaves currentRowUnit on the last unit, or null for an empty collection, so a following
    // GotoNextRowUnit starts again from the first unit.
    if (dataObject == nullptr || !ContainsTableInDO(tableName, dataObject)) {
        LogError("Table %s not present in DO\n", tableName != nullptr ? tableName : "");
        return nullptr;
    }
    RowCollection *collection = GetRowCollection(tableName, dataObject);
    if (collection == nullptr) return nullptr;
    RowUnit *unit = collection->firstRowUnit;
    while (unit != nullptr && unit->next != nullptr) unit = unit->next;
    collection->currentRowUnit = unit;
    return unit;
}
KV_C_BOUNDARY(nullptr)

RowUnit *GetNthRowUnit(int n, const char *tableName, DataObject *dataObject) try {
    LogTrace("@@@ Inside GetNthRowUnit @@@\n");
    // n counts from 1, and any n up to 1 gives the first unit. For n=5 with three units the loop
    // logs once and returns null.
    RowUnit *unit = GetFirstRowUnit(tableName, dataObject);
    for (int i = 1; unit != nullptr && i < n; ++i) {
        unit = unit->next;
        if (unit == nullptr) LogError("Cannot get %d row. \n", n);
    }
    return unit;
}
KV_C_BOUNDARY(nullptr)

RowUnit *GotoNextRowUnit(RowCollection *rowCollection) try {
    LogTrace("@@@ Inside GotoNextRowUnit @@@\n");
    if (rowCollection == nullptr) {
        LogError("RowCollectionPtr is NULL.\n");
        return nullptr;
    }
    // A null currentRowUnit means "before the start": the first call returns the first unit
    // without advancing. After the end has been reached, the next call starts again at the first
    // unit.
    if (rowCollection->currentRowUnit == nullptr) {
        rowCollection->currentRowUnit = rowCollection->firstRowUnit;
        if (rowCollection->currentRowUnit == nullptr) {
            LogError("No RowUnits present in RowCollection.\n");
        }
        return rowCollection->currentRowUnit;
    }
    rowCollection->currentRowUnit = rowCollection->currentRowUnit->next;
    if (rowCollection->currentRowUnit == nullptr) LogDebug("Reached end of rowUnits.\n");
    return rowCollection->currentRowUnit;
}
KV_C_BOUNDARY(nullptr)

void *GetFirstValue(const char *columnName, const char *tableName, DataObject *dataObject) try {
    LogTrace("@@@ Inside GetFirstValue @@@\n");
    int position = 0;
    RowCollection *collection = CollectionAndColumn(columnName, tableName, dataObject, &position);
    if (collection == nullptr || collection->firstRowUnit == nullptr) return nullptr;
    // Returns the stored pointer itself, not a pool copy as GetColumnValueFromDO does.
    return collection->firstRowUnit->values[position];
}
KV_C_BOUNDARY(nullptr)

void **GetColumnValuesFromDO(const char *columnName, const char *tableName,
                             DataObject *dataObject) try {
    LogTrace("@@@ Inside GetColumnValuesFromDO @@@\n");
    int position = 0;
    RowCollection *collection = CollectionAndColumn(columnName, tableName, dataObject, &position);
    if (collection == nullptr) return nullptr;
    int count = 0;
    for (RowUnit *u = collection->firstRowUnit; u != nullptr; u = u->next) ++count;
    // All count+1 slots start null. A unit with a null value leaves its slot null, so a null
    // inside the array is not its end.
    void **values =
        static_cast<void **>(apr_pcalloc(dataObject->pool, sizeof(void *) * (count + 1)));
    if (values == nullptr) return nullptr;
    int i = 0;
    for (RowUnit *u = collection->firstRowUnit; u != nullptr; u = u->next, ++i) {
        if (u->values[position] == nullptr) continue;
        values[i] = CopyValueIntoPool(u->values[position], u->lengths[position],
                                      collection->columnTypes[position], dataObject->pool);
        if (values[i] == nullptr) return nullptr;
    }
    return values;
}
KV_C_BOUNDARY(nullptr)

void *GetColumnValueFromDO(DataObject *dataObject, const char *tableName, const char *columnName,
                           int n) try {
    LogTrace("@@@ Inside GetColumnValueFromDO @@@\n");
    int position = 0;
    RowCollection *collection = CollectionAndColumn(columnName, tableName, dataObject, &position);
    // n counts from 1, and an n below 1 or past the last unit gives null.
    if (collection == nullptr || n < 1) return nullptr;
    RowUnit *unit = collection->firstRowUnit;
    for (int i = 1; unit != nullptr && i < n; ++i) unit = unit->next;
    if (unit == nullptr) return nullptr;
    return CopyValueIntoPool(unit->values[position], unit->lengths[position],
                             collection->columnTypes[position], dataObject->pool);
}
KV_C_BOUNDARY(nullptr)

int SetValueForRowUnit(const char *columnName, const char *tableName, const void *value, int length,
                       DataObject *dataObject) try {
    LogTrace("@@@ Inside SetValueForRowUnit @@@\n");
    int position = -1;
    RowCollection *collection = FindColumn(columnName, tableName, dataObject, &position, true);
    if (collection == nullptr) return 0;
    // Only the collection's last unit is written, and an empty collection gives 0.
    RowUnit *last = collection->firstRowUnit;
    while (last != nullptr && last->next != nullptr) last = last->next;
    if (last == nullptr) return 0;
    return SetValues({last}, position, collection, value, length, dataObject);
}
KV_C_BOUNDARY(0)

int SetValueForAllRowUnits(const char *columnName, const char *tableName, const void *value,
                           int length, DataObject *dataObject) try {
    LogTrace("@@@ Inside SetValueForAllRowUnits @@@\n");
    int position = -1;
    RowCollection *collection = FindColumn(columnName, tableName, dataObject, &position, false);
    if (collection == nullptr) return 0;
    // All units are gathered first so that a key change is checked across the whole collection
    // before any unit is set.
    std::vector<RowUnit *> units;
    for (RowUnit *u = collection->firstRowUnit; u != nullptr; u = u->next) units.push_back(u);
    return SetValues(units, position, collection, value, length, dataObject);
}
KV_C_BOUNDARY(0)

}  // extern "C"
