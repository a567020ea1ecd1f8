/*
 * How a command prints its result on standard output: "table" (the grid of text_grid.h, for
 * a person), "csv" (csv_writer.h) or "json" (json_writer.h), chosen with --format.
 *
 * The grid ends with a "(N rows)" line unless quiet; csv and json are the same either way.
 * Stored queries in the grid: "Stored query N: SQL", the grid and a blank line per query.
 */
#ifndef KV_TAMBER_OUTPUT_FORMAT_H
#define KV_TAMBER_OUTPUT_FORMAT_H

#include <string>
#include <vector>

#include "tamber/result_table.h"

enum class OutputFormat { kTable, kCsv, kJson };

// False for a name that is none of the three.
bool ParseOutputFormat(const std::string &name, OutputFormat *format);

void PrintResult(OutputFormat format, const ResultTable &table, bool quiet);
void PrintQueryResults(OutputFormat format, const std::vector<QueryResult> &results, bool quiet);

#endif  // KV_TAMBER_OUTPUT_FORMAT_H
