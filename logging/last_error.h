/*
 * The reason for the last failure, per thread, for a host that gets only 1/0 or null back.
 *
 * Every error-level line the library logs (LogError) becomes the calling thread's last error:
 * its formatted text without the trailing line break, whatever the log level and whether or
 * not a log file is open. Failures are logged once, where they happen, so the text names the
 * cause rather than a caller's summary of it.
 *
 * GetTamberLastError returns that text, or "" while nothing has failed on the calling thread;
 * never null. A call that succeeds does not clear it: read it only after a failure result.
 * The pointer stays valid, and the text unchanged, until the same thread's next failure or
 * its end; another thread's failures never change it. Any thread may call it.
 */
#ifndef KV_LOGGING_LAST_ERROR_H
#define KV_LOGGING_LAST_ERROR_H

#include "../util/api.h"

#ifdef __cplusplus
extern "C" {
#endif

TAMBER_API const char *GetTamberLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* KV_LOGGING_LAST_ERROR_H */
