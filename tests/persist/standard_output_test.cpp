// The programs whose output is their result, run with standard output on /dev/full: each must
// exit 1 and say why on standard error, not end with status 0 and part of its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/persist/persist_fixture.h"

namespace {

const std::string kKvreg = KV_BINARY_DIR "/kvreg";
const std::string kFull = "/dev/full";

std::string Joined(const std::vector<std::string> &argv) {
    std::string out;
    for (const std::string &a : argv) out += "[" + a + "] ";
    return out;
}

// A key whose listing is far larger than a stdio buffer, so that the listing fails in one
// large write rather than at the final flush.
std::string LargeRegFile(const std::string &key) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[" + key + "]\r\n";
    for (int i = 0; i < 300; ++i) {
        text += "\"Value" + std::to_string(i) + "\"=\"" + std::string(40, 'x') + "\"\r\n";
    }
    return text + "\r\n[" + key + "\\Below]\r\n\"Value0\"=dword:00000001\r\n";
}

// A full device to write to; a machine without one skips.
#define KV_REQUIRE_DEV_FULL() \
    if (!std::filesystem::is_character_file(kFull)) GTEST_SKIP() << kFull << " is missing"

TEST(FullStandardOutput, KvregFailsEveryCommandAndSaysWhy) {
    KV_REQUIRE_DEV_FULL();
    kvtest::TempRegistry registry;  // the children inherit its KVAGENT_REGISTRY_DIR
    kvtest::TempDir files;
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Large";
    const std::string regFile = files / "large.reg";
    kvtest::WriteFile(regFile, LargeRegFile(key));
    ASSERT_EQ(0, kvtest::RunCommand({kKvreg, "import", regFile}).exitCode);
    const std::string exported = files / "exported.reg";

    // In order: delete removes what add wrote.
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"--version"},
        {"query", key},
        {"query", key, "/v", "Value7"},
        {"query", key, "/s"},
        {"query", "HKLM", "/s", "/v", "Value0"},
        {"add", key, "/v", "Added", "/d", "text", "/f"},
        {"delete", key, "/v", "Added", "/f"},
        {"export", key, exported, "/y"},
        {"import", regFile},
    };
    for (const std::vector<std::string> &args : cases) {
        std::vector<std::string> argv = {kKvreg};
        argv.insert(argv.end(), args.begin(), args.end());
        const kvtest::CommandResult r = kvtest::RunCommandWritingTo(kFull, argv);
        EXPECT_EQ(1, r.exitCode) << Joined(argv) << r.err;
        // The command itself did its work: the only complaint is the output's.
        EXPECT_EQ(
            "ERROR: Cannot write to standard output: There is not enough space on the disk.\n",
            r.err)
            << Joined(argv);
    }
    EXPECT_EQ(1, kvtest::RunCommand({kKvreg, "query", key, "/v", "Added"}).exitCode)
        << "the delete was done";
    EXPECT_TRUE(kvtest::FileExists(exported));
}

TEST(FullStandardOutput, TamberFailsEveryCommandThatPrintsAndSaysWhy) {
    KV_REQUIRE_DEV_FULL();
    kvtest::ExampleFolder folder;  // on the example's own SQLite file
    // Enough devices that a listing of them fails in the middle, not at the final flush.
    const std::string added = folder.root() + "/added.xml";
    std::string rows = "<Rows>\n";
    for (int i = 0; i < 300; ++i) {
        rows += "  <Device DEVICE_ID=\"Device:DEVICE_ID:d" + std::to_string(i) +
                "\" HOSTNAME=\"ws-full-" + std::to_string(i) + "\" STATUS=\"1\"/>\n";
    }
    kvtest::WriteFile(added, rows + "</Rows>\n");
    const std::string root = "--root=" + folder.root();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--help"}, 1},
        {{"--version"}, 1},
        {{root, "load-xml", added}, 1},
        {{root, "tables"}, 1},
        {{root, "select", "Device"}, 1},
        {{root, "--format=csv", "select", "Device", "STATUS = 1"}, 1},
        {{root, "--format=json", "select", "Device"}, 1},
        {{root, "stored-queries"}, 1},
        {{root, "--format=csv", "stored-queries"}, 1},
        {{root, "--format=json", "stored-queries"}, 1},
        {{root, "personality", "Device"}, 1},
        {{root, "save"}, 1},
        // Nothing to print, nothing that fails.
        {{root, "--quiet", "save"}, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {kvtest::kTamber};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const kvtest::CommandResult r = kvtest::RunCommandWritingTo(kFull, argv);
        EXPECT_EQ(c.exitCode, r.exitCode) << Joined(argv) << r.err;
        EXPECT_EQ(c.exitCode == 0
                      ? ""
                      : "tamber: cannot write to standard output: No space left on device\n",
                  r.err)
            << Joined(argv);
    }
    const kvtest::CommandResult r =
        kvtest::RunCommand({kvtest::kTamber, root, "select", "Device", "HOSTNAME = 'ws-full-7'"});
    EXPECT_TRUE(kvtest::Holds(r.out, "(1 row)")) << "load-xml did its work\n" << kvtest::Shown(r);
}

}  // namespace
