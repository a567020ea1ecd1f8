/*
 * A folder opened once, safely, for a program that runs as root where other users have
 * accounts: the log folder of the tool and of the library.
 *
 * PlatOpenFolder walks the path one folder at a time from "/" (a relative path from the
 * current folder), making each missing folder with mode 0755 whatever the umask. It refuses
 * the folder, with ERROR_ACCESS_DENIED and a sentence in *why, when the folder or one above it
 * is owned by a user other than root and the caller, or when its group or other users may
 * write it. A folder above it that others may write (the system's temporary folder) is
 * passed only when it has the sticky bit, so that nobody but the owner can rename what lies
 * in it; the folder itself is refused even then, since another user could still put names
 * into it before the program makes them (a link, a second name of another file, a FIFO). A
 * symbolic link on the way is followed only inside a folder that no user but root and the
 * caller may write, so that only they could have put it there.
 *
 * Every later call names a file by its plain name (no separator) and works relative to the
 * folder opened: renaming or replacing the path afterwards does not redirect it. A name that
 * is a symbolic link, or anything but a plain file with one name, is never opened, truncated
 * or written through: such a call fails with ERROR_CANT_ACCESS_FILE. Deleting a name removes
 * that name only, whatever it is. Files made here get mode 0644 and lock files 0600, whatever
 * the umask; an existing file of the caller's loses write (lock files: every) access for
 * others. A file owned by a user other than root and the caller is refused with
 * ERROR_ACCESS_DENIED.
 *
 * Calls return 0 or a Windows error code; the last error is set too. A PlatFolder is used by
 * one thread at a time and closed with PlatCloseFolder. The Win32 backend works on paths
 * under the same interface and checks no owner.
 */
#ifndef KV_PLATFORM_SAFE_FOLDER_H
#define KV_PLATFORM_SAFE_FOLDER_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win_defs.h"

struct PlatFolder;

/* Opens the folder at path ("\" taken as "/" on POSIX), making it and every missing folder
 * above it when create is set. On failure *out is null and *why (when not null) says what
 * went wrong. */
DWORD PlatOpenFolder(const char *path, bool create, PlatFolder **out, std::string *why);
void PlatCloseFolder(PlatFolder *folder);

/* Opens name as a C stream: mode "wb" empties it, "ab" or "a+b" appends; the file is made
 * when missing. *out is null on failure. */
DWORD PlatFolderOpenStream(PlatFolder *folder, const char *name, const char *mode, FILE **out);
/* The size of the file name; a folder counts as 0 bytes. */
DWORD PlatFolderFileSize(PlatFolder *folder, const char *name, uint64_t *size);
/* Copies source over target, which is made or emptied first; a copy that fails part way is
 * removed, not left cut short. */
DWORD PlatFolderCopyFile(PlatFolder *folder, const char *source, const char *target);
DWORD PlatFolderDeleteFile(PlatFolder *folder, const char *name);
/* Empties an existing file in place; writers that append go on at the new end. */
DWORD PlatFolderTruncateFile(PlatFolder *folder, const char *name);
/* PlatOpenExclusive (files.h) for the file name. */
DWORD PlatFolderOpenExclusive(PlatFolder *folder, const char *name, PlatFile **out);
/* PlatLockFile (files.h) for the lock file name, with the same bounded wait. */
DWORD PlatFolderLockFile(PlatFolder *folder, const char *name, PlatFile **out);
/* PlatListByPrefix (files.h) for this folder. */
DWORD PlatFolderListByPrefix(PlatFolder *folder, const char *prefix,
                             std::vector<std::string> *names);

#endif  // KV_PLATFORM_SAFE_FOLDER_H
