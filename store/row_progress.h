/*
 * A progress report of the library's long row-by-row work, for a host that shows it to a
 * person: the rows of a table-data XML file added to the in-memory tables
 * (ConstructTableDataFromXMLFile, and so SaveDataInXML and the default data), and the rows a
 * table save writes (SaveTable, and so every save).
 *
 * The hook is the calling thread's own: work that this thread runs reports to it, work on
 * other threads does not, so two threads of a host never see each other's counts. For each
 * file and each table with rows to write, the hook is called first with done 0, then as rows
 * are done (added, written, refused or skipped alike), last with done equal to total. Reading
 * counts the file's elements below its root (a grouping "...List" element counts as one);
 * saving counts the rows the save has a statement for, and a table with nothing to write
 * gets no call. name is the file's path or the table's name, valid for the call only;
 * context is passed through as given.
 *
 * The hook runs on the working thread while the library holds its locks (a save holds the
 * table's connection and the global criteria lock), so it must be quick and must not call
 * into the library. An exception thrown by a C++ hook is dropped there, and the work goes
 * on. SetRowProgressHook with a null hook turns the report off for the thread.
 */
#ifndef KV_STORE_ROW_PROGRESS_H
#define KV_STORE_ROW_PROGRESS_H

#include "../util/api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum RowProgressStep {
    ROW_PROGRESS_READ = 1, /* rows of a table-data XML file added to memory */
    ROW_PROGRESS_SAVE = 2  /* rows of a table written to the database */
} RowProgressStep;

typedef void (*RowProgressHook)(RowProgressStep step, const char *name, long done, long total,
                                void *context);

TAMBER_API void SetRowProgressHook(RowProgressHook hook, void *context);

#ifdef __cplusplus
}
#endif

#endif /* KV_STORE_ROW_PROGRESS_H */
