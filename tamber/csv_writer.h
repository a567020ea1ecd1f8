/*
 * Results as comma-separated values after RFC 4180: a header record of the column names,
 * then one record per row, each record ended by CR LF. A field holding a comma, a double
 * quote, CR or LF is put between double quotes, a quote inside doubled. SQL NULL is an empty
 * field and an empty text a quoted empty field (""), so the two stay apart, as PostgreSQL's
 * CSV does it. Bytes are written as they are (UTF-8 stays UTF-8).
 *
 * Stored queries: one block per query, blocks parted by an empty record (a lone CR LF); a
 * block is a record of the query's id and SQL, the header record and the rows.
 */
#ifndef KV_TAMBER_CSV_WRITER_H
#define KV_TAMBER_CSV_WRITER_H

#include <string>
#include <vector>

#include "tamber/result_table.h"

std::string CsvField(const Cell &cell);
std::string CsvText(const ResultTable &table);
std::string CsvText(const std::vector<QueryResult> &results);

#endif  // KV_TAMBER_CSV_WRITER_H
