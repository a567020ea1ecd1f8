// The select query model and its builders.
#include "db/select_query.h"

#include <apr_pools.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "logging/log.h"
#include "util/c_boundary.h"

// Indexed by the SelectAggregate code, so AGGREGATE_NONE (0) maps to the first entry and
// AGGREGATE_AVG (6) to the last; a code of 7 or more has no entry.
const char *const gv_aggregateTexts[7] = {"INVALID TYPE", "DISTINCT", "COUNT", "MIN",
                                          "MAX",          "SUM",      "AVG"};
// Indexed by the SelectOperator code: OPERATOR_AND (7) gives "AND" and OPERATOR_BETWEEN (10) gives
// the last entry.
const char *const gv_operatorTexts[11] = {
    "INVALID OPERATOR", "<", ">", "<=", ">=", "=", "!=", "AND", "OR", "LIKE", "BETWEEN"};
// Indexed by the SelectJoinType code: INNER_JOIN 0, LEFT_JOIN 1.
const char *const gv_joinTypeTexts[2] = {"INNER_JOIN", "LEFT_JOIN"};

namespace {

// Every type, TEXT included: a criteria on a TEXT column is as common as on any other.
constexpr unsigned char kLastColumnType = 22;  // VEL_SQL_TEXT

template <typename T>
T *PoolNew(apr_pool_t *pool) {
    // The object comes back zero-filled, so pointer fields such as a criterion's left, right and
    // parent start null. A null pool yields null, which callers handle the same way as an
    // exhausted pool.
    return pool ? static_cast<T *>(apr_pcalloc(pool, sizeof(T))) : nullptr;
}

// Appends an element through a list node taken from the pool (the vector's own nodes are
// never freed one by one: the pool goes at once).
int PoolAppend(apr_pool_t *pool, Vector *list, void *element) {
    // Nothing is allocated when the list or the element is null.
    if (list == nullptr || element == nullptr) return 0;
    VectorNode *node = PoolNew<VectorNode>(pool);
    if (node == nullptr) return 0;
    node->element = element;
    return AddElement(list, node);
}

// Shared by both column builders, which differ only in their name check. The four texts are copied
// before the type is checked, so a rejected column still uses pool memory until the pool is
// destroyed.
SelectColumn *NewColumn(const char *tableName, const char *tableAlias, const char *columnName,
                        const char *columnAlias, int32_t value, unsigned char dataType,
                        unsigned char aggregate, apr_pool_t *pool) {
    SelectColumn *column = PoolNew<SelectColumn>(pool);
    if (column == nullptr) return nullptr;
    if (!PoolCopyString(&column->tableName, tableName, pool) ||
        !PoolCopyString(&column->tableAlias, tableAlias, pool) ||
        !PoolCopyString(&column->columnName, columnName, pool) ||
        !PoolCopyString(&column->columnAlias, columnAlias, pool)) {
        return nullptr;
    }
    // Type 22 is accepted and 23 is rejected.
    if (dataType > kLastColumnType) {
        LogError("\nInvalid Data Type\n");
        return nullptr;
    }
    column->value = value;
    column->dataType = dataType;
    column->aggregate = aggregate;
    return column;
}

// Both operands are required. An operand that already hangs under another node has its parent
// overwritten, so each subtree should be combined only once.
QueryCriterion *Combine(QueryCriterion *left, QueryCriterion *right, unsigned char op,
                        apr_pool_t *pool) {
    if (left == nullptr || right == nullptr) return nullptr;
    QueryCriterion *node = PoolNew<QueryCriterion>(pool);
    if (node == nullptr) return nullptr;
    node->op = op;
    node->left = left;
    node->right = right;
    left->parent = right->parent = node;
    return node;
}

// A null on either side never matches, so removing with a null name removes nothing.
bool SameText(const char *a, const char *b) {
    return a && b && strcasecmp(a, b) == 0;
}

}  // namespace

extern "C" {

// *out is cleared before any work, so a failed copy leaves no stale pointer behind. For "abc", n
// is 3: four zeroed bytes are taken and three are copied, and the terminator comes from the zero
// fill.
int PoolCopyString(char **out, const char *text, apr_pool_t *pool) try {
    if (out == nullptr) return 0;
    *out = nullptr;
    if (text == nullptr) return 1;  // an absent text stays absent
    size_t n = strlen(text);
    char *copy = pool ? static_cast<char *>(apr_pcalloc(pool, n + 1)) : nullptr;
    if (copy == nullptr) return 0;
    memcpy(copy, text, n);
    *out = copy;
    return 1;
}
KV_C_BOUNDARY(0)

int PoolCopyBytes(unsigned char **out, const void *bytes, int32_t n, apr_pool_t *pool) try {
    // When this check rejects the input, *out is left as it was, unlike PoolCopyString. Null bytes
    // are allowed only with n 0, which still yields a one-byte zero buffer rather than null.
    if (out == nullptr || n < 0 || (bytes == nullptr && n > 0)) return 0;
    unsigned char *copy =
        pool ? static_cast<unsigned char *>(apr_pcalloc(pool, size_t(n) + 1)) : nullptr;
    if (copy == nullptr) return 0;
    if (n > 0) memcpy(copy, bytes, size_t(n));
    *out = copy;
    return 1;
}
KV_C_BOUNDARY(0)

SelectQuery *CreateSelectQuery(void) try {
    // Zero fill leaves criteria, groupBy and sort null and sets first to 0, which means no limit,
    // until the builders set them.
    auto *query = static_cast<SelectQuery *>(calloc(1, sizeof(SelectQuery)));
    if (query == nullptr) return nullptr;
    InitVector(&query->columns, nullptr);
    InitVector(&query->joins, nullptr);
    InitVector(&query->tables, nullptr);
    // The SelectQuery struct itself lives outside its pool, so it is freed separately on both this
    // failure path and in FreeSelectQuery.
    if (!CreateChildMemPool(&query->pool)) {
        LogError("\nMEMORY ALLOCATION FOR SELECTQUERYPTR FAILED\n");
        free(query);
        return nullptr;
    }
    return query;
}
KV_C_BOUNDARY(nullptr)

void FreeSelectQuery(SelectQuery *query) try {
    if (query == nullptr) return;
    // The pool is destroyed first because its pointer is stored in the struct. This releases every
    // node, column, text and criterion at once, and any pointers a caller still holds into them
    // dangle.
    apr_pool_destroy(query->pool);
    free(query);
}
KV_C_BOUNDARY_VOID

SelectColumn *CreateSelectColumn(const char *tableName, const char *tableAlias,
                                 const char *columnName, const char *columnAlias, int32_t value,
                                 unsigned char dataType, unsigned char aggregate,
                                 apr_pool_t *pool) try {
    // A nameless column is allowed only with an aggregate, for example a COUNT with a null
    // columnName.
    if (columnName == nullptr && aggregate == AGGREGATE_NONE) {
        LogError("\nColumn Name is NULL\n");
        return nullptr;
    }
    return NewColumn(tableName, tableAlias, columnName, columnAlias, value, dataType, aggregate,
                     pool);
}
KV_C_BOUNDARY(nullptr)

SelectColumn *CreateListColumn(const char *tableName, const char *tableAlias,
                               const char *columnName, const char *columnAlias, int32_t value,
                               unsigned char dataType, unsigned char aggregate,
                               apr_pool_t *pool) try {
    // A list column needs a name even when it carries an aggregate.
    if (columnName == nullptr) {
        LogError("\nColumn Name is NULL\n");
        return nullptr;
    }
    return NewColumn(tableName, tableAlias, columnName, columnAlias, value, dataType, aggregate,
                     pool);
}
KV_C_BOUNDARY(nullptr)

int AddSelectColumn(SelectQuery *query, SelectColumn *column) try {
    // Only the list node is allocated here; the column pointer is stored as given, whatever pool
    // it came from.
    return query ? PoolAppend(query->pool, &query->columns, column) : 0;
}
KV_C_BOUNDARY(0)

int RemoveSelectColumn(SelectQuery *query, const char *columnName, const char *tableName) try {
    if (query == nullptr) return 0;
    int removed = 0;
    VectorNode *previous = nullptr;
    for (VectorNode *node = query->columns.head; node != nullptr;) {
        auto *column = static_cast<SelectColumn *>(node->element);
        // A column with a table name must match both names; a column without one matches on its
        // column name alone, whatever tableName says. Aggregate columns without a name never
        // match.
        bool match = column->columnName != nullptr &&
                     (column->tableName != nullptr ? SameText(column->columnName, columnName) &&
                                                         SameText(column->tableName, tableName)
                                                   : SameText(column->columnName, columnName));
        // The next node is saved before any unlinking.
        VectorNode *next = node->next;
        if (match) {
            // The node lives in the query's pool: unlink it by hand rather than have the
            // vector free() it.
            if (previous) {
                // All matches are removed, not just the first. With columns a(t1), a(no table) and
                // b, removing ("A", "t1") unlinks the first two.
                previous->next = next;
            } else {
                query->columns.head = next;
            }
            // The tail moves back to the last kept node, or to null once the list is empty.
            if (query->columns.tail == node) query->columns.tail = previous;
            --query->columns.count;
            ++removed;
        } else {
            // previous advances only past kept nodes, so two matches in a row unlink correctly.
            previous = node;
        }
        node = next;
    }
    if (removed == 0) LogError("Invalid Column Name");
    // Unlinked nodes and columns stay allocated until the pool is destroyed.
    return removed > 0;
}
KV_C_BOUNDARY(0)

Vector *NewColumnList(apr_pool_t *pool) try {
    Vector *list = PoolNew<Vector>(pool);
    if (list) InitVector(list, nullptr);
    return list;
}
KV_C_BOUNDARY(nullptr)

int AppendListColumn(apr_pool_t *pool, SelectColumn *column, Vector *list) try {
    // The pool need not be the one the list came from.
    return PoolAppend(pool, list, column);
}
KV_C_BOUNDARY(0)

SelectTable *CreateSelectTable(const char *name, const char *alias, apr_pool_t *pool) try {
    SelectTable *table = PoolNew<SelectTable>(pool);
    if (table == nullptr || !PoolCopyString(&table->name, name, pool) ||
        !PoolCopyString(&table->alias, alias, pool)) {
        return nullptr;
    }
    return table;
}
KV_C_BOUNDARY(nullptr)

int AddSelectTable(SelectQuery *query, SelectTable *table) try {
    return query ? PoolAppend(query->pool, &query->tables, table) : 0;
}
KV_C_BOUNDARY(0)

SelectJoin *CreateSelectJoin(const char *baseTable, const char *baseAlias, const char *refTable,
                             const char *refAlias, unsigned char joinType, Vector *baseColumns,
                             Vector *refColumns, apr_pool_t *pool) try {
    // The two column vectors are stored by pointer, and nothing checks that they have the same
    // length.
    SelectJoin *join = PoolNew<SelectJoin>(pool);
    if (join == nullptr || !PoolCopyString(&join->baseTable, baseTable, pool) ||
        !PoolCopyString(&join->baseAlias, baseAlias, pool) ||
        !PoolCopyString(&join->refTable, refTable, pool) ||
        !PoolCopyString(&join->refAlias, refAlias, pool)) {
        return nullptr;
    }
    join->joinType = joinType;
    join->baseColumns = baseColumns;
    join->refColumns = refColumns;
    return join;
}
KV_C_BOUNDARY(nullptr)

int AddSelectJoin(SelectQuery *query, SelectJoin *join) try {
    return query ? PoolAppend(query->pool, &query->joins, join) : 0;
}
KV_C_BOUNDARY(0)

QueryCriterion *CreateCriterion(SelectColumn *column, const void *value, int32_t length,
                                unsigned char op, apr_pool_t *pool) try {
    if (column == nullptr) {
        LogError("\nEmpty Column Assigned\n");
        return nullptr;
    }
    QueryCriterion *node = PoolNew<QueryCriterion>(pool);
    // With a null value the length is forced to 0, and the node still gets a one-byte zero buffer
    // rather than null. A negative length with a real value makes the copy fail. Four bytes of an
    // int become five, the last one zero.
    if (node == nullptr || !PoolCopyBytes(&node->value, value, value ? length : 0, pool))
        return nullptr;
    // The column is referenced, not copied.
    node->column = column;
    node->length = value ? length : 0;
    node->op = op;
    return node;
}
KV_C_BOUNDARY(nullptr)

QueryCriterion *CriteriaAnd(QueryCriterion *left, QueryCriterion *right, apr_pool_t *pool) try {
    return Combine(left, right, OPERATOR_AND, pool);
}
KV_C_BOUNDARY(nullptr)

QueryCriterion *CriteriaOr(QueryCriterion *left, QueryCriterion *right, apr_pool_t *pool) try {
    return Combine(left, right, OPERATOR_OR, pool);
}
KV_C_BOUNDARY(nullptr)

void SetCriteria(SelectQuery *query, QueryCriterion *root) try {
    // Any earlier root is simply replaced; its nodes stay in the pool.
    if (query) query->criteria = root;
}
KV_C_BOUNDARY_VOID

SelectGroupBy *CreateGroupBy(Vector *columns, QueryCriterion *having, apr_pool_t *pool) try {
    SelectGroupBy *groupBy = PoolNew<SelectGroupBy>(pool);
    if (groupBy) {
        groupBy->columns = columns;
        // The having node is stored as given; nothing checks that it is a leaf.
        groupBy->having = having;
    }
    return groupBy;
}
KV_C_BOUNDARY(nullptr)

int SetGroupBy(SelectQuery *query, SelectGroupBy *groupBy) try {
    if (query) query->groupBy = groupBy;
    // Reports success even when the query is null.
    return 1;
}
KV_C_BOUNDARY(0)

SelectSort *CreateSortOrder(Vector *columns, unsigned char direction, apr_pool_t *pool) try {
    SelectSort *sort = PoolNew<SelectSort>(pool);
    if (sort) {
        sort->columns = columns;
        // 0 means descending; any other value means ascending.
        sort->direction = direction;
    }
    return sort;
}
KV_C_BOUNDARY(nullptr)

int SetSortOrder(SelectQuery *query, SelectSort *sort) try {
    if (query) query->sort = sort;
    // Reports success even when the query is null.
    return 1;
}
KV_C_BOUNDARY(0)

}  // extern "C"
