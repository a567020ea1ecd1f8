/*
 * A host's own sink for the library's log lines, so that it can route them to syslog,
 * journald or its own log, with or without a log file.
 *
 * The callback gets every line the current log level lets through (level 1 INFO, 2 ERROR,
 * 3 DEBUG, 4 TRACE; the level is the log's, 0 before the log settings are made), whether or
 * not a log file is open. The line is the formatted message alone, without the stamp, thread
 * id and tag the file's lines begin with and without its trailing line break: a system log
 * stamps and tags lines itself, and the level comes as an argument a host can map to its
 * own priorities. The open and close lines of the log file are not passed on.
 *
 * Threads: the callback runs on the thread that logs, possibly on several threads at once,
 * and the text is valid only during the call. Lines the callback itself logs (through a
 * library call it makes) are not handed to it again. SetTamberLogCallback may be called
 * while other threads log: once it returns, the previous callback is no longer running and
 * will not be called again, so its userData may be released. It returns 1, or 0 (changing
 * nothing) when called from inside the callback, which would wait for itself. A null fn
 * removes the callback.
 */
#ifndef KV_LOGGING_LOG_CALLBACK_H
#define KV_LOGGING_LOG_CALLBACK_H

#include "../util/api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TamberLogCallback)(int level, const char *line, void *userData);

TAMBER_API int SetTamberLogCallback(TamberLogCallback fn, void *userData);

#ifdef __cplusplus
}
#endif

#endif /* KV_LOGGING_LOG_CALLBACK_H */
