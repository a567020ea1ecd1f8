/*
 * How long a lock on a file is waited for. Every wait for a file lock (PlatLockFile,
 * PlatFolderLockFile) is bounded: a holder that never lets go (a stuck process, or another
 * user who got hold of the file) makes the wait end in ERROR_LOCK_VIOLATION instead of
 * blocking a root program for ever.
 *
 * The bound is 30 s, or the number of milliseconds in the environment variable
 * KV_LOCK_TIMEOUT_MS (read at each wait; meant for tests, which must not wait 30 s). A wait
 * that ends unlocked records for the calling thread a sentence naming the lock file, which
 * the caller that reports the failure reads back.
 */
#ifndef KV_PLATFORM_LOCK_WAIT_H
#define KV_PLATFORM_LOCK_WAIT_H

#include "platform/win_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bound of a lock wait in milliseconds: KV_LOCK_TIMEOUT_MS when it is a decimal number
 * of at most 86400000, else 30000. */
DWORD PlatLockTimeoutMs(void);

#ifdef __cplusplus
}

#include <string>

/* The calling thread's last lock wait that ended unlocked, as one sentence ("The lock file
 * PATH stayed locked by another process for 30000 ms."); empty when there was none. */
std::string PlatLockTimeoutText();
/* For the backends: records that the wait for shown (the lock file's path) ended unlocked
 * after waitedMs. */
void PlatRecordLockTimeout(const std::string &shown, DWORD waitedMs);
#endif

#endif /* KV_PLATFORM_LOCK_WAIT_H */
