// The per-thread last error; see last_error.h.
#include "logging/last_error.h"

#include "logging/log_sinks.h"

#include <new>
#include <string>

#include "util/c_boundary.h"

namespace {

// The text lives as long as its thread; a failed copy points at the constant instead, so
// the reader never sees a half-updated or stale reason.
thread_local std::string gv_lastErrorText;
thread_local const char *gv_lastError = "";

}  // namespace

void RecordLastError(std::string_view text) noexcept {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    try {
        gv_lastErrorText.assign(text);
        gv_lastError = gv_lastErrorText.c_str();
    } catch (const std::bad_alloc &) {
        gv_lastError = "out of memory";
    }
}

void ClearLastError() noexcept {
    gv_lastErrorText.clear();
    gv_lastError = "";
}

extern "C" const char *GetTamberLastError(void) try { return gv_lastError; }
KV_C_BOUNDARY("")
