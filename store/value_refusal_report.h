/*
 * The library's side of the value refusal report (value_refusal.h): what the work calls.
 * C++, inside the library only.
 */
#ifndef KV_STORE_VALUE_REFUSAL_REPORT_H
#define KV_STORE_VALUE_REFUSAL_REPORT_H

#include "store/value_refusal.h"

// Logs the message at error level and hands it to the thread's hook, if any.
void ReportValueRefusal(const char *message) noexcept;

#endif  // KV_STORE_VALUE_REFUSAL_REPORT_H
