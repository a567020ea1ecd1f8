// The text a person reads for one stored value, the same in every listing: `tamber select`,
// the data object listing (`tamber personality`) and the diagnostic renderings of tables
// and results. Every type has one:
//   NULL                    "NULL"
//   integers (1 to 8)       the whole value at its stored width, unsigned types unsigned
//   FLOAT, REAL, DOUBLE     the shortest text that reads back as the same bits ("0.1")
//   DECIMAL, NUMERIC, CHAR,
//   VARCHAR, TEXT, CLOB     the stored text
//   DATE, TIME, DATETIME    by the stored form and the column type: "2026-01-31",
//                           "13:05:00", "2026-01-31 13:05:00"
//   BOOLEAN                 "true" or "false"
//   BLOB                    "\x" and two hex digits a byte ("\x00ff"), as PostgreSQL
//                           prints binary values: every byte survives a CSV or JSON listing
//   code 0                  the stored bytes, as a driver's unknown type arrives as text
// A value whose stored length is no form of its type gives "?". C++, inside the library;
// no lock; may throw std::bad_alloc.
#ifndef KV_STORE_VALUE_DISPLAY_H
#define KV_STORE_VALUE_DISPLAY_H

#include <string>

std::string DisplayValueText(const void *value, int length, unsigned char type);

#endif  // KV_STORE_VALUE_DISPLAY_H
