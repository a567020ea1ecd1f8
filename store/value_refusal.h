/*
 * A report of the values the library refuses because they do not read as their column's
 * type or lie outside what the dictionary allows, for a host that shows them to a person
 * (the table-data XML loader refuses such a row, names it here and goes on with the rest of
 * the file).
 *
 * Each refusal is also logged at error level. The message names the table, the column, the
 * row and the value, for example "table Device, column CPU_CORES, row at line 4: 'abc' is not
 * a whole number"; it is valid for the call only. The hook is the calling thread's own, as
 * the row progress hook is (row_progress.h): work on other threads does not report to it.
 * It runs while the library works, so it must be quick and must not call into the library;
 * an exception thrown by a C++ hook is dropped. A null hook turns the report off.
 */
#ifndef KV_STORE_VALUE_REFUSAL_H
#define KV_STORE_VALUE_REFUSAL_H

#include "../util/api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ValueRefusalHook)(const char *message, void *context);

TAMBER_API void SetValueRefusalHook(ValueRefusalHook hook, void *context);

#ifdef __cplusplus
}
#endif

#endif /* KV_STORE_VALUE_REFUSAL_H */
