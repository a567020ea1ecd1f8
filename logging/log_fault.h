/*
 * A fault of the log's own files: a log folder refused, a log file that is a link and is not
 * followed, a rotation lock that stayed held. Such a fault may be why nothing reaches the log,
 * so it goes to standard error as one line "ERROR: <text>", and to the log as an ERROR line
 * when the log is open. The same text twice in a row is written once (a timer rotation meets
 * the same fault every time).
 *
 * Any thread may report; never call it while holding the log's lock (GetLogLockKey), which
 * the log line takes.
 */
#ifndef KV_LOGGING_LOG_FAULT_H
#define KV_LOGGING_LOG_FAULT_H

#include <string>

void ReportLogFault(const std::string &text);

#endif  // KV_LOGGING_LOG_FAULT_H
