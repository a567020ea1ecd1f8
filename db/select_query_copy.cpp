// Deep copy of a select query into a pool of its own.
#include "db/select_query_copy.h"

#include <apr_pools.h>

#include "logging/log.h"
#include "util/c_boundary.h"

namespace {

// The SQL generator refuses deeper trees, so no query that was ever run is deeper; the bound
// keeps a runaway (or cyclic) tree off the stack.
constexpr int kMaxCriteriaDepth = 1000;

// Copies the parts of one query into another query's pool. The first failure sticks, so the
// copying functions run on and the caller asks once at the end.
class QueryCopier {
  public:
    explicit QueryCopier(apr_pool_t *pool) : pool_(pool) {}

    bool ok() const { return ok_; }

    // The builders refuse some shapes that a hand-made query may hold (a column without a
    // name), so the records are copied field by field instead of rebuilt.
    SelectColumn *Column(const SelectColumn *column) {
        SelectColumn *copy = New<SelectColumn>();
        if (copy == nullptr || column == nullptr) return Fail<SelectColumn>();
        Text(&copy->tableName, column->tableName);
        Text(&copy->tableAlias, column->tableAlias);
        Text(&copy->columnName, column->columnName);
        Text(&copy->columnAlias, column->columnAlias);
        copy->value = column->value;
        copy->dataType = column->dataType;
        copy->aggregate = column->aggregate;
        return copy;
    }

    // An absent list stays absent.
    Vector *Columns(const Vector *list) {
        if (list == nullptr) return nullptr;
        Vector *copy = NewColumnList(pool_);
        if (copy == nullptr) return Fail<Vector>();
        for (VectorNode *n = list->head; n != nullptr && ok_; n = n->next) {
            SelectColumn *column = Column(static_cast<const SelectColumn *>(n->element));
            if (ok_ && !AppendListColumn(pool_, column, copy)) ok_ = false;
        }
        return copy;
    }

    SelectTable *Table(const SelectTable *table) {
        SelectTable *copy = New<SelectTable>();
        if (copy == nullptr || table == nullptr) return Fail<SelectTable>();
        Text(&copy->name, table->name);
        Text(&copy->alias, table->alias);
        return copy;
    }

    SelectJoin *Join(const SelectJoin *join) {
        SelectJoin *copy = New<SelectJoin>();
        if (copy == nullptr || join == nullptr) return Fail<SelectJoin>();
        Text(&copy->baseTable, join->baseTable);
        Text(&copy->baseAlias, join->baseAlias);
        Text(&copy->refTable, join->refTable);
        Text(&copy->refAlias, join->refAlias);
        copy->joinType = join->joinType;
        copy->baseColumns = Columns(join->baseColumns);
        copy->refColumns = Columns(join->refColumns);
        return copy;
    }

    QueryCriterion *Criterion(const QueryCriterion *node, QueryCriterion *parent, int depth) {
        if (node == nullptr || !ok_) return nullptr;
        if (depth > kMaxCriteriaDepth) {
            LogError("Criteria nested too deeply\n");
            return Fail<QueryCriterion>();
        }
        QueryCriterion *copy = New<QueryCriterion>();
        if (copy == nullptr) return Fail<QueryCriterion>();
        if (node->column != nullptr) copy->column = Column(node->column);
        // A leaf's value has one zero byte after it, as CreateCriterion leaves it.
        if (node->value != nullptr &&
            !PoolCopyBytes(&copy->value, node->value, node->length, pool_))
            return Fail<QueryCriterion>();
        copy->length = node->length;
        copy->op = node->op;
        copy->parent = parent;
        copy->left = Criterion(node->left, copy, depth + 1);
        copy->right = Criterion(node->right, copy, depth + 1);
        return copy;
    }

    SelectGroupBy *GroupBy(const SelectGroupBy *groupBy) {
        if (groupBy == nullptr) return nullptr;
        SelectGroupBy *copy = New<SelectGroupBy>();
        if (copy == nullptr) return Fail<SelectGroupBy>();
        copy->columns = Columns(groupBy->columns);
        copy->having = Criterion(groupBy->having, nullptr, 0);
        return copy;
    }

    SelectSort *Sort(const SelectSort *sort) {
        if (sort == nullptr) return nullptr;
        SelectSort *copy = New<SelectSort>();
        if (copy == nullptr) return Fail<SelectSort>();
        copy->columns = Columns(sort->columns);
        copy->direction = sort->direction;
        return copy;
    }

  private:
    template <typename T>
    T *New() {
        return ok_ ? static_cast<T *>(apr_pcalloc(pool_, sizeof(T))) : nullptr;
    }
    template <typename T>
    T *Fail() {
        ok_ = false;
        return nullptr;
    }
    void Text(char **out, const char *text) {
        if (ok_ && !PoolCopyString(out, text, pool_)) ok_ = false;
    }

    apr_pool_t *pool_;
    bool ok_ = true;
};

bool CopyParts(const SelectQuery *query, SelectQuery *copy) {
    QueryCopier copier(copy->pool);
    for (VectorNode *n = query->columns.head; n != nullptr && copier.ok(); n = n->next) {
        SelectColumn *column = copier.Column(static_cast<const SelectColumn *>(n->element));
        if (copier.ok() && !AddSelectColumn(copy, column)) return false;
    }
    for (VectorNode *n = query->joins.head; n != nullptr && copier.ok(); n = n->next) {
        SelectJoin *join = copier.Join(static_cast<const SelectJoin *>(n->element));
        if (copier.ok() && !AddSelectJoin(copy, join)) return false;
    }
    for (VectorNode *n = query->tables.head; n != nullptr && copier.ok(); n = n->next) {
        SelectTable *table = copier.Table(static_cast<const SelectTable *>(n->element));
        if (copier.ok() && !AddSelectTable(copy, table)) return false;
    }
    copy->criteria = copier.Criterion(query->criteria, nullptr, 0);
    copy->groupBy = copier.GroupBy(query->groupBy);
    copy->sort = copier.Sort(query->sort);
    copy->first = query->first;
    copy->skip = query->skip;
    return copier.ok();
}

}  // namespace

extern "C" {

SelectQuery *CopySelectQuery(const SelectQuery *query) try {
    if (query == nullptr) {
        LogError("SelectQueryPtr is NULL.\n");
        return nullptr;
    }
    SelectQuery *copy = CreateSelectQuery();
    if (copy == nullptr) return nullptr;
    if (!CopyParts(query, copy)) {
        LogError("Cannot copy SelectQuery.\n");
        FreeSelectQuery(copy);
        return nullptr;
    }
    return copy;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
