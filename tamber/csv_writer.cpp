// Results as CSV; see csv_writer.h for the contract.
#include "tamber/csv_writer.h"

namespace {

constexpr const char kRecordEnd[] = "\r\n";

// Joins the fields with commas and ends the record with CR LF; with no cells the record is the
// lone CR LF alone.
void AppendRecord(std::string &out, const std::vector<Cell> &cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += ',';
        out += CsvField(cells[i]);
    }
    out += kRecordEnd;
}

std::vector<Cell> HeaderCells(const ResultTable &table) {
    return std::vector<Cell>(table.header.begin(), table.header.end());
}

}  // namespace

std::string CsvField(const Cell &cell) {
    if (!cell) return "";
    const std::string &text = *cell;
    // Text with none of the special characters goes out bare; the empty() test makes an empty text
    // fail here, so it is quoted as "" below rather than left empty like NULL.
    if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        // Each quote is written twice: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvText(const ResultTable &table) {
    std::string out;
    AppendRecord(out, HeaderCells(table));
    for (const auto &row : table.rows) AppendRecord(out, row);
    return out;
}

std::string CsvText(const std::vector<QueryResult> &results) {
    std::string out;
    for (size_t i = 0; i < results.size(); ++i) {
        // The empty record goes between blocks only, so three queries get two of them and nothing
        // trails the last block.
        if (i > 0) out += kRecordEnd;
        AppendRecord(out, {std::to_string(results[i].id), results[i].sql});
        out += CsvText(results[i].table);
    }
    return out;
}
