// Result sets.
#include "db/result_set.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "logging/log.h"
#include "store/datetime.h"
#include "util/c_boundary.h"

namespace {

// Linear, case-insensitive search where the first matching column wins and columns with null names
// are skipped; a null name or set gives -1.
int ColumnIndex(const char *name, const ResultSet *set) {
    if (name == nullptr || set == nullptr) return -1;
    for (int32_t i = 0; i < set->columnCount; ++i) {
        if (set->columns[i].name && strcasecmp(set->columns[i].name, name) == 0) return i;
    }
    return -1;
}

// The text of a date or time value in any of its stored forms: a VelDateTime (11), a bare
// VelDate (4) or a bare VelTime (3).
std::string DateTimeText(const ResultCell *cell) {
    // The *ToString result is malloc'd; it is copied into the std::string and freed, and a null
    // result becomes empty text.
    char *text = nullptr;
    if (cell->length == 4) {
        text = VelDateToString(reinterpret_cast<const VelDate *>(cell->bytes));
    } else if (cell->length == 3) {
        text = VelTimeToString(reinterpret_cast<const VelTime *>(cell->bytes));
    } else {
        text = VelDateTimeToString(reinterpret_cast<const VelDateTime *>(cell->bytes));
    }
    std::string out = text ? text : "";
    free(text);
    return out;
}

std::string CellText(const ResultCell *cell, unsigned char type) {
    // A null buffer is SQL NULL and prints as "NULL".
    if (cell->bytes == nullptr) return "NULL";
    // Types 1 to 10 print as a 32-bit integer read from at most the first 4 bytes of the cell.
    if (type >= 1 && type <= 10) {
        int32_t n = 0;
        memcpy(&n, cell->bytes, cell->length < 4 ? size_t(cell->length) : 4);
        return std::to_string(n);
    }
    if (type >= 16 && type <= 18) return DateTimeText(cell);
    // Any other type prints as text, relying on the zero byte that AppendResultValue puts after
    // each copied value.
    return reinterpret_cast<const char *>(cell->bytes);
}

// Only the first cell keeps last. E.g. appending a third cell sets the second's next and the
// first's last to it and returns the first; the new cell's next is already null from calloc.
ResultCell *Link(ResultCell *row, ResultCell *cell) {
    if (row == nullptr) {
        cell->last = cell;
        return cell;
    }
    row->last->next = cell;
    row->last = cell;
    return row;
}

}  // namespace

extern "C" {

// calloc leaves length 0 and the links null, so a null bytes argument gives SQL NULL with no
// buffer.
ResultCell *AppendResultValue(ResultCell *row, int32_t length, const void *bytes) try {
    auto *cell = static_cast<ResultCell *>(calloc(1, sizeof(ResultCell)));
    if (cell == nullptr) return nullptr;
    if (bytes != nullptr) {
        // A negative length is treated as 0, giving an empty value of one zero byte.
        if (length < 0) length = 0;
        // One extra byte for the zero terminator that text readers depend on.
        cell->bytes = static_cast<unsigned char *>(malloc(size_t(length) + 1));
        if (cell->bytes == nullptr) {
            // The cell is released before returning null, so the row is not changed.
            free(cell);
            return nullptr;
        }
        memcpy(cell->bytes, bytes, size_t(length));
        cell->bytes[length] = 0;
        cell->length = length;
    }
    return Link(row, cell);
}
KV_C_BOUNDARY(nullptr)

ResultCell *AppendResultValueOwned(ResultCell *row, int32_t length, void *buffer) try {
    auto *cell = static_cast<ResultCell *>(calloc(1, sizeof(ResultCell)));
    if (cell == nullptr) return nullptr;
    // No copy and no added zero byte; the cell frees the buffer later with free().
    cell->bytes = static_cast<unsigned char *>(buffer);
    // A null buffer is SQL NULL, so its length is forced to 0.
    cell->length = buffer ? length : 0;
    return Link(row, cell);
}
KV_C_BOUNDARY(nullptr)

ResultRow *AppendResultRow(ResultRow *rows, ResultCell *row) try {
    // Same constant-time append as Link, where the first link keeps last.
    auto *link = static_cast<ResultRow *>(calloc(1, sizeof(ResultRow)));
    if (link == nullptr) return nullptr;
    link->values = row;
    if (rows == nullptr) {
        link->last = link;
        return link;
    }
    rows->last->next = link;
    rows->last = link;
    return rows;
}
KV_C_BOUNDARY(nullptr)

ResultSet *CreateResultSet(ResultRow *rows, ResultColumn *columns, int32_t columnCount) try {
    // calloc leaves cursor null, so the first NextResultRow returns the first row.
    auto *set = static_cast<ResultSet *>(calloc(1, sizeof(ResultSet)));
    if (set == nullptr) return nullptr;
    set->firstRow = rows;
    set->columns = columns;
    set->columnCount = columnCount;
    // rowCount is counted by walking the chain; columnCount is taken as given and must match the
    // columns array.
    for (ResultRow *r = rows; r != nullptr; r = r->next) ++set->rowCount;
    return set;
}
KV_C_BOUNDARY(nullptr)

ResultCell *NextResultRow(ResultSet *set) try {
    if (set == nullptr) return nullptr;
    // After the last row the cursor becomes null, so the next call starts over. With 2 rows, the
    // calls return row 1, row 2, null, then row 1.
    set->cursor = set->cursor == nullptr ? set->firstRow : set->cursor->next;
    return set->cursor ? set->cursor->values : nullptr;
}
KV_C_BOUNDARY(nullptr)

void ResetResultCursor(ResultSet *set) try {
    if (set) set->cursor = nullptr;
}
KV_C_BOUNDARY_VOID

unsigned char *GetResultValueByName(const char *columnName, int32_t *length, ResultSet *set) try {
    // Zeroed first, so every null return also reports length 0.
    if (length) *length = 0;
    int index = ColumnIndex(columnName, set);
    if (index < 0 || set->cursor == nullptr) return nullptr;
    ResultCell *cell = set->cursor->values;
    // A row with fewer cells than the column index yields null.
    for (int i = 0; cell != nullptr && i < index; ++i) cell = cell->next;
    if (cell == nullptr) return nullptr;
    if (length) *length = cell->length;
    return cell->bytes;
}
KV_C_BOUNDARY(nullptr)

unsigned char GetResultColumnType(const char *columnName, ResultSet *set) try {
    int index = ColumnIndex(columnName, set);
    // A null set also gives -1 from ColumnIndex, and so 0 here.
    return index < 0 ? 0 : set->columns[index].dataType;
}
KV_C_BOUNDARY(0)

const char *GetResultColumnName(int32_t index, ResultSet *set) try {
    if (set == nullptr || index < 0 || index >= set->columnCount) return nullptr;
    return set->columns[index].name;
}
KV_C_BOUNDARY(nullptr)

void PrintResultSet(ResultSet *set) try {
    if (set == nullptr) return;
    std::string line;
    for (int32_t i = 0; i < set->columnCount; ++i) line += std::string(set->columns[i].name ? set->columns[i].name : "") + "\t";
    LogDebug("%s\n", line.c_str());
    for (ResultRow *r = set->firstRow; r != nullptr; r = r->next) {
        line.clear();
        int32_t i = 0;
        // i follows the cells in order; cells beyond columnCount print with type 0, that is as
        // text.
        for (ResultCell *c = r->values; c != nullptr; c = c->next, ++i) {
            line += CellText(c, i < set->columnCount ? set->columns[i].dataType : 0) + "\t";
        }
        LogDebug("%s\n", line.c_str());
    }
}
KV_C_BOUNDARY_VOID

void FreeResultValues(ResultCell *row) try {
    while (row != nullptr) {
        ResultCell *next = row->next;
        // free(null) does nothing, so SQL NULL cells need no special case.
        free(row->bytes);
        free(row);
        row = next;
    }
}
KV_C_BOUNDARY_VOID

void FreeResultRows(ResultRow *rows) try {
    while (rows != nullptr) {
        ResultRow *next = rows->next;
        FreeResultValues(rows->values);
        free(rows);
        rows = next;
    }
}
KV_C_BOUNDARY_VOID

void FreeColumnDescs(ResultColumn *columns, int32_t count) try {
    if (columns == nullptr) return;
    // count must match the array's length, since each name is freed by index.
    for (int32_t i = 0; i < count; ++i) free(columns[i].name);
    free(columns);
}
KV_C_BOUNDARY_VOID

void FreeResultSet(ResultSet *set) try {
    if (set == nullptr) return;
    // The cursor points into these rows, so it needs no separate release.
    FreeResultRows(set->firstRow);
    FreeColumnDescs(set->columns, set->columnCount);
    free(set);
}
KV_C_BOUNDARY_VOID

}  // extern "C"
