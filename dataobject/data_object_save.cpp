#include "dataobject/data_object_save.h"

#include <stdlib.h>

#include "dataobject/key_string.h"
#include "dataobject/row_collection.h"
#include "dataobject/row_unit.h"
#include "dataobject/save_order.h"
#include "db/conflict_retry.h"
#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/statements.h"
#include "logging/log.h"
#include "util/c_boundary.h"

namespace {

// Update and delete statements find their row by the unit's key values. The object files a
// unit under the key it was read with and refuses to change it through its setters, so a
// unit that is not filed under its present key had its values changed behind the object's
// back (a shared or edited value array): its statement would hit another row.
bool FiledUnderItsKey(RowUnit *rowUnit, DataObject *dataObject) {
    Vector *columns = GetColumnListFromDO(rowUnit->tableName, dataObject);
    char *key = columns != nullptr ? GenerateKeyString(rowUnit, nullptr, columns, dataObject->pool)
                                   : nullptr;
    if (key != nullptr && GetHashValue(dataObject->keyHash, key) == rowUnit) return true;
    LogError("RowUnit is not held in DO under keyStr %s.  Cannot Save.\n",
             key != nullptr ? key : "");
    return false;
}

}  // namespace

extern "C" {

int SaveRowUnit(RowUnit *rowUnit, DataObject *dataObject) try {
    LogTrace("@@@ Inside SaveRowUnit @@@\n");
    if (rowUnit == nullptr || dataObject == nullptr) return 0;
    RowObject *row = GetRowObjectFromRowUnit(rowUnit, dataObject);
    if (row == nullptr) {
        LogError("Cannot convert RowUnit to RowObject.\n");
        return 0;
    }
    const unsigned char state = rowUnit->state;
    LogDebug("RowState %d\n", state);
    // The statement is chosen before a connection is taken: a unit with nothing to save
    // needs none, and a missing connection must not hide that.
    char *sql = nullptr;
    if (state == 0 || state == 1) {
    } else if (state == 5) {
        if (FiledUnderItsKey(rowUnit, dataObject))
            sql = GenerateUpdateQuery(rowUnit->tableName, row);
    } else if ((state & 1) && (state & 8)) {
        if (FiledUnderItsKey(rowUnit, dataObject))
            sql = GenerateDeleteQuery(rowUnit->tableName, row);
    } else if (state == 2 || state == 6) {
        sql = GenerateInsertQuery(rowUnit->tableName, row);
    } else if ((state & 2) && (state & 8)) {
    } else {
        LogError("Invalid State for keyStr.  Cannot Save.\n");
    }
    if (sql == nullptr) {
        LogError("QueryPtr is NULL.\n");
        return 0;
    }
    const char *connection = GetConnectionNameForTable(rowUnit->tableName);
    ConnectionHandle *handle = GetConnectionHandle(connection);
    int done = handle != nullptr &&
               ExecuteUpdateAgainOnConflict(handle, sql, "SaveRowUnit", rowUnit->tableName) == 1;
    if (handle != nullptr) ReleaseConnectionHandle(connection);
    if (!done) {
        LogError("Error in executing update query \n");
        LogError("QUERY : %s\n", sql);
    }
    free(sql);
    return done;
}
KV_C_BOUNDARY(0)

int SaveRowCollection(RowCollection *rowCollection, DataObject *dataObject) try {
    LogTrace("@@@ Inside SaveRowCollection @@@\n");
    if (rowCollection == nullptr) return 1;
    for (RowUnit *u = rowCollection->firstRowUnit; u != nullptr; u = u->next)
        SaveRowUnit(u, dataObject);
    return 1;
}
KV_C_BOUNDARY(0)

int SaveDataObject(DataObject *dataObject) try {
    LogTrace("@@@ Inside SaveDataObject @@@\n");
    if (dataObject == nullptr) return 1;
    Vector *order = SortTableByFK(dataObject->tableList, dataObject->pool);
    if (order != nullptr) dataObject->tableList = order;
    for (VectorNode *n = dataObject->tableList->head; n != nullptr; n = n->next) {
        SaveRowCollection(GetRowCollection(static_cast<char *>(n->element), dataObject),
                          dataObject);
    }
    return 1;
}
KV_C_BOUNDARY(0)

}  // extern "C"
