/*
 * The heading a selected column of a select query (db/select_query.h) gets in a printed
 * result. Drivers name an expression column each their own way (one cuts
 * "COUNT(InstalledSoftware.PRODUCT)" after its last dot, another calls it "count"), so the
 * heading comes from the query itself: the column's alias when it has one, else its name
 * for a plain column and the whole expression for an aggregate, as the statement writes it
 * ("COUNT(InstalledSoftware.PRODUCT)", "COUNT(*)").
 */
#ifndef KV_TAMBER_COLUMN_HEADING_H
#define KV_TAMBER_COLUMN_HEADING_H

#include <string>
#include <vector>

#include "db/select_query.h"

std::string ColumnHeading(const SelectColumn &column);
// The headings of the query's columns in order; empty when it selects "*". Plain columns
// whose headings would be the same (DEVICE_ID of two joined tables) are headed by their table
// and name ("Device.DEVICE_ID"), so that no column hides another where results are keyed by
// heading (JSON objects).
std::vector<std::string> QueryHeadings(const SelectQuery &query);

#endif  // KV_TAMBER_COLUMN_HEADING_H
