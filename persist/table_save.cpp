// Saving in-memory tables to the database; see table_save.h for the contract.
#include "persist/table_save.h"

#include <ctype.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "db/bound_row.h"
#include "db/conflict_retry.h"
#include "db/connection_pool.h"
#include "db/data_source_map.h"
#include "db/sql_state.h"
#include "db/statements.h"
#include "logging/log.h"
#include "persist/data_folder.h"
#include "platform/files.h"
#include "store/criteria.h"
#include "store/row_progress_report.h"
#include "store/stored_deletes.h"
#include "store/table_data.h"
#include "store/table_xml.h"
#include "store/table_xml_load.h"
#include "util/c_boundary.h"
#include "util/lock.h"
#include "util/strings.h"

namespace {

// The tables SaveDataInXML saves together at most.
constexpr size_t kSaveBatch = 50;

enum class Statement { kNone, kUpdate, kDelete, kInsert };

// The tests run in this order, so a stored, deleted row is deleted whatever else it says.
Statement StatementFor(unsigned char state) {
    if (state == 0 || state == ROW_STATE_STORED) return Statement::kNone;
    if (state == (ROW_STATE_STORED | ROW_STATE_MODIFIED)) return Statement::kUpdate;
    if ((state & ROW_STATE_STORED) && (state & ROW_STATE_DELETED)) return Statement::kDelete;
    if (state == ROW_STATE_NEW || state == (ROW_STATE_NEW | ROW_STATE_MODIFIED)) {
        return Statement::kInsert;
    }
    return Statement::kNone;
}

char *StatementText(Statement kind, const char *tableName, RowObject *row) {
    switch (kind) {
        case Statement::kUpdate:
            return GenerateUpdateQuery(tableName, row);
        case Statement::kDelete:
            return GenerateDeleteQuery(tableName, row);
        case Statement::kInsert:
            return GenerateInsertQuery(tableName, row);
        case Statement::kNone:
            break;
    }
    return nullptr;
}

// Rows written in one transaction at most. A statement the database refuses sends the rows of
// its transaction back to be written one by one, so the bound also bounds that cost, and the
// statement texts a transaction keeps for it.
constexpr size_t kTransactionRows = 10000;

struct Written {
    RowObject *row;
    Statement kind;
    char *sql;  // null: written by the table's bound statement of its kind
};

RowStatement BoundKind(Statement kind) {
    return kind == Statement::kUpdate   ? RowStatement::kUpdate
           : kind == Statement::kDelete ? RowStatement::kDelete
                                        : RowStatement::kInsert;
}

// Writes the pending rows of a table. Statements run in transactions (one autocommit statement
// per row costs a disk sync or a round trip each), and a row's state changes only once its
// statement is committed. When a statement is refused, its transaction is rolled back and its
// rows are written one by one, each statement on its own, exactly as without a transaction:
// a refused row keeps its state and every other row is written. A transaction that lost a race
// with another (db/sql_state.h) is not refused, though: it runs again whole (ConflictRetry).
//
// While nobody reads the statement texts (the debug log is off), rows are written by bound
// statements, prepared once per kind (db/bound_row.h); a row or table they cannot write, and
// every row written one by one, goes as its text, which is also what a refusal reports.
class TableSaver {
  public:
    TableSaver(const char *tableName, ConnectionHandle *handle)
        : tableName_(tableName),
          handle_(handle),
          bound_(tableName, handle),
          bindable_(LogLineWanted(3) == 0) {}
    // The rows whose delete was committed leave the list here, in one pass, on every way out.
    ~TableSaver() {
        for (const Written &written : batch_) free(written.sql);
        if (storedDeletes_ > 0) RemoveStoredDeletes(table_);
    }
    TableSaver(const TableSaver &) = delete;
    TableSaver &operator=(const TableSaver &) = delete;

    void Save(TableData *table) {
        table_ = table;
        // Inside the caller's own transaction the statements are the caller's to commit, and
        // to run again when it loses a race.
        transactions_ = InOwnTransaction(handle_) == 0;
        // Reserved once, so that keeping a statement for its transaction never fails halfway.
        batch_.reserve(
            std::min(kTransactionRows, size_t(table->rowCount > 0 ? table->rowCount : 0)));
        const long total = RowProgressWanted() ? RowsToWrite(table) : 0;
        long done = 0;
        if (total > 0) ReportRowProgress(ROW_PROGRESS_SAVE, tableName_, done, total);
        for (RowObject *row = table->firstRow; row != nullptr;) {
            RowObject *next = row->next;
            const Statement kind = StatementFor(row->state);
            if (kind != Statement::kNone && bindable_ && bound_.Takes(BoundKind(kind), row)) {
                Write({row, kind, nullptr});
            } else if (char *sql = StatementText(kind, tableName_, row)) {
                Write({row, kind, sql});
            }
            if (total > 0 && kind != Statement::kNone)
                ReportRowProgress(ROW_PROGRESS_SAVE, tableName_, ++done, total);
            row = next;
        }
        if (!batch_.empty()) Commit();
    }

  private:
    // How a transaction's run ended.
    enum class Run { kCommitted, kConflict, kRefused, kBroken };

    static long RowsToWrite(const TableData *table) {
        long rows = 0;
        for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
            if (StatementFor(row->state) != Statement::kNone) ++rows;
        }
        return rows;
    }

    void Write(const Written &written) {
        if (stopped_) {
            free(written.sql);
            return;
        }
        if (batch_.empty() && !Begin()) {
            WriteAlone(written);
            return;
        }
        batch_.push_back(written);
        if (!Execute(written)) {
            AfterRun(Abandon());
        } else if (batch_.size() == kTransactionRows) {
            Commit();
        }
    }

    // A connection that cannot begin a transaction writes as if none existed.
    bool Begin() {
        if (transactions_) transactions_ = BeginTransaction(handle_) == 1;
        return transactions_;
    }

    void Commit() { AfterRun(CommitRun()); }

    // The open transaction's statement failed: it is rolled back, and the failure's kind kept.
    Run Abandon() {
        const Run run = LastFailureWasConflict() ? Run::kConflict : Run::kRefused;
        if (run == Run::kConflict) state_ = LastSqlState();
        return RollbackTransaction(handle_) == 1 ? run : Run::kBroken;
    }

    Run CommitRun() {
        if (CommitTransaction(handle_) == 1) return Run::kCommitted;
        // A failed commit is rolled back by the provider: the rows are still to be written.
        if (!LastFailureWasConflict()) return Run::kRefused;
        state_ = LastSqlState();
        return Run::kConflict;
    }

    // The transaction's statements again, in a new one, through its commit.
    Run RunAgain() {
        if (BeginTransaction(handle_) != 1) return Run::kRefused;
        for (const Written &written : batch_) {
            if (!Execute(written)) return Abandon();
        }
        return CommitRun();
    }

    void AfterRun(Run run) {
        ConflictRetry retry("SaveTable", tableName_);
        while (run == Run::kConflict) {
            if (!retry.Again(state_.c_str())) {
                // The rows keep their state for the next save; the rest waits for it too, as
                // its transactions would meet the same writers.
                Clear();
                stopped_ = true;
                return;
            }
            run = RunAgain();
        }
        switch (run) {
            case Run::kCommitted:
                for (const Written &written : batch_) MarkWritten(written);
                Clear();
                break;
            case Run::kRefused:
                WriteEachAlone();
                break;
            case Run::kBroken:
                // Whether the connection still holds the statements is unknown: the rest of
                // the save waits for the next one rather than mark rows that may be lost.
                Clear();
                stopped_ = true;
                break;
            case Run::kConflict:
                break;
        }
    }

    void WriteEachAlone() {
        for (const Written &written : batch_) WriteAlone(written);
        batch_.clear();
    }

    // One statement on its own: autocommitted, or in the caller's transaction. Autocommitted,
    // a statement that lost a race is run again like a transaction; in the caller's, the
    // database has rolled the caller's whole transaction back, which only the caller can redo.
    bool Execute(const Written &written) {
        return written.sql != nullptr ? ExecuteUpdate(handle_, written.sql) == 1
                                      : bound_.Run(BoundKind(written.kind), written.row);
    }

    void WriteAlone(Written written) {
        if (written.sql == nullptr) {
            written.sql = StatementText(written.kind, tableName_, written.row);
            if (written.sql == nullptr) return;
        }
        if (ExecuteUpdateAgainOnConflict(handle_, written.sql, "SaveTable", tableName_) == 1) {
            MarkWritten(written);
        } else {
            LogError("Error in executing update query \n");
            LogError("QUERY : %s\n", written.sql);
        }
        free(written.sql);
    }

    void MarkWritten(const Written &written) {
        if (written.kind == Statement::kDelete) {
            // No longer stored; it leaves the list when the save ends (store/stored_deletes.h).
            written.row->state = ROW_STATE_DELETED;
            ++storedDeletes_;
        } else {
            written.row->state = ROW_STATE_STORED;
        }
    }

    void Clear() {
        for (const Written &written : batch_) free(written.sql);
        batch_.clear();
    }

    const char *tableName_;
    ConnectionHandle *handle_;
    TableData *table_ = nullptr;
    long storedDeletes_ = 0;
    BoundRowWriter bound_;
    const bool bindable_;
    std::vector<Written> batch_;  // run in the open transaction, not yet committed
    bool transactions_ = true;
    bool stopped_ = false;
    std::string state_;  // the SQLSTATE of the last conflict, for the log
};

bool ReadWord(FILE *file, std::string *word) {
    word->clear();
    int c = 0;
    while ((c = fgetc(file)) != EOF && isspace(c)) {
    }
    while (c != EOF && !isspace(c)) {
        word->push_back(char(c));
        c = fgetc(file);
    }
    return !word->empty();
}

void SaveTables(std::vector<std::string> *names) {
    for (const std::string &name : *names) SaveTable(name.c_str());
    names->clear();
}

bool Collected(const std::vector<std::string> &names, const char *name) {
    for (const std::string &known : names) {
        if (StrCompareNoCase(known.c_str(), name) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" {

int SaveTable(const char *tableName) try {
    LogTrace("@@@ Inside SaveTable @@@\n");
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr) {
        LogError("SaveTable: no table %s is loaded\n", tableName != nullptr ? tableName : "(null)");
        return 0;
    }
    const DataSourceMapEntry *entry = GetDataSourceMapEntry(tableName);
    if (entry == nullptr) {
        LogError("No DataSourceMap Entry for Table name %s \n", tableName);
        return 0;
    }
    ConnectionHandle *handle = GetConnectionHandle(entry->connectionName);
    if (handle == nullptr) return 0;
    // The connection before the criteria lock, the order every thread keeps: waiting for
    // another thread's transaction while holding the criteria lock would deadlock with that
    // thread selecting by criteria before it commits.
    if (HoldConnection(handle) == 1) {
        ObjectLock lock(gv_criteriaLockKey);
        try {
            TableSaver(tableName, handle).Save(table);
        } catch (const std::bad_alloc &) {
            // Rows whose statement was not committed keep their state for the next save.
            if (handle->inTransaction == 1) RollbackTransaction(handle);
            LogError("Unable to allocate memory\n");
        }
        LetGoConnection(handle);
    }
    ReleaseConnectionHandle(entry->connectionName);
    return 1;
}
KV_C_BOUNDARY(0)

int SaveAllTables(void) try {
    LogTrace("@@@ Inside SaveAllTables @@@\n");
    for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
        SaveTable(static_cast<TableData *>(node->element)->name);
    }
    return 1;
}
KV_C_BOUNDARY(0)

int SaveTablesFromList(void) try {
    LogTrace("@@@ Inside SaveTablesFromList @@@\n");
    FILE *file = OpenDataFolderFile("savetableslist.txt", 0, nullptr);
    if (file == nullptr) {
        LogError("No tables to be saved.\n");
        return 1;
    }
    try {
        std::string line;
        while (ReadDataLine(file, &line)) {
            const std::string name = line.substr(0, line.find(' '));
            if (!name.empty()) SaveTable(name.c_str());
        }
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
    }
    fclose(file);
    return 1;
}
KV_C_BOUNDARY(0)

int SaveDefaultData(void) try {
    LogTrace("@@@ Inside SaveDefaultData @@@\n");
    int relative = 0;
    FILE *file = OpenDataFolderFile("defaultdata.txt", 1, &relative);
    if (file == nullptr) {
        LogError("No default data to be prepopulated.\n");
        return 1;
    }
    int result = 1;
    try {
        std::string word;
        while (ReadWord(file, &word)) {
            const std::string path =
                relative ? std::string(DATA_FOLDER_RELATIVE) + word : RootDataPath(word.c_str());
            result = SaveDataInXML(path.c_str());
        }
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        result = 0;
    }
    fclose(file);
    return result;
}
KV_C_BOUNDARY(0)

int SaveDataInXML(const char *path) try {
    LogTrace("@@@ Inside SaveDataInXML @@@\n");
    if (path == nullptr) return 0;
    int result = 1;
    try {
        const std::string native = PlatNativePath(path);
        long refusedRows = 0;
        if (!LoadXmlFileCountingRefusals(native.c_str(), &refusedRows)) {
            LogError("Cannot create DO from %s.\n", path);
            // Rows refused for their values leave the file's other rows added, and those are
            // saved: the load still fails, but a bad value costs only its own row.
            if (refusedRows == 0) return 0;
            result = 0;
        }
        std::unique_ptr<xmlDoc, void (*)(xmlDoc *)> document(xmlParseFile(native.c_str()),
                                                             xmlFreeDoc);
        if (document == nullptr) {
            LogError("Error: could not parse file : %s\n", path);
            return 0;
        }
        std::vector<std::string> names;
        const xmlNode *root = xmlDocGetRootElement(document.get());
        for (const xmlNode *child = root ? root->children : nullptr; child != nullptr;
             child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            const char *name = reinterpret_cast<const char *>(child->name);
            if (Collected(names, name)) continue;
            names.emplace_back(name);
            if (names.size() == kSaveBatch) SaveTables(&names);
        }
        SaveTables(&names);
        // libxml2's global clean-up (xmlCleanupParser) is left to the process: another thread
        // may be parsing.
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return 0;
    }
    return result;
}
KV_C_BOUNDARY(0)

}  // extern "C"
