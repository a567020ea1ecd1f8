// The exclusive file lock that processes sharing a log take around its rotation, and that
// every change of the registry store takes: bounded, owner-only, never through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/lock_wait.h"
#include "tests/support/test_support.h"

namespace {

// A run of the tool by another user must wait on a lock file that an earlier run created,
// which that user may read but not write.
TEST(PlatLockFile, ALockFileTheCallerMayOnlyReadIsLockedAllTheSame) {
    kvtest::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string path = dir / ".x.log.lock";
    kvtest::WriteFile(path, "");
    chmod(path.c_str(), 0444);
    int code = kvtest::RunUnprivileged([&] {
        PlatFile *file = nullptr;
        DWORD locked = PlatLockFile(path.c_str(), &file);
        PlatUnlockFile(file);
        return int(locked);
    });
    EXPECT_EQ(0, code);
}

TEST(PlatLockFile, CreatesTheFileAndRelocksAfterARelease) {
    kvtest::TempDir dir;
    std::string path = dir / ".x.log.lock";
    for (int round = 0; round < 2; ++round) {
        PlatFile *file = nullptr;
        ASSERT_EQ(0u, PlatLockFile(path.c_str(), &file)) << round;
        ASSERT_NE(nullptr, file);
        EXPECT_TRUE(kvtest::FileExists(path));
        PlatUnlockFile(file);
    }
    PlatFile *file = nullptr;
    EXPECT_NE(0u, PlatLockFile((dir / "missing/.x.log.lock").c_str(), &file));
    EXPECT_EQ(nullptr, file) << "nothing is held after a failure";
}

// Another process that keeps the lock (stuck, or another user's) ends the wait with a
// clear error within the bound, instead of blocking root for ever.
TEST(PlatLockFile, AWaitForALockHeldElsewhereEndsWithinTheBound) {
    kvtest::TempDir dir;
    const std::string path = dir / ".x.log.lock";
    kvtest::ScopedEnv bound("KV_LOCK_TIMEOUT_MS", "200");
    {
        kvtest::LockHeldElsewhere holder(path);
        ASSERT_TRUE(holder.held());
        PlatFile *file = nullptr;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DWORD(ERROR_LOCK_VIOLATION), PlatLockFile(path.c_str(), &file));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(nullptr, file);
        EXPECT_GE(waited, std::chrono::milliseconds(200));
        EXPECT_LT(waited, std::chrono::seconds(5)) << "a generous sanity bound";
        EXPECT_EQ("The lock file " + path + " stayed locked by another process for 200 ms.",
                  PlatLockTimeoutText());
    }
    PlatFile *file = nullptr;
    EXPECT_EQ(0u, PlatLockFile(path.c_str(), &file)) << "free again once the holder is gone";
    PlatUnlockFile(file);
}

TEST(PlatLockFile, AWaiterGetsTheLockWhenTheHolderLetsGoWithinTheBound) {
    kvtest::TempDir dir;
    const std::string path = dir / ".x.log.lock";
    PlatFile *first = nullptr;
    ASSERT_EQ(0u, PlatLockFile(path.c_str(), &first));
    int code = -1;
    {
        // The child waits on the lock this process holds, then reports what it got.
        int gate[2];
        ASSERT_EQ(0, pipe(gate));
        pid_t pid = fork();
        if (pid == 0) {
            close(gate[0]);
            PlatFile *second = nullptr;
            char result = char(PlatLockFile(path.c_str(), &second));
            _exit(write(gate[1], &result, 1) == 1 ? 0 : 1);
        }
        close(gate[1]);
        PlatUnlockFile(first);  // whether before or during the child's wait, it must get it
        char result = 99;
        if (read(gate[0], &result, 1) == 1) code = result;
        close(gate[0]);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(0, code);
}

TEST(PlatLockTimeoutMs, ThirtySecondsUnlessTheEnvironmentSetsANumber) {
    struct Case {
        const char *value;  // null: unset
        DWORD expected;
    } cases[] = {{nullptr, 30000}, {"", 30000},   {"250", 250},          {"0", 0},
                 {"12x", 30000},   {"-5", 30000}, {"99999999999", 30000}};
    for (const Case &c : cases) {
        kvtest::ScopedEnv env("KV_LOCK_TIMEOUT_MS",
                              c.value ? std::optional<std::string>(c.value) : std::nullopt);
        EXPECT_EQ(c.expected, PlatLockTimeoutMs()) << (c.value ? c.value : "unset");
    }
}

// Read access is enough to hold a flock, so a lock file others may read is one they can keep
// locked: a new one is the owner's alone whatever the umask, and an old one is narrowed.
TEST(PlatLockFile, OnlyTheOwnerMayOpenTheLockFile) {
    kvtest::TempDir dir;
    const std::string made = dir / ".made.lock", old = dir / ".old.lock";
    kvtest::WriteFile(old, "");
    chmod(old.c_str(), 0644);
    const mode_t mask = umask(0);
    for (const std::string &path : {made, old}) {
        PlatFile *file = nullptr;
        EXPECT_EQ(0u, PlatLockFile(path.c_str(), &file)) << path;
        PlatUnlockFile(file);
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777) << path;
    }
    umask(mask);
    if (!kvtest::RunningAsRoot()) return;
    int opened = kvtest::RunUnprivileged([&] { return open(made.c_str(), O_RDONLY) < 0 ? 0 : 1; });
    EXPECT_EQ(0, opened) << "another user cannot open the lock file to hold it";
}

// A lock file is made by root in a folder another user may once have written: whatever was
// planted in its place is never opened, created through, narrowed or locked.
TEST(PlatLockFile, ALinkOrAnyOtherPlantedNameIsRefused) {
    kvtest::TempDir dir;
    const std::string victim = dir / "victim", missing = dir / "missing";
    kvtest::WriteFile(victim, "secret");
    chmod(victim.c_str(), 0644);
    ASSERT_EQ(0, symlink(victim.c_str(), (dir / "to-victim.lock").c_str()));
    ASSERT_EQ(0, symlink(missing.c_str(), (dir / "to-missing.lock").c_str()));
    ASSERT_EQ(0, link(victim.c_str(), (dir / "second-name.lock").c_str()));
    ASSERT_EQ(0, mkfifo((dir / "fifo.lock").c_str(), 0600));
    struct Case {
        const char *name;
        DWORD expected;
    } cases[] = {
        {"to-victim.lock", ERROR_CANT_ACCESS_FILE},
        {"to-missing.lock", ERROR_CANT_ACCESS_FILE},
        {"second-name.lock", ERROR_CANT_ACCESS_FILE},
        {"fifo.lock", ERROR_CANT_ACCESS_FILE},
    };
    for (const Case &c : cases) {
        PlatFile *file = nullptr;
        EXPECT_EQ(c.expected, PlatLockFile((dir / c.name).c_str(), &file)) << c.name;
        EXPECT_EQ(nullptr, file) << c.name;
    }
    struct stat st;
    ASSERT_EQ(0, stat(victim.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777) << "the file behind a link is not narrowed";
    EXPECT_FALSE(kvtest::FileExists(missing)) << "nothing is made through a link";

    if (!kvtest::RunningAsRoot()) return;
    const std::string foreign = dir / "foreign.lock";
    kvtest::WriteFile(foreign, "");
    struct passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    ASSERT_EQ(0, chown(foreign.c_str(), nobody->pw_uid, nobody->pw_gid));
    PlatFile *file = nullptr;
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), PlatLockFile(foreign.c_str(), &file))
        << "another user's lock file is one that user can hold for ever";
}

}  // namespace
