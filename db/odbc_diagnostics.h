/*
 * The database's own account of a failed ODBC call, for the error line that reports it.
 *
 * OdbcDiagnosticText reads every diagnostic record of a handle (SQLGetDiagRec, record 1
 * upwards) and returns them as ": [SQLSTATE] (native error) message", records joined by "; ",
 * or "" when the handle has none (or is null). Driver messages are taken whole, however long,
 * their line breaks turned into blanks so that the log line stays one line.
 * It must be called before the next ODBC call on the same handle, which clears its records.
 *
 * LogOdbcFailure logs "<what>" plus that text at error level, so the line starts with the
 * words log readers match ("SQLExecute failed") and the caller's last error names the cause.
 * Neither throws; without memory for the text the line has no diagnostics.
 */
#ifndef KV_DB_ODBC_DIAGNOSTICS_H
#define KV_DB_ODBC_DIAGNOSTICS_H

#include "platform/odbc.h"

#include <string>

std::string OdbcDiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle) noexcept;
void LogOdbcFailure(const char *what, SQLSMALLINT handleType, SQLHANDLE handle) noexcept;

#endif  // KV_DB_ODBC_DIAGNOSTICS_H
