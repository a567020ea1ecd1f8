// Criteria texts as select criteria; see query_criteria.h for the contract.
#include "tamber/query_criteria.h"

#include <stdlib.h>
#include <string.h>

#include "logging/last_error.h"
#include "store/column_defn.h"
#include "store/criteria.h"
#include "store/value_check.h"
#include "util/lock.h"
#include "util/strings.h"

namespace {

// Walks the table's column list to the node at index; null when the list is too short to reach it.
ColumnDefn *ColumnAt(const TableDefn *defn, int index) {
    VectorNode *n = defn->columns->head;
    for (int i = 0; n != nullptr && i < index; ++i) n = n->next;
    return n != nullptr ? static_cast<ColumnDefn *>(n->element) : nullptr;
}

// A quoted literal without its quotes (the language allows no quote inside one).
std::string LiteralText(const char *literal) {
    std::string text = literal;
    // Quotes are stripped only when both ends hold one: "'abc'" gives abc, "''" gives an empty
    // text, "'abc" stays as it is.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

QueryCriterion *Leaf(const CriteriaNode *node, const TableDefn *defn, apr_pool_t *pool,
                     std::string *error) {
    // A node whose columnType is 0 is refused as naming no column of the table, as is an index
    // past the list's end.
    ColumnDefn *column = node->columnType != 0 ? ColumnAt(defn, node->columnIndex) : nullptr;
    if (column == nullptr) {
        *error = std::string("column ") + node->columnName + " is not a column of " + defn->name;
        return nullptr;
    }
    const std::string text = LiteralText(node->literal);
    const unsigned char type = column->dataType;
    // Dates and times go as their text: the stored form holds pointers that a criterion's
    // byte copy would not carry.
    const bool asText = type == VEL_SQL_DATE || type == VEL_SQL_TIME || type == VEL_SQL_DATETIME;
    // A literal that is no value of the column's type is refused with the reason, as the
    // store would refuse it as a value.
    std::string why;
    // CheckValueText fills why with the reason, which ends the message after "as it".
    if (!valuecheck::CheckValueText(text.c_str(), type, &why)) {
        *error = "'" + text + "' is not a value of " + defn->name + "." + column->name +
                 ", as it " + why;
        return nullptr;
    }
    // length starts as the text's length and is handed to the conversion by address, so for
    // converted values it can become the stored form's length; dates and times keep the text's
    // length.
    int length = int(text.size());
    void *value = asText ? nullptr : ConvertStringToColumnValue(text.c_str(), &length, type);
    if (!asText && value == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    // The criterion gets the literal text for dates and times and the converted bytes otherwise,
    // both with length.
    QueryCriterion *leaf = CreateCriterion(
        CreateSelectColumn(defn->name, nullptr, column->name, nullptr, 0, type, 0, pool),
        asText ? text.c_str() : value, length, node->op, pool);
    // The converted value is freed right after the criterion is made; for dates and times value is
    // null and free does nothing.
    free(value);
    if (leaf == nullptr) *error = "out of memory";
    return leaf;
}

QueryCriterion *Convert(const CriteriaNode *node, const TableDefn *defn, apr_pool_t *pool,
                        std::string *error) {
    // A node naming a column is a leaf; any other node joins its two sides, with AND for every
    // operator but CRITERIA_OR.
    if (node->columnName != nullptr) return Leaf(node, defn, pool, error);
    QueryCriterion *left = Convert(node->left, defn, pool, error);
    // The right side is not converted once the left has failed, so error keeps the first failure's
    // reason.
    QueryCriterion *right = left != nullptr ? Convert(node->right, defn, pool, error) : nullptr;
    // A null here stands for a failure on either side, with error already set by it.
    if (right == nullptr) return nullptr;
    QueryCriterion *both =
        node->op == CRITERIA_OR ? CriteriaOr(left, right, pool) : CriteriaAnd(left, right, pool);
    if (both == nullptr) *error = "out of memory";
    return both;
}

}  // namespace

QueryCriterion *QueryCriteriaFromText(const char *tableName, const char *text, apr_pool_t *pool,
                                      std::string *error) {
    // A null table name is reported as no table, with an empty name in the message.
    TableDefn *defn = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    if (defn == nullptr) {
        *error = std::string("no table ") + (tableName != nullptr ? tableName : "") +
                 " in the data dictionary";
        return nullptr;
    }
    // The lock is held to the function's end, so parsing, resolving, converting and freeing the
    // tree all happen under it.
    ObjectLock lock(gv_criteriaLockKey);
    CriteriaNode *tree = ParseCriteria(text);
    if (tree == nullptr) {
        *error = std::string("the criteria do not parse: ") + GetTamberLastError();
        return nullptr;
    }
    // Resolving fills in the column index and type of each leaf that Leaf and ColumnAt read.
    ResolveCriteriaColumns(defn->columns, tree);
    QueryCriterion *criteria = Convert(tree, defn, pool, error);
    // The parse tree is freed on success and failure alike; the criteria built from it were made
    // in pool.
    FreeCriteriaTree(tree);
    return criteria;
}
