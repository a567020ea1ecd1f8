/*
 * A progress report of table saves (SaveTable, and so every save and SaveDataInXML), for a
 * host that shows a long save to a person.
 *
 * The hook is the calling thread's own: saves that this thread runs report to it, saves on
 * other threads do not, so two threads of a host never see each other's counts. For each
 * table that has rows to write, the hook is called first with done 0, then after each row's
 * statement (written, refused or skipped alike), last with done equal to total; total counts
 * the rows the save has a statement for. A table with nothing to write gets no call. The hook
 * runs on the saving thread while the save holds the table's connection and the global
 * criteria lock, so it must be quick and must not call into the library; tableName is valid
 * for the call only; context is passed through as given.
 *
 * SetSaveProgressHook with a null hook turns the report off for the thread. An exception
 * thrown by a hook is dropped there and the save goes on.
 */
#ifndef KV_PERSIST_SAVE_PROGRESS_H
#define KV_PERSIST_SAVE_PROGRESS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*SaveProgressHook)(const char *tableName, long done, long total, void *context);

void SetSaveProgressHook(SaveProgressHook hook, void *context);

#ifdef __cplusplus
}

// What SaveTable reports through: the thread's hook, or nothing.
void ReportSaveProgress(const char *tableName, long done, long total) noexcept;
// Whether the thread has a hook, so a save counts its rows only when someone listens.
bool SaveProgressWanted() noexcept;
#endif

#endif /* KV_PERSIST_SAVE_PROGRESS_H */
