/*
 * The process-wide leveled log shared by the tool and the data-store library.
 *
 * Settings and the open stream are process globals. The settings calls and the opens take
 * no lock: they run at start-up and shut-down. The stream, the level and the lock key are
 * read and written atomically, so a thread that logs meanwhile sees either the old or the
 * new value. The four leveled calls may come from any thread; each line is written whole
 * under the per-object lock keyed on gv_logLockKey and flushed at once; CloseLog takes the
 * same lock, so a line being written is finished before the stream closes. While no log is
 * open, or after FreeLogSettings, every leveled call writes nothing to a file; an ERROR line
 * still becomes the thread's last error (last_error.h), and a line the level lets through
 * still reaches a host's callback (log_callback.h).
 *
 * Lines: "[ <stamp> ] [ <thread id> ] [TAG] <text>", every "\n" written as "\r\n" as a
 * Windows text-mode stream writes it. Formats follow printf; "%S" takes a UTF-16
 * (char16_t) string and is written as UTF-8.
 *
 * Strings returned (GetTimeStamp) are malloc'd and freed by the caller.
 */
#ifndef KV_LOGGING_LOG_H
#define KV_LOGGING_LOG_H

#include "../util/api.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

extern TAMBER_API FILE *gv_logFilePtr;
extern TAMBER_API char *gv_logFileName;
extern TAMBER_API char *gv_logDir;
extern TAMBER_API unsigned char gv_logLevel;
extern TAMBER_API char *gv_logFilePath;
extern TAMBER_API char *gv_logLockKey;

/* Opens the tool's log: global mutex, defaults, level from ReadAgentLogLevel, then the file
 * (emptied when openMode is 2, else appended to). At level 0 no file is opened or made.
 * 0, or 13 when the log could not be opened (the last error says why). */
TAMBER_API int InitAgentLog(const char *fileName, const char *logDir, int openMode);
/* The tool's log level: the low byte of the registry value "KVAgentLogLevel" under the
 * agent's key, 2 when it cannot be read. */
TAMBER_API unsigned char ReadAgentLogLevel(void);

TAMBER_API int InitLogSettings(void);
TAMBER_API int SetLogSettings(const char *fileName, const char *logDir, unsigned char level);
TAMBER_API int SetLogFileName(const char *name);
TAMBER_API int SetLogDirectory(const char *dir);
TAMBER_API void SetLogLevel(unsigned char level);
TAMBER_API int SetLogFilePtr(FILE *stream);
TAMBER_API int OpenLog(void);
TAMBER_API int OpenLogAppend(void);
TAMBER_API void CloseLog(void);
TAMBER_API void FreeLogSettings(void);
/* gv_logLockKey, read as the leveled calls read it: for a thread other than the one that
 * starts and stops the log (the rotation's truncation). */
TAMBER_API const void *GetLogLockKey(void);

TAMBER_API void LogError(const char *format, ...);
TAMBER_API void LogInfo(const char *format, ...);
TAMBER_API void LogDebug(const char *format, ...);
TAMBER_API void LogTrace(const char *format, ...);
/* 1 when a line of the level (1 info, 2 error, 3 debug, 4 trace) would reach the log file or
 * the host's callback now, else 0: a caller can skip making text that nobody reads. */
TAMBER_API int LogLineWanted(unsigned char level);

TAMBER_API char *GetTimeStamp(void);

/* 0, or errno (EEXIST when the folder exists, ENOENT when a folder on the way is missing). */
TAMBER_API int MakeDirectory(const char *path);
/* 0 when created, 1 when it already existed, else an errno value. Folders are split at "/",
 * and on Windows at "\" too (PlatIsFolderSeparator). */
TAMBER_API int MakeDirectoryTree(const char *path);

/* The library's root folder; null until SetTamberRoot sets it. Read by OpenLog. */
extern TAMBER_API char *gv_rootPath;

#ifdef __cplusplus
}
#endif

#endif /* KV_LOGGING_LOG_H */
