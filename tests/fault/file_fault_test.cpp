// Files that cannot be written or read: the log, its rotation and the registry store on a
// disk that is full (a 256 KiB tmpfs mounted for the test; root only), and a registry store
// file nobody may read, and a registry export (kvreg export) that the disk cannot hold. The failure
// is reported, nothing already stored is lost or left half-written, and once there is room again
// everything works as before.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "logging/log.h"
#include "logging/rotation.h"
#include "platform/posix/reg_export.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"
#include "util/registry.h"

namespace {

using kvtest::ReadFile;
using kvtest::TempDir;

// A small file system of the test's own that can be filled to the last byte.
class FullDisk {
  public:
    // Mounts a 256 KiB tmpfs on the "disk" folder inside the temporary folder. If the process is
    // not root or the mount fails, why_ keeps the reason and mounted_ stays false. Tests then skip
    // through KV_REQUIRE_FULL_DISK, and the destructor unmounts nothing.
    FullDisk() {
        std::filesystem::create_directories(path());
        if (geteuid() != 0) {
            why_ = "needs root to mount a small file system";
        } else if (mount("tmpfs", path().c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
            why_ = std::string("cannot mount a tmpfs here: ") + strerror(errno);
        } else {
            mounted_ = true;
        }
    }
    ~FullDisk() {
        // MNT_DETACH detaches the file system at once, even while a file on it is still open.
        if (mounted_) umount2(path().c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Empty when the disk is there, else why not.
    const std::string &unavailable() const { return why_; }
    std::string path() const { return dir_ / "disk"; }
    // Takes every free block.
    void Fill() {
        // Each 4096-byte block is flushed on its own, so a refused write shows up at that block
        // instead of staying in the stdio buffer. The loop ends at the first short write or failed
        // flush.
        FILE *filler = fopen((path() + "/filler").c_str(), "wb");
        ASSERT_NE(nullptr, filler);
        const std::string block(4096, 'f');
        while (fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               fflush(filler) == 0) {
        }
        fclose(filler);
        // What the buffered writes could not place: room for less than a block is left.
        FILE *rest = fopen((path() + "/filler2").c_str(), "wb");
        // If even the second file cannot be created, the disk is already full and this step is
        // skipped.
        if (rest != nullptr) {
            // One byte per flush, so the first byte the disk refuses ends the loop and nothing
            // stays waiting in the buffer.
            while (fputc('f', rest) != EOF && fflush(rest) == 0) {
            }
            fclose(rest);
        }
    }
    // Removing both fillers frees the disk again. A filler that was never created is not an error
    // here.
    void Free() {
        std::filesystem::remove(path() + "/filler");
        std::filesystem::remove(path() + "/filler2");
    }

  private:
    // Owns the folder the tmpfs is mounted on, under its "disk" subfolder.
    TempDir dir_;
    std::string why_;
    bool mounted_ = false;
};

// Wrapped in do/while(0) so it acts as one statement. GTEST_SKIP returns from the enclosing
// function, so this must be used in the test body itself.
#define KV_REQUIRE_FULL_DISK(disk)                                               \
    do {                                                                         \
        if (!(disk).unavailable().empty()) GTEST_SKIP() << (disk).unavailable(); \
    } while (0)

// Lines written while the disk is full may be lost, but every line that is read back must be one
// of the three expected forms. A line cut off mid-way fails the check below.
TEST(FileFault, TheLogOnAFullDiskGoesOnWithWholeLinesOnceThereIsRoom) {
    FullDisk disk;
    KV_REQUIRE_FULL_DISK(disk);
    InitLogSettings();
    ASSERT_TRUE(SetLogSettings("t.log", disk.path().c_str(), 3));
    ASSERT_TRUE(OpenLogAppend());
    LogInfo("before\n");
    disk.Fill();
    // 200 lines of more than 100 bytes each, about 24 KiB, far more than the less-than-a-block
    // that Fill leaves, so these writes run into the full disk.
    for (int i = 0; i < 200; ++i) LogInfo("while full %d %s\n", i, std::string(100, 'x').c_str());
    disk.Free();
    LogInfo("after\n");
    CloseLog();
    FreeLogSettings();
    const std::vector<std::string> lines = kvtest::LogTexts(ReadFile(disk.path() + "/t.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("INFO before", lines.front());
    EXPECT_EQ("INFO after", lines.back());
    for (const std::string &line : lines) {
        // rfind with position 0 is a prefix test. A "while full" line counts as whole only if it
        // still ends with all 100 x's.
        const bool whole = line == "INFO before" || line == "INFO after" ||
                           (line.rfind("INFO while full ", 0) == 0 && line.size() > 100 &&
                            line.substr(line.size() - 100) == std::string(100, 'x'));
        EXPECT_TRUE(whole) << line;
    }
}

// The live log is 100 KiB. Its 100 KiB copy fits in the 256 KiB disk once the fillers are gone, so
// the second rotation can succeed where the first could not.
TEST(FileFault, ARotationOnAFullDiskKeepsTheLiveLogAndLeavesNoHalfCopy) {
    FullDisk disk;
    KV_REQUIRE_FULL_DISK(disk);
    const std::string live = disk.path() + "/T.log";
    const std::string text(100 * 1024, 'l');
    kvtest::WriteFile(live, text);
    disk.Fill();
    // Returns 0 even though the copy fails. The checks that follow show the failure: the live log
    // is unchanged and there is no T1.log.
    EXPECT_EQ(0u, RotateLoggerForEverRunningProcess(disk.path().c_str(), "T.log", 5, 50));
    EXPECT_EQ(text, ReadFile(live)) << "not emptied, since its copy failed";
    EXPECT_FALSE(kvtest::FileExists(disk.path() + "/T1.log")) << "a failed copy is removed";
    disk.Free();
    EXPECT_EQ(0u, RotateLoggerForEverRunningProcess(disk.path().c_str(), "T.log", 5, 50));
    EXPECT_EQ(text, ReadFile(disk.path() + "/T1.log"));
    EXPECT_EQ("", ReadFile(live));
}

const char kKey[] = "Software\\Velmora\\Corvane\\KVAgent";

// ScopedEnv points the registry store at a folder on the tmpfs. "Kept" is stored before Fill, so
// the later 64 KiB string cannot fit.
TEST(FileFault, TheRegistryStoreOnAFullDiskRefusesTheWriteAndKeepsWhatItHeld) {
    FullDisk disk;
    KV_REQUIRE_FULL_DISK(disk);
    kvtest::ScopedEnv store("KVAGENT_REGISTRY_DIR", disk.path() + "/registry");
    ASSERT_EQ(0u, writeValue(HKEY_LOCAL_MACHINE, kKey, "Kept", "7", REG_DWORD));
    const std::string file = disk.path() + "/registry/HKEY_LOCAL_MACHINE.reg";
    const std::string before = ReadFile(file);
    disk.Fill();
    const std::string big(64 * 1024, 'b');
    EXPECT_EQ(DWORD(ERROR_DISK_FULL),
              writeValue(HKEY_LOCAL_MACHINE, kKey, "Big", big.c_str(), REG_SZ));
    EXPECT_EQ(before, ReadFile(file)) << "the store is replaced whole or not at all";
    DWORD kept = 0;
    EXPECT_EQ(0u, ReadDwordRegistryData(HKEY_LOCAL_MACHINE, kKey, "Kept", &kept));
    EXPECT_EQ(7u, kept);
    // Only the hive file and its lock file may remain. Any temporary file left by the failed write
    // makes the test fail.
    for (const auto &entry : std::filesystem::directory_iterator(disk.path() + "/registry")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "HKEY_LOCAL_MACHINE.reg" || name == "HKEY_LOCAL_MACHINE.reg.lock")
            << "left behind: " << name;
    }
    disk.Free();
    EXPECT_EQ(0u, writeValue(HKEY_LOCAL_MACHINE, kKey, "Big", big.c_str(), REG_SZ));
    char *read = nullptr;
    EXPECT_EQ(0u, ReadRegSZ(HKEY_LOCAL_MACHINE, kKey, "Big", &read));
    free(read);
}

// Two cases: overwriting an existing export must leave its old text, and a new export must not
// appear at all. The later scan for ".kvreg-export." catches leftover temporary files from either
// case.
TEST(FileFault, AnExportOnAFullDiskLeavesNoHalfFile) {
    FullDisk disk;
    KV_REQUIRE_FULL_DISK(disk);
    const std::string kept = disk.path() + "/kept.reg", fresh = disk.path() + "/fresh.reg";
    {
        FILE *f = fopen(kept.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fputs("old export", f);
        fclose(f);
    }
    disk.Fill();
    const std::string bytes(64 * 1024, 'e');
    // The file member is a reference to kept or fresh, both of which outlive the loop.
    struct Case {
        const std::string &file;
        bool overwrite;
        const char *after;  // null: absent
    } cases[] = {{kept, true, "old export"}, {fresh, false, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_NE(DWORD(ERROR_SUCCESS), regstore::WriteExportFile(c.file, bytes, c.overwrite));
        if (c.after != nullptr) {
            EXPECT_EQ(c.after, ReadFile(c.file));
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.file));
        }
    }
    for (const auto &entry : std::filesystem::directory_iterator(disk.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(std::string::npos, name.find(".kvreg-export.")) << "left behind: " << name;
    }
    disk.Free();
    // After Free the same 64 KiB overwrite succeeds and replaces the old text in full.
    EXPECT_EQ(DWORD(ERROR_SUCCESS), regstore::WriteExportFile(kept, bytes, true));
    EXPECT_EQ(bytes, ReadFile(kept));
}

// Root ignores file modes, so the access checks run in an unprivileged child. Its exit code names
// the first step that did not give ERROR_ACCESS_DENIED. Root then reads the file back to compare
// it byte for byte.
TEST(FileFault, AStoreFileNobodyMayReadGivesAccessDeniedAndStaysAsItWas) {
    if (!kvtest::RunningAsRoot()) GTEST_SKIP() << "needs root to run the reader as another user";
    kvtest::TempRegistry reg;
    ASSERT_EQ(0u, writeValue(HKEY_LOCAL_MACHINE, kKey, "Kept", "7", REG_DWORD));
    const std::string before = ReadFile(reg.hiveFile());
    // Mode 0 closes the hive file to everyone but root.
    ASSERT_EQ(0, chmod(reg.hiveFile().c_str(), 0));
    // The folder stays writable: only the file itself is closed.
    ASSERT_EQ(0, chmod(reg.dir().c_str(), 0777));
    const int status = kvtest::RunUnprivileged([] {
        DWORD value = 0;
        if (ReadDwordRegistryData(HKEY_LOCAL_MACHINE, kKey, "Kept", &value) != ERROR_ACCESS_DENIED)
            return 1;
        char *text = nullptr;
        const DWORD read = ReadRegSZ(HKEY_LOCAL_MACHINE, kKey, "Kept", &text);
        free(text);
        if (read != ERROR_ACCESS_DENIED) return 2;
        if (writeValue(HKEY_LOCAL_MACHINE, kKey, "New", "1", REG_DWORD) != ERROR_ACCESS_DENIED)
            return 3;
        return 0;
    });
    EXPECT_EQ(0, status) << "1: read, 2: string read, 3: write";
    EXPECT_EQ(before, ReadFile(reg.hiveFile())) << "a refused write changes nothing";
    // A link count of 1 means no second directory entry for the hive file was created by the
    // refused write.
    EXPECT_EQ(1u, std::filesystem::hard_link_count(reg.hiveFile()));
}

}  // namespace
