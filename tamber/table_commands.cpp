// The commands over tables and stored queries; see table_commands.h for the contract.
#include "tamber/table_commands.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/statements.h"
#include "logging/last_error.h"
#include "persist/data_folder.h"
#include "persist/stored_query.h"
#include "persist/table_load.h"
#include "persist/table_save.h"
#include "store/column_defn.h"
#include "store/result_data.h"
#include "store/table_data.h"
#include "store/value_display.h"
#include "store/value_refusal.h"
#include "tamber/column_heading.h"
#include "tamber/progress_line.h"
#include "tamber/text_grid.h"

namespace {

enum Exit { kOk = 0, kFailed = 1 };

// A value as its text, the same the personality listing shows; null for SQL NULL.
Cell ValueText(const void *value, int length, unsigned char type) {
    // Null bytes stand for SQL NULL and are caught before DisplayValueText sees them.
    if (value == nullptr) return std::nullopt;
    return DisplayValueText(value, length, type);
}

CellKind KindOf(unsigned char type) {
    // Every type code from VEL_SQL_TINYINT to VEL_SQL_NUMERIC, both included, counts as a number.
    if (type >= VEL_SQL_TINYINT && type <= VEL_SQL_NUMERIC) return CellKind::kNumber;
    if (type == VEL_SQL_BOOLEAN) return CellKind::kBoolean;
    return CellKind::kText;
}

int CountRows(const TableData *table) {
    int n = 0;
    // Counted by walking the row list, so each call costs one pass over the table's rows.
    for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) ++n;
    return n;
}

std::map<std::string, int> RowCounts() {
    // A map, so the load summary lists tables sorted by name.
    std::map<std::string, int> counts;
    for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
        const auto *table = static_cast<const TableData *>(node->element);
        counts[table->name] = CountRows(table);
    }
    return counts;
}

// Rows that a save left unwritten (the database refused their statements).
int PendingRows(const TableData *table) {
    int n = 0;
    for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
        // Any state other than ROW_STATE_STORED counts as pending.
        if (row->state != ROW_STATE_STORED) ++n;
    }
    return n;
}

int ReportPending(const std::vector<std::string> &tables) {
    int pending = 0;
    for (const std::string &name : tables) {
        const TableData *table = GetTableDataByName(name.c_str());
        // A name with no table in memory adds no pending rows.
        const int n = table != nullptr ? PendingRows(table) : 0;
        if (n > 0) {
            // "1 row of T" but "3 rows of T".
            fprintf(stderr, "tamber: %d row%s of %s could not be saved (see the log)\n", n,
                    n == 1 ? "" : "s", table->name);
        }
        pending += n;
    }
    // Returns an exit status, not the count, so callers can return it as it is.
    return pending > 0 ? kFailed : kOk;
}

std::vector<std::string> LoadedTableNames() {
    std::vector<std::string> names;
    for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
        names.emplace_back(static_cast<const TableData *>(node->element)->name);
    }
    return names;
}

// Whether the start-up's load of the table from loadtablelist.txt failed. Such a table may
// still be in memory, empty or in part, and must not be shown as what the database holds.
bool LoadFailed(const TableData *table) {
    // The loop ends at the first index for which GetFailedTableLoad gives null.
    for (int i = 0; const char *name = GetFailedTableLoad(i); ++i) {
        // Failed names are matched through the table in memory each resolves to.
        if (GetTableDataByName(name) == table) return true;
    }
    return false;
}

void ReportFailedLoad(const char *name) {
    fprintf(stderr, "tamber: table %s could not be loaded from the database (see the log)\n", name);
}

// The tables that savetableslist.txt names (the name before the first blank of a line), as
// SaveTablesFromList reads them; false when there is no list.
bool SaveListTables(std::vector<std::string> *names) {
    // The file is closed by fclose on every return.
    std::unique_ptr<FILE, int (*)(FILE *)> list(
        OpenDataFolderFile("savetableslist.txt", 0, nullptr), fclose);
    if (list == nullptr) return false;
    for (std::string line; ReadDataLine(list.get(), &line);) {
        // "SALES 10 x" gives SALES and a line with no blank is taken whole; a line starting with a
        // blank gives an empty name and is skipped.
        const std::string name = line.substr(0, line.find(' '));
        if (!name.empty()) names->push_back(name);
    }
    return true;
}

// Saves one named table; false after a line on standard error.
bool SaveOne(const std::string &name, bool quiet) {
    const TableData *table = GetTableDataByName(name.c_str());
    if (table == nullptr) {
        fprintf(stderr, "tamber: table %s is not loaded\n", name.c_str());
        return false;
    }
    // Its rows in memory are not the database's: saving them would write a partial picture
    // back, or report as saved what was never read.
    if (LoadFailed(table)) {
        fprintf(stderr,
                "tamber: table %s is not saved: it could not be loaded from the database at "
                "start (see the log)\n",
                table->name);
        return false;
    }
    // A false result stands for either cause the message names; the reason is not told apart here.
    if (!SaveTable(name.c_str())) {
        fprintf(stderr, "tamber: cannot save %s: no entry in dsn_table_map.txt or no connection\n",
                name.c_str());
        return false;
    }
    // The success line goes to standard output, keeping standard error for failures.
    if (!quiet) printf("Saved %s\n", name.c_str());
    return true;
}

// The header is the query's own headings when they cover the result's columns, else the names
// the driver reports (a query that selects "*").
ResultTable QueryTable(ResultSet *set, std::vector<std::string> header) {
    ResultTable table;
    // A negative column count counts as 0; three headings over three columns are kept, while a "*"
    // query giving no headings for its columns gets the driver's names instead.
    if (header.size() != size_t(set->columnCount > 0 ? set->columnCount : 0)) {
        header.clear();
        for (int32_t i = 0; i < set->columnCount; ++i) {
            // A column the driver gives no name gets an empty heading.
            header.emplace_back(set->columns[i].name ? set->columns[i].name : "");
        }
    }
    table.header = std::move(header);
    for (int32_t i = 0; i < set->columnCount; ++i) {
        // Kinds always come from the driver's column types, whichever header was chosen.
        table.kinds.push_back(KindOf(set->columns[i].dataType));
    }
    for (const ResultRow *row = set->firstRow; row != nullptr; row = row->next) {
        std::vector<Cell> cells;
        int32_t i = 0;
        // Cells stop at the shorter of the row's cell list and the column count, so a short row
        // gives a shorter cells vector.
        for (const ResultCell *cell = row->values; cell != nullptr && i < set->columnCount;
             cell = cell->next, ++i) {
            cells.push_back(ValueText(cell->bytes, cell->length, set->columns[i].dataType));
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

// Runs one stored query; false after a line on standard error.
bool RunStoredQuery(const char *connection, int id, std::vector<QueryResult> *results) {
    // The query is read, written as SQL and its headings taken before it is freed, ahead of any
    // database work.
    SelectQuery *query = CreateStoredQuery(id);
    char *sql = query != nullptr ? GenerateSelectQuery(query) : nullptr;
    std::vector<std::string> header;
    if (query != nullptr) header = QueryHeadings(*query);
    FreeSelectQuery(query);
    if (sql == nullptr) {
        fprintf(stderr, "tamber: stored query %d cannot be written as SQL\n", id);
        return false;
    }
    ConnectionHandle *handle = GetConnectionHandle(connection);
    ResultSet *rows = ExecuteQuery(handle, sql);
    // The handle is given back right after the query, and only when one was obtained.
    if (handle != nullptr) ReleaseConnectionHandle(connection);
    // The SQL is copied before it is freed, for the result's sql field.
    const std::string text = sql;
    free(sql);
    if (rows == nullptr) {
        fprintf(stderr, "tamber: stored query %d failed (see the log)\n", id);
        return false;
    }
    results->push_back({id, text, QueryTable(rows, std::move(header))});
    FreeResultSet(rows);
    return true;
}

}  // namespace

int TablesCommand(const CommandRun &run) {
    ResultTable result;
    result.header = {"name", "kind", "rows"};
    result.kinds = {CellKind::kText, CellKind::kText, CellKind::kNumber};
    for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
        const auto *table = static_cast<const TableData *>(node->element);
        // Tables whose start-up load failed are left out of the listing and named on standard
        // error after it.
        if (LoadFailed(table)) continue;
        result.rows.push_back({table->name, table->kind == TABLE_DATA_VIEW ? "view" : "table",
                               std::to_string(CountRows(table))});
    }
    PrintResult(run.format, result, run.quiet);
    // Failures are reported after the listing, so the printed table comes out whole first.
    for (int i = 0; const char *name = GetFailedTableLoad(i); ++i) ReportFailedLoad(name);
    // Exit 1 whenever any start-up load failed, even though the listing was printed.
    return GetFailedTableLoadCount() > 0 ? kFailed : kOk;
}

int SelectCommand(const CommandRun &run) {
    const std::string &tableName = run.args[0];
    // criteria stays null when only the table name is given.
    const char *criteria = run.args.size() > 1 ? run.args[1].c_str() : nullptr;
    const TableData *loaded = GetTableDataByName(tableName.c_str());
    // A table in memory whose start-up load failed is refused rather than shown as the database's
    // content.
    if (loaded != nullptr && LoadFailed(loaded)) {
        ReportFailedLoad(loaded->name);
        return kFailed;
    }
    // A table not yet in memory is loaded on demand; failing that, the command stops.
    if (loaded == nullptr && !LoadTable(tableName.c_str())) {
        fprintf(stderr, "tamber: table %s is not loaded and cannot be loaded (see the log)\n",
                tableName.c_str());
        return kFailed;
    }
    ResultData *selected = SelectRows(tableName.c_str(), criteria);
    if (selected == nullptr) {
        // The library's own reason (the parser's column and token) follows the summary.
        fprintf(stderr, "tamber: cannot select from %s: the criteria do not parse: %s\n",
                tableName.c_str(), GetTamberLastError());
        return kFailed;
    }
    ResultTable result;
    // Column names are read from index 0 until GetColumnNameByIndex gives null.
    for (int i = 0; const char *name = GetColumnNameByIndex(i, selected); ++i) {
        result.header.emplace_back(name);
    }
    std::vector<unsigned char> types;
    for (const std::string &name : result.header) {
        // Types are looked up by name in header order, so types[i] matches the column whose value
        // is row->values[i] below.
        types.push_back(GetColumnTypeByName(name.c_str(), selected));
        result.kinds.push_back(KindOf(types.back()));
    }
    ResetResultDataCursor(selected);
    while (RowObject *row = GotoNextRowObject(selected)) {
        // The state is a set of flags; rows with the deleted flag are not shown.
        if (row->state & ROW_STATE_DELETED) continue;
        std::vector<Cell> cells;
        for (size_t i = 0; i < types.size(); ++i) {
            cells.push_back(ValueText(row->values[i], row->lengths[i], types[i]));
        }
        result.rows.push_back(std::move(cells));
    }
    // The result data is freed before printing; the cells already hold their own texts.
    FreeResultData(selected);
    PrintResult(run.format, result, run.quiet);
    return kOk;
}

// Each value the load refuses, named on standard error as it happens.
void ShowRefusal(const char *message, void *context) {
    fprintf(stderr, "tamber: %s\n", message);
    // context is the refusal counter LoadXmlCommand passes in.
    ++*static_cast<long *>(context);
}

int LoadXmlCommand(const CommandRun &run) {
    const std::string &path = run.args[0];
    // Counts before the load, so the summary can show rows added per table.
    const std::map<std::string, int> before = RowCounts();
    bool loaded = false;
    long refused = 0;
    {
        // The block ends the progress object before the messages below, so its destructor ends any
        // open line and unhooks first.
        const std::unique_ptr<ShowProgress> progress(run.quiet ? nullptr : new ShowProgress);
        // The refusal hook is set only around the load itself and removed before the block ends.
        SetValueRefusalHook(ShowRefusal, &refused);
        loaded = SaveDataInXML(path.c_str()) == 1;
        SetValueRefusalHook(nullptr, nullptr);
    }
    // Rows refused for their values cost only themselves: the others were loaded and saved.
    if (!loaded && refused == 0) {
        fprintf(stderr, "tamber: cannot load %s (see the log)\n", path.c_str());
        return kFailed;
    }
    if (!run.quiet) {
        std::vector<std::vector<std::string>> rows;
        for (const auto &[name, count] : RowCounts()) {
            auto old = before.find(name);
            // A table with 10 rows before and 25 after shows 15; a table new to memory counts from
            // 0, and tables with no change are left out.
            const int added = count - (old != before.end() ? old->second : 0);
            if (added != 0) rows.push_back({name, std::to_string(added)});
        }
        printf("Loaded %s\n", path.c_str());
        PrintGrid({"table", "rows added"}, rows);
    }
    // Pending rows are checked over every table in memory, not only those the file touched.
    const int pending = ReportPending(LoadedTableNames());
    // Refused values make the exit 1 even though the other rows were loaded.
    if (refused > 0) {
        fprintf(stderr,
                "tamber: %ld row%s of %s refused for %s values (the other rows were loaded)\n",
                refused, refused == 1 ? "" : "s", path.c_str(), refused == 1 ? "its" : "their");
        return kFailed;
    }
    // pending is already kOk or kFailed.
    return pending;
}

int SaveCommand(const CommandRun &run) {
    std::vector<std::string> tables = run.args;
    // With no table names given, the names come from savetableslist.txt.
    const bool fromList = tables.empty();
    if (fromList && !SaveListTables(&tables)) {
        // The library's own line for it goes to the log.
        SaveTablesFromList();
        if (!run.quiet) printf("No data/savetableslist.txt: nothing to save\n");
        return kOk;
    }
    // One progress object covers every table of the loop.
    const std::unique_ptr<ShowProgress> progress(run.quiet ? nullptr : new ShowProgress);
    int exit = kOk;
    for (const std::string &name : tables) {
        // A failure does not stop the loop, so every named table is tried.
        if (!SaveOne(name, run.quiet)) exit = kFailed;
    }
    // Exit 1 when a table could not be saved or rows were left unwritten.
    return ReportPending(tables) != kOk ? kFailed : exit;
}

int StoredQueriesCommand(const CommandRun &run) {
    // The connection that serves QueryDetails also runs each stored query below.
    const char *connection = GetConnectionNameForTable("QueryDetails");
    ConnectionHandle *handle = GetConnectionHandle(connection);
    ResultSet *ids = ExecuteQuery(handle, "SELECT QUERY_ID FROM QueryDetails ORDER BY QUERY_ID");
    // The handle is given back right after the id query, and only when one was obtained.
    if (handle != nullptr) ReleaseConnectionHandle(connection);
    if (ids == nullptr) {
        fprintf(stderr, "tamber: cannot read the stored queries from QueryDetails (see the log)\n");
        return kFailed;
    }
    int exit = kOk;
    std::vector<QueryResult> results;
    while (NextResultRow(ids) != nullptr) {
        const ResultCell *cell = ids->cursor->values;
        // Rows with no cell or a NULL id are skipped.
        if (cell == nullptr || cell->bytes == nullptr) continue;
        // The id is read from the first column with the type the driver reports for it.
        const int id = int(ReadStoredInteger(cell->bytes, cell->length, ids->columns[0].dataType));
        // A failing query marks the exit as 1 but the remaining queries still run.
        if (!RunStoredQuery(connection, id, &results)) exit = kFailed;
    }
    FreeResultSet(ids);
    // The queries that ran are printed even when others failed.
    PrintQueryResults(run.format, results, run.quiet);
    return exit;
}
