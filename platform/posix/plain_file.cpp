// Plain files opened without following links, and the bounded lock wait; see plain_file.h.
#include "platform/posix/plain_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "platform/errors.h"
#include "platform/lock_wait.h"

namespace posixfile {

namespace {

DWORD Fail(DWORD code) {
    PlatSetLastError(code);
    return code;
}

// O_NOFOLLOW makes a link fail with ELOOP; O_NONBLOCK makes a FIFO without a reader fail with
// ENXIO instead of waiting for one. Either way the name is not a plain file.
DWORD OpenFailure(int err) {
    return err == ELOOP || err == ENXIO ? Fail(ERROR_CANT_ACCESS_FILE)
                                        : Fail(PlatErrorFromErrno(err));
}

// Root's files and the caller's own: nobody else may have one ready for it to write.
bool TrustedOwner(uid_t uid) {
    return uid == 0 || uid == geteuid();
}

}  // namespace

DWORD LastErrno() {
    return Fail(PlatErrorFromErrno(errno));
}

int OpenPlain(int dirFd, const char *name, int access, bool create, mode_t mode, DWORD *code) {
    const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    bool made = false;
    // O_EXCL tells a file made now from one that was there (whose mode is its owner's choice);
    // a file removed between the two opens (another process's rotation) is tried again.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        if (create) {
            fd = openat(dirFd, name, flags | O_CREAT | O_EXCL, mode);
            made = fd >= 0;
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) fd = openat(dirFd, name, flags);
        if (fd < 0 && !(create && errno == ENOENT)) break;
    }
    if (fd < 0) {
        *code = OpenFailure(errno);
        return -1;
    }
    struct stat st;
    *code = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0) {
        *code = LastErrno();
    } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        // A second name of a file elsewhere would hand that file over as surely as a link.
        *code = Fail(ERROR_CANT_ACCESS_FILE);
    } else if (!TrustedOwner(st.st_uid)) {
        *code = Fail(ERROR_ACCESS_DENIED);
    } else if (made ? fchmod(fd, mode) != 0
                    : st.st_uid == geteuid() && (st.st_mode & 0777 & ~mode) != 0 &&
                          fchmod(fd, st.st_mode & 0777 & mode) != 0) {
        *code = LastErrno();
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        *code = LastErrno();
    }
    if (*code != ERROR_SUCCESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// flock belongs to the open file, so two opens in one process exclude each other as two
// processes do. flock itself cannot time out, so the wait asks again and again without
// blocking, at growing intervals up to kMaxPollMs, until the bound: nothing is left behind
// when it gives up (a thread parked in flock would outlive the call, one per attempt of a
// timer that keeps meeting the same held lock, and could outlive the library's own code).
DWORD LockWithinBound(int fd, const std::string &shown, PlatFile **out) {
    constexpr long kMaxPollMs = 50;
    *out = nullptr;
    const DWORD limit = PlatLockTimeoutMs();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    long pollMs = 1;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            DWORD code = LastErrno();
            close(fd);
            return code;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            close(fd);
            PlatRecordLockTimeout(shown, limit);
            return Fail(ERROR_LOCK_VIOLATION);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<long>(pollMs, left.count() + 1)));
        pollMs = std::min(pollMs * 2, kMaxPollMs);
    }
    *out = new (std::nothrow) PlatFile{fd};
    if (*out == nullptr) {
        close(fd);  // closing releases the lock
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return ERROR_SUCCESS;
}

}  // namespace posixfile
