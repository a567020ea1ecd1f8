// Loading tables and views from the database; see table_load.h for the contract.
#include "persist/table_load.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/data_source_map.h"
#include "db/providers.h"
#include "db/row_stream.h"
#include "db/sqlgen.h"
#include "db/statements.h"
#include "logging/log.h"
#include "persist/data_folder.h"
#include "platform/files.h"
#include "store/custom_view.h"
#include "store/table_data.h"
#include "util/c_boundary.h"

namespace {

// The tables of the last list load that did not load whole. The library's own results hide
// some of these (a refused select still gives true), so a caller that must not show such a
// table as loaded asks here.
std::vector<std::string> gv_failedLoads;

// The connection a load runs on and the dialect its rows are read in.
struct TableConnection {
    ConnectionHandle *handle = nullptr;
    const char *name = nullptr; /* null: the default connection */
    const char *dialect = nullptr;
};

// With the data source map in use, the table's own connection and its dialect; otherwise the
// default connection and the default dialect. False (nothing logged) when the map is in use
// and the table has no entry or its connection has no free handle.
bool ChooseTableConnection(const char *tableName, TableConnection *out) {
    if (gv_dsnMapValid == 1) {
        const DataSourceMapEntry *entry = GetDataSourceMapEntry(tableName);
        if (entry == nullptr) {
            LogError("No DataSourceMap Entry for Table name %s \n", tableName);
            return false;
        }
        out->name = entry->connectionName;
        out->handle = GetConnectionHandle(out->name);
        if (out->handle == nullptr) return false;
        out->dialect = GetDialectForConnection(out->name);
        return true;
    }
    out->name = nullptr;
    out->dialect = gv_defaultDialect < 4 ? gv_dialectNames[gv_defaultDialect] : nullptr;
    // No handle here is reported by the statement that then cannot run.
    out->handle = GetConnectionHandle(nullptr);
    return true;
}

// Runs a select on the table's connection and gives the connection back at once, before any
// row is converted. Null when no connection can be had or the statement fails.
ResultSet *RunSelect(const TableConnection &connection, const char *sql) {
    ResultSet *set = ExecuteQuery(connection.handle, sql);
    ReleaseConnectionHandle(connection.name);
    return set;
}

// Rows converted for a table hold a slot per result column; an owner frees a row by its own
// column count, so values past that count (a select returning extra columns) are dropped
// here rather than left to leak.
void TrimRow(RowObject *row, int resultColumns, int ownerColumns) {
    for (int i = ownerColumns; i < resultColumns; ++i) {
        free(row->values[i]);
        row->values[i] = nullptr;
        row->lengths[i] = 0;
    }
}

// Turns result rows of tableName into rows of target (the table itself, or a view laid out
// like it) and adds them. Each row is read once, so the built-in dialects move its values from
// the set into the row; a generator a host registered under a name of its own converts them
// its way.
class RowAdder {
  public:
    RowAdder(const char *dialect, const char *tableName, const char *target)
        : dialect_(dialect), tableName_(tableName), target_(target) {
        const bool builtIn =
            dialect != nullptr && GetQueryGenerator(dialect) == GetDialectGenerator(dialect);
        rowDialect_ = builtIn ? GetSqlDialect(dialect) : nullptr;
    }

    // Call once target exists.
    void Start() {
        const TableData *owner = GetTableDataByName(target_);
        ownerColumns_ = owner != nullptr ? owner->columnCount : 0;
    }

    // The set's current row; false (logged where it failed) when it cannot be converted or
    // added.
    bool Add(ResultSet *set) {
        RowObject *row = rowDialect_ != nullptr
                             ? SqlTakeResultRow(rowDialect_, set, tableName_)
                             : ConvertResultSetToRowObject(set, dialect_, tableName_);
        if (row == nullptr) return false;
        TrimRow(row, set->columnCount, ownerColumns_);
        if (!AddNewRow(target_, row)) {
            LogError("Cannot add a row loaded from the database to %s\n", target_);
            FreeRowObject(row, std::max(int(set->columnCount), ownerColumns_));
            return false;
        }
        return true;
    }

  private:
    const char *dialect_;
    const char *tableName_;
    const char *target_;
    const SqlDialect *rowDialect_;
    int ownerColumns_ = 0;
};

// Converts every row of the set for tableName and adds it to target. False at the first row
// that cannot be converted or added; the rows added before it stay.
bool AddResultRows(ResultSet *set, const char *dialect, const char *tableName, const char *target) {
    if (set == nullptr) return true;
    RowAdder adder(dialect, tableName, target);
    adder.Start();
    ResetResultCursor(set);
    while (NextResultRow(set) != nullptr) {
        if (!adder.Add(set)) return false;
    }
    return true;
}

int CountColumns(const TableDefn *defn) {
    return defn != nullptr && defn->columns != nullptr ? defn->columns->count : 0;
}

// A whole table read row by row into a new in-memory table: the table is made once the
// select's columns are known to match its definition, and each row is added as it arrives.
class TableFiller : public RowVisitor {
  public:
    TableFiller(const char *dialect, const char *tableName)
        : tableName_(tableName), adder_(dialect, tableName, tableName) {}

    bool Columns(const ResultColumn *, int32_t count) override {
        const TableDefn *defn = GetTableDefn(tableName_);
        if (defn == nullptr) {
            LogError("Error in getting Table Definition for %s\n", tableName_);
            return false;
        }
        if (count != CountColumns(defn)) {
            LogError(
                "\nLoadTable Failed for %s table as there is mismatch between table definition "
                "in datadictionary and actual table in database\n",
                tableName_);
            return false;
        }
        if (!CreateTable(tableName_)) {
            LogError("CreateTable Failed \n");
            return false;
        }
        created_ = true;
        adder_.Start();
        return true;
    }

    bool Row(ResultSet *row) override { return adder_.Add(row); }

    bool created() const { return created_; }

  private:
    const char *tableName_;
    RowAdder adder_;
    bool created_ = false;
};

// LoadTableByQuery, also telling whether the database ran the query: a refused one still
// gives an empty table and 1.
int LoadByQuery(const char *tableName, const char *query, bool *queryRan) {
    LogTrace("@@@ Inside LoadTableByQuery @@@\n");
    LogTrace("\nLoading Table : %s\n", tableName ? tableName : "(null)");
    LogTrace("\nSelect Query  : %s\n", query ? query : "(null)");
    *queryRan = false;
    if (tableName == nullptr) return 0;
    TableConnection connection;
    if (!ChooseTableConnection(tableName, &connection)) return 0;
    ResultSet *set = RunSelect(connection, query);
    if (set == nullptr) LogError("Error in executing select query \n");
    *queryRan = set != nullptr;
    int ok = CreateTable(tableName) && AddResultRows(set, connection.dialect, tableName, tableName);
    FreeResultSet(set);
    return ok;
}

// Loads one line of a list; false when its table did not load whole.
bool LoadListedLine(const std::string &line, std::string *name) {
    const size_t blank = line.find(' ');
    *name = line.substr(0, blank);
    if (blank == std::string::npos) return LoadTable(name->c_str()) != 0;
    const std::string rest = line.substr(blank + 1);
    // Only these two spellings mark a select text: "Select" does not.
    if (rest.find("select") != std::string::npos || rest.find("SELECT") != std::string::npos) {
        LogTrace("LOADTABLE_QUERY : %s\n", rest.c_str());
        bool queryRan = false;
        return LoadByQuery(name->c_str(), rest.c_str(), &queryRan) != 0 && queryRan;
    }
    LogTrace("LOADTABLE : %s\n", name->c_str());
    return LoadTable(name->c_str()) != 0;
}

// Loads every line of a list in the loadtablelist.txt format; a table that fails does not
// stop the list and is remembered for GetFailedTableLoad.
void LoadListedTables(FILE *file) {
    std::string line, name;
    while (ReadDataLine(file, &line)) {
        if (line.empty()) continue;
        if (!LoadListedLine(line, &name)) gv_failedLoads.push_back(name);
    }
}

void FreeViewColumns(Vector *columns) {
    if (columns == nullptr) return;
    for (VectorNode *node = columns->head; node != nullptr; node = node->next) free(node->element);
    FreeVector(columns);
    free(columns);
}

// The in-memory view: a definition over the one table, with every column of the table.
bool CreateViewLikeTable(const char *viewName, const char *tableName, const TableDefn *defn) {
    Vector *columns = NewVector();
    if (columns == nullptr) return false;
    for (VectorNode *node = defn->columns->head; node != nullptr; node = node->next) {
        auto *column = static_cast<ColumnDefn *>(node->element);
        LogTrace("%s\t", column->name);
        ViewColumnDefn *viewColumn = CreateViewColumnDefn(column->name, 0, 0, column);
        if (viewColumn != nullptr && !AddElementData(columns, viewColumn)) free(viewColumn);
    }
    char **baseNames = static_cast<char **>(malloc(sizeof(char *)));
    char *baseName = baseNames != nullptr ? strdup(tableName) : nullptr;
    if (baseName == nullptr) {
        free(baseNames);
        FreeViewColumns(columns);
        return false;
    }
    baseNames[0] = baseName;
    CustomViewDefn *viewDefn = CreateCustomViewDefn(1, baseNames, columns);
    if (viewDefn == nullptr) {
        free(baseName);
        free(baseNames);
        FreeViewColumns(columns);
        return false;
    }
    if (!CreateCustomViewData(viewName, viewDefn)) {
        FreeCustomViewDefn(viewDefn);
        free(viewDefn);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int LoadTable(const char *tableName) try {
    LogTrace("@@@ Inside LoadTable @@@\n");
    LogTrace("\nLoading Table : %s\n", tableName ? tableName : "(null)");
    if (tableName == nullptr) {
        LogError("LoadTable: no table name given\n");
        return 0;
    }
    try {
        TableConnection connection;
        if (!ChooseTableConnection(tableName, &connection)) return 0;
        // The rows are added as they are fetched, so the connection stays taken until the last.
        TableFiller filler(connection.dialect, tableName);
        const StreamResult result = StreamQuery(
            connection.handle, (std::string("select * from ") + tableName).c_str(), filler);
        ReleaseConnectionHandle(connection.name);
        if (result == StreamResult::kFailed) {
            LogError("Error in executing select query for %s\n", tableName);
            // A read that broke off leaves no table, as a select that failed at once does.
            if (filler.created()) UnLoadTable(tableName);
            return 0;
        }
        return result == StreamResult::kDone ? 1 : 0;
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return 0;
    }
}
KV_C_BOUNDARY(0)

int LoadTableByQuery(const char *tableName, const char *query) try {
    bool queryRan = false;
    return LoadByQuery(tableName, query, &queryRan);
}
KV_C_BOUNDARY(0)

int LoadViewByQuery(const char *viewName, const char *tableName, const char *query) try {
    LogTrace("@@@ Inside LoadViewByQuery @@@\n");
    LogTrace("\nLoading View Data : %s\n", viewName ? viewName : "(null)");
    if (viewName == nullptr || tableName == nullptr) return 0;
    TableConnection connection;
    if (!ChooseTableConnection(tableName, &connection)) return 0;
    ResultSet *set = RunSelect(connection, query);
    if (set == nullptr) LogError("Error in executing select query \n");
    const TableDefn *defn = GetTableDefn(tableName);
    int ok = defn != nullptr && defn->columns != nullptr &&
             CreateViewLikeTable(viewName, tableName, defn) &&
             AddResultRows(set, connection.dialect, tableName, viewName);
    FreeResultSet(set);
    return ok;
}
KV_C_BOUNDARY(0)

int LoadTablesFromList(const char *path) try {
    LogTrace("@@@ Inside LoadTablesFromList @@@\n");
    gv_failedLoads.clear();
    FILE *file = path != nullptr ? PlatOpenStream(path, "r") : nullptr;
    if (file == nullptr) return 0;
    try {
        LoadListedTables(file);
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
    }
    fclose(file);
    return 1;
}
KV_C_BOUNDARY(0)

int LoadAllTables(void) try {
    LogTrace("@@@ Inside LoadAllTables @@@\n");
    gv_failedLoads.clear();
    FILE *file = OpenDataFolderFile("loadtablelist.txt", 1, nullptr);
    if (file == nullptr) {
        LogError("Cannot open LoadTableList Entry File.\n");
        return 0;
    }
    try {
        LoadListedTables(file);
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
    }
    fclose(file);
    return 1;
}
KV_C_BOUNDARY(0)

int UnLoadTable(const char *tableName) try {
    LogTrace("@@@ Inside UnLoadTable @@@\n");
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr) {
        LogError("UnLoadTable: no table %s is loaded\n",
                 tableName != nullptr ? tableName : "(null)");
        return 0;
    }
    DeleteLCDVector(GetTableDataList(), table);
    FreeTableData(table);
    free(table);
    return 1;
}
KV_C_BOUNDARY(0)

int UnLoadAllTable(void) try {
    LogTrace("@@@ Inside UnLoadAllTable @@@\n");
    gv_failedLoads.clear();
    Vector *list = GetTableDataList();
    while (list->head != nullptr) {
        auto *table = static_cast<TableData *>(list->head->element);
        FreeTableData(table);
        free(table);
        DeleteElementAt(list, 0);
    }
    return 1;
}
KV_C_BOUNDARY(0)

int ReloadTableData(void) try {
    LogTrace("@@@ Inside ReloadTableData @@@\n");
    UnLoadAllTable();
    return LoadAllTables();
}
KV_C_BOUNDARY(0)

int GetFailedTableLoadCount(void) try { return int(gv_failedLoads.size()); }
KV_C_BOUNDARY(0)

const char *GetFailedTableLoad(int index) try {
    if (index < 0 || size_t(index) >= gv_failedLoads.size()) return nullptr;
    return gv_failedLoads[size_t(index)].c_str();
}
KV_C_BOUNDARY(nullptr)

RowObject *MakeRowObjectFromResultSet(ResultSet *set) try {
    LogTrace("@@@ Inside MakeRowObjectFromResultSet @@@\n");
    if (set == nullptr || set->cursor == nullptr || set->columnCount < 0) return nullptr;
    const size_t count = size_t(set->columnCount) > 0 ? size_t(set->columnCount) : 1;
    void **values = static_cast<void **>(calloc(count, sizeof(void *)));
    int *lengths = static_cast<int *>(calloc(count, sizeof(int)));
    RowObject *row = values && lengths ? CreateNewRowObject(values, lengths) : nullptr;
    if (row == nullptr) {
        free(values);
        free(lengths);
        return nullptr;
    }
    row->state = ROW_STATE_STORED;
    int i = 0;
    for (const ResultCell *cell = set->cursor->values; cell != nullptr && i < set->columnCount;
         cell = cell->next, ++i) {
        if (cell->bytes == nullptr) continue;
        // A date or time cell holds pointers into the result set: CopyColumnValue copies what
        // they point to, so the row outlives the set.
        void *copy = CopyColumnValue(cell->bytes, cell->length, set->columns[i].dataType);
        if (copy == nullptr) {
            FreeRowObject(row, set->columnCount);
            return nullptr;
        }
        row->values[i] = copy;
        row->lengths[i] = cell->length;
    }
    return row;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
