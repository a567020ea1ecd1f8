// Table definitions, their constraints, the global definition list and its lookups; see
// column_defn.h for the contract.
#include <stdlib.h>

#include "logging/log.h"
#include "store/column_defn.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// Unsorted, so definitions stay in load order and lookups find the first one loaded.
Vector gv_tableDefnList = {nullptr, 0, nullptr, nullptr};

// Walks the definition list in load order and returns the first definition whose name matches
// ignoring case. *nodeOut is written only on a match, so a caller that reads it must set it to
// null first; FreeTableDefn uses it to remove the same node without walking the list a second
// time.
TableDefn *FindTableDefn(const char *tableName, VectorNode **nodeOut) {
    for (VectorNode *node = gv_tableDefnList.head; node != nullptr; node = node->next) {
        TableDefn *defn = static_cast<TableDefn *>(node->element);
        if (defn != nullptr && StrCompareNoCase(defn->name, tableName) == 0) {
            if (nodeOut != nullptr) *nodeOut = node;
            return defn;
        }
    }
    return nullptr;
}

// The lookups' shared search, with their shared error messages.
ColumnDefn *FindColumn(const char *tableName, const char *columnName) {
    // Both the column lookup and the default-value lookup share this message, so the text does not
    // name which argument was null.
    if (tableName == nullptr || columnName == nullptr) {
        LogError("Cannot fetch default value;\n");
        return nullptr;
    }
    TableDefn *defn = FindTableDefn(tableName, nullptr);
    // A missing table is logged, but a table with no columns vector or no matching column returns
    // null without a message.
    if (defn == nullptr) {
        LogError("No definition found for table %s\n", tableName);
        return nullptr;
    }
    if (defn->columns == nullptr) return nullptr;
    // Column names match case-sensitively here, while table names match ignoring case: "orders"
    // finds the table ORDERS, but "id" does not find a column named "ID".
    for (VectorNode *node = defn->columns->head; node != nullptr; node = node->next) {
        ColumnDefn *column = static_cast<ColumnDefn *>(node->element);
        if (column != nullptr && StrCompare(column->name, columnName) == 0) return column;
    }
    return nullptr;
}

// Keeps LogDebug's %s from ever receiving a null pointer.
const char *Shown(const char *text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace

extern "C" {

void InitTableDefnList(void) try {
    InitVector(&gv_tableDefnList, nullptr);
}
KV_C_BOUNDARY_VOID

Vector *GetTableDefnList(void) try {
    return &gv_tableDefnList;
}
KV_C_BOUNDARY(nullptr)

TableDefn *CreateTableDefn(const char *name, const char *description, Vector *columns,
                           TableConstraints *constraints) try {
    // The name is required; the description is optional and stays null from calloc when not given.
    if (name == nullptr) return nullptr;
    TableDefn *defn = static_cast<TableDefn *>(calloc(1, sizeof(TableDefn)));
    if (defn == nullptr) return nullptr;
    // If either copy fails, the zeroed record makes free(defn->name) harmless even when the first
    // copy failed. The columns and constraints have not been attached yet, so they remain the
    // caller's.
    if (AllocCopyString(&defn->name, name) != 1 ||
        (description != nullptr && AllocCopyString(&defn->description, description) != 1)) {
        free(defn->name);
        free(defn);
        return nullptr;
    }
    // From here the definition holds these pointers, and FreeTableDefnRecord later frees both, so
    // the caller must not free them separately.
    defn->columns = columns;
    defn->constraints = constraints;
    return defn;
}
KV_C_BOUNDARY(nullptr)

int AddTableDefn(TableDefn *tableDefn) try {
    if (tableDefn == nullptr) return 0;
    // Names are not checked for duplicates: a second definition with the same name is appended
    // behind the first, and every lookup keeps finding the first.
    return AddElementData(&gv_tableDefnList, tableDefn) == 1 ? 1 : 0;
}
KV_C_BOUNDARY(0)

TableConstraints *CreateTableConstraints(void) try {
    // Zeroed, so it starts with no primary-key columns and no foreign-key vector.
    return static_cast<TableConstraints *>(calloc(1, sizeof(TableConstraints)));
}
KV_C_BOUNDARY(nullptr)

int AddPrimaryKeyColumn(TableConstraints *constraints, const char *columnName) try {
    if (constraints == nullptr || columnName == nullptr) return 0;
    char *copy = nullptr;
    // The name is copied before the array grows, and the array pointer and count change only after
    // realloc succeeds, so any failure leaves the constraints as they were. With two keys, the
    // array grows to three slots, the copy goes into index 2, and the count becomes 3.
    if (AllocCopyString(&copy, columnName) != 1) return 0;
    char **grown = static_cast<char **>(realloc(
        constraints->primaryKeyColumns, sizeof(char *) * size_t(constraints->primaryKeyCount + 1)));
    if (grown == nullptr) {
        free(copy);
        return 0;
    }
    grown[constraints->primaryKeyCount++] = copy;
    constraints->primaryKeyColumns = grown;
    return 1;
}
KV_C_BOUNDARY(0)

ForeignKeyDefn *CreateForeignKeyDefn(const char *localColumn, const char *referenceColumn,
                                     const char *referenceTable, unsigned char onDeleteCascade,
                                     unsigned char isBidirectional) try {
    ForeignKeyDefn *key = static_cast<ForeignKeyDefn *>(calloc(1, sizeof(ForeignKeyDefn)));
    if (key == nullptr) return nullptr;
    // calloc zeroed every field, so FreeForeignKeyDefn can release whichever copies succeeded
    // before the one that failed.
    if (AllocCopyString(&key->localColumn, localColumn) != 1 ||
        AllocCopyString(&key->referenceColumn, referenceColumn) != 1 ||
        AllocCopyString(&key->referenceTable, referenceTable) != 1) {
        FreeForeignKeyDefn(key);
        return nullptr;
    }
    key->onDeleteCascade = onDeleteCascade;
    key->isBidirectional = isBidirectional;
    return key;
}
KV_C_BOUNDARY(nullptr)

int AddForeignKeyDefn(TableConstraints *constraints, ForeignKeyDefn *foreignKeyDefn) try {
    if (constraints == nullptr || foreignKeyDefn == nullptr) return 0;
    bool created = false;
    // The foreign-key vector is created on the first key.
    if (constraints->foreignKeys == nullptr) {
        constraints->foreignKeys = NewVector();
        if (constraints->foreignKeys == nullptr) return 0;
        created = true;
    }
    if (AddElementData(constraints->foreignKeys, foreignKeyDefn) == 1) return 1;
    // Only a vector made by this call is discarded when the add fails, which returns the
    // constraints to their earlier state. The key itself stays the caller's to free.
    if (created) {
        free(constraints->foreignKeys);
        constraints->foreignKeys = nullptr;
    }
    return 0;
}
KV_C_BOUNDARY(0)

void FreeForeignKeyDefn(ForeignKeyDefn *key) try {
    if (key == nullptr) return;
    free(key->localColumn);
    free(key->referenceColumn);
    free(key->referenceTable);
    free(key);
}
KV_C_BOUNDARY_VOID

void FreeTableConstraints(TableConstraints *constraints) try {
    if (constraints == nullptr) return;
    // Each primary-key name is freed before the array that holds them, and each foreign key is
    // freed before the vector that NewVector allocated.
    for (int i = 0; i < constraints->primaryKeyCount; ++i) free(constraints->primaryKeyColumns[i]);
    free(constraints->primaryKeyColumns);
    if (constraints->foreignKeys != nullptr) {
        for (VectorNode *node = constraints->foreignKeys->head; node != nullptr;
             node = node->next) {
            FreeForeignKeyDefn(static_cast<ForeignKeyDefn *>(node->element));
        }
        FreeVector(constraints->foreignKeys);
        free(constraints->foreignKeys);
    }
    free(constraints);
}
KV_C_BOUNDARY_VOID

TableDefn *GetTableDefn(const char *tableName) try {
    if (tableName == nullptr) {
        LogError("Table Name is NULL.\n");
        return nullptr;
    }
    // Unlike FindColumn, a missing table is not logged here.
    return FindTableDefn(tableName, nullptr);
}
KV_C_BOUNDARY(nullptr)

ColumnDefn *GetColumnDefnEntry(const char *tableName, const char *columnName) try {
    LogTrace("@@@ Inside GetColumnDefnEntry @@@\n");
    return FindColumn(tableName, columnName);
}
KV_C_BOUNDARY(nullptr)

unsigned char GetColumnDataType(const char *tableName, const char *columnName) try {
    ColumnDefn *column = GetColumnDefnEntry(tableName, columnName);
    // An unknown table or column reports VEL_SQL_NOT_SUPPORTED_TYPE, the same value an actual
    // column of that type would report.
    return column != nullptr ? column->dataType
                             : static_cast<unsigned char>(VEL_SQL_NOT_SUPPORTED_TYPE);
}
KV_C_BOUNDARY(0)

void *GetDefaultValue(const char *tableName, const char *columnName, int *found) try {
    LogTrace("@@@ Inside GetDefaultValue @@@\n");
    ColumnDefn *column = FindColumn(tableName, columnName);
    if (column == nullptr) return nullptr;
    // *found is set to 1 only when the column exists and is never reset to 0, so the caller must
    // initialise it. That is how a column without a default (null, found 1) is told apart from an
    // unknown column (null, found unchanged). The pointer returned is the definition's own value,
    // not a copy.
    if (found != nullptr) *found = 1;
    return column->defaultValue;
}
KV_C_BOUNDARY(nullptr)

ForeignKeyDefn *GetForeignKeyDefn(const TableDefn *tableDefn, const char *localColumnName) try {
    if (tableDefn == nullptr) return nullptr;
    if (tableDefn->constraints == nullptr) {
        LogError("No constraint Definition \n");
        return nullptr;
    }
    const Vector *keys = tableDefn->constraints->foreignKeys;
    // The two missing-constraint cases are logged, but a null column name returns null silently.
    // Local column names match ignoring case.
    if (keys == nullptr || keys->head == nullptr) {
        LogError("No Foreignkey Entries in Definition \n");
        return nullptr;
    }
    if (localColumnName == nullptr) return nullptr;
    for (VectorNode *node = keys->head; node != nullptr; node = node->next) {
        ForeignKeyDefn *key = static_cast<ForeignKeyDefn *>(node->element);
        if (key != nullptr && StrCompareNoCase(key->localColumn, localColumnName) == 0) return key;
    }
    return nullptr;
}
KV_C_BOUNDARY(nullptr)

void FreeTableDefnRecord(TableDefn *defn) try {
    if (defn == nullptr) return;
    // Frees everything the definition holds: each column, the columns vector, the constraints,
    // both strings and the record. A TableData created from this definition still points at it.
    if (defn->columns != nullptr) {
        for (VectorNode *node = defn->columns->head; node != nullptr; node = node->next) {
            FreeColumnDefn(static_cast<ColumnDefn *>(node->element));
        }
        FreeVector(defn->columns);
        free(defn->columns);
    }
    FreeTableConstraints(defn->constraints);
    free(defn->name);
    free(defn->description);
    free(defn);
}
KV_C_BOUNDARY_VOID

int FreeTableDefn(const char *tableName) try {
    if (tableName == nullptr) return 0;
    VectorNode *node = nullptr;
    TableDefn *defn = FindTableDefn(tableName, &node);
    if (defn == nullptr) return 0;
    // Only the first definition with this name leaves the list, and it is unlinked before it is
    // freed, so no lookup can reach the freed record.
    DeleteElement(&gv_tableDefnList, node);
    FreeTableDefnRecord(defn);
    return 1;
}
KV_C_BOUNDARY(0)

void FreeAllTableDefns(void) try {
    // Each record is freed while its node stays linked, and the nodes are released afterwards by
    // FreeVector, so node->next is still readable during the walk.
    for (VectorNode *node = gv_tableDefnList.head; node != nullptr; node = node->next) {
        FreeTableDefnRecord(static_cast<TableDefn *>(node->element));
    }
    FreeVector(&gv_tableDefnList);
}
KV_C_BOUNDARY_VOID

void PrintTableDefn(const TableDefn *defn) try {
    // A definition without columns prints nothing at all, not even its constraints.
    if (defn == nullptr || defn->columns == nullptr || defn->columns->head == nullptr) return;
    LogDebug("Table Name : %s\n", Shown(defn->name));
    LogDebug("Description: %s\n", Shown(defn->description));
    LogDebug("---------------------------------------\n\n");
    for (VectorNode *node = defn->columns->head; node != nullptr; node = node->next) {
        const ColumnDefn *column = static_cast<const ColumnDefn *>(node->element);
        if (column == nullptr) continue;
        LogDebug("Column Name : %s\n", Shown(column->name));
        LogDebug("Column Type : %d\n", column->dataType);
        LogDebug("Unique Flag : %s\n", column->unique ? "TRUE" : "FALSE");
        LogDebug("Description : %s\n", Shown(column->description));
        LogDebug("---------------------------------------\n\n");
    }
    const TableConstraints *constraints = defn->constraints;
    if (constraints == nullptr) return;
    for (int i = 0; i < constraints->primaryKeyCount; ++i) {
        LogDebug("Primary key : %s\n\n", Shown(constraints->primaryKeyColumns[i]));
    }
    if (constraints->foreignKeys == nullptr || constraints->foreignKeys->head == nullptr) return;
    LogDebug("Foreign key Constraints\n");
    LogDebug("********************************\n");
    for (VectorNode *node = constraints->foreignKeys->head; node != nullptr; node = node->next) {
        const ForeignKeyDefn *key = static_cast<const ForeignKeyDefn *>(node->element);
        if (key == nullptr) continue;
        LogDebug("Column Name : %s\n", Shown(key->localColumn));
        LogDebug("Ref Column  : %s\n", Shown(key->referenceColumn));
        LogDebug("Tablename : %s\n", Shown(key->referenceTable));
    }
    LogDebug("********************************\n");
}
KV_C_BOUNDARY_VOID

void PrintAllTableDefns(void) try {
    // Printed in load order, the same order in which lookups find them.
    for (VectorNode *node = gv_tableDefnList.head; node != nullptr; node = node->next) {
        PrintTableDefn(static_cast<const TableDefn *>(node->element));
    }
}
KV_C_BOUNDARY_VOID

}  // extern "C"
