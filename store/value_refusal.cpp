// The thread's value refusal hook; see value_refusal.h for the contract.
#include "store/value_refusal_report.h"

#include "logging/log.h"
#include "util/c_boundary.h"

namespace {

thread_local ValueRefusalHook tv_hook = nullptr;
thread_local void *tv_context = nullptr;

}  // namespace

extern "C" {

void SetValueRefusalHook(ValueRefusalHook hook, void *context) try {
    tv_hook = hook;
    tv_context = hook != nullptr ? context : nullptr;
}
KV_C_BOUNDARY_VOID

}  // extern "C"

void ReportValueRefusal(const char *message) noexcept {
    LogError("%s\n", message);
    if (tv_hook == nullptr) return;
    try {
        tv_hook(message, tv_context);
    } catch (...) {
    }
}
