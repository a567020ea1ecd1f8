/*
 * Turns the result of a generated select into a DataObject. GetDataObject runs the query's SQL on
 * the connection of its first table. CreateDataObjectFromResultSet builds the table list and
 * stores its foreign-key order. It then builds one RowCollection per table from the same result
 * set, threading a running offset through for select-all queries. Each result row gives each table
 * a unit whose values are converted to the column types and keyed by primary key.
 * GetDataObjectByCriteria and GetDataObjectByRowUnit build their own SelectQuery and register it
 * on the object's pool, so it is freed with the object.
 */
#include "dataobject/data_object_read.h"

#include <apr_pools.h>
#include <apr_strings.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dataobject/key_string.h"
#include "dataobject/row_collection.h"
#include "dataobject/row_unit.h"
#include "dataobject/save_order.h"
#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/statements.h"
#include "db/stored_value_cast.h"
#include "logging/log.h"
#include "store/column_defn.h"
#include "util/c_boundary.h"

namespace {

// Pool cleanup callback: it casts the registered pointer back to the query it was given and
// reports success, as APR cleanups must.
apr_status_t FreeOwnedQuery(void *query) {
    FreeSelectQuery(static_cast<SelectQuery *>(query));
    return APR_SUCCESS;
}

// Picks the table whose connection runs the select. A listed table is preferred over the first
// join's base table. When there is neither, the result is null and GetDataObject asks for no
// connection name.
const char *FirstTable(SelectQuery *query) {
    if (query->tables.head != nullptr)
        return static_cast<SelectTable *>(query->tables.head->element)->name;
    if (query->joins.head != nullptr)
        return static_cast<SelectJoin *>(query->joins.head->element)->baseTable;
    return nullptr;
}

}  // namespace

namespace {

// The driver's type is not the table's: SQLite hands dates and doubles over as text, every
// engine reports integers at its own widths, PostgreSQL an unsigned 64-bit integer as
// numeric. Each value is read into the stored form of its column's own type here, by the
// same cast a table load uses, so that listing, comparing and saving the unit see the
// column's value and not the driver's form of it. False (logged) when a value does not fit
// its column or memory runs out.
bool ReadValuesAsColumnTypes(RowUnit *unit, const ResultSet *set, const unsigned char *types,
                             char *const *names, const int *resultPositions, int count,
                             apr_pool_t *pool) {
    for (int i = 0; i < count; ++i) {
        const int position = resultPositions[i];
        // A value stays as copied when it is SQL NULL, when the result has no column metadata,
        // when its position lies outside the result's columns, or when the driver's type already
        // equals the column's.
        if (unit->values[i] == nullptr || set->columns == nullptr || position < 0 ||
            position >= set->columnCount || set->columns[position].dataType == types[i]) {
            continue;
        }
        std::string why;
        int32_t length = 0;
        void *value =
            storedcast::CastStoredValue(unit->values[i], unit->lengths[i],
                                        set->columns[position].dataType, types[i], &length, &why);
        // The cast result is a heap buffer. It is copied into the pool and freed at once, so only
        // the pooled copy stays with the unit.
        void *pooled =
            value != nullptr ? CopyValueIntoPool(value, int(length), types[i], pool) : nullptr;
        free(value);
        // A null here means either the cast failed, which fills why, or the pooled copy failed. An
        // empty why is therefore reported as out of memory.
        if (pooled == nullptr) {
            LogError("Cannot read a value of column %s of %s: %s\n", names[i], unit->tableName,
                     why.empty() ? "out of memory" : why.c_str());
            return false;
        }
        // The earlier pooled copy is simply no longer referenced; it goes with the pool.
        unit->values[i] = pooled;
        unit->lengths[i] = int(length);
    }
    return true;
}

}  // namespace

extern "C" {

// Names come in this order: the first join's base table, each join's reference table, then the
// listed tables. For example, joins A to B and B to C with listed table D give A, B, C, D.
Vector *CreateTableListForDO(SelectQuery *selectQuery, apr_pool_t *pool) try {
    LogTrace("@@@ Inside CreateTableListForDO @@@\n");
    if (selectQuery == nullptr || pool == nullptr) return nullptr;
    // The list header and its nodes both come from pool, so nothing here is freed on an early null
    // return.
    Vector *list = static_cast<Vector *>(apr_palloc(pool, sizeof(Vector)));
    if (list == nullptr) return nullptr;
    InitVector(list, nullptr);
    int i = 0;
    for (VectorNode *n = selectQuery->joins.head; n != nullptr; n = n->next, ++i) {
        SelectJoin *join = static_cast<SelectJoin *>(n->element);
        if (i == 0 && join->baseTable != nullptr && !AppendPoolElement(list, join->baseTable, pool))
            return nullptr;
        if (join->refTable != nullptr && !AppendPoolElement(list, join->refTable, pool))
            return nullptr;
    }
    for (VectorNode *n = selectQuery->tables.head; n != nullptr; n = n->next) {
        SelectTable *table = static_cast<SelectTable *>(n->element);
        if (table->name != nullptr && !AppendPoolElement(list, table->name, pool)) return nullptr;
    }
    return list;
}
KV_C_BOUNDARY(nullptr)

int *GetResultColumnPositions(SelectQuery *selectQuery, Vector *columns, const char *tableName,
                              int *offset, int *count, apr_pool_t *pool) try {
    LogTrace("@@@ Inside GetResultColumnPositions @@@\n");
    *count = 0;
    TableDefn *defn = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    if (defn == nullptr || selectQuery == nullptr) {
        LogError("No definition for table %s.\n", tableName != nullptr ? tableName : "");
        return nullptr;
    }
    // Select-all case: the table's values are consecutive, starting at *offset. For example,
    // offset 3 and a four-column table give 3, 4, 5, 6, and the offset becomes 7.
    if (selectQuery->columns.count == 0) {
        // Without an offset, a select-all position cannot be known.
        if (offset == nullptr) return nullptr;
        int total = defn->columns->count;
        // The extra slot keeps the allocation nonzero for a table with no columns.
        int *positions = static_cast<int *>(apr_palloc(pool, sizeof(int) * (total + 1)));
        if (positions == nullptr) return nullptr;
        for (int i = 0; i < total; ++i) positions[i] = *offset + i;
        *offset += total;
        *count = total;
        return positions;
    }
    int *positions =
        static_cast<int *>(apr_palloc(pool, sizeof(int) * (selectQuery->columns.count + 1)));
    if (positions == nullptr) return nullptr;
    int place = 0;
    // place counts every entry of the query's column list, other tables' entries included, so it
    // is the value's index in the whole result row. For example, with a.x, b.y, a.z, table a gets
    // 0 and 2.
    for (VectorNode *n = selectQuery->columns.head; n != nullptr; n = n->next, ++place) {
        SelectColumn *column = static_cast<SelectColumn *>(n->element);
        if (column->tableName == nullptr || column->columnName == nullptr ||
            strcmp(column->tableName, tableName) != 0) {
            continue;
        }
        // Only names the definition has take a value slot, as in the collection's layout.
        if (GetColumnDefnEntry(defn->name, column->columnName) == nullptr) continue;
        // A null columns list accepts every column the definition has.
        bool listed = columns == nullptr;
        for (VectorNode *c = columns != nullptr ? columns->head : nullptr; c != nullptr && !listed;
             c = c->next) {
            listed = strcmp(static_cast<char *>(c->element), column->columnName) == 0;
        }
        if (listed) positions[(*count)++] = place;
    }
    return positions;
}
KV_C_BOUNDARY(nullptr)

RowUnit *CreateRowUnitFromResultSet(const char *tableName, ResultCell *row,
                                    const unsigned char *types, const int *resultPositions,
                                    int count, apr_pool_t *pool) try {
    LogTrace("@@@ Inside CreateRowUnitFromResultSet @@@\n");
    if (tableName == nullptr || GetTableDefn(tableName) == nullptr) {
        LogError("No Table Definition found for table %s.\n",
                 tableName != nullptr ? tableName : "");
        return nullptr;
    }
    // The cells form a singly linked list, so they are gathered into a vector once to be indexed
    // by position.
    std::vector<ResultCell *> cells;
    for (ResultCell *cell = row; cell != nullptr; cell = cell->next) cells.push_back(cell);
    // Zeroed arrays: a slot whose position lies outside the row keeps a null value and length 0.
    void **values = static_cast<void **>(apr_pcalloc(pool, sizeof(void *) * (count + 1)));
    int *lengths = static_cast<int *>(apr_pcalloc(pool, sizeof(int) * (count + 1)));
    if (values == nullptr || lengths == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) {
        int position = resultPositions[i];
        if (position < 0 || size_t(position) >= cells.size()) continue;
        ResultCell *cell = cells[size_t(position)];
        lengths[i] = cell->length;
        // A cell with no bytes is SQL NULL. Its length is kept, but its value stays null.
        if (cell->bytes == nullptr) continue;
        values[i] = CopyValueIntoPool(cell->bytes, cell->length, types[i], pool);
        if (values[i] == nullptr) {
            LogError("Cannot memcopy value.\n");
            return nullptr;
        }
    }
    RowUnit *unit = CreateRowUnit(tableName, values, lengths, pool);
    if (unit == nullptr) return nullptr;
    // The unit's width is the number of positions read, which matches the collection's layout
    // built by the caller.
    unit->columnCount = count;
    unit->state = ROW_STATE_STORED;
    return unit;
}
KV_C_BOUNDARY(nullptr)

RowCollection *CreateRowCollectionFromResultSet(const char *tableName, ResultSet *resultSet,
                                                SelectQuery *selectQuery, DataObject *dataObject,
                                                int *offset) try {
    LogTrace("@@@ Inside CreateRowCollectionFromResultSet @@@\n");
    if (tableName == nullptr || resultSet == nullptr || selectQuery == nullptr ||
        dataObject == nullptr) {
        return nullptr;
    }
    apr_pool_t *pool = dataObject->pool;
    RowCollection *collection =
        static_cast<RowCollection *>(apr_pcalloc(pool, sizeof(RowCollection)));
    if (collection == nullptr) return nullptr;
    // The column list starts as a single null entry, so a collection returned before its layout is
    // built has no columns.
    collection->tableName = apr_pstrdup(pool, tableName);
    collection->tableDefn = GetTableDefn(tableName);
    collection->columnNames = static_cast<char **>(apr_pcalloc(pool, sizeof(char *)));
    Vector *columns = GetColumnListFromSelectQuery(selectQuery, tableName, pool);
    // The offset moves past this table's columns even when the table is not read.
    int resultCount = 0;
    // Positions are computed before the key check, so a select-all offset still moves past a table
    // that is returned without units.
    int *resultPositions =
        columns != nullptr
            ? GetResultColumnPositions(selectQuery, columns, tableName, offset, &resultCount, pool)
            : nullptr;
    // A table whose selected columns fail the primary-key check is still returned and linked, but
    // holds no units.
    if (columns == nullptr || !CheckSelectedColumnsForPK(tableName, selectQuery, columns, pool))
        return collection;
    int count = 0;
    int *defnPositions = GetColumnIndex(columns, tableName, &count, pool);
    if (defnPositions == nullptr) {
        LogError("colListPtr is NULL.\n");
        return nullptr;
    }
    // Result positions and definition positions must describe the same columns, one for one, or
    // the layout would pair values with the wrong names.
    if (resultPositions == nullptr || resultCount != count) {
        LogError("masterColListPtr is NULL.\n");
        return nullptr;
    }
    char **names = static_cast<char **>(apr_palloc(pool, sizeof(char *) * (count + 1)));
    // Zeroed types with one spare byte, matching the names array and its empty last entry.
    unsigned char *types = static_cast<unsigned char *>(apr_pcalloc(pool, count + 1));
    if (names == nullptr || types == nullptr) return nullptr;
    std::vector<ColumnDefn *> defnColumns;
    for (VectorNode *n = collection->tableDefn->columns->head; n != nullptr; n = n->next) {
        defnColumns.push_back(static_cast<ColumnDefn *>(n->element));
    }
    // A list on the stack whose nodes come from the pool; it lives only while GenerateKeyString is
    // called in the loop below.
    Vector keyColumns;
    InitVector(&keyColumns, nullptr);
    for (int i = 0; i < count; ++i) {
        ColumnDefn *column = defnColumns[size_t(defnPositions[i])];
        names[i] = apr_pstrdup(pool, column->name);
        types[i] = column->dataType;
        if (!AppendPoolElement(&keyColumns, names[i], pool)) return nullptr;
    }
    // The empty entry closes the names list, as the collection's column list requires.
    names[count] = apr_pstrdup(pool, "");
    collection->columnNames = names;
    collection->columnTypes = types;
    // Where the key's places in the layout hold no value, an outer join found no row of this
    // table: such a result row has nothing of it (a stored row always has its key).
    std::vector<int> keyPlaces;
    // Records the layout index of each primary-key column. Key columns that are not in the layout
    // get no place.
    for (int k = 0; collection->tableDefn->constraints != nullptr &&
                    k < collection->tableDefn->constraints->primaryKeyCount;
         ++k) {
        for (int i = 0; i < count; ++i) {
            if (strcmp(names[i], collection->tableDefn->constraints->primaryKeyColumns[k]) == 0) {
                keyPlaces.push_back(i);
                break;
            }
        }
    }
    // link always points at the last next field, so units are appended in result-row order.
    RowUnit **link = &collection->firstRowUnit;
    bool first = true;
    // first is true only for the first result row, whose failure aborts the whole collection.
    for (ResultRow *row = resultSet->firstRow; row != nullptr; row = row->next, first = false) {
        RowUnit *unit =
            CreateRowUnitFromResultSet(tableName, row->values, types, resultPositions, count, pool);
        if (unit == nullptr ||
            !ReadValuesAsColumnTypes(unit, resultSet, types, names, resultPositions, count, pool)) {
            return nullptr;
        }
        bool absent = !keyPlaces.empty();
        // A table with no key places is never treated as absent.
        for (int place : keyPlaces) absent = absent && unit->values[place] == nullptr;
        if (absent) continue;
        // The key is built from the collection's own layout: the query's list may name
        // columns the definition lacks, which hold no value slot.
        char *key = GenerateKeyString(unit, selectQuery, &keyColumns, pool);
        // When the key cannot be built or CheckForPKEntry refuses the unit, the first row's
        // failure returns null. Later rows, such as a row repeated by a join, are skipped.
        if (key == nullptr || !CheckForPKEntry(key, unit, dataObject)) {
            if (first) return nullptr;
            continue;
        }
        *link = unit;
        link = &unit->next;
    }
    return collection;
}
KV_C_BOUNDARY(nullptr)

DataObject *CreateDataObjectFromResultSet(ResultSet *resultSet, SelectQuery *selectQuery) try {
    LogTrace("@@@ Inside CreateDataObjectFromResultSet @@@\n");
    DataObject *dataObject = CreateDataObject();
    if (dataObject == nullptr || resultSet == nullptr || selectQuery == nullptr) {
        // The result set is freed on every path, failure included; FreeDataObject ignores a null
        // object.
        FreeResultSet(resultSet);
        FreeDataObject(dataObject);
        return nullptr;
    }
    Vector *tables = CreateTableListForDO(selectQuery, dataObject->pool);
    // The foreign-key order is what the object keeps as its table list. Collections below are
    // still built in CreateTableListForDO's order, which the select-all offsets advance through.
    Vector *order = tables != nullptr ? SortTableByFK(tables, dataObject->pool) : nullptr;
    if (order == nullptr) {
        FreeResultSet(resultSet);
        FreeDataObject(dataObject);
        return nullptr;
    }
    dataObject->tableList = order;
    dataObject->tableCount = order->count;
    dataObject->selectQuery = selectQuery;
    int offset = 0;
    RowCollection **link = &dataObject->firstCollection;
    for (VectorNode *n = tables->head; n != nullptr; n = n->next) {
        const char *table = static_cast<const char *>(n->element);
        LogTrace("TableName %s\n", table);
        RowCollection *collection =
            CreateRowCollectionFromResultSet(table, resultSet, selectQuery, dataObject, &offset);
        // A table whose collection fails is left out, and the object is still returned with the
        // others.
        if (collection == nullptr) continue;
        *link = collection;
        link = &collection->next;
    }
    FreeResultSet(resultSet);
    return dataObject;
}
KV_C_BOUNDARY(nullptr)

DataObject *GetDataObject(SelectQuery *selectQuery) try {
    LogTrace("@@@ Inside GetDataObject @@@\n");
    if (selectQuery == nullptr) {
        LogError("Cannot construct DO. Select Query pointer is NULL.\n");
        return nullptr;
    }
    const char *table = FirstTable(selectQuery);
    // A null table gives a null connection name.
    const char *connection = table != nullptr ? GetConnectionNameForTable(table) : nullptr;
    char *sql = GenerateSelectQuery(selectQuery);
    ResultSet *result = nullptr;
    if (sql != nullptr) {
        ConnectionHandle *handle = GetConnectionHandle(connection);
        if (handle != nullptr) {
            result = ExecuteQuery(handle, sql);
            // The handle is released by connection name right after the query has run.
            ReleaseConnectionHandle(connection);
        }
        free(sql);
    }
    // A null result covers no generated SQL, no handle, and a failed query alike.
    if (result == nullptr) {
        LogError("Cannot create DataObject.  No entries returned for SelectQuery\n");
        return nullptr;
    }
    return CreateDataObjectFromResultSet(result, selectQuery);
}
KV_C_BOUNDARY(nullptr)

DataObject *GetDataObjectByCriteria(Vector *tables, QueryCriterion *criteria) try {
    LogTrace("@@@ Inside GetDataObjectByCriteria @@@\n");
    SelectQuery *query = CreateSelectQuery();
    bool ok = query != nullptr && tables != nullptr;
    // The loop stops at the first table that cannot be added, leaving ok false.
    for (VectorNode *n = ok ? tables->head : nullptr; n != nullptr && ok; n = n->next) {
        SelectTable *table =
            CreateSelectTable(static_cast<char *>(n->element), nullptr, query->pool);
        ok = table != nullptr && AddSelectTable(query, table);
    }
    DataObject *dataObject = nullptr;
    if (ok) {
        SetCriteria(query, criteria);
        dataObject = GetDataObject(query);
    }
    if (dataObject == nullptr) {
        LogError("Cannot create DataObject.\n");
        // GetDataObject does not keep the query on failure, so it is freed here whether building
        // the query or reading the object failed.
        if (query != nullptr) FreeSelectQuery(query);
        return nullptr;
    }
    // From here the query lives as long as the object's pool.
    apr_pool_cleanup_register(dataObject->pool, query, FreeOwnedQuery, apr_pool_cleanup_null);
    return dataObject;
}
KV_C_BOUNDARY(nullptr)

DataObject *GetDataObjectByRowUnit(Vector *tables, RowUnit *rowUnit) try {
    LogTrace("@@@ Inside GetDataObjectByRowUnit @@@\n");
    if (tables == nullptr || rowUnit == nullptr || rowUnit->tableName == nullptr) return nullptr;
    bool listed = false;
    // The unit's own table must be among the listed ones.
    for (VectorNode *n = tables->head; n != nullptr && !listed; n = n->next) {
        listed = n->element != nullptr &&
                 strcmp(static_cast<char *>(n->element), rowUnit->tableName) == 0;
    }
    if (!listed) {
        LogError("RowUnit belongs to table %s, which is not present in the tableList.\n",
                 rowUnit->tableName);
        return nullptr;
    }
    TableDefn *defn = GetTableDefn(rowUnit->tableName);
    if (defn == nullptr || defn->constraints == nullptr || rowUnit->values == nullptr) {
        LogError("No Table Definition found for table %s.\n", rowUnit->tableName);
        return nullptr;
    }
    SelectQuery *query = CreateSelectQuery();
    if (query == nullptr) return nullptr;
    apr_pool_t *pool = query->pool;
    const char *unitTable = rowUnit->tableName;
    bool ok = true;
    // The unit's own row, by the key values it holds at their definition positions.
    QueryCriterion *criteria = nullptr;
    // Each key column's position is found by walking the definition in order. A key column the
    // definition lacks is skipped.
    for (int k = 0; k < defn->constraints->primaryKeyCount && ok; ++k) {
        const char *keyName = defn->constraints->primaryKeyColumns[k];
        int position = 0;
        VectorNode *c = defn->columns->head;
        for (; c != nullptr; c = c->next, ++position) {
            if (strcmp(static_cast<ColumnDefn *>(c->element)->name, keyName) == 0) break;
        }
        if (c == nullptr) continue;
        ColumnDefn *column = static_cast<ColumnDefn *>(c->element);
        // One equality per key column, joined by AND. For example, a key of id and ver gives id =
        // the unit's id AND ver = the unit's ver.
        QueryCriterion *leaf = CreateCriterion(
            CreateSelectColumn(unitTable, nullptr, keyName, nullptr, 0, column->dataType, 0, pool),
            rowUnit->values[position], rowUnit->lengths[position], OPERATOR_EQUAL, pool);
        // A failed leaf or AND makes criteria null, which sets ok false and ends the loop.
        criteria = leaf == nullptr       ? nullptr
                   : criteria == nullptr ? leaf
                                         : CriteriaAnd(criteria, leaf, pool);
        ok = criteria != nullptr;
    }
    // Every other listed table whose keys lead to the unit's key is left-joined to the
    // unit's row on those keys: a table without such rows then leaves the others' rows in
    // place (a plain list of tables would give no row at all). A table named twice in the
    // select would make its columns ambiguous, so each is joined once.
    std::vector<const TableDefn *> added = {defn};
    for (VectorNode *n = tables->head; n != nullptr && ok; n = n->next) {
        const char *table = static_cast<const char *>(n->element);
        TableDefn *tableDefn = table != nullptr ? GetTableDefn(table) : nullptr;
        // The unit's own table is the base of every join and is not joined to itself.
        if (tableDefn == defn) continue;
        Vector *keys = tableDefn != nullptr && tableDefn->constraints != nullptr
                           ? tableDefn->constraints->foreignKeys
                           : nullptr;
        // A table without constraints or foreign keys is logged and not read.
        if (keys == nullptr) {
            LogError("No constraints for table %s.\n", table != nullptr ? table : "");
            continue;
        }
        bool joined = false;
        for (const TableDefn *t : added) joined = joined || t == tableDefn;
        if (joined) continue;
        Vector *baseColumns = NewColumnList(pool);
        Vector *refColumns = NewColumnList(pool);
        ok = baseColumns != nullptr && refColumns != nullptr;
        for (VectorNode *f = keys->head; f != nullptr && ok; f = f->next) {
            ForeignKeyDefn *key = static_cast<ForeignKeyDefn *>(f->element);
            for (int k = 0; k < defn->constraints->primaryKeyCount && ok; ++k) {
                unsigned char found = 0;
                // found is set when this foreign key's reference leads to the unit's k-th key
                // column, so the join pairs that key column with the key's local column.
                CompareRootRefTable(key->referenceTable, key->referenceColumn, rowUnit->tableName,
                                    defn->constraints->primaryKeyColumns[k], &found);
                if (!found) continue;
                SelectColumn *base =
                    CreateSelectColumn(unitTable, nullptr, defn->constraints->primaryKeyColumns[k],
                                       nullptr, 0, 5, 0, pool);
                SelectColumn *ref =
                    CreateSelectColumn(table, nullptr, key->localColumn, nullptr, 0, 5, 0, pool);
                ok = base != nullptr && ref != nullptr &&
                     AppendListColumn(pool, base, baseColumns) &&
                     AppendListColumn(pool, ref, refColumns);
            }
        }
        // A table with no foreign key leading to the unit's key is not joined.
        if (!ok || refColumns->count == 0) continue;
        SelectJoin *join = CreateSelectJoin(unitTable, nullptr, table, nullptr, LEFT_JOIN,
                                            baseColumns, refColumns, pool);
        ok = join != nullptr && AddSelectJoin(query, join);
        added.push_back(tableDefn);
    }
    // With no table joined, the unit's table is selected alone so the query still has a source.
    if (ok && query->joins.count == 0) {
        SelectTable *selectTable = CreateSelectTable(unitTable, nullptr, pool);
        ok = selectTable != nullptr && AddSelectTable(query, selectTable);
    }
    DataObject *dataObject = nullptr;
    if (ok) {
        SetCriteria(query, criteria);
        dataObject = GetDataObject(query);
    }
    if (dataObject == nullptr) {
        // On failure the query is freed here, since no object holds it.
        FreeSelectQuery(query);
        return nullptr;
    }
    // Tied to the object's pool, like the query made in GetDataObjectByCriteria.
    apr_pool_cleanup_register(dataObject->pool, query, FreeOwnedQuery, apr_pool_cleanup_null);
    return dataObject;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
