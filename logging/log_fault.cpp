// Faults of the log's own files on standard error; see log_fault.h.
#include "logging/log_fault.h"

#include <cstdio>
#include <mutex>

#include "logging/log.h"

namespace {

std::mutex g_lastMutex;
std::string g_last;

// True when text differs from the fault reported just before, which it then becomes.
bool IsNew(const std::string &text) {
    std::lock_guard<std::mutex> guard(g_lastMutex);
    if (text == g_last) return false;
    g_last = text;
    return true;
}

}  // namespace

void ReportLogFault(const std::string &text) {
    if (!IsNew(text)) return;
    fprintf(stderr, "ERROR: %s\n", text.c_str());
    fflush(stderr);
    LogError("%s\n", text.c_str());
}
