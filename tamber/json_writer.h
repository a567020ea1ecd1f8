/*
 * Results as JSON (RFC 8259): a table is an array with one object per row, each mapping the
 * column names to the row's values in column order. Number columns are written as JSON
 * numbers and booleans as true/false, when the stored text is a valid JSON number or boolean
 * (a number the database gave in another form, such as "1." or "inf", stays text); SQL NULL
 * is null; everything else, dates too, is a string. In strings the quote and the backslash
 * are escaped, control characters (and DEL) written as \uXXXX, valid UTF-8 passed through
 * and each byte of an invalid sequence written as U+FFFD, so the output is always valid.
 *
 * Stored queries: an array with one object per query, {"id": N, "sql": "...", "rows": [...]}
 * where rows is the query's table as above.
 */
#ifndef KV_TAMBER_JSON_WRITER_H
#define KV_TAMBER_JSON_WRITER_H

#include <string>
#include <vector>

#include "tamber/result_table.h"

std::string JsonString(const std::string &text);
std::string JsonText(const ResultTable &table);
std::string JsonText(const std::vector<QueryResult> &results);

#endif  // KV_TAMBER_JSON_WRITER_H
