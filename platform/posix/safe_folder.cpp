// The safe folder for the POSIX backend: one descriptor, every file reached through it.
#include "platform/safe_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/errors.h"
#include "platform/posix/plain_file.h"
#include "util/c_boundary.h"

// fd is a folder descriptor that every later call names its files through, so a rename of the path
// afterwards does not move them; path is the native form with trailing slashes cut, used only in a
// lock's timeout text.
struct PlatFolder {
    int fd;
    std::string path;  // as opened, for the lock's timeout text
};

namespace {

using posixfile::LastErrno;

// O_CLOEXEC keeps the descriptor from programs this process executes.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Sets the last error even for success, so it is called only with a failure code.
DWORD Fail(DWORD code) {
    PlatSetLastError(code);
    return code;
}

// Root, or the effective user of this process.
bool TrustedOwner(uid_t uid) {
    return uid == 0 || uid == geteuid();
}

// True when the group or other-users write bit is set.
bool OthersMayWrite(const struct stat &st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Four octal digits of the permission and special bits: a folder of mode 041777 gives "1777";
// eight bytes hold them and the terminator.
std::string Octal(mode_t mode) {
    char text[8];
    snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Whether the folder at fd may stand where shown is: owned by root or the caller, and written
// by nobody else; a folder on the way may be written by others when its sticky bit keeps them
// from renaming what is not theirs.
DWORD CheckFolder(int fd, const std::string &shown, bool last, std::string *why) {
    // The checks run on the open descriptor, not the name, so the folder checked is the one that
    // will be used.
    struct stat st;
    if (fstat(fd, &st) != 0) return LastErrno();
    if (!TrustedOwner(st.st_uid)) {
        *why = "the folder " + shown + " is owned by user " + std::to_string(st.st_uid) +
               ", who is neither root nor the caller";
        return Fail(ERROR_ACCESS_DENIED);
    }
    // The sticky-bit exception holds only for folders on the way: a root-owned folder of mode 1777
    // passes as a step, but fails as the folder asked for.
    if (OthersMayWrite(st) && (last || (st.st_mode & S_ISVTX) == 0)) {
        *why = "the folder " + shown + " may be written by users other than its owner (mode " +
               Octal(st.st_mode) + ")";
        return Fail(ERROR_ACCESS_DENIED);
    }
    return ERROR_SUCCESS;
}

// Only root and the caller could have put a link into a folder nobody else may write.
bool MayFollowLinksIn(int fd) {
    // A failed fstat counts as not allowing links.
    struct stat st;
    return fstat(fd, &st) == 0 && TrustedOwner(st.st_uid) && !OthersMayWrite(st);
}

// Opens the folder name within at, making it (mode 0755 whatever the umask) when create is set.
int OpenStep(int at, const std::string &name, bool create, const std::string &shown,
             std::string *why, DWORD *code) {
    // With O_NOFOLLOW a symbolic link as the name fails with ELOOP or ENOTDIR instead of being
    // followed; that case is handled below.
    int fd = openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        // mkdirat's mode is cut by the umask, so fchmod sets 0755 afterwards.
        if (mkdirat(at, name.c_str(), 0755) == 0) {
            fd = openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW);
            if (fd >= 0 && fchmod(fd, 0755) != 0) {
                *code = LastErrno();
                close(fd);
                return -1;
            }
        } else if (errno == EEXIST) {
            fd = openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW);
        }
    }
    // A link is followed only when the folder holding it passes MayFollowLinksIn; the folder it
    // leads to is still checked by the caller.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        struct stat st;
        if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            if (!MayFollowLinksIn(at)) {
                *why = shown + " is a symbolic link in a folder other users may write";
                *code = Fail(ERROR_CANT_ACCESS_FILE);
                return -1;
            }
            // Opened again without O_NOFOLLOW so the link is followed.
            fd = openat(at, name.c_str(), kFolderFlags);
        } else {
            // Something that is not a link, such as a plain file, is reported as not a folder.
            errno = ENOTDIR;
        }
    }
    if (fd < 0) {
        *code = LastErrno();
        *why = "cannot open the folder " + shown + ": " + strerror(errno);
    }
    return fd;
}

// The names of path, "" and "." left out; ".." kept.
std::vector<std::string> Names(const std::string &path) {
    // "/a//./b/../c/" gives a, b, .., c; ".." is kept so that step too is opened through openat
    // and checked.
    std::vector<std::string> names;
    size_t at = 0;
    // The <= also takes the name after the last slash.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(at, end - at);
        if (!name.empty() && name != ".") names.push_back(name);
        at = end + 1;
    }
    return names;
}

// A plain name of this folder: a separator or a step up would leave it.
bool PlainName(const char *name) {
    // Rejects null, "", ".", ".." and anything with a slash, so every name stays directly in the
    // folder.
    return name != nullptr && *name != '\0' && strchr(name, '/') == nullptr &&
           strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

}  // namespace

DWORD PlatOpenFolder(const char *path, bool create, PlatFolder **out, std::string *why) try {
    // why is optional; a null one writes into a local that is dropped.
    std::string ignored;
    if (why == nullptr) why = &ignored;
    why->clear();
    if (out == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *out = nullptr;
    std::string native = PlatNativePath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    // An empty path is refused; "/" keeps its slash.
    if (native.empty()) {
        *why = "no folder is named";
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    // The walk starts at "/" or the working folder; shown is the path so far, for messages only.
    const bool absolute = native[0] == '/';
    std::string shown = absolute ? "/" : ".";
    int fd = open(shown.c_str(), kFolderFlags);
    if (fd < 0) return LastErrno();
    const std::vector<std::string> names = Names(native);
    // With no names the starting folder is itself the last and gets the strict check.
    DWORD code = CheckFolder(fd, shown, names.empty(), why);
    // Each step's descriptor replaces the one before, which is closed, so one folder descriptor is
    // held at a time.
    for (size_t i = 0; i < names.size() && code == ERROR_SUCCESS; ++i) {
        // Avoids "//a" after the leading "/".
        shown += (shown.back() == '/' ? "" : "/") + names[i];
        int next = OpenStep(fd, names[i], create, shown, why, &code);
        close(fd);
        fd = next;
        if (fd >= 0) code = CheckFolder(fd, shown, i + 1 == names.size(), why);
    }
    if (code != ERROR_SUCCESS) {
        if (fd >= 0) close(fd);
        return Fail(code);
    }
    *out = new (std::nothrow) PlatFolder{fd, native};
    if (*out == nullptr) {
        close(fd);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

void PlatCloseFolder(PlatFolder *folder) try {
    // A null folder is ignored.
    if (folder == nullptr) return;
    close(folder->fd);
    delete folder;
}
KV_PLATFORM_BOUNDARY_VOID

DWORD PlatFolderOpenStream(PlatFolder *folder, const char *name, const char *mode, FILE **out) try {
    if (out != nullptr) *out = nullptr;
    if (folder == nullptr || !PlainName(name) || mode == nullptr || out == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // Only a leading 'a' and a '+' anywhere are read from mode; any mode without 'a' empties the
    // file.
    const bool append = mode[0] == 'a';
    const bool read = strchr(mode, '+') != nullptr;
    const int access = (read ? O_RDWR : O_WRONLY) | (append ? O_APPEND : 0);
    DWORD code;
    int fd = posixfile::OpenPlain(folder->fd, name, access, true, 0644, &code);
    if (fd < 0) return code;
    // Emptied only now, once the file is known to be the plain file it should be.
    if (!append && ftruncate(fd, 0) != 0) {
        code = LastErrno();
        close(fd);
        return code;
    }
    *out = fdopen(fd, mode);
    if (*out == nullptr) {
        code = LastErrno();
        close(fd);
        return code;
    }
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderFileSize(PlatFolder *folder, const char *name, uint64_t *size) try {
    if (folder == nullptr || !PlainName(name) || size == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    // The link itself is examined, not what it names, and links are refused.
    if (fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastErrno();
    if (S_ISLNK(st.st_mode)) return Fail(ERROR_CANT_ACCESS_FILE);
    *size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

namespace {

// Retries after a signal interrupts a write and continues after a short write; a write of zero
// bytes counts as failure.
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

// Reads in 64 KiB pieces until end of file.
DWORD CopyContents(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && !WriteAll(out, buf, size_t(n)))) return LastErrno();
        if (n == 0) return ERROR_SUCCESS;
    }
}

}  // namespace

DWORD PlatFolderCopyFile(PlatFolder *folder, const char *source, const char *target) try {
    if (folder == nullptr || !PlainName(source) || !PlainName(target))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD code;
    // The source must already exist; the target is made if missing.
    int in = posixfile::OpenPlain(folder->fd, source, O_RDONLY, false, 0644, &code);
    if (in < 0) return code;
    int out = posixfile::OpenPlain(folder->fd, target, O_WRONLY, true, 0644, &code);
    if (out < 0) {
        close(in);
        return code;
    }
    // The target is emptied first, so a longer old file leaves no tail after the copy.
    code = ftruncate(out, 0) == 0 ? CopyContents(in, out) : LastErrno();
    close(in);
    // An error reported only at close, such as a delayed write, still fails the copy.
    if (close(out) != 0 && code == ERROR_SUCCESS) code = LastErrno();
    // A copy cut short (a full disk) would pass for a whole one: it is not left behind.
    if (code != ERROR_SUCCESS) unlinkat(folder->fd, target, 0);
    return code == ERROR_SUCCESS ? code : Fail(code);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderDeleteFile(PlatFolder *folder, const char *name) try {
    if (folder == nullptr || !PlainName(name)) return Fail(ERROR_INVALID_PARAMETER);
    // Flags 0 make unlinkat remove files only, never folders.
    return unlinkat(folder->fd, name, 0) == 0 ? ERROR_SUCCESS : LastErrno();
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderTruncateFile(PlatFolder *folder, const char *name) try {
    if (folder == nullptr || !PlainName(name)) return Fail(ERROR_INVALID_PARAMETER);
    DWORD code;
    // The file is not made when missing; that is reported as an error.
    int fd = posixfile::OpenPlain(folder->fd, name, O_WRONLY, false, 0644, &code);
    if (fd < 0) return code;
    code = ftruncate(fd, 0) == 0 ? ERROR_SUCCESS : LastErrno();
    close(fd);
    return code;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderOpenExclusive(PlatFolder *folder, const char *name, PlatFile **out) try {
    if (out != nullptr) *out = nullptr;
    if (folder == nullptr || !PlainName(name) || out == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD code;
    // The lock is non-blocking: a file another holder has locked is refused at once with
    // ERROR_SHARING_VIOLATION; the lock lasts as long as the descriptor in the PlatFile.
    int fd = posixfile::OpenPlain(folder->fd, name, O_RDWR, false, 0644, &code);
    if (fd < 0) return code;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Fail(ERROR_SHARING_VIOLATION);
    }
    *out = new PlatFile{fd};
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderLockFile(PlatFolder *folder, const char *name, PlatFile **out) try {
    if (out != nullptr) *out = nullptr;
    if (folder == nullptr || !PlainName(name) || out == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD code;
    // The lock file is made if missing, readable only by its owner, and opened read-only since
    // flock needs no write access.
    int fd = posixfile::OpenPlain(folder->fd, name, O_RDONLY, true, 0600, &code);
    if (fd < 0) return code;
    return posixfile::LockWithinBound(fd, folder->path + "/" + name, out);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderListByPrefix(PlatFolder *folder, const char *prefix,
                             std::vector<std::string> *names) try {
    if (folder == nullptr || names == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    names->clear();
    // fdopendir takes over the descriptor it is given, and reads from its offset: a copy
    // opened afresh keeps the folder's own descriptor untouched.
    int fd = openat(folder->fd, ".", kFolderFlags);
    if (fd < 0) return LastErrno();
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        DWORD code = LastErrno();
        close(fd);
        return code;
    }
    // A null prefix matches every entry, "." and ".." included.
    const char *wanted = prefix != nullptr ? prefix : "";
    const size_t n = strlen(wanted);
    while (struct dirent *entry = readdir(dir)) {
        // Prefixes are compared ignoring case.
        if (strncasecmp(entry->d_name, wanted, n) == 0) names->push_back(entry->d_name);
    }
    closedir(dir);
    // No matching entry is reported as ERROR_FILE_NOT_FOUND.
    return names->empty() ? Fail(ERROR_FILE_NOT_FOUND) : ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)
