// The host's log callback; see log_callback.h.
#include "logging/log_callback.h"

#include "logging/log_sinks.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "util/c_boundary.h"

namespace {

struct Sink {
    TamberLogCallback fn = nullptr;
    void *userData = nullptr;
};

// Loggers hold the lock shared while they call, so that a change waits for calls under way
// and a host can free its userData as soon as the change returns.
std::shared_mutex gv_sinkLock;
Sink gv_sink;
// Read without the lock on every line; the lock is taken only when a callback is set.
std::atomic<bool> gv_hasSink{false};
// The callback's own lines are not handed back to it: that would recurse, and a second
// shared lock on one thread could wait behind a change forever.
thread_local bool gv_inCallback = false;

}  // namespace

bool HasLogCallback() noexcept {
    return gv_hasSink.load(std::memory_order_acquire) && !gv_inCallback;
}

void DeliverLogLine(int level, std::string_view line) noexcept {
    if (!HasLogCallback()) return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    try {
        std::string text(line);
        std::shared_lock lock(gv_sinkLock);
        if (gv_sink.fn == nullptr) return;
        gv_inCallback = true;
        gv_sink.fn(level, text.c_str(), gv_sink.userData);
        gv_inCallback = false;
    } catch (...) {
        // Out of memory for the copy, or a host callback that threw: the line is dropped, as
        // a full disk drops a line of the file.
        gv_inCallback = false;
    }
}

extern "C" int SetTamberLogCallback(TamberLogCallback fn, void *userData) try {
    if (gv_inCallback) return 0;
    std::unique_lock lock(gv_sinkLock);
    gv_sink.fn = fn;
    gv_sink.userData = fn != nullptr ? userData : nullptr;
    gv_hasSink.store(fn != nullptr, std::memory_order_release);
    return 1;
}
KV_C_BOUNDARY(0)
