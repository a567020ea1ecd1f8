// Headings of selected columns; see column_heading.h for the contract.
#include "tamber/column_heading.h"

#include <map>

std::string ColumnHeading(const SelectColumn &column) {
    if (column.columnAlias != nullptr) return column.columnAlias;
    const char *name = column.columnName != nullptr ? column.columnName : "";
    // Only aggregate codes from the first after AGGREGATE_NONE up to AGGREGATE_AVG are written as
    // expressions; any other code heads the column by its bare name, or by "" when it has none.
    if (column.aggregate == AGGREGATE_NONE || column.aggregate > AGGREGATE_AVG) return name;
    std::string argument = "*";
    // With a column name, the argument is qualified by the table alias in preference to the table
    // name, for example "d.DEVICE_ID"; without a column name it stays "*".
    if (column.columnName != nullptr) {
        const char *table = column.tableAlias != nullptr ? column.tableAlias : column.tableName;
        argument = table != nullptr ? std::string(table) + "." + name : name;
    }
    return std::string(gv_aggregateTexts[column.aggregate]) + "(" + argument + ")";
}

namespace {

// The column's name qualified by its table ("Device.DEVICE_ID"), for a plain column whose
// heading another column shares; empty when it has no table to tell it by.
std::string QualifiedHeading(const SelectColumn *column) {
    // Mirrors the plain-column test of ColumnHeading, so only headings that were a bare column
    // name get qualified; aliases and aggregates keep their shared heading.
    if (column == nullptr || column->columnAlias != nullptr || column->columnName == nullptr ||
        (column->aggregate != AGGREGATE_NONE && column->aggregate <= AGGREGATE_AVG)) {
        return "";
    }
    const char *table = column->tableAlias != nullptr ? column->tableAlias : column->tableName;
    return table != nullptr ? std::string(table) + "." + column->columnName : "";
}

}  // namespace

std::vector<std::string> QueryHeadings(const SelectQuery &query) {
    std::vector<std::string> headings;
    std::vector<const SelectColumn *> columns;
    for (const VectorNode *node = query.columns.head; node != nullptr; node = node->next) {
        const auto *column = static_cast<const SelectColumn *>(node->element);
        columns.push_back(column);
        headings.push_back(column != nullptr ? ColumnHeading(*column) : "");
    }
    std::map<std::string, int> uses;
    // Counts are taken over the unqualified headings before any is replaced, so both of two
    // DEVICE_ID columns, from Device and Software, become "Device.DEVICE_ID" and
    // "Software.DEVICE_ID".
    for (const std::string &heading : headings) ++uses[heading];
    for (size_t i = 0; i < headings.size(); ++i) {
        if (uses[headings[i]] < 2) continue;
        const std::string qualified = QualifiedHeading(columns[i]);
        if (!qualified.empty()) headings[i] = qualified;
    }
    return headings;
}
