// Index tables of dominant tables; see index_table.h for the contract.
#include "dataobject/index_table.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "dataobject/personality_defn.h"
#include "dataobject/personality_file.h"
#include "dataobject/save_order.h"
#include "db/conflict_retry.h"
#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/providers.h"
#include "db/sql_state.h"
#include "db/sqlgen.h"
#include "logging/log.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// The width of the index table's TABLENAME column.
constexpr size_t kTableNameWidth = 40;

// Gives log messages "(null)" in place of a null text, so the format never receives a null
// pointer.
const char *Shown(const char *text) {
    return text != nullptr ? text : "(null)";
}

// Only these four types can be index values: InsertStatement and KeyCondition write the value as a
// decimal number, and CreateOne declares such a column INT.
bool IntegerKeyType(unsigned char type) {
    return type == VEL_SQL_TINYINT || type == VEL_SQL_SMALLINT || type == VEL_SQL_INT ||
           type == VEL_SQL_BIGINT;
}

// The key types, besides the integers, that ConstructPKColumnString can declare (as VARCHAR) and
// AppendKeyCondition can compare as quoted text.
bool TextKeyType(unsigned char type) {
    return type == VEL_SQL_CHAR || type == VEL_SQL_VARCHAR;
}

// Named from the definition's own name, not the text the caller passed: a definition ORDERS gives
// ORDERS_IDX.
std::string IndexTableName(const TableDefn *defn) {
    return std::string(defn->name) + "_IDX";
}

// The dialect of the default connection, which holds the index tables.
const char *DefaultDialect() {
    // The pool's connection is used only when the DSN map is valid, exactly one connection is
    // pooled and its dialect has a generator; otherwise the configured default dialect applies,
    // and only an index below 4 names one of gv_dialectNames, else null.
    if (gv_dsnMapValid == 1 && gv_connectionPoolVect.count == 1) {
        const auto *entry =
            static_cast<const ConnectionPoolEntry *>(gv_connectionPoolVect.head->element);
        const char *dialect = GetDialectForConnection(entry->connectionName);
        if (dialect != nullptr && GetDialectGenerator(dialect) != nullptr) return dialect;
    }
    return gv_defaultDialect < 4 ? gv_dialectNames[gv_defaultDialect] : nullptr;
}

// text as a quoted SQL literal for the default connection; false when it cannot be made.
bool AppendQuoted(std::string *sql, const char *text) {
    // A null result from the quoting leaves sql as it was, so a caller that gets false must not
    // use the partial text.
    char *quoted = QuoteSqlText(DefaultDialect(), text);
    if (quoted == nullptr) return false;
    *sql += quoted;
    free(quoted);
    return true;
}

// A handle of the default connection for one statement, released when it goes.
class DefaultHandle {
  public:
    // A null name asks for the default connection. The destructor releases only when a handle was
    // obtained, so a failed GetConnectionHandle is never paired with a release, and copying is
    // deleted so the release happens once.
    DefaultHandle() : handle_(GetConnectionHandle(nullptr)) {}
    ~DefaultHandle() {
        if (handle_ != nullptr) ReleaseConnectionHandle(nullptr);
    }
    DefaultHandle(const DefaultHandle &) = delete;
    DefaultHandle &operator=(const DefaultHandle &) = delete;
    ConnectionHandle *get() const { return handle_; }

  private:
    ConnectionHandle *handle_;
};

// One statement of the index upkeep for the dominant table, run again while it loses a race.
bool RunUpdate(const std::string &sql, const char *dominantTable) {
    // The handle is held until the function returns, across the statement and every rerun of it.
    DefaultHandle handle;
    return ExecuteUpdateAgainOnConflict(handle.get(), sql.c_str(), "Index table upkeep for",
                                        dominantTable) == 1;
}

// For a single INT key ID this builds "CREATE TABLE ORDERS_IDX(ID INT,  TABLENAME VARCHAR(40))":
// ConstructPKColumnString's trailing ", " joins the key columns to TABLENAME.
bool CreateOne(const char *dominantTable) {
    Vector *keyColumns = GetPKColumnInfo(dominantTable);
    if (keyColumns == nullptr || keyColumns->head == nullptr) {
        // Without a key column there is nothing to pair the table names with.
        LogError("Cannot create Index Table for %s\n", Shown(dominantTable));
        // The vector may be an empty one whose struct still needs freeing; free of null does
        // nothing.
        free(keyColumns);
        return false;
    }
    char *columns = ConstructPKColumnString(keyColumns);
    FreeVector(keyColumns);
    free(keyColumns);
    // From here columns is freed on both the success and the allocation-failure path, as the
    // statement text copies it first.
    if (columns == nullptr) return false;
    try {
        const std::string sql = "CREATE TABLE " + IndexTableName(GetTableDefn(dominantTable)) +
                                "(" + columns + " TABLENAME VARCHAR(40))";
        free(columns);
        return RunUpdate(sql, dominantTable);
    } catch (const std::bad_alloc &) {
        free(columns);
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return false;
    }
}

// The index targets: the dominant tables (once each) with one integer key column, other than
// the table itself (a table's rows are not indexed under its own key).
std::vector<TableDefn *> IndexTargets(const TableDefn *table) {
    std::vector<TableDefn *> targets;
    char **dominants = GetDominantTables();
    // The dominant table list ends at an entry whose text is empty.
    for (int i = 0; dominants != nullptr && dominants[i][0] != '\0'; ++i) {
        TableDefn *defn = GetTableDefn(dominants[i]);
        // Tables without constraints, with a composite key or with no key are skipped, as the
        // index rows hold one number per key.
        if (defn == nullptr || defn == table || defn->constraints == nullptr ||
            defn->constraints->primaryKeyCount != 1) {
            continue;
        }
        ColumnDefn *key = GetColumnDefnEntry(defn->name, defn->constraints->primaryKeyColumns[0]);
        if (key == nullptr || !IntegerKeyType(key->dataType)) continue;
        bool listed = false;
        // A linear check keeps each target once, in the order it first appears in the dominant
        // list.
        for (TableDefn *t : targets) listed = listed || t == defn;
        if (!listed) targets.push_back(defn);
    }
    FreeNameList(dominants);
    return targets;
}

// The table text must already be quoted: key ID, value 42 and 'ITEMS' give "ID = 42 AND TABLENAME
// = 'ITEMS'".
std::string KeyCondition(const TableDefn *dominant, long long value, const std::string &table) {
    return std::string(dominant->constraints->primaryKeyColumns[0]) + " = " +
           std::to_string(value) + " AND TABLENAME = " + table;
}

// Relies on the column order CreateOne gives D_IDX (key first, TABLENAME last): "INSERT INTO
// ORDERS_IDX VALUES (42, 'ITEMS')".
std::string InsertStatement(const TableDefn *dominant, long long value, const std::string &table) {
    return "INSERT INTO " + IndexTableName(dominant) + " VALUES (" + std::to_string(value) + ", " +
           table + ")";
}

// Takes out one index row of (value, table): the other rows of that table that refer to the
// same key keep theirs, and so do other tables. The rows are alike, so all of them go and
// all but one come back, in one transaction (or in the caller's, when one is open). A
// transaction of its own that loses a race runs again whole, the count included.
enum class Removal { kDone, kFailed, kConflict };

Removal RemoveOnce(ConnectionHandle *handle, const TableDefn *dominant, long long value,
                   const std::string &table, std::string *state) {
    const std::string where = " WHERE " + KeyCondition(dominant, value, table);
    // A transaction is begun here only when there is a handle, none is open and the begin
    // succeeds; otherwise the statements run in the caller's transaction or, if the begin failed,
    // without one.
    const bool own =
        handle != nullptr && handle->inTransaction != 1 && BeginTransaction(handle) == 1;
    ResultSet *rows =
        ExecuteQuery(handle, ("SELECT TABLENAME FROM " + IndexTableName(dominant) + where).c_str());
    // Counts the alike rows; with 3 held, all 3 are deleted and the loop below inserts 2, leaving
    // 2.
    int held = 0;
    for (ResultRow *r = rows != nullptr ? rows->firstRow : nullptr; r != nullptr; r = r->next) {
        ++held;
    }
    FreeResultSet(rows);
    // A failed query (null result set) fails the removal; zero matching rows is success with
    // nothing written.
    bool ok = rows != nullptr;
    if (ok && held > 0) {
        const std::string sql = "DELETE FROM " + IndexTableName(dominant) + where;
        LogTrace("Delete Query for %s: %s\n", IndexTableName(dominant).c_str(), sql.c_str());
        ok = ExecuteUpdate(handle, sql.c_str()) == 1;
        for (int i = 1; ok && i < held; ++i) {
            ok = ExecuteUpdate(handle, InsertStatement(dominant, value, table).c_str()) == 1;
        }
    }
    if (own && ok) ok = CommitTransaction(handle) == 1;
    if (ok) return Removal::kDone;
    // Only a failure of this call's own transaction counts as a conflict and is rerun; inside a
    // caller's transaction it is kFailed. The SQL state is kept for ConflictRetry to judge.
    const bool conflict = own && LastFailureWasConflict();
    if (conflict) *state = LastSqlState();
    // Rolls back only a transaction this call began and that is still open.
    if (own && handle->inTransaction == 1) RollbackTransaction(handle);
    return conflict ? Removal::kConflict : Removal::kFailed;
}

// The first attempt always runs; further ones only while it loses a race and retry.Again, given
// the last SQL state, allows another.
bool RemoveOne(const TableDefn *dominant, long long value, const std::string &table) {
    DefaultHandle handle;
    ConflictRetry retry("Index table upkeep for", dominant->name);
    std::string state;
    Removal removal = RemoveOnce(handle.get(), dominant, value, table, &state);
    while (removal == Removal::kConflict && retry.Again(state.c_str())) {
        removal = RemoveOnce(handle.get(), dominant, value, table, &state);
    }
    return removal == Removal::kDone;
}

// One index statement for the row's value of the key's local column, if the key leads to
// the dominant table; false when a statement fails.
bool IndexOne(const TableDefn *table, const ForeignKeyDefn *key, const TableDefn *dominant,
              const RowObject *row, bool add) {
    // found is set when the key's chain of references reaches the dominant table's key column; any
    // other key writes nothing and counts as success.
    unsigned char found = 0;
    CompareRootRefTable(key->referenceTable, key->referenceColumn, dominant->name,
                        dominant->constraints->primaryKeyColumns[0], &found);
    if (!found) return true;
    const int position = GetColIndex(key->localColumn, table->name, const_cast<TableDefn *>(table));
    // A local column the definition lacks has no value slot, so nothing is indexed for it.
    if (position < 0) return true;
    const ColumnDefn *column = GetColumnDefnEntry(table->name, key->localColumn);
    const void *value = row->values[position];
    // A row that refers to nothing through this key has no index row.
    if (value == nullptr || column == nullptr || !IntegerKeyType(column->dataType)) return true;
    // Decodes the stored bytes by the column's own integer type and length.
    const long long number = ReadStoredInteger(value, row->lengths[position], column->dataType);
    // A longer name would not fit the TABLENAME column, so it fails rather than writing a cut
    // name.
    if (strlen(table->name) > kTableNameWidth) {
        LogError("Table name %s is longer than the %d characters of %s.TABLENAME.\n", table->name,
                 int(kTableNameWidth), IndexTableName(dominant).c_str());
        return false;
    }
    std::string quoted;
    if (!AppendQuoted(&quoted, table->name)) return false;
    // Removal takes out one alike row of this table and value through RemoveOne, with its own
    // conflict reruns.
    if (!add) return RemoveOne(dominant, number, quoted);
    const std::string sql = InsertStatement(dominant, number, quoted);
    LogTrace("Insert Query for %s_IDX: %s\n", dominant->name, sql.c_str());
    return RunUpdate(sql, dominant->name);
}

// Appends "<key> = <value>" per key column, joined by " AND "; false (logged) when a key
// value is missing or of a type the index table cannot hold.
bool AppendKeyCondition(Vector *keyColumns, const char *tableName, TableDefn *defn,
                        const RowUnit *rowUnit, std::string *text) {
    // A columnCount of 0 skips the bound check on the position. Key ID = 7 and CODE = 'A' give "ID
    // = 7 AND CODE = 'A'".
    for (VectorNode *n = keyColumns->head; n != nullptr; n = n->next) {
        const ColumnDefn *column = static_cast<const ColumnDefn *>(n->element);
        const int position = GetColIndex(column->name, tableName, defn);
        const bool held = position >= 0 &&
                          (rowUnit->columnCount == 0 || position < rowUnit->columnCount) &&
                          rowUnit->values[position] != nullptr;
        // "= NULL" matches nothing, and a key of another type has no column in the index
        // table to compare with: either would only make a condition that reads nothing.
        if (!held || !(IntegerKeyType(column->dataType) || TextKeyType(column->dataType))) {
            LogError("No usable value for key column %s of %s.\n", column->name, tableName);
            return false;
        }
        // Any failing column returns before this, so the head test puts " AND " only between
        // written conditions.
        if (n != keyColumns->head) *text += " AND ";
        *text += std::string(column->name) + " = ";
        const void *value = rowUnit->values[position];
        if (!IntegerKeyType(column->dataType)) {
            if (!AppendQuoted(text, static_cast<const char *>(value))) return false;
            continue;
        }
        *text +=
            std::to_string(ReadStoredInteger(value, rowUnit->lengths[position], column->dataType));
    }
    return true;
}

using Chain = std::vector<const TableDefn *>;

// Walks foreign keys depth first. A table with no foreign keys is a root, appended with the column
// it was reached through (at the top, the caller's column, which may be null). The chain holds
// only the current path, so a cycle ends, but a table reached by two paths is walked twice and its
// roots appended twice.
void CollectRoots(const char *tableName, const char *columnName, Vector *roots, Vector *columns,
                  Chain &chain) {
    TableDefn *defn = GetTableDefn(tableName);
    if (defn == nullptr) {
        LogError("No table definition found for %s\n", tableName);
        return;
    }
    Vector *keys = defn->constraints != nullptr ? defn->constraints->foreignKeys : nullptr;
    if (keys == nullptr || keys->head == nullptr) {
        // The table text appended is the caller's own at the top level and a definition's
        // referenceTable below it.
        AddElementData(roots, const_cast<char *>(tableName));
        AddElementData(columns, const_cast<char *>(columnName));
        return;
    }
    for (const TableDefn *onChain : chain) {
        if (onChain == defn) return;
    }
    chain.push_back(defn);
    for (VectorNode *k = keys->head; k != nullptr; k = k->next) {
        const ForeignKeyDefn *key = static_cast<const ForeignKeyDefn *>(k->element);
        if (key->referenceTable == nullptr) continue;
        // At each level only keys whose local column is the column reached are followed; the
        // column passed down is the referenced column, and a null one follows every key.
        if (columnName != nullptr &&
            (key->localColumn == nullptr || strcmp(key->localColumn, columnName) != 0)) {
            continue;
        }
        CollectRoots(key->referenceTable, key->referenceColumn, roots, columns, chain);
    }
    chain.pop_back();
}

}  // namespace

extern "C" {

// Attributes are read in order, so DOMINANTTABLEID must come before isindexed; otherwise dominant
// is null and CreateOne logs and fails for that record.
int CreateIndexTable(Vector *doNodeVect) try {
    LogTrace("@@@ Inside CreateIndexTable @@@\n");
    if (doNodeVect == nullptr) return 0;
    int result = 1;
    for (VectorNode *n = doNodeVect->head; n != nullptr; n = n->next) {
        const DoNode *node = static_cast<const DoNode *>(n->element);
        // Record names compare without case; nulls and other records are skipped.
        if (node == nullptr || StrCompareNoCase(node->name, "DominantTableConfig") != 0) continue;
        const char *dominant = nullptr;
        for (VectorNode *a = node->attributes.head; a != nullptr; a = a->next) {
            const DoNodeAttribute *attribute = static_cast<const DoNodeAttribute *>(a->element);
            if (StrCompareNoCase(attribute->name, "DOMINANTTABLEID") == 0) {
                dominant = attribute->value;
            } else if (StrCompareNoCase(attribute->name, "isindexed") == 0 &&
                       StrCompareNoCase(attribute->value, "true") == 0) {
                // One failure (an index table made on an earlier start, say) must not keep
                // the later tables of the file from being made.
                if (!CreateOne(dominant)) result = 0;
                // Only the first isindexed "true" of a record is acted on.
                break;
            }
        }
    }
    return result;
}
KV_C_BOUNDARY(0)

Vector *GetPKColumnInfo(const char *tableName) try {
    LogTrace("@@@ Inside GetPKColumnInfo @@@\n");
    if (tableName == nullptr) {
        LogError("Cannot get PKColumnInfo.  TableName is NULL\n");
        return nullptr;
    }
    TableDefn *defn = GetTableDefn(tableName);
    if (defn == nullptr) {
        LogError("No table definition found for %s.\n", tableName);
        return nullptr;
    }
    if (defn->constraints == nullptr) {
        LogError("No constraints for table %s\n", tableName);
        return nullptr;
    }
    Vector *columns = NewVector();
    if (columns == nullptr) return nullptr;
    // A key column the definition lacks is left out without a log, so the vector may hold fewer
    // than primaryKeyCount entries, or none.
    for (int k = 0; k < defn->constraints->primaryKeyCount; ++k) {
        ColumnDefn *column =
            GetColumnDefnEntry(defn->name, defn->constraints->primaryKeyColumns[k]);
        if (column != nullptr && AddElementData(columns, column) != 1) {
            LogError("MEMORY_ALLOCATION_FAILURE\n");
            FreeVector(columns);
            free(columns);
            return nullptr;
        }
    }
    return columns;
}
KV_C_BOUNDARY(nullptr)

char *ConstructPKColumnString(Vector *pkColumnInfo) try {
    LogTrace("@@@ Inside ConstructPKColumnString @@@\n");
    if (pkColumnInfo == nullptr) return nullptr;
    try {
        std::string text;
        for (VectorNode *n = pkColumnInfo->head; n != nullptr; n = n->next) {
            const ColumnDefn *column = static_cast<const ColumnDefn *>(n->element);
            text += std::string(column->name) + " ";
            // A key of any other type gets its name and a space but no type, which CreateOne's
            // statement then carries as written.
            if (IntegerKeyType(column->dataType)) {
                text += "INT, ";
            } else if (TextKeyType(column->dataType)) {
                text += "VARCHAR(" + std::to_string(column->maxSize) + "), ";
            }
        }
        return strdup(text.c_str());
    } catch (const std::bad_alloc &) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return nullptr;
    }
}
KV_C_BOUNDARY(nullptr)

char *ConstructPKValueString(const char *tableName, RowUnit *rowUnit) try {
    LogTrace("@@@ Inside ConstructPKValueString @@@\n");
    Vector *keyColumns = GetPKColumnInfo(tableName);
    if (keyColumns == nullptr || keyColumns->head == nullptr) {
        LogError("No primary columns in the dominant table.\n");
        // An empty vector holds no nodes, so only its struct is freed.
        if (keyColumns != nullptr) free(keyColumns);
        return nullptr;
    }
    TableDefn *defn = GetTableDefn(tableName);
    std::string text;
    // The unit needs both its value and length arrays; without them no condition is built and null
    // comes back.
    bool ok = rowUnit != nullptr && rowUnit->values != nullptr && rowUnit->lengths != nullptr;
    try {
        ok = ok && AppendKeyCondition(keyColumns, tableName, defn, rowUnit, &text);
    } catch (const std::bad_alloc &) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        ok = false;
    }
    FreeVector(keyColumns);
    free(keyColumns);
    return ok ? strdup(text.c_str()) : nullptr;
}
KV_C_BOUNDARY(nullptr)

int AddEntryToIndexTable(const char *tableName, RowObject *row) try {
    LogTrace("@@@ Inside AddEntryToIndexTable @@@\n");
    TableDefn *defn = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    Vector *keys =
        defn != nullptr && defn->constraints != nullptr ? defn->constraints->foreignKeys : nullptr;
    // A table without foreign keys refers to nothing, so it succeeds without looking at the row.
    if (keys == nullptr || keys->head == nullptr) {
        LogTrace("No References.\n");
        return 1;
    }
    if (row == nullptr || row->values == nullptr || row->lengths == nullptr) {
        LogError("Cannot Add Entry Into Index Table\n");
        return 0;
    }
    // Removal needs both the stored and deleted bits; addition needs exactly new or new and
    // modified. Any other state writes nothing and returns 1.
    const bool remove = (row->state & (ROW_STATE_STORED | ROW_STATE_DELETED)) ==
                        (ROW_STATE_STORED | ROW_STATE_DELETED);
    const bool add =
        row->state == ROW_STATE_NEW || row->state == (ROW_STATE_NEW | ROW_STATE_MODIFIED);
    if (!remove && !add) return 1;
    try {
        // Targets are found once per call; each foreign key is then tried against each target. The
        // first failing statement stops the rest, and those already run stay written.
        const std::vector<TableDefn *> targets = IndexTargets(defn);
        for (VectorNode *k = keys->head; k != nullptr; k = k->next) {
            const ForeignKeyDefn *key = static_cast<const ForeignKeyDefn *>(k->element);
            // A key with no referenced table or column cannot lead to a dominant key and is
            // skipped.
            if (key->referenceTable == nullptr || key->referenceColumn == nullptr) continue;
            for (const TableDefn *dominant : targets) {
                if (!IndexOne(defn, key, dominant, row, add)) {
                    LogError("Cannot Add Entry Into Index Table\n");
                    return 0;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

void FindRootTable(const char *tableName, const char *columnName, Vector *rootTables,
                   Vector *rootColumns) try {
    LogTrace("@@@ Inside FindRootTable @@@\n");
    if (tableName == nullptr || rootTables == nullptr || rootColumns == nullptr) return;
    try {
        // Each call starts with an empty chain, so the cycle guard covers only this walk.
        Chain chain;
        CollectRoots(tableName, columnName, rootTables, rootColumns, chain);
    } catch (const std::bad_alloc &) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
    }
}
KV_C_BOUNDARY_VOID

int GetColIndex(const char *columnName, const char *tableName, TableDefn *tableDefn) try {
    LogTrace("@@@ Inside GetColIndex @@@\n");
    // A given definition wins over the name; the name is looked up only when the definition is
    // null.
    if (tableDefn == nullptr && tableName != nullptr) tableDefn = GetTableDefn(tableName);
    if (columnName == nullptr || tableDefn == nullptr) return -1;
    int position = 0;
    // Positions count from 0 in definition order; the first exact, case-sensitive name match is
    // returned.
    for (VectorNode *n = tableDefn->columns->head; n != nullptr; n = n->next, ++position) {
        if (strcmp(static_cast<ColumnDefn *>(n->element)->name, columnName) == 0) return position;
    }
    return -1;
}
KV_C_BOUNDARY(-1)

}  // extern "C"
