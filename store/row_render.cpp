// Text renderings of tables, views and results; see row_render.h for the contract.
#include "store/row_render.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "logging/log.h"
#include "store/value_display.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// A slot per definition entry; name is null and type 0 when the entry, or a view column's base
// column, is missing.
struct Column {
    const char *name;
    unsigned char type;
};

// A table's or view's columns in order, with the type each renders by.
std::vector<Column> ColumnsOf(unsigned char kind, const TableDefn *tableDefn,
                              const CustomViewDefn *viewDefn) {
    std::vector<Column> columns;
    // An unknown kind or a missing definition yields an empty list, which RenderTable reports as
    // failure.
    const Vector *list = kind == TABLE_DATA_TABLE && tableDefn != nullptr ? tableDefn->columns
                         : kind == TABLE_DATA_VIEW && viewDefn != nullptr ? viewDefn->columns
                                                                          : nullptr;
    if (list == nullptr) return columns;
    for (const VectorNode *node = list->head; node != nullptr; node = node->next) {
        // Even a null element pushes a slot, so slot i always lines up with values[i] of a row.
        if (kind == TABLE_DATA_TABLE) {
            const ColumnDefn *column = static_cast<const ColumnDefn *>(node->element);
            columns.push_back(
                {column ? column->name : nullptr, column ? column->dataType : (unsigned char)0});
        } else {
            // A view column renders under its own name but by its base column's data type.
            const ViewColumnDefn *column = static_cast<const ViewColumnDefn *>(node->element);
            const ColumnDefn *base = column ? column->columnDefn : nullptr;
            columns.push_back(
                {column ? column->columnName : nullptr, base ? base->dataType : (unsigned char)0});
        }
    }
    return columns;
}

// One value and its tab.
void AppendValue(std::string *out, const void *value, int length, unsigned char type) {
    // Each value, null included, is turned into text by DisplayValueText according to the column
    // type.
    out->append(DisplayValueText(value, length, type));
    out->push_back('\t');
}

// The whole rendering; false when memory runs out.
bool Render(const std::vector<Column> &columns, const RowObject *firstRow,
            const ResultNode *firstNode, bool skipDeleted, std::string *out) {
    // On bad_alloc, out may already hold part of the rendering; callers discard it when false
    // comes back.
    try {
        for (const Column &column : columns) {
            if (column.name != nullptr) out->append(column.name);
            out->push_back('\t');
        }
        out->push_back('\n');
        // The lambda reads values[i] for every slot, so callers must first cap the slots at the
        // rows' column count. A row without arrays renders each column as a null value of length
        // 0.
        auto renderRow = [&](const RowObject *row) {
            if (row == nullptr || (skipDeleted && (row->state & ROW_STATE_DELETED))) return;
            for (size_t i = 0; i < columns.size(); ++i) {
                const void *value = row->values != nullptr ? row->values[i] : nullptr;
                const int length = row->lengths != nullptr ? row->lengths[i] : 0;
                AppendValue(out, value, length, columns[i].type);
            }
            out->push_back('\n');
        };
        // One routine serves both shapes: a table's linked rows and a result's nodes. Callers pass
        // one of the two and null for the other.
        for (const RowObject *row = firstRow; row != nullptr; row = row->next) renderRow(row);
        for (const ResultNode *node = firstNode; node != nullptr; node = node->next) {
            renderRow(node->row);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The rendering of a loaded table or view, as a view when it is one; false when it is
// unknown, has no columns or memory runs out.
bool RenderTable(const char *name, std::string *out) {
    const TableData *table = GetTableDataByName(name);
    if (table == nullptr) return false;
    try {
        std::vector<Column> columns = ColumnsOf(table->kind, table->tableDefn, table->viewDefn);
        if (columns.empty()) return false;
        // Rows hold columnCount values; never read a value past that.
        if (columns.size() > size_t(table->columnCount > 0 ? table->columnCount : 0)) {
            columns.resize(size_t(table->columnCount > 0 ? table->columnCount : 0));
        }
        return Render(columns, table->firstRow, nullptr, false, out);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The rendering is copied into a new buffer that the caller frees; a failed copy returns null.
char *ToString(const char *name) {
    std::string text;
    if (!RenderTable(name, &text)) return nullptr;
    char *copy = nullptr;
    if (AllocCopyBytes(&copy, text.data(), text.size()) != 1) return nullptr;
    LogTrace("String Value of Relvar Data\n %s\n", copy);
    return copy;
}

// An unknown table, or one without columns, logs nothing.
void Print(const char *name) {
    std::string text;
    if (RenderTable(name, &text)) LogDebug("%s", text.c_str());
}

}  // namespace

extern "C" {

// Print looks the name up among all loaded tables and views, so either public entry accepts either
// kind.
void PrintTableData(const char *tableName) try {
    LogTrace("@@@ Inside PrintTableData @@@\n");
    Print(tableName);
}
KV_C_BOUNDARY_VOID

void PrintCustomViewData(const char *viewName) try {
    LogTrace("@@@ Inside PrintCustomViewData @@@\n");
    Print(viewName);
}
KV_C_BOUNDARY_VOID

void PrintResultData(ResultData *result) try {
    LogTrace("@@@ Inside PrintResultData @@@\n");
    if (result == nullptr) return;
    std::string text;
    try {
        std::vector<Column> columns = ColumnsOf(result->kind, result->tableDefn, result->viewDefn);
        // This applies the same cap as RenderTable, but from the result's own columnCount.
        if (columns.size() > size_t(result->columnCount > 0 ? result->columnCount : 0)) {
            columns.resize(size_t(result->columnCount > 0 ? result->columnCount : 0));
        }
        // Unlike RenderTable, an empty column list is still printed: a bare header line, then one
        // empty line per row not marked deleted.
        if (!Render(columns, nullptr, result->firstNode, true, &text)) return;
    } catch (const std::bad_alloc &) {
        return;
    }
    LogDebug("%s", text.c_str());
}
KV_C_BOUNDARY_VOID

char *ToStringTableData(const char *tableName) try {
    LogTrace("@@@ Inside ToStringTableData @@@\n");
    return ToString(tableName);
}
KV_C_BOUNDARY(nullptr)

char *ToStringCustomViewData(const char *viewName) try {
    LogTrace("@@@ Inside ToStringCustomViewData @@@\n");
    return ToString(viewName);
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
