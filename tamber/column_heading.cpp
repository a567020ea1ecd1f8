// Headings of selected columns; see column_heading.h for the contract.
#include "tamber/column_heading.h"

std::string ColumnHeading(const SelectColumn &column) {
    if (column.columnAlias != nullptr) return column.columnAlias;
    const char *name = column.columnName != nullptr ? column.columnName : "";
    if (column.aggregate == AGGREGATE_NONE || column.aggregate > AGGREGATE_AVG) return name;
    std::string argument = "*";
    if (column.columnName != nullptr) {
        const char *table = column.tableAlias != nullptr ? column.tableAlias : column.tableName;
        argument = table != nullptr ? std::string(table) + "." + name : name;
    }
    return std::string(gv_aggregateTexts[column.aggregate]) + "(" + argument + ")";
}

std::vector<std::string> QueryHeadings(const SelectQuery &query) {
    std::vector<std::string> headings;
    for (const VectorNode *node = query.columns.head; node != nullptr; node = node->next) {
        const auto *column = static_cast<const SelectColumn *>(node->element);
        headings.push_back(column != nullptr ? ColumnHeading(*column) : "");
    }
    return headings;
}
