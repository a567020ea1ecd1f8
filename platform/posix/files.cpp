// Files and folders for the POSIX backend.
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/errors.h"
#include "platform/posix/plain_file.h"
#include "util/c_boundary.h"

// Only backslashes are rewritten as slashes, so a path written as "a\b\c" reaches the system calls
// as "a/b/c". Nothing else is normalized. A null path becomes the empty string, which the system
// calls then reject as a missing file.
std::string PlatNativePath(const char *path) {
    std::string out(path ? path : "");
    for (char &c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

extern "C" {

FILE *PlatOpenStream(const char *path, const char *mode) try {
    // Null arguments set both errno and the platform last error, so callers that inspect either
    // one see EINVAL.
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FILE *f = fopen(PlatNativePath(path).c_str(), mode);
    if (f == nullptr) PlatSetLastError(PlatErrorFromErrno(errno));
    return f;
}
KV_PLATFORM_BOUNDARY(nullptr)

int PlatMakeDirectory(const char *path) try {
    // Unlike its neighbours, this function returns errno values (0, EINVAL, EEXIST, ...), not
    // ERROR_* codes. A null path returns EINVAL without setting the last error.
    if (path == nullptr) return EINVAL;
    // The mode 0777 is further reduced by the process umask.
    if (mkdir(PlatNativePath(path).c_str(), 0777) == 0) return 0;
    PlatSetLastError(PlatErrorFromErrno(errno));
    return errno;
}
KV_PLATFORM_BOUNDARY(EIO, ENOMEM)

}  // extern "C"

namespace {

// Maps the current errno, records it as the last error and returns it, so a caller can write
// "return LastErrno();". It must run before any other call that may change errno.
DWORD LastErrno() {
    DWORD code = PlatErrorFromErrno(errno);
    PlatSetLastError(code);
    return code;
}

// Loops until every byte is written, because write may accept only part of the buffer. A write
// interrupted by a signal is retried. A result of zero counts as failure, so the loop cannot spin
// forever, and the caller reads the reason from errno.
bool WriteAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

DWORD PlatListByPrefix(const char *folder, const char *prefix, std::vector<std::string> *names) {
    // Cleared first, so every failure path leaves the list empty.
    names->clear();
    DIR *dir = opendir(PlatNativePath(folder).c_str());
    if (dir == nullptr) {
        // A missing folder, or a path through a non-folder, is reported as ERROR_PATH_NOT_FOUND,
        // which keeps it apart from the ERROR_FILE_NOT_FOUND used for "no entry matched".
        DWORD code =
            errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : PlatErrorFromErrno(errno);
        PlatSetLastError(code);
        return code;
    }
    size_t n = strlen(prefix ? prefix : "");
    while (struct dirent *entry = readdir(dir)) {
        // The comparison covers only the prefix's n bytes and ignores case, so prefix "log"
        // matches "LOG.1" and "logs". A null or empty prefix matches every entry, including "."
        // and "..". Entries come in readdir order, unsorted.
        if (strncasecmp(entry->d_name, prefix ? prefix : "", n) == 0)
            names->push_back(entry->d_name);
    }
    closedir(dir);
    if (names->empty()) {
        PlatSetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}

extern "C" {

DWORD PlatGetFileSize(const char *path, uint64_t *size) try {
    if (path == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    struct stat st;
    // stat follows links, so the size is that of the target. On failure *size is left untouched.
    if (stat(PlatNativePath(path).c_str(), &st) != 0) return LastErrno();
    *size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatCopyFile(const char *source, const char *target) try {
    if (source == nullptr || target == nullptr) return ERROR_INVALID_PARAMETER;
    int in = open(PlatNativePath(source).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return LastErrno();
    struct stat st;
    // The copy takes the source's permission bits. If fstat fails it falls back to 0644. The mode
    // only applies when open creates the target, and the umask still reduces it.
    mode_t mode = fstat(in, &st) == 0 ? (st.st_mode & 0777) : 0644;
    // O_TRUNC empties an existing target, so the copy replaces its contents rather than merging
    // into them.
    int out = open(PlatNativePath(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        DWORD code = LastErrno();
        close(in);
        return code;
    }
    DWORD code = ERROR_SUCCESS;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A read error and a failed write both end the loop with errno mapped into code. End of
        // file (n == 0) is checked only after this line.
        if (n < 0 || (n > 0 && !WriteAll(out, buf, size_t(n)))) {
            code = LastErrno();
            break;
        }
        if (n == 0) break;
    }
    close(in);
    // close can report a write error deferred until now. It is recorded only if no earlier error
    // was, so the first cause is the one returned.
    if (close(out) != 0 && code == ERROR_SUCCESS) code = LastErrno();
    // A copy cut short (a full disk) would pass for a whole one: it is not left behind.
    if (code != ERROR_SUCCESS) unlink(PlatNativePath(target).c_str());
    return code;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatDeleteFile(const char *path) try {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    // unlink does not remove folders, so a folder path fails with the mapped errno.
    return unlink(PlatNativePath(path).c_str()) == 0 ? ERROR_SUCCESS : LastErrno();
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatTruncateStream(FILE *stream, uint64_t length) try {
    if (stream == nullptr) return ERROR_INVALID_PARAMETER;
    return ftruncate(fileno(stream), off_t(length)) == 0 ? ERROR_SUCCESS : LastErrno();
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatTruncateFile(const char *path) try {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    // Opening with O_TRUNC is what empties the file. Without O_CREAT, a missing file fails instead
    // of being created.
    int fd = open(PlatNativePath(path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return LastErrno();
    close(fd);
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatOpenExclusive(const char *path, PlatFile **out) try {
    if (path == nullptr || out == nullptr) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    int fd = open(PlatNativePath(path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return LastErrno();
    // LOCK_NB makes a held lock fail at once with ERROR_SHARING_VIOLATION instead of waiting.
    // PlatLockFile is the waiting form.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        PlatSetLastError(ERROR_SHARING_VIOLATION);
        return ERROR_SHARING_VIOLATION;
    }
    *out = new PlatFile{fd};
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

void PlatCloseFile(PlatFile *file) try {
    if (file == nullptr) return;
    // Closing the descriptor also drops any flock held through it. The PlatFile is freed, so the
    // pointer must not be used afterwards.
    close(file->fd);
    delete file;
}
KV_PLATFORM_BOUNDARY_VOID

// O_CLOEXEC keeps a program started meanwhile (gpupdate) from holding the lock on. Read access
// suffices, so a user who may not write an existing lock file still waits on it.
DWORD PlatLockFile(const char *path, PlatFile **out) try {
    if (path == nullptr || out == nullptr) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    // The converted name is kept because LockWithinBound also uses it to name the file in a
    // timeout record.
    const std::string native = PlatNativePath(path);
    DWORD code;
    // OpenPlain creates a missing lock file with mode 0600. It refuses links, FIFOs and other
    // non-regular files, files with a second name, and files owned by anyone but root or this
    // user. On failure it returns -1 with the reason in code.
    int fd = posixfile::OpenPlain(AT_FDCWD, native.c_str(), O_RDONLY, true, 0600, &code);
    if (fd < 0) return code;
    // LockWithinBound closes fd on every failure, so nothing is closed here.
    return posixfile::LockWithinBound(fd, native, out);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

void PlatUnlockFile(PlatFile *file) try {
    if (file == nullptr) return;
    flock(file->fd, LOCK_UN);
    PlatCloseFile(file);
}
KV_PLATFORM_BOUNDARY_VOID

int PlatIsFolderSeparator(char c) try {
    // Only '/' counts here, even though PlatNativePath and PlatIsAbsolutePath also accept a
    // backslash in their input.
    return c == '/';
}
KV_PLATFORM_BOUNDARY(0)

int PlatIsAbsolutePath(const char *path) try {
    // A leading backslash counts as absolute because PlatNativePath turns it into '/'.
    return path != nullptr && (path[0] == '/' || path[0] == '\\') ? 1 : 0;
}
KV_PLATFORM_BOUNDARY(0)

}  // extern "C"
