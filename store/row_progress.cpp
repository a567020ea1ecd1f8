// The thread's row progress hook; see row_progress.h for the contract.
#include "store/row_progress_report.h"

#include "util/c_boundary.h"

namespace {

thread_local RowProgressHook tv_hook = nullptr;
thread_local void *tv_context = nullptr;

}  // namespace

extern "C" {

void SetRowProgressHook(RowProgressHook hook, void *context) try {
    tv_hook = hook;
    tv_context = hook != nullptr ? context : nullptr;
}
KV_C_BOUNDARY_VOID

}  // extern "C"

void ReportRowProgress(RowProgressStep step, const char *name, long done, long total) noexcept {
    if (tv_hook == nullptr) return;
    // A C++ hook that throws would leave a save midway with its connection held: the report
    // is dropped instead, and the work goes on.
    try {
        tv_hook(step, name, done, total, tv_context);
    } catch (...) {
    }
}

bool RowProgressWanted() noexcept {
    return tv_hook != nullptr;
}
