/*
 * Where a log line goes besides the file: the calling thread's last error (last_error.h) and
 * the host's callback (log_callback.h). The log writer feeds both; kept apart from the public
 * headers because it is C++ and stays inside the library.
 */
#ifndef KV_LOGGING_LOG_SINKS_H
#define KV_LOGGING_LOG_SINKS_H

#include <string_view>

#include "logging/last_error.h"
#include "logging/log_callback.h"

// Records text as the calling thread's last error. Never throws: without memory for the
// text, the last error reads "out of memory".
void RecordLastError(std::string_view text) noexcept;
// Forgets the calling thread's last error, so a test starts from "".
void ClearLastError() noexcept;

// Whether a callback is set; lets the writer skip formatting a line nobody will read.
bool HasLogCallback() noexcept;
// Hands line (its trailing line break taken off) to the callback, if one is set.
void DeliverLogLine(int level, std::string_view line) noexcept;

#endif  // KV_LOGGING_LOG_SINKS_H
