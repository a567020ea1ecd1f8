// Stored select queries; see stored_query.h for the contract.
#include "persist/stored_query.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/data_source_map.h"
#include "db/providers.h"
#include "db/statements.h"
#include "logging/log.h"
#include "persist/data_folder.h"
#include "platform/files.h"
#include "store/column_defn.h"
#include "store/dictionary_loader.h"
#include "util/c_boundary.h"
#include "util/mempool.h"

namespace {

// A value read from a result cell: its text, and its number when it has one.
struct Value {
    std::string text;
    // Stays 0 when a text holds no leading number.
    long long number = 0;
};

// Integer types from TINYINT to UNSIGNED_LONG_INT are read with ReadStoredInteger, and the text is
// their decimal form. Every other type copies the bytes as text, with a negative length read as
// empty, and parses a leading decimal number with strtoll. Text "42abc" gives number 42, and "abc"
// gives 0.
Value CellValue(const unsigned char *bytes, int32_t length, unsigned char type) {
    Value value;
    if (type >= VEL_SQL_TINYINT && type <= VEL_SQL_UNSIGNED_LONG_INT) {
        value.number = ReadStoredInteger(bytes, length, type);
        value.text = std::to_string(value.number);
    } else {
        value.text.assign(reinterpret_cast<const char *>(bytes), size_t(length > 0 ? length : 0));
        value.number = strtoll(value.text.c_str(), nullptr, 10);
    }
    return value;
}

// The first value of the set's current row; nullopt for SQL NULL or no row.
std::optional<Value> FirstValue(ResultSet *set) {
    if (set == nullptr || set->cursor == nullptr || set->cursor->values == nullptr) {
        return std::nullopt;
    }
    const ResultCell *cell = set->cursor->values;
    if (cell->bytes == nullptr) return std::nullopt;
    // The type is the first result column's. With no column descriptions, 0 is passed in its
    // place.
    return CellValue(cell->bytes, cell->length,
                     set->columnCount > 0 ? set->columns[0].dataType : 0);
}

// The named column of the set's current row; nullopt for SQL NULL or an unknown column.
std::optional<Value> NamedValue(ResultSet *set, const char *column) {
    int32_t length = 0;
    const unsigned char *bytes = GetResultValueByName(column, &length, set);
    if (bytes == nullptr) return std::nullopt;
    return CellValue(bytes, length, GetResultColumnType(column, set));
}

std::string WithId(const char *format, int id) {
    char number[16];
    // Sixteen characters hold any int with its sign and terminator: "-2147483648" takes twelve.
    snprintf(number, sizeof number, "%d", id);
    std::string sql(format);
    // Only the first "%d" is replaced. Every format in this file holds exactly one, with the id as
    // the statement's only value.
    sql.replace(sql.find("%d"), 2, number);
    return sql;
}

// A statement on the table's connection, the handle released straight after it ran.
class TableStatement {
  public:
    // The connection is looked up by table, used for the one statement and released before the
    // result is read. The result set is therefore read after the connection is back, and only a
    // handle that was obtained is released.
    TableStatement(const char *table, const std::string &sql) {
        const char *connection = GetConnectionNameForTable(table);
        ConnectionHandle *handle = GetConnectionHandle(connection);
        set_ = ExecuteQuery(handle, sql.c_str());
        if (handle != nullptr) ReleaseConnectionHandle(connection);
    }
    // Runs on a handle the caller already holds; the caller also releases it, so a whole criteria
    // tree can be read on one connection.
    TableStatement(ConnectionHandle *handle, const std::string &sql)
        : set_(ExecuteQuery(handle, sql.c_str())) {}
    // The result set is freed with the statement object, so values taken from it must be copied
    // out first, as CellValue does into std::string.
    ~TableStatement() { FreeResultSet(set_); }
    // Copying is deleted so that each result set is freed exactly once.
    TableStatement(const TableStatement &) = delete;
    TableStatement &operator=(const TableStatement &) = delete;

    ResultSet *set() const { return set_; }
    // Looks at the first row without moving the cursor.
    bool HasRows() const { return set_ != nullptr && set_->firstRow != nullptr; }
    // The first value of the first row.
    std::optional<Value> Single() {
        // The cursor is reset first, so repeated calls give the same first row.
        if (set_ == nullptr) return std::nullopt;
        ResetResultCursor(set_);
        if (NextResultRow(set_) == nullptr) return std::nullopt;
        return FirstValue(set_);
    }
    // The first value of every row, in result order (rows holding NULL are passed over).
    std::vector<int> Ids() {
        std::vector<int> ids;
        if (set_ == nullptr) return ids;
        ResetResultCursor(set_);
        while (NextResultRow(set_) != nullptr) {
            // Each id's number is cut to int, and rows whose first value is NULL add nothing.
            if (std::optional<Value> id = FirstValue(set_)) ids.push_back(int(id->number));
        }
        return ids;
    }

  private:
    ResultSet *set_ = nullptr;
};

std::optional<std::string> ReadText(const char *table, const char *format, int id) {
    // Each call runs its own statement and takes and releases the table's connection anew. Reading
    // five fields of one row therefore costs five statements.
    TableStatement statement(table, WithId(format, id));
    std::optional<Value> value = statement.Single();
    if (!value) return std::nullopt;
    return value->text;
}

std::optional<long long> ReadNumber(const char *table, const char *format, int id) {
    TableStatement statement(table, WithId(format, id));
    std::optional<Value> value = statement.Single();
    if (!value) return std::nullopt;
    return value->number;
}

std::optional<std::string> ReadTextOn(ConnectionHandle *handle, const char *format, int id) {
    TableStatement statement(handle, WithId(format, id));
    std::optional<Value> value = statement.Single();
    if (!value) return std::nullopt;
    return value->text;
}

// The ids of one of the query's lists; empty (with the message at debug level) when there
// are none.
std::vector<int> ListIds(const char *table, const char *format, int queryId, const char *none) {
    TableStatement statement(table, WithId(format, queryId));
    std::vector<int> ids = statement.Ids();
    // An empty list is only logged at debug level and is not an error: the loaders then add
    // nothing for that part.
    if (ids.empty()) LogDebug("%s", none);
    return ids;
}

const char *Or(const std::optional<std::string> &text) {
    // The pointer points into the optional's string, so it stays valid only while that optional
    // lives. The loaders keep their optionals in scope across the C calls they feed.
    return text ? text->c_str() : nullptr;
}

// The position of text in the table of texts, 0 when absent or not there.
unsigned char Position(const std::optional<std::string> &text, const char *const *texts,
                       int count) {
    // The comparison is exact and case-sensitive. Index 0 comes back for a missing or unknown text
    // and for the table's first text alike: with gv_joinTypeTexts, any JOINTYPE other than the
    // second entry yields 0.
    if (!text) return 0;
    for (int i = 0; i < count; ++i) {
        if (*text == texts[i]) return static_cast<unsigned char>(i);
    }
    return 0;
}

// The dictionary's type for a selected column; CHAR when the dictionary does not know it.
// A select column holds no TEXT code (the select model stops at CLOB), so a TEXT column is
// selected as VARCHAR rather than refused.
unsigned char SelectType(const std::optional<std::string> &table,
                         const std::optional<std::string> &column) {
    // The dictionary is asked only when both the table and the column were read; otherwise the
    // column is selected as CHAR.
    const ColumnDefn *defn = table && column ? GetColumnDefnEntry(Or(table), Or(column)) : nullptr;
    if (defn == nullptr) return VEL_SQL_CHAR;
    return defn->dataType == VEL_SQL_TEXT ? static_cast<unsigned char>(VEL_SQL_VARCHAR)
                                          : defn->dataType;
}

std::optional<int> CriteriaRoot(int queryId) {
    // Only the first row's B_ID is used; no row, or NULL in it, means the query has no criteria.
    std::optional<long long> root = ReadNumber(
        "QueryvsCriteria", "SELECT B_ID FROM QueryvsCriteria WHERE QUERY_ID = %d", queryId);
    if (!root) return std::nullopt;
    return int(*root);
}

// The criteria ids from the root down to the node being read: an id met again on its own
// path would make the tree endless.
class CriteriaPath {
  public:
    // A linear search along the current path only, so the same id may appear in two separate
    // branches. Only an id reappearing below itself is refused and logged. Each successful Enter
    // is matched by exactly one Leave in the callers.
    bool Enter(int id) {
        if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) {
            LogError("Criteria id %d of a stored query refers back to itself; left out\n", id);
            return false;
        }
        ids_.push_back(id);
        return true;
    }
    void Leave() { ids_.pop_back(); }

  private:
    std::vector<int> ids_;
};

QueryCriterion *BooleanSubtree(int id, apr_pool_t *pool, ConnectionHandle *handle,
                               CriteriaPath *path) {
    // A refused id yields null, which the parent treats as a missing operand, so a cycle removes
    // just that branch.
    if (!path->Enter(id)) return nullptr;
    TableStatement statement(handle, WithId("SELECT * FROM BooleanExp WHERE B_ID = %d", id));
    // An id with no BooleanExp row is a leaf, read from RelationalExp under the same id on its own
    // connection. The path is left first because a leaf cannot recurse.
    if (!statement.HasRows()) {
        path->Leave();
        return LoadRelationalExp(id, pool);
    }
    ResultSet *set = statement.set();
    ResetResultCursor(set);
    // The row is certain here, since HasRows found a first row.
    NextResultRow(set);
    std::optional<Value> left = NamedValue(set, "LEXPRESSION");
    std::optional<Value> right = NamedValue(set, "REXPRESSION");
    std::optional<Value> op = NamedValue(set, "OPERATOR");
    // Both subtrees are read while this id is still on the path, so a descendant naming it again
    // is caught. Ids come from the numeric form of the LEXPRESSION and REXPRESSION values.
    QueryCriterion *leftTree =
        left ? BooleanSubtree(int(left->number), pool, handle, path) : nullptr;
    QueryCriterion *rightTree =
        right ? BooleanSubtree(int(right->number), pool, handle, path) : nullptr;
    path->Leave();
    // A node missing one operand stands for the other, as a missing part is left out.
    if (leftTree == nullptr) return rightTree;
    if (rightTree == nullptr) return leftTree;
    // The operator must be exactly "AND". Any other text, a lowercase "and", or no operator at all
    // gives CriteriaOr.
    if (op && op->text == "AND") return CriteriaAnd(leftTree, rightTree, pool);
    return CriteriaOr(leftTree, rightTree, pool);
}

int BooleanText(int id, ConnectionHandle *handle, StringBuffer *text, CriteriaPath *path) {
    // A repeated id appends nothing and still reports success, so the printed text simply lacks
    // that branch.
    if (!path->Enter(id)) return 1;
    int ok = 1;
    // Mirrors BooleanSubtree: no BooleanExp row means a relational leaf, appended by
    // AppendRelationalExpText.
    TableStatement node(handle, WithId("SELECT B_ID FROM BooleanExp WHERE B_ID = %d", id));
    if (!node.HasRows()) {
        ok = AppendRelationalExpText(id, text);
    } else {
        std::optional<std::string> left =
            ReadTextOn(handle, "SELECT LEXPRESSION FROM BooleanExp WHERE B_ID = %d", id);
        // The id is parsed with strtol, so a non-numeric text becomes id 0.
        if (left) ok = BooleanText(int(strtol(left->c_str(), nullptr, 10)), handle, text, path);
        std::optional<std::string> op =
            ReadTextOn(handle, "SELECT OPERATOR FROM BooleanExp WHERE B_ID = %d", id);
        // Parts go in as left, operator, right, with no separator or parentheses added here. Once
        // ok is 0, later parts are not appended, but their reads still run.
        if (ok && op) ok = AppendToStringBuffer(text, op->c_str()) == 1;
        std::optional<std::string> right =
            ReadTextOn(handle, "SELECT REXPRESSION FROM BooleanExp WHERE B_ID = %d", id);
        if (ok && right)
            ok = BooleanText(int(strtol(right->c_str(), nullptr, 10)), handle, text, path);
    }
    path->Leave();
    return ok;
}

// Runs the loader, turning lack of memory into its failure.
template <typename F>
int Guarded(F &&body) {
    // Only std::bad_alloc is turned into 0 here. Any other exception passes on to the calling
    // function's KV_C_BOUNDARY.
    try {
        return body();
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return 0;
    }
}

}  // namespace

extern "C" {

int LoadQueryColumns(int queryId, SelectQuery *query, apr_pool_t *pool) try {
    LogTrace("@@@ Inside LoadQueryColumns @@@\n");
    // Returns 1 once the list is walked, even when some or all columns could not be made; those
    // are simply not added.
    return Guarded([&] {
        for (int id :
             ListIds("QueryvsColumns", "SELECT COLUMN_ID FROM QueryvsColumns WHERE QUERY_ID = %d",
                     queryId, "\nNo Columns to be selected.\n")) {
            auto column = ReadText("ColumnDetails",
                                   "SELECT COLUMNNAME FROM ColumnDetails WHERE COLUMN_ID = %d", id);
            auto columnAlias = ReadText(
                "ColumnDetails", "SELECT COLUMNALIAS FROM ColumnDetails WHERE COLUMN_ID = %d", id);
            auto table = ReadText("ColumnDetails",
                                  "SELECT TABLENAME FROM ColumnDetails WHERE COLUMN_ID = %d", id);
            auto tableAlias = ReadText(
                "ColumnDetails", "SELECT TABLEALIAS FROM ColumnDetails WHERE COLUMN_ID = %d", id);
            auto function = ReadText(
                "ColumnDetails", "SELECT FUNCTIONNAME FROM ColumnDetails WHERE COLUMN_ID = %d", id);
            SelectColumn *selected = CreateSelectColumn(
                Or(table), Or(tableAlias), Or(column), Or(columnAlias), 0,
                SelectType(table, column), Position(function, gv_aggregateTexts, 7), pool);
            if (selected != nullptr) AddSelectColumn(query, selected);
        }
        return 1;
    });
}
KV_C_BOUNDARY(0)

int LoadQueryTables(int queryId, SelectQuery *query, apr_pool_t *pool) try {
    LogTrace("@@@ Inside LoadQueryTables @@@\n");
    return Guarded([&] {
        for (int id :
             ListIds("QueryvsTables", "SELECT TABLE_ID FROM QueryvsTables WHERE QUERY_ID = %d",
                     queryId, "\nNo Tables to be selected\n")) {
            auto name = ReadText("TableDetails",
                                 "SELECT TABLENAME FROM TableDetails WHERE TABLE_ID = %d", id);
            auto alias = ReadText("TableDetails",
                                  "SELECT TABLEALIAS FROM TableDetails WHERE TABLE_ID = %d", id);
            if (alias) {
                // The alias also goes to standard output, flushed at once, besides any log.
                printf("\nTable Alias = %s", alias->c_str());
                fflush(stdout);
            }
            // A table whose name could not be read is skipped, while a missing alias passes null.
            SelectTable *table = name ? CreateSelectTable(Or(name), Or(alias), pool) : nullptr;
            if (table != nullptr) AddSelectTable(query, table);
        }
        return 1;
    });
}
KV_C_BOUNDARY(0)

int LoadQueryJoins(int queryId, SelectQuery *query, apr_pool_t *pool) try {
    LogTrace("@@@ Inside LoadQueryJoins @@@\n");
    return Guarded([&] {
        for (int id :
             ListIds("QueryvsJoins", "SELECT JOIN_ID FROM QueryvsJoins WHERE QUERY_ID = %d",
                     queryId, "\nNo Join details\n")) {
            const char *t = "JoinDetails";
            auto base = ReadText(t, "SELECT BASETABLENAME FROM JoinDetails WHERE JOIN_ID = %d", id);
            auto baseAlias =
                ReadText(t, "SELECT BASETABLEALIAS FROM JoinDetails WHERE JOIN_ID = %d", id);
            auto ref = ReadText(t, "SELECT REFTABLENAME FROM JoinDetails WHERE JOIN_ID = %d", id);
            auto refAlias =
                ReadText(t, "SELECT REFTABLEALIAS FROM JoinDetails WHERE JOIN_ID = %d", id);
            auto baseColumn =
                ReadText(t, "SELECT BASETABLECOLUMN FROM JoinDetails WHERE JOIN_ID = %d", id);
            auto refColumn =
                ReadText(t, "SELECT REFTABLECOLUMN FROM JoinDetails WHERE JOIN_ID = %d", id);
            auto type = ReadText(t, "SELECT JOINTYPE FROM JoinDetails WHERE JOIN_ID = %d", id);
            // Each join gets fresh one-column lists for its base and ref sides from the pool.
            Vector *baseList = NewColumnList(pool);
            Vector *refList = NewColumnList(pool);
            SelectColumn *baseSelected =
                CreateListColumn(Or(base), nullptr, Or(baseColumn), nullptr, 0, 0, 0, pool);
            SelectColumn *refSelected =
                CreateListColumn(Or(ref), nullptr, Or(refColumn), nullptr, 0, 0, 0, pool);
            // A join without its column pair would compare nothing: it is left out.
            if (baseList == nullptr || refList == nullptr || baseSelected == nullptr ||
                refSelected == nullptr || !AppendListColumn(pool, baseSelected, baseList) ||
                !AppendListColumn(pool, refSelected, refList)) {
                LogError("Join %d of stored query %d is incomplete; left out\n", id, queryId);
                continue;
            }
            SelectJoin *join =
                CreateSelectJoin(Or(base), Or(baseAlias), Or(ref), Or(refAlias),
                                 Position(type, gv_joinTypeTexts, 2), baseList, refList, pool);
            if (join != nullptr) AddSelectJoin(query, join);
        }
        return 1;
    });
}
KV_C_BOUNDARY(0)

int LoadQueryGroupBy(int queryId, SelectQuery *query, apr_pool_t *pool) try {
    LogTrace("@@@ Inside LoadQueryGroupBy @@@\n");
    return Guarded([&] {
        std::vector<int> ids =
            ListIds("QueryvsGB", "SELECT GB_ID FROM QueryvsGB WHERE QUERY_ID = %d", queryId,
                    "\nNo GroupBy details\n");
        // With no ids, a group-by already set on the query is left as it is.
        if (ids.empty()) return 1;
        Vector *list = NewColumnList(pool);
        for (int id : ids) {
            auto table = ReadText("GroupByDetails",
                                  "SELECT TABLENAME FROM GroupByDetails WHERE GB_ID = %d", id);
            auto column = ReadText("GroupByDetails",
                                   "SELECT COLUMNNAME FROM GroupByDetails WHERE GB_ID = %d", id);
            SelectColumn *selected =
                CreateSelectColumn(Or(table), nullptr, Or(column), nullptr, 0, 0, 0, pool);
            if (selected != nullptr) AppendListColumn(pool, selected, list);
        }
        // Set only when at least one column was added; otherwise the query keeps its earlier
        // group-by.
        if (list != nullptr && list->count > 0)
            SetGroupBy(query, CreateGroupBy(list, nullptr, pool));
        return 1;
    });
}
KV_C_BOUNDARY(0)

int LoadQuerySort(int queryId, SelectQuery *query, apr_pool_t *pool) try {
    LogTrace("@@@ Inside LoadQuerySort @@@\n");
    return Guarded([&] {
        std::vector<int> ids =
            ListIds("QueryvsSort", "SELECT SORT_ID FROM QueryvsSort WHERE QUERY_ID = %d", queryId,
                    "\nNo Sort details\n");
        if (ids.empty()) return 1;
        Vector *list = NewColumnList(pool);
        // The whole sort goes the way the last row says; ascending until a row says otherwise.
        unsigned char direction = 1;
        for (int id : ids) {
            auto table =
                ReadText("SortDetails", "SELECT TABLENAME FROM SortDetails WHERE SORT_ID = %d", id);
            auto column = ReadText("SortDetails",
                                   "SELECT COLUMNNAME FROM SortDetails WHERE SORT_ID = %d", id);
            auto type = ReadNumber("SortDetails",
                                   "SELECT SORTTYPE FROM SortDetails WHERE SORT_ID = %d", id);
            // Only the low byte of SORTTYPE is kept: 1 stays 1, and 257 also becomes 1.
            if (type) direction = static_cast<unsigned char>(*type & 0xFF);
            SelectColumn *selected =
                CreateSelectColumn(Or(table), nullptr, Or(column), nullptr, 0, 0, 0, pool);
            if (selected != nullptr) AppendListColumn(pool, selected, list);
        }
        if (list != nullptr && list->count > 0) {
            // The one direction read last applies to every column of the list.
            SetSortOrder(query, CreateSortOrder(list, direction, pool));
        }
        return 1;
    });
}
KV_C_BOUNDARY(0)

int LoadQueryCriteria(int queryId, SelectQuery *query, apr_pool_t *pool) try {
    LogTrace("@@@ Inside LoadQueryCriteria @@@\n");
    return Guarded([&] {
        std::optional<int> root = CriteriaRoot(queryId);
        // No root leaves the query's criteria untouched and still reports success.
        if (!root) return 1;
        const char *connection = GetConnectionNameForTable("BooleanExp");
        // One handle for BooleanExp is held for the whole tree and released only after it is
        // built. Relational leaves take their own connections meanwhile.
        ConnectionHandle *handle = GetConnectionHandle(connection);
        QueryCriterion *tree = LoadBooleanExp(*root, pool, handle);
        if (handle != nullptr) ReleaseConnectionHandle(connection);
        // Set even when the tree is null, because of an unreadable root or every branch left out.
        SetCriteria(query, tree);
        return 1;
    });
}
KV_C_BOUNDARY(0)

QueryCriterion *LoadBooleanExp(int id, apr_pool_t *pool, ConnectionHandle *handle) try {
    LogTrace("@@@ Inside LoadBooleanExp @@@\n");
    try {
        // A fresh path for each call, so cycle detection covers this tree only.
        CriteriaPath path;
        return BooleanSubtree(id, pool, handle, &path);
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return nullptr;
    }
}
KV_C_BOUNDARY(nullptr)

QueryCriterion *LoadRelationalExp(int id, apr_pool_t *pool) try {
    LogTrace("@@@ Inside LoadRelationalExp @@@\n");
    try {
        TableStatement statement("RelationalExp",
                                 WithId("SELECT * FROM RelationalExp WHERE R_ID = %d", id));
        if (!statement.HasRows()) {
            LogDebug("\nInvalid ID\n");
            return nullptr;
        }
        ResultSet *set = statement.set();
        ResetResultCursor(set);
        NextResultRow(set);
        std::optional<Value> column = NamedValue(set, "LIDENTIFIER");
        std::optional<Value> value = NamedValue(set, "RIDENTIFIER");
        std::optional<Value> op = NamedValue(set, "OPERATOR");
        // The left identifier becomes a VARCHAR column without table or alias, so any table prefix
        // must be part of the stored name.
        SelectColumn *selected =
            CreateSelectColumn(nullptr, nullptr, column ? column->text.c_str() : nullptr, nullptr,
                               0, VEL_SQL_VARCHAR, 0, pool);
        std::optional<std::string> opText;
        if (op) opText = op->text;
        // The right side goes in as text with its byte length, 0 when NULL. The operator is its
        // position among the eleven gv_operatorTexts, and 0 for a missing or unknown one.
        return CreateCriterion(selected, value ? value->text.c_str() : nullptr,
                               value ? int32_t(value->text.size()) : 0,
                               Position(opText, gv_operatorTexts, 11), pool);
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return nullptr;
    }
}
KV_C_BOUNDARY(nullptr)

int PrintQueryCriteria(int queryId, apr_pool_t *pool) try {
    LogTrace("@@@ Inside PrintQueryCriteria @@@\n");
    (void)pool;
    return Guarded([&] {
        std::optional<int> root = CriteriaRoot(queryId);
        if (!root) return 1;
        StringBuffer text{};
        // When the buffer cannot be made, nothing is printed and the call still returns 1.
        if (InitStringBuffer(&text, 256, 256) != 1) return 1;
        const char *connection = GetConnectionNameForTable("BooleanExp");
        ConnectionHandle *handle = GetConnectionHandle(connection);
        // The printed text's success is not checked; whatever was appended is logged at debug
        // level.
        AppendBooleanExpText(*root, handle, &text);
        if (handle != nullptr) ReleaseConnectionHandle(connection);
        LogDebug("\n%s\n", text.text);
        FreeStringBuffer(&text);
        return 1;
    });
}
KV_C_BOUNDARY(0)

int AppendBooleanExpText(int id, ConnectionHandle *handle, StringBuffer *text) try {
    LogTrace("@@@ Inside AppendBooleanExpText @@@\n");
    return Guarded([&] {
        CriteriaPath path;
        return BooleanText(id, handle, text, &path);
    });
}
KV_C_BOUNDARY(0)

int AppendRelationalExpText(int id, StringBuffer *text) try {
    LogTrace("@@@ Inside AppendRelationalExpText @@@\n");
    return Guarded([&] {
        // The three parts are read in this order, each with its own statement. A missing part is
        // skipped, and only a failed append returns 0.
        for (const char *format : {"SELECT LIDENTIFIER FROM RelationalExp WHERE R_ID = %d",
                                   "SELECT OPERATOR FROM RelationalExp WHERE R_ID = %d",
                                   "SELECT RIDENTIFIER FROM RelationalExp WHERE R_ID = %d"}) {
            std::optional<std::string> part = ReadText("RelationalExp", format, id);
            if (part && AppendToStringBuffer(text, part->c_str()) != 1) return 0;
        }
        return 1;
    });
}
KV_C_BOUNDARY(0)

SelectQuery *CreateStoredQuery(int queryId) try {
    LogTrace("@@@ Inside CreateStoredQuery @@@\n");
    // Every part is built in the query's own pool, so FreeSelectQuery frees them all.
    SelectQuery *query = CreateSelectQuery();
    if (query == nullptr) return nullptr;
    apr_pool_t *pool = query->pool;
    // The loaders run in this order and their results are not checked. The query comes back with
    // whichever parts could be read, or with none.
    LoadQueryColumns(queryId, query, pool);
    LoadQueryTables(queryId, query, pool);
    LoadQueryJoins(queryId, query, pool);
    LoadQueryGroupBy(queryId, query, pool);
    LoadQuerySort(queryId, query, pool);
    LoadQueryCriteria(queryId, query, pool);
    return query;
}
KV_C_BOUNDARY(nullptr)

int GenerateStoredQuery(int queryId) try {
    LogTrace("@@@ Inside GenerateStoredQuery @@@\n");
    // The whole build runs between InitializeMemPool and TerminateMemPool. The generated text is
    // freed without being used, and the call returns 1 whatever the loaders found.
    InitializeMemPool();
    SelectQuery *query = CreateStoredQuery(queryId);
    free(GenerateSelectQuery(query));
    FreeSelectQuery(query);
    TerminateMemPool();
    return 1;
}
KV_C_BOUNDARY(0)

int RunStoredQueries(void) try {
    LogTrace("@@@ Inside RunStoredQueries @@@\n");
    return Guarded([] {
        // The full start-up runs here in this order before any stored query is read: logging,
        // memory pool, providers, table definitions, generators, the FIREBIRD provider, every data
        // dictionary, then the data source map and connection parameters read from
        // DATA_FOLDER_RELATIVE, and the connections.
        InitLogSettings();
        OpenLog();
        InitializeMemPool();
        InitDBProvider();
        InitTableDefnList();
        InitQueryGenerators();
        LoadDBProvider("FIREBIRD");
        LoadAllDataDictFiles();
        PrintAllTableDefns();
        LoadDataSourceMapEntryFromFile(
            PlatNativePath(DATA_FOLDER_RELATIVE "dsn_table_map.txt").c_str());
        LoadConnParamsEntryFromFile(PlatNativePath(DATA_FOLDER_RELATIVE "connparams.txt").c_str());
        EstablishDBConnections();

        const char *connection = GetConnectionNameForTable("QueryDetails");
        ConnectionHandle *handle = GetConnectionHandle(connection);
        // The handle for QueryDetails is held across the whole loop. Each stored query's SQL runs
        // on this same handle, whatever tables it selects from.
        ResultSet *ids = ExecuteQuery(handle, "SELECT QUERY_ID FROM QueryDetails");
        if (ids == nullptr) {
            // On failure the handle is released and 0 returned.
            if (handle != nullptr) ReleaseConnectionHandle(connection);
            LogError("Query failed\n");
            return 0;
        }
        while (NextResultRow(ids) != nullptr) {
            std::optional<Value> id = FirstValue(ids);
            // A row whose QUERY_ID is NULL is skipped.
            if (!id) continue;
            SelectQuery *query = CreateStoredQuery(int(id->number));
            char *sql = GenerateSelectQuery(query);
            // When the query or its SQL could not be made, nothing is run and a null result set
            // goes to PrintResultSet and FreeResultSet.
            ResultSet *rows = sql != nullptr ? ExecuteQuery(handle, sql) : nullptr;
            PrintResultSet(rows);
            FreeResultSet(rows);
            free(sql);
            FreeSelectQuery(query);
        }
        // The id list, the handle and the memory pool are given back only after every stored query
        // has run.
        FreeResultSet(ids);
        ReleaseConnectionHandle(connection);
        TerminateMemPool();
        return 1;
    });
}
KV_C_BOUNDARY(0)

}  // extern "C"
