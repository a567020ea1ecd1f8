/*
 * Files and folders. Paths may use "\" as a folder separator, as the Windows code builds
 * them; the POSIX backend turns each "\" into "/" before it asks the system, the Win32
 * backend hands paths on as they are.
 *
 * Calls return 0 or a Windows error code (the last error is set too), except
 * PlatMakeDirectory, which keeps the C runtime's convention of errno values, and
 * PlatOpenStream, which returns a C stream or null.
 */
#ifndef KV_PLATFORM_FILES_H
#define KV_PLATFORM_FILES_H

#include <stdint.h>
#include <stdio.h>

#include "platform/win_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* fopen with the path made native; null with errno and the last error set on failure. */
FILE *PlatOpenStream(const char *path, const char *mode);

/* Creates one folder: 0, or errno (EEXIST when it exists, ENOENT when a parent is missing). */
int PlatMakeDirectory(const char *path);

/* The size of an existing file; a folder counts as 0 bytes. */
DWORD PlatGetFileSize(const char *path, uint64_t *size);
/* Copies source over target, which is created or overwritten; a copy that fails part way
 * (a full disk) is removed, not left cut short. */
DWORD PlatCopyFile(const char *source, const char *target);
DWORD PlatDeleteFile(const char *path);
/* Cuts the file of an open stream to length bytes (the stream's own buffer is not touched:
 * meant for unbuffered streams). 0, or a Windows error code. */
DWORD PlatTruncateStream(FILE *stream, uint64_t length);
/* Empties an existing file in place; writers that append go on at the new end. */
DWORD PlatTruncateFile(const char *path);

/* Opens an existing file for reading and writing, refused with ERROR_SHARING_VIOLATION
 * while another exclusive open holds it. The caller closes it with PlatCloseFile. */
typedef struct PlatFile PlatFile;
DWORD PlatOpenExclusive(const char *path, PlatFile **out);
void PlatCloseFile(PlatFile *file);

/* Opens path, creating it when missing, and locks it exclusively, waiting at most
 * PlatLockTimeoutMs() (lock_wait.h) while another holder (a thread or another process) has
 * it locked: then ERROR_LOCK_VIOLATION, and PlatLockTimeoutText() names the file. Read
 * access on an existing file is enough. A new lock file gets mode 0600 whatever the umask,
 * and an existing one of the caller's that others may read is narrowed to 0600, so that no
 * other user can open it to hold the lock. The path's last name is never followed: a
 * symbolic link there, or anything but a plain file with one name, gives
 * ERROR_CANT_ACCESS_FILE; a lock file owned by a user other than root and the caller gives
 * ERROR_ACCESS_DENIED. PlatUnlockFile releases the lock and closes the file. The lock is not
 * inherited by programs the holder starts. 0, or a Windows error code (nothing is held then). */
DWORD PlatLockFile(const char *path, PlatFile **out);
void PlatUnlockFile(PlatFile *file);

/* True for a character at which MakeDirectoryTree splits a path into its parent and the last
 * folder: "/" everywhere, and "\" too on Windows, where install folders are written with it.
 * The POSIX backend keeps to "/" alone there, as the log's folder code always has. */
int PlatIsFolderSeparator(char c);

/* 1 when path names a folder or file from the file system's root ("/..." on POSIX; "X:\...",
 * "X:/..." or "\\server\..." on Windows), 0 when it is relative to the current folder or
 * empty. */
int PlatIsAbsolutePath(const char *path);

#ifdef __cplusplus
}

#include <string>
#include <vector>
/* The path with every "\" turned into the native separator (unchanged on Windows). */
std::string PlatNativePath(const char *path);

/* The names in folder that begin with prefix, compared without regard to case as Windows
 * matches "prefix*.*" (an empty prefix matches every entry, "." and ".." included), in the
 * order the system lists them. ERROR_PATH_NOT_FOUND for a missing folder,
 * ERROR_FILE_NOT_FOUND when nothing matches. */
DWORD PlatListByPrefix(const char *folder, const char *prefix, std::vector<std::string> *names);
#endif

#endif /* KV_PLATFORM_FILES_H */
