/*
 * The library's side of the row progress report (row_progress.h): what the work calls. Kept
 * apart from the public header because it is C++ and stays inside the library.
 */
#ifndef KV_STORE_ROW_PROGRESS_REPORT_H
#define KV_STORE_ROW_PROGRESS_REPORT_H

#include "store/row_progress.h"

// What the library reports through: the thread's hook, or nothing.
void ReportRowProgress(RowProgressStep step, const char *name, long done, long total) noexcept;
// Whether the thread has a hook, so that work counts its rows only when someone listens.
bool RowProgressWanted() noexcept;

#endif  // KV_STORE_ROW_PROGRESS_REPORT_H
