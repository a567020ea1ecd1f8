// The exclusive file lock that processes sharing a log take around its rotation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/errors.h"
#include "platform/files.h"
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

}  // namespace
