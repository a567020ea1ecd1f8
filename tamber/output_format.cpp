// The three output formats; see output_format.h for the contract.
#include "tamber/output_format.h"

#include <stdio.h>

#include "platform/standard_output.h"
#include "tamber/csv_writer.h"
#include "tamber/json_writer.h"
#include "tamber/text_grid.h"

namespace {

// The grid shows NULL as the word, as the database's own clients do.
std::vector<std::vector<std::string>> GridRows(const ResultTable &table) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(table.rows.size());
    for (const auto &row : table.rows) {
        std::vector<std::string> cells;
        cells.reserve(row.size());
        // In the grid a NULL and a text reading NULL look alike; csv and json keep them apart.
        for (const Cell &cell : row) cells.push_back(cell ? *cell : "NULL");
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace

// Exact, case-sensitive match against the three names ("Table" is refused); *format is only
// written on success.
bool ParseOutputFormat(const std::string &name, OutputFormat *format) {
    static const struct {
        const char *name;
        OutputFormat format;
    } kFormats[] = {
        {"table", OutputFormat::kTable},
        {"csv", OutputFormat::kCsv},
        {"json", OutputFormat::kJson},
    };
    for (const auto &known : kFormats) {
        if (name == known.name) {
            *format = known.format;
            return true;
        }
    }
    return false;
}

void PrintResult(OutputFormat format, const ResultTable &table, bool quiet) {
    switch (format) {
        case OutputFormat::kTable:
            // The row-count line is asked for as !quiet, so quiet leaves the grid without its
            // count.
            PrintGrid(table.header, GridRows(table), !quiet);
            return;
        case OutputFormat::kCsv:
            WriteStandardOutput(CsvText(table));
            return;
        case OutputFormat::kJson:
            WriteStandardOutput(JsonText(table));
            return;
    }
}

void PrintQueryResults(OutputFormat format, const std::vector<QueryResult> &results, bool quiet) {
    switch (format) {
        case OutputFormat::kTable:
            for (const QueryResult &result : results) {
                // Once a write to standard output has failed, no further queries are printed.
                if (StandardOutputFailed()) return;
                printf("Stored query %d: %s\n", result.id, result.sql.c_str());
                // Each query gets its own grid, with its own row count unless quiet.
                PrintResult(format, result.table, quiet);
                printf("\n");
            }
            return;
        case OutputFormat::kCsv:
            // CSV and JSON build the text for all queries first and write it in one call.
            WriteStandardOutput(CsvText(results));
            return;
        case OutputFormat::kJson:
            WriteStandardOutput(JsonText(results));
            return;
    }
}
