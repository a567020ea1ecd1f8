// A file replaced through a temporary beside it that keeps the old file's owner, mode and
// extended attributes.
#include "platform/posix/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/posix/reg_store.h"

namespace regstore {
namespace {

constexpr size_t kSuffixChars = 6;  // as mkstemp makes them, which older writers used

DWORD FromErrno() {
    return PlatErrorFromErrno(errno);
}

std::string RandomSuffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kSuffixChars];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // Only uniqueness matters here: O_EXCL refuses a name already taken.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = (unsigned long)now.tv_nsec * 2654435761u ^ (unsigned long)getpid();
        for (unsigned char &b : bytes) b = (unsigned char)(mix >>= 5);
    }
    std::string out;
    for (unsigned char b : bytes) out.push_back(kChars[b % (sizeof kChars - 1)]);
    return out;
}

// Reads the named attribute into *value; *gone when it was removed meanwhile.
DWORD ReadAttribute(int fd, const char *name, std::string *value, bool *gone) {
    *gone = false;
    for (;;) {
        ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0) {
            *gone = errno == ENODATA;
            return *gone ? DWORD(ERROR_SUCCESS) : FromErrno();
        }
        value->resize(size_t(size));
        ssize_t got = fgetxattr(fd, name, value->data(), value->size());
        if (got >= 0) {
            value->resize(size_t(got));
            return ERROR_SUCCESS;
        }
        if (errno != ERANGE) return FromErrno();  // ERANGE: it grew meanwhile
    }
}

DWORD ListAttributes(int fd, std::string *names) {
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? DWORD(ERROR_SUCCESS) : FromErrno();
        names->resize(size_t(size));
        ssize_t got = flistxattr(fd, names->data(), names->size());
        if (got >= 0) {
            names->resize(size_t(got));
            return ERROR_SUCCESS;
        }
        if (errno != ERANGE) return FromErrno();
    }
}

// system.* holds the access-control lists (system.posix_acl_access, NFSv4's system.nfs4_acl):
// leaving one out would hand the file to whoever its mode alone lets in.
bool GuardsAccess(std::string_view name) {
    return name.rfind("system.", 0) == 0;
}

// Copies every extended attribute; set after the mode, so an ACL's mask ends up as it was
// (setting an ACL sets the mode's group bits to its mask; a chmod afterwards would overwrite
// the mask with the group bits instead).
DWORD CopyAttributes(int from, int to) {
    std::string names;
    DWORD code = ListAttributes(from, &names);
    if (code != ERROR_SUCCESS) return code;
    for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char *name = names.c_str() + at;
        std::string value;
        bool gone = false;
        code = ReadAttribute(from, name, &value, &gone);
        if (code != ERROR_SUCCESS) return code;
        if (gone || fsetxattr(to, name, value.data(), value.size(), 0) == 0) continue;
        if (GuardsAccess(name)) return ERROR_ACCESS_DENIED;
        // A namespace this writer may not set (trusted.*, security.* when not root) or that
        // the file system does not keep: the attribute cannot be had, and it grants nobody
        // access, so the write goes ahead without it.
        if (errno != EPERM && errno != EACCES && errno != ENOTSUP) return FromErrno();
    }
    return ERROR_SUCCESS;
}

}  // namespace

void SyncFolderAt(int dirFd) {
    fsync(dirFd);
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) close(fd_);
    if (dirFd_ >= 0) {
        if (!tempName_.empty()) unlinkat(dirFd_, tempName_.c_str(), 0);
        close(dirFd_);
    }
}

DWORD FileReplacement::Begin(const std::string &target, std::string_view marker, mode_t newMode) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    if (folder.empty()) folder = "/";
    targetName_ = target.substr(slash == std::string::npos ? 0 : slash + 1);
    dirFd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) return FromErrno();
    // O_NONBLOCK: a FIFO in the target's place must not stall the writer.
    int oldFd = openat(dirFd_, targetName_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // ELOOP: a symbolic link in the target's place, which the rename replaces.
    if (oldFd < 0 && errno != ENOENT && errno != ELOOP) return FromErrno();
    DWORD code = CreateTemporary(marker);
    if (code == ERROR_SUCCESS) code = KeepAttributes(oldFd, newMode);
    if (oldFd >= 0) close(oldFd);
    return code;
}

DWORD FileReplacement::CreateTemporary(std::string_view marker) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = targetName_ + std::string(marker) + RandomSuffix();
        fd_ =
            openat(dirFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            tempName_ = name;
            return ERROR_SUCCESS;
        }
        if (errno != EEXIST) return FromErrno();
    }
    return ERROR_FILE_EXISTS;
}

// The owner first (a chown clears set-id bits), then the mode, then the attributes. A writer
// that is not root cannot give a file away: the write goes ahead only when the owner stays the
// same anyway, and otherwise fails as access denied, with the old file kept.
DWORD FileReplacement::KeepAttributes(int oldFd, mode_t newMode) {
    if (oldFd < 0) return fchmod(fd_, newMode) == 0 ? ERROR_SUCCESS : FromErrno();
    struct stat old;
    if (fstat(oldFd, &old) != 0) return FromErrno();
    // A device, a FIFO or a folder in the target's place is never replaced: a root export
    // to /dev/null must not leave a plain file where every program expects the device.
    if (!S_ISREG(old.st_mode)) return ERROR_ACCESS_DENIED;
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
        struct stat mine;
        if (fstat(fd_, &mine) != 0) return FromErrno();
        if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) return ERROR_ACCESS_DENIED;
    }
    if (fchmod(fd_, old.st_mode & 07777) != 0) return FromErrno();
    return CopyAttributes(oldFd, fd_);
}

DWORD FileReplacement::Write(const std::string &bytes) {
    errno = ENOSPC;  // what a write that places nothing means
    DWORD code = WriteAll(fd_, bytes) && fsync(fd_) == 0 ? DWORD(ERROR_SUCCESS) : FromErrno();
    if (close(fd_) != 0 && code == ERROR_SUCCESS) code = FromErrno();
    fd_ = -1;
    return code;
}

DWORD FileReplacement::Commit() {
    if (renameat(dirFd_, tempName_.c_str(), dirFd_, targetName_.c_str()) != 0) return FromErrno();
    tempName_.clear();
    SyncFolderAt(dirFd_);
    return ERROR_SUCCESS;
}

}  // namespace regstore
