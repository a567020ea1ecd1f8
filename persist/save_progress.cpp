// The thread's save progress hook; see save_progress.h for the contract.
#include "persist/save_progress.h"

#include "util/c_boundary.h"

namespace {

thread_local SaveProgressHook tv_hook = nullptr;
thread_local void *tv_context = nullptr;

}  // namespace

extern "C" {

void SetSaveProgressHook(SaveProgressHook hook, void *context) try {
    tv_hook = hook;
    tv_context = hook != nullptr ? context : nullptr;
}
KV_C_BOUNDARY_VOID

}  // extern "C"

void ReportSaveProgress(const char *tableName, long done, long total) noexcept {
    if (tv_hook == nullptr) return;
    // A C++ hook that throws would leave the save midway with its connection held: the report
    // is dropped instead, and the save goes on.
    try {
        tv_hook(tableName, done, total, tv_context);
    } catch (...) {
    }
}

bool SaveProgressWanted() noexcept {
    return tv_hook != nullptr;
}
