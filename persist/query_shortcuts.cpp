// Short-cuts for building select queries; see query_shortcuts.h for the contract.
#include "persist/query_shortcuts.h"

#include <apr_pools.h>
#include <stdarg.h>

#include "logging/log.h"
#include "store/column_defn.h"
#include "util/c_boundary.h"

namespace {

// A vector whose nodes come from the pool, as the query's own lists do: the pool frees them.
bool PoolAdd(apr_pool_t *pool, Vector *list, void *element) {
    // Returns false for a failed allocation and for a null element alike, so callers treat a
    // column or copy that could not be made the same way as lack of memory. Only a 1 from
    // AddElement counts as added.
    auto *node = static_cast<VectorNode *>(apr_pcalloc(pool, sizeof(VectorNode)));
    if (node == nullptr || element == nullptr) return false;
    node->element = element;
    return AddElement(list, node) == 1;
}

Vector *PoolVector(apr_pool_t *pool) {
    if (pool == nullptr) return nullptr;
    auto *list = static_cast<Vector *>(apr_pcalloc(pool, sizeof(Vector)));
    if (list != nullptr) InitVector(list, nullptr);
    return list;
}

// n SelectColumns (type 5, no alias, no aggregate) of tableName, or null.
Vector *ColumnsOf(apr_pool_t *pool, const char *tableName, int n, va_list names) {
    // A negative n gives null, while n of 0 gives an empty list. The first column that cannot be
    // made or added ends the loop with null, and the names after it are left unread.
    Vector *list = n >= 0 ? PoolVector(pool) : nullptr;
    for (int i = 0; list != nullptr && i < n; ++i) {
        const char *name = va_arg(names, const char *);
        // Every name gets VEL_SQL_INT whatever its real column type. The table name may be null,
        // as AddJoinOnColumns passes.
        SelectColumn *column =
            CreateSelectColumn(tableName, nullptr, name, nullptr, 0, VEL_SQL_INT, 0, pool);
        if (!PoolAdd(pool, list, column)) list = nullptr;
    }
    return list;
}

}  // namespace

extern "C" {

Vector *MakeColumnVector(apr_pool_t *pool, int n, ...) try {
    LogTrace("@@@ Inside MakeColumnVector @@@\n");
    // As in ColumnsOf, a negative n gives null and n of 0 an empty vector from the pool.
    Vector *list = n >= 0 ? PoolVector(pool) : nullptr;
    va_list texts;
    va_start(texts, n);
    for (int i = 0; list != nullptr && i < n; ++i) {
        char *copy = nullptr;
        const char *text = va_arg(texts, const char *);
        // A null text, a failed pool copy or a failed append drops the whole result: the caller
        // gets null, never a shorter list. Copies and nodes made before that stay in the pool
        // until it goes.
        if (text == nullptr || !PoolCopyString(&copy, text, pool) || !PoolAdd(pool, list, copy)) {
            list = nullptr;
        }
    }
    va_end(texts);
    return list;
}
KV_C_BOUNDARY(nullptr)

Vector *MakeColumnVectorForJoin(apr_pool_t *pool, const char *tableName, int n, ...) try {
    LogTrace("@@@ Inside MakeColumnVectorForJoin @@@\n");
    va_list names;
    va_start(names, n);
    Vector *list = ColumnsOf(pool, tableName, n, names);
    va_end(names);
    return list;
}
KV_C_BOUNDARY(nullptr)

int AddColumnToSelectQuery(SelectQuery *query, const char *tableName, const char *tableAlias,
                           const char *columnName, const char *columnAlias, int32_t value,
                           unsigned char dataType, unsigned char aggregate) try {
    LogTrace("@@@ Inside AddColumnToSelectQuery @@@\n");
    if (query == nullptr) return 0;
    // The column is made in the query's own pool, so it lives as long as the query. A column that
    // is made but not added stays there unused, and the call returns 0.
    SelectColumn *column = CreateSelectColumn(tableName, tableAlias, columnName, columnAlias, value,
                                              dataType, aggregate, query->pool);
    return column != nullptr && AddSelectColumn(query, column) ? 1 : 0;
}
KV_C_BOUNDARY(0)

int AddJoinToSelectQuery(SelectQuery *query, const char *baseTable, const char *baseAlias,
                         const char *refTable, const char *refAlias, unsigned char joinType,
                         Vector *baseColumns, Vector *refColumns) try {
    LogTrace("@@@ Inside AddJoinToSelectQuery @@@\n");
    if (query == nullptr) return 0;
    // The two column vectors are handed on as given, so they must come from a pool that outlives
    // the query, as MakeColumnVectorForJoin's do when given the query's pool.
    SelectJoin *join = CreateSelectJoin(baseTable, baseAlias, refTable, refAlias, joinType,
                                        baseColumns, refColumns, query->pool);
    return join != nullptr && AddSelectJoin(query, join) ? 1 : 0;
}
KV_C_BOUNDARY(0)

int AddJoinOnColumns(SelectQuery *query, const char *baseTable, const char *baseAlias,
                     const char *refTable, const char *refAlias, unsigned char joinType, int n,
                     ...) try {
    LogTrace("@@@ Inside AddJoinOnColumns @@@\n");
    if (query == nullptr) return 0;
    va_list names;
    va_start(names, n);
    // Columns without a table: the generator writes each side's table in front.
    Vector *columns = ColumnsOf(query->pool, nullptr, n, names);
    va_end(names);
    // Returns 0 without adding a join when the column list cannot be built. A negative n ends here
    // too.
    if (columns == nullptr) return 0;
    // The one vector serves as both sides, so the n-th base column pairs with the n-th ref column
    // of the same name. For names "ID", "CODE" the join compares base.ID with ref.ID and base.CODE
    // with ref.CODE.
    return AddJoinToSelectQuery(query, baseTable, baseAlias, refTable, refAlias, joinType, columns,
                                columns);
}
KV_C_BOUNDARY(0)

}  // extern "C"
