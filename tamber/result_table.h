/*
 * A command's result as rows of values, before it is printed in one of the output formats
 * (output_format.h): the column names, what kind of value each column holds, and each cell's
 * text, or nothing for SQL NULL. Plain values; the caller owns them.
 */
#ifndef KV_TAMBER_RESULT_TABLE_H
#define KV_TAMBER_RESULT_TABLE_H

#include <optional>
#include <string>
#include <vector>

// How a column's texts are written where formats tell kinds apart (JSON): numbers and
// booleans bare, everything else (dates too) as text.
enum class CellKind { kText, kNumber, kBoolean };

using Cell = std::optional<std::string>;

struct ResultTable {
    std::vector<std::string> header;
    std::vector<CellKind> kinds;  // one per column of header
    std::vector<std::vector<Cell>> rows;
};

// One stored query's result, as stored-queries prints it.
struct QueryResult {
    int id;
    std::string sql;
    ResultTable table;
};

#endif  // KV_TAMBER_RESULT_TABLE_H
