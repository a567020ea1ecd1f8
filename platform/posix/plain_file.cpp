// Plain files opened without following links, and the bounded lock wait; see plain_file.h.
#include "platform/posix/plain_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// What the caller and its helper thread share while the helper waits in flock: whichever of
// them is left holds it last.
struct LockWait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int error = 0;
};

// Waits for the lock on the helper's own descriptor of the same open file, so that the lock
// it gets is the caller's. A caller that gave up meanwhile has closed its descriptor: the
// lock then goes straight back.
void WaitInKernel(std::shared_ptr<LockWait> wait, int helperFd) {
    int rc;
    do {
        rc = flock(helperFd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    const int error = rc == 0 ? 0 : errno;
    {
        std::lock_guard<std::mutex> guard(wait->mutex);
        if (wait->abandoned) {
            if (rc == 0) flock(helperFd, LOCK_UN);
        } else {
            wait->finished = true;
            wait->error = error;
            wait->done.notify_all();
        }
    }
    close(helperFd);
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
// processes do. flock cannot time out, and a signal to cut it short would need a handler the
// host may not want: the wait blocks in the kernel on a helper thread (so the lock is still
// granted in turn, and /proc/locks shows the wait), while the caller waits for that thread
// within the bound. A helper whose caller gave up stays blocked until the holder lets go.
DWORD LockWithinBound(int fd, const std::string &shown, PlatFile **out) {
    *out = nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            DWORD code = LastErrno();
            close(fd);
            return code;
        }
        const DWORD limit = PlatLockTimeoutMs();
        const int helperFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (helperFd < 0) {
            DWORD code = LastErrno();
            close(fd);
            return code;
        }
        auto wait = std::make_shared<LockWait>();
        try {
            std::thread(WaitInKernel, wait, helperFd).detach();
        } catch (...) {
            close(helperFd);
            close(fd);
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        std::unique_lock<std::mutex> lock(wait->mutex);
        if (!wait->done.wait_for(lock, std::chrono::milliseconds(limit),
                                 [&] { return wait->finished; })) {
            wait->abandoned = true;
            lock.unlock();
            close(fd);
            PlatRecordLockTimeout(shown, limit);
            return Fail(ERROR_LOCK_VIOLATION);
        }
        if (wait->error != 0) {
            close(fd);
            return Fail(PlatErrorFromErrno(wait->error));
        }
    }
    *out = new (std::nothrow) PlatFile{fd};
    if (*out == nullptr) {
        close(fd);  // closing releases the lock
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return ERROR_SUCCESS;
}

}  // namespace posixfile
