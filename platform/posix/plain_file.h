// Opening a plain file without following a link, and the bounded wait for a file lock: what
// PlatLockFile (files.cpp) and the safe folder (safe_folder.cpp) share. A failure returns -1
// or a code, with the thread's last error set.
#ifndef KV_PLATFORM_POSIX_PLAIN_FILE_H
#define KV_PLATFORM_POSIX_PLAIN_FILE_H

#include <sys/types.h>

#include <string>

#include "platform/win_defs.h"

struct PlatFile {
    int fd;
};

namespace posixfile {

// Opens name relative to dirFd (AT_FDCWD: the path as it is) with access (O_RDONLY, O_WRONLY
// or O_RDWR, optionally O_APPEND), making it with exactly mode when create is set and it is
// missing. Never follows a link in the last name, never truncates, never blocks on a FIFO:
// anything but a plain file with one name gives ERROR_CANT_ACCESS_FILE, a file owned by a user
// other than root and the caller ERROR_ACCESS_DENIED. An existing file of the caller's loses
// the access bits mode does not grant. Returns the descriptor, or -1 with *code set.
int OpenPlain(int dirFd, const char *name, int access, bool create, mode_t mode, DWORD *code);

// Locks fd exclusively within PlatLockTimeoutMs(), recording shown (the lock file's path) when
// the wait ends unlocked (ERROR_LOCK_VIOLATION). On success *out owns fd; on failure fd is
// closed.
DWORD LockWithinBound(int fd, const std::string &shown, PlatFile **out);

// The Windows code of errno, set as the thread's last error.
DWORD LastErrno();

}  // namespace posixfile

#endif  // KV_PLATFORM_POSIX_PLAIN_FILE_H
