// A change to several roots (kvreg import) is all or nothing: on a disk too small for it, when
// killed among its renames, and when its intent record was cut short or is not the store's.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/posix/reg_import.h"
#include "platform/posix/reg_store.h"
#include "tests/support/test_support.h"

namespace {

const std::string kKvreg = KV_BINARY_DIR "/kvreg";

kvtest::CommandResult Kvreg(const std::vector<std::string> &args,
                            const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv{kKvreg};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::RunCommand(argv, env);
}

// A store with a value in each of two roots, and an import file setting a value in both.
class TwoRoots : public ::testing::Test {
  protected:
    void SetUp() override { Seed(); }
    void Seed() {
        ASSERT_EQ(0, Kvreg({"add", "HKLM\\Software\\Keep", "/f"}).exitCode);
        ASSERT_EQ(0, Kvreg({"add", "HKCU\\Software\\Keep", "/f"}).exitCode);
    }
    std::string File(const char *root) const { return dir() + "/" + root + ".reg"; }
    std::string dir() const { return regstore::StoreDir(); }
    // Sets Software\New "v" in both roots, with data of the given sizes in bytes.
    std::string ImportFile(size_t hklmBytes, size_t hkcuBytes) {
        auto hex = [](size_t n) {
            std::string out = "hex:";
            for (size_t i = 0; i < n; ++i) out += i ? ",ab" : "ab";
            return out;
        };
        const std::string file = in_ / "two-roots.reg";
        kvtest::WriteFile(file,
                          "Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\New]\n\"v\"=" +
                              hex(hklmBytes) +
                              "\n\n"
                              "[HKEY_CURRENT_USER\\Software\\New]\n\"v\"=" +
                              hex(hkcuBytes) + "\n");
        return file;
    }
    // Whether each root holds the import's value, as a program reading the store sees it.
    std::pair<bool, bool> Imported() {
        bool hklm = Kvreg({"query", "HKLM\\Software\\New", "/v", "v"}).exitCode == 0;
        bool hkcu = Kvreg({"query", "HKCU\\Software\\New", "/v", "v"}).exitCode == 0;
        return {hklm, hkcu};
    }
    // Files in the store folder other than the roots' files and their locks.
    std::vector<std::string> LeftOver() const {
        std::vector<std::string> out;
        for (const auto &entry : std::filesystem::directory_iterator(dir())) {
            std::string name = entry.path().filename().string();
            std::string_view end = std::string_view(name).substr(name.rfind('.'));
            if (end != ".reg" && end != ".lock") out.push_back(name);
        }
        return out;
    }

    kvtest::TempRegistry reg_;
    kvtest::TempDir in_;
};

// A store on a file system of the test's own, too small for a large import.
class SmallDisk : public TwoRoots {
  protected:
    void SetUp() override {
        if (!kvtest::RunningAsRoot()) GTEST_SKIP() << "needs root to mount a small file system";
        std::filesystem::create_directories(disk_.path() + "/disk");
        if (mount("tmpfs", (disk_ / "disk").c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
        mounted_ = true;
        Seed();
    }
    void TearDown() override {
        if (mounted_) umount2((disk_ / "disk").c_str(), MNT_DETACH);
    }
    kvtest::TempDir disk_;
    kvtest::ScopedEnv store_{"KVAGENT_REGISTRY_DIR", disk_ / "disk/registry"};
    bool mounted_ = false;
};

TEST_F(SmallDisk, AnImportThatDoesNotFitChangesNoRoot) {
    // Either root's new file alone overflows the disk (100 KB of data is 300 KB of text); the
    // other fits, whichever is written first.
    struct Case {
        size_t hklmBytes, hkcuBytes;
    } cases[] = {{100000, 10}, {10, 100000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hklmBytes);
        const std::string hklm = kvtest::ReadFile(File("HKEY_LOCAL_MACHINE"));
        const std::string hkcu = kvtest::ReadFile(File("HKEY_CURRENT_USER"));
        kvtest::CommandResult r = Kvreg({"import", ImportFile(c.hklmBytes, c.hkcuBytes)});
        EXPECT_EQ(1, r.exitCode);
        EXPECT_EQ(hklm, kvtest::ReadFile(File("HKEY_LOCAL_MACHINE")));
        EXPECT_EQ(hkcu, kvtest::ReadFile(File("HKEY_CURRENT_USER")));
        EXPECT_EQ(std::make_pair(false, false), Imported());
        EXPECT_EQ(std::vector<std::string>{}, LeftOver());
    }
    EXPECT_EQ(0, Kvreg({"import", ImportFile(10, 10)}).exitCode);
    EXPECT_EQ(std::make_pair(true, true), Imported());
}

// kvreg import killed after its intent record, before, between or after the renames: the
// next program to read either root sees the whole import.
TEST_F(TwoRoots, AnImportKilledAmongItsRenamesIsCompletedByTheNextReader) {
    for (int renames : {0, 1, 2}) {
        SCOPED_TRACE(renames);
        kvtest::TempRegistry reg;
        Seed();
        const std::string hkcuBefore = kvtest::ReadFile(File("HKEY_CURRENT_USER"));
        kvtest::CommandResult killed =
            Kvreg({"import", ImportFile(4, 4)},
                  {"KVAGENT_REGISTRY_TEST_CRASH_AFTER_RENAMES=" + std::to_string(renames)});
        EXPECT_EQ(-1, killed.exitCode) << "killed by a signal";
        EXPECT_EQ(renames < 2, hkcuBefore == kvtest::ReadFile(File("HKEY_CURRENT_USER")))
            << "HKEY_CURRENT_USER's file is renamed last";
        EXPECT_FALSE(LeftOver().empty()) << "the record is there";

        // A reader that may not complete the record waits a little for it, then refuses to
        // read rather than show the old HKEY_CURRENT_USER.
        if (kvtest::RunningAsRoot()) {
            EXPECT_EQ(int(ERROR_ACCESS_DENIED), kvtest::RunUnprivileged([] {
                          setenv("KVAGENT_REGISTRY_SETTLE_WAIT_MS", "20", 1);
                          regstore::Hive hkcu("HKEY_CURRENT_USER");
                          return int(regstore::LoadHive(hkcu));
                      }));
        }
        // Read through the registry functions, the later root first.
        regstore::Hive hkcu("HKEY_CURRENT_USER");
        ASSERT_EQ(0u, regstore::LoadHive(hkcu));
        EXPECT_NE(nullptr, hkcu.Find("Software\\New"));
        EXPECT_EQ(std::make_pair(true, true), Imported());
        EXPECT_EQ(std::vector<std::string>{}, LeftOver());
    }
}

// A record without its end line was cut short before any rename: the import is undone. One
// this store did not write never gets a file renamed over a store file.
TEST_F(TwoRoots, ARecordCutShortUndoesTheImportAndAForeignOneIsRefused) {
    const std::string temp = "HKEY_LOCAL_MACHINE.reg.kvreg-tmp.Ab12Cd";
    const std::string before = kvtest::ReadFile(File("HKEY_LOCAL_MACHINE"));
    struct Case {
        const char *record;
        DWORD load;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\tHKEY_LOCAL_MACHINE.reg.kvreg-tmp.Ab12Cd\n", ERROR_SUCCESS},
        {"HKEY_LOCAL_MACHINE\tHKEY_LOCAL_MACHINE.reg.kvreg-tmp.Ab12Cd\nHKEY_CURRENT_USER\tHKEY_C",
         ERROR_SUCCESS},
        {"HKEY_LOCAL_MACHINE\t../victim\nend\n", ERROR_BADDB},
        {"HKEY_CURRENT_USER\tHKEY_CURRENT_USER.reg.kvreg-tmp.Ab12Cd\n"
         "HKEY_LOCAL_MACHINE\tHKEY_LOCAL_MACHINE.reg.kvreg-tmp.Ab12Cd\nend\n",
         ERROR_BADDB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        kvtest::WriteFile(dir() + "/" + temp, "Windows Registry Editor Version 5.00\n");
        kvtest::WriteFile(dir() + "/HKEY_LOCAL_MACHINE.reg.intent", c.record);
        regstore::Hive hklm("HKEY_LOCAL_MACHINE");
        EXPECT_EQ(c.load, regstore::LoadHive(hklm));
        EXPECT_EQ(before, kvtest::ReadFile(File("HKEY_LOCAL_MACHINE")));
        if (c.load == ERROR_SUCCESS) {
            EXPECT_NE(nullptr, hklm.Find("Software\\Keep"));
            ASSERT_EQ(0, Kvreg({"add", "HKLM\\Software\\Later", "/f"}).exitCode);
            EXPECT_EQ(std::vector<std::string>{}, LeftOver()) << "the temporary is cleared away";
            ASSERT_EQ(0, Kvreg({"delete", "HKLM\\Software\\Later", "/f"}).exitCode);
        } else {
            EXPECT_EQ(1, Kvreg({"add", "HKLM\\Software\\Later", "/f"}).exitCode);
            std::filesystem::remove(dir() + "/HKEY_LOCAL_MACHINE.reg.intent");
        }
    }
}

// Imports over overlapping sets of roots, in several processes at once, each with its own
// intent record while it renames: none waits on another forever, none loses another's values.
TEST(RegistryTransaction, ImportsOfOverlappingRootsInSeveralProcessesKeepEveryValue) {
    kvtest::TempRegistry reg;
    const std::vector<std::vector<const char *>> sets = {
        {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"},
        {"HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT"},
        {"HKEY_CLASSES_ROOT", "HKEY_USERS"},
        {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_CONFIG"},
    };
    constexpr int kImports = 15;
    std::vector<pid_t> children;
    for (size_t p = 0; p < sets.size(); ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kImports; ++i) {
                std::string text = "Windows Registry Editor Version 5.00\n";
                for (const char *root : sets[p])
                    text += std::string("\n[") + root + "\\Software\\Shared]\n\"p" +
                            std::to_string(p) + "v" + std::to_string(i) + "\"=dword:00000001\n";
                regstore::ImportPlan plan;
                std::string why;
                failures += regstore::ParseImport(text, &plan, &why) != ERROR_SUCCESS ||
                            regstore::ApplyImport(plan) != ERROR_SUCCESS;
            }
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const regstore::RootNames &r : regstore::kRoots) {
        regstore::Hive hive(r.longName);
        ASSERT_EQ(0u, regstore::LoadHive(hive));
        size_t expected = 0;
        for (const auto &set : sets)
            expected += kImports * std::count(set.begin(), set.end(), std::string(r.longName));
        regstore::Key *key = hive.Find("Software\\Shared");
        EXPECT_EQ(expected, key ? key->Values().size() : 0) << r.longName;
    }
    for (const auto &entry : std::filesystem::directory_iterator(reg.dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(std::string::npos, name.find(".intent")) << name;
        EXPECT_EQ(std::string::npos, name.find(".kvreg-tmp.")) << name;
    }
}

}  // namespace
