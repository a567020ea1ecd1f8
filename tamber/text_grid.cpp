// Columns of text for a person to read; see text_grid.h for the contract.
#include "tamber/text_grid.h"

#include <stdio.h>

#include <algorithm>

#include "platform/standard_output.h"
#include "util/display_width.h"

namespace {

// Measures display width rather than bytes, so a cell of multi-byte or wide characters pads the
// columns after it by the space it really takes.
size_t Width(const std::string &cell) {
    return DisplayWidth(cell.data(), cell.size());
}

// Joins the cells with two spaces and pads each one to its column's width. Cells past the last
// width are dropped. For example, widths {5,3} and cells {"ab","x"} give "ab" plus three spaces,
// then "  x".
void PrintLine(const std::vector<std::string> &cells, const std::vector<size_t> &widths) {
    std::string out;
    for (size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
        if (i > 0) out += "  ";
        out += cells[i];
        // The row's last cell is left unpadded, so no trailing spaces are written. The width is
        // never less than the cell's own width, because both come from the same escaped text.
        if (i + 1 < cells.size()) out.append(widths[i] - Width(cells[i]), ' ');
    }
    out += '\n';
    WriteStandardOutput(out);
}

// Escapes each cell before any width is measured, so the widths match what is printed.
std::vector<std::string> Shown(const std::vector<std::string> &cells) {
    std::vector<std::string> shown;
    shown.reserve(cells.size());
    for (const std::string &cell : cells) shown.push_back(GridCellText(cell));
    return shown;
}

}  // namespace

// Bytes 0x80 and above pass through unchanged, so UTF-8 text stays whole, and so does a backslash.
// Only the control bytes and 0x7F are rewritten.
std::string GridCellText(const std::string &text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Writes two lowercase hex digits, high nibble first: byte 0x1B becomes "\x1b".
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

void PrintGrid(const std::vector<std::string> &header,
               const std::vector<std::vector<std::string>> &rows, bool rowCount) {
    const std::vector<std::string> shownHeader = Shown(header);
    std::vector<std::vector<std::string>> shownRows;
    shownRows.reserve(rows.size());
    for (const auto &row : rows) shownRows.push_back(Shown(row));

    std::vector<size_t> widths;
    // The header sets the number of columns. A row cell beyond it is neither measured nor printed.
    for (const std::string &cell : shownHeader) widths.push_back(Width(cell));
    for (const auto &row : shownRows) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], Width(row[i]));
        }
    }
    PrintLine(shownHeader, widths);
    std::vector<std::string> rule;
    // The rule has a run of dashes as wide as each column, so it lines up with the header above
    // it.
    for (size_t width : widths) rule.emplace_back(width, '-');
    PrintLine(rule, widths);
    for (const auto &row : shownRows) {
        // The rest would fail as well (the program reports it at exit).
        if (StandardOutputFailed()) return;
        PrintLine(row, widths);
    }
    // Uses "row" for exactly one and "rows" otherwise. This is reached only when every row was
    // printed.
    if (rowCount) printf("(%zu row%s)\n", rows.size(), rows.size() == 1 ? "" : "s");
}
