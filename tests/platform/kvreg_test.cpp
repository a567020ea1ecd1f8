// kvreg as a person runs it: a table of command lines with their exit codes and output.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "platform/text.h"
#include "tamber/version.h"
#include "tests/support/test_support.h"

namespace {

// Path of the kvreg binary under test, made at compile time by joining the KV_BINARY_DIR string
// macro with "/kvreg"; each test in this file runs that binary rather than calling library code.
const std::string kKvreg = KV_BINARY_DIR "/kvreg";

// Puts the binary's path in front of the given arguments, so each string in a test's table is one
// argv element to kvreg; tests read the exit code, stdout and stderr from the result.
kvtest::CommandResult Kvreg(const std::vector<std::string> &args) {
    std::vector<std::string> argv{kKvreg};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::RunCommand(argv);
}

// The steps share one store and run in order, so each one sees what the earlier ones left: the
// six-line query expects the three values added before it and the AU subkey made by the upper-case
// ADD step, and the final query of AU fails only because the key above it was deleted just before.
// Reordering or removing a step changes what later steps must expect.
TEST(Kvreg, CommandLinesInSequence) {
    // One store for the whole table, so its state carries from step to step.
    kvtest::TempRegistry reg;
    // The later steps spell this key in other ways (HKEY_LOCAL_MACHINE, all lower case) and expect
    // the same key back, shown with the spelling it was created with.
    const std::string key = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate";
    // An empty out skips the stdout check, so a step cannot demand empty stdout; err is a
    // substring, not the whole of stderr.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // exact stdout, or "" when not checked
        std::string err;  // a fragment of stderr
    } steps[] = {
        {{"query", key},
         1,
         "",
         "ERROR: The system was unable to find the specified registry key or value."},
        {{"add", key, "/v", "SetDisableUXWUAccess", "/t", "REG_DWORD", "/d", "1", "/f"},
         0,
         "The operation completed successfully.\n",
         ""},
        {{"ADD", key + "\\AU", "/V", "NoAutoUpdate", "/T", "reg_dword", "/D", "0x0", "/F"},
         0,
         "",
         ""},
        {{"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate", "/v",
          "Name", "/d", "text with \"quotes\"", "/f"},
         0,
         "",
         ""},
        {{"add", key, "/ve", "/d", "default", "/f"}, 0, "", ""},
        {{"query", key},
         0,
         "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\n"
         "    SetDisableUXWUAccess    REG_DWORD    0x1\n"
         "    Name    REG_SZ    text with \"quotes\"\n"
         "    (Default)    REG_SZ    default\n"
         "\n"
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU\n",
         ""},
        {{"query", "hklm\\software\\policies\\microsoft\\windows\\windowsupdate\\au", "/v",
          "noautoupdate"},
         0,
         "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU\n"
         "    NoAutoUpdate    REG_DWORD    0x0\n\n",
         ""},
        {{"add", key, "/v", "Bin", "/t", "REG_BINARY", "/d", "0aFF", "/f"}, 0, "", ""},
        {{"query", key, "/v", "Bin"},
         0,
         "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\n    Bin    "
         "REG_BINARY    0AFF\n\n",
         ""},
        // An existing value is not overwritten without /f when nobody answers.
        {{"add", key, "/v", "Bin", "/t", "REG_BINARY", "/d", "00"}, 1, "", "cancelled"},
        {{"delete", key, "/v", "Bin"}, 1, "", "cancelled"},
        {{"delete", key, "/v", "Bin", "/f"}, 0, "The operation completed successfully.\n", ""},
        {{"query", key, "/v", "Bin"}, 1, "", "unable to find"},
        {{"delete", key, "/v", "Missing", "/f"}, 1, "", "unable to find"},
        // Bad input: one line on stderr, exit 1, nothing changed.
        {{}, 1, "", "Invalid syntax"},
        {{"frobnicate", key}, 1, "", "unknown operation frobnicate"},
        {{"query"}, 1, "", "missing KEY"},
        {{"query", "HKXX\\Software"}, 1, "", "Invalid key name"},
        {{"query", "HKXX\\Software"}, 1, "", "HKLM, HKCU, HKCR, HKU, HKCC, HKEY_LOCAL_MACHINE"},
        {{"add", key, "/v"}, 1, "", "/v needs a value"},
        {{"add", key, "/v", "x", "/t", "REG_FLOAT", "/d", "1", "/f"},
         1,
         "",
         "Invalid type: REG_FLOAT"},
        {{"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
         1,
         "",
         "Invalid data for REG_DWORD"},
        {{"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "-1", "/f"},
         1,
         "",
         "Invalid data for REG_DWORD"},
        {{"add", key, "/v", "x", "/t", "REG_BINARY", "/d", "abc", "/f"},
         1,
         "",
         "Invalid data for REG_BINARY"},
        {{"query", key, "/z"}, 1, "", "unexpected /z"},
        {{"delete", "HKLM", "/f"}, 1, "", "a root cannot be deleted"},
        {{"delete", key, "/f"}, 0, "", ""},
        {{"query", key + "\\AU"}, 1, "", "unable to find"},
    };
    // Steps are checked in table order; a failed EXPECT does not stop the loop, so later steps
    // still run against whatever state the failed step left.
    for (const Step &s : steps) {
        // The command line joined with spaces, used only in failure messages.
        std::string shown;
        for (const auto &a : s.args) shown += a + " ";
        kvtest::CommandResult r = Kvreg(s.args);
        EXPECT_EQ(s.exitCode, r.exitCode) << shown << "\n" << r.err;
        // Exact comparison, made only when the step gives an expected stdout.
        if (!s.out.empty()) {
            EXPECT_EQ(s.out, r.out) << shown;
        }
        // A substring search, so one failing command can be checked for several fragments: the two
        // HKXX steps run the same command and look for two parts of the same single error line.
        if (!s.err.empty()) {
            EXPECT_NE(std::string::npos, r.err.find(s.err)) << shown << "\n" << r.err;
        }
        // Each failing step must write exactly one line to stderr, which is why the two HKXX
        // fragments must sit in one line.
        if (s.exitCode != 0) {
            EXPECT_EQ(1u, kvtest::SplitLines(r.err).size()) << shown << "\n" << r.err;
        }
    }
}

// The help promises decimal or 0x-hex: a leading zero does not make a number octal.
TEST(Kvreg, DwordDataIsDecimalUnlessItStartsWith0x) {
    // A fresh store for this test; the key is deleted at the start of every case below.
    kvtest::TempRegistry reg;
    const std::string key = "HKLM\\Software\\K";
    // An empty shown marks data that add must refuse.
    const struct {
        std::string data;
        std::string shown;  // as query shows it; "" when the data is refused
    } cases[] = {
        {"010", "0xa"},
        {"09", "0x9"},
        {"0", "0x0"},
        {"4294967295", "0xffffffff"},
        {"0x1F", "0x1f"},
        {"0XfffffffF", "0xffffffff"},
        {"4294967296", ""},
        {"0x100000000", ""},
        {"99999999999999999999999", ""},
        {"0x", ""},
        {"+5", ""},
        {" 5", ""},
        {"-1", ""},
        {"0b1", ""},
        {"1e3", ""},
    };
    // Each case deletes the key first, ignoring the result (the key does not exist yet for the
    // first case), so a refused add cannot leave a value from an earlier case for the query to
    // find.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        Kvreg({"delete", key, "/f"});
        kvtest::CommandResult add =
            Kvreg({"add", key, "/v", "n", "/t", "REG_DWORD", "/d", c.data, "/f"});
        // Refused data exits with 1; accepted data with 0.
        EXPECT_EQ(c.shown.empty() ? 1 : 0, add.exitCode) << add.err;
        kvtest::CommandResult query = Kvreg({"query", key, "/v", "n"});
        // For refused data the error names the type and the query fails, proving nothing was
        // stored.
        if (c.shown.empty()) {
            EXPECT_NE(std::string::npos, add.err.find("Invalid data for REG_DWORD")) << add.err;
            EXPECT_EQ(1, query.exitCode);
        } else {
            // Accepted data is shown as lower-case hex with no leading zeros: "010" is read as
            // decimal ten and shows 0xa, and "0XfffffffF" shows 0xffffffff.
            EXPECT_EQ(
                "\nHKEY_LOCAL_MACHINE\\Software\\K\n    n    REG_DWORD    " + c.shown + "\n\n",
                query.out);
        }
    }
}

// A key 512 levels below the root is accepted and one at 513 levels is refused.
TEST(Kvreg, AKeyDeeperThanWindowsAllowsIsRefused) {
    kvtest::TempRegistry reg;
    std::string deep = "HKLM";
    // 512 appends of one-letter segments, giving exactly 512 levels under HKLM.
    for (int i = 0; i < 512; ++i) deep += "\\L";
    // No /v, so only the key chain is created.
    kvtest::CommandResult ok = Kvreg({"add", deep, "/f"});
    EXPECT_EQ(0, ok.exitCode) << ok.err;
    // One more segment makes 513 levels.
    kvtest::CommandResult refused = Kvreg({"add", deep + "\\L", "/f"});
    EXPECT_EQ(1, refused.exitCode);
    // The whole of stderr, newline included, is compared here, not a fragment.
    EXPECT_EQ("ERROR: Invalid key name: it is more than 512 levels deep.\n", refused.err);
    // The refused add made nothing: the 513-level key is still missing.
    EXPECT_EQ(1, Kvreg({"query", deep + "\\L"}).exitCode);
}

// Names longer than Windows allows, and names or text that are not UTF-8 (which would be
// stored as U+FFFD, two such names becoming one), are refused before anything is stored.
TEST(Kvreg, NamesAndTextWindowsCannotHoldAreRefused) {
    // A fresh store whose HKLM file is snapshotted after setup.
    kvtest::TempRegistry reg;
    const std::string key = "HKLM\\Software\\K";
    // Names at exactly the limits: a last key segment of 255 characters and a value name of 16383,
    // which must be accepted; the cases below add one character to each to pass the limit.
    const std::string longKey = key + "\\" + std::string(255, 'k');
    const std::string longValue(16383, 'v');
    // Creates key and longKey with the longest allowed value name, so the delete cases name keys
    // and values whose parents exist and are refused on the name alone.
    ASSERT_EQ(0, Kvreg({"add", longKey, "/v", longValue, "/d", "x", "/f"}).exitCode);
    // The store file's bytes before any refused command; the check after the loop needs them
    // unchanged byte for byte.
    const std::string before = kvtest::ReadFile(reg.hiveFile());
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"add", key, "/v", "n\xe4me", "/d", "x", "/f"}, "Invalid value name: it is not UTF-8"},
        {{"add", key, "/v", "n\xf6me", "/d", "x", "/f"}, "Invalid value name: it is not UTF-8"},
        {{"add", key, "/v", "n", "/d", "caf\xe9", "/f"},
         "Invalid data for REG_SZ: it is not UTF-8"},
        {{"add", key, "/v", "m", "/t", "REG_MULTI_SZ", "/d", "a\\0\xff", "/f"},
         "Invalid data for REG_MULTI_SZ: it is not UTF-8"},
        {{"add", key + "\xe9", "/f"}, "Invalid key name: it is not UTF-8"},
        {{"delete", key + "\\\xe9", "/f"}, "Invalid key name: it is not UTF-8"},
        {{"add", longKey + "k", "/f"}, "Invalid key name: a name in it is longer than 255"},
        {{"delete", longKey + "k", "/f"}, "Invalid key name: a name in it is longer than 255"},
        {{"add", key, "/v", longValue + "v", "/f"}, "Invalid value name: it is longer than 16383"},
        {{"delete", longKey, "/v", longValue + "v", "/f"},
         "Invalid value name: it is longer than 16383"},
    };
    // Each case must fail on its own, before anything is written.
    for (const auto &c : cases) {
        kvtest::CommandResult r = Kvreg(c.args);
        EXPECT_EQ(1, r.exitCode) << c.err;
        // rfind with position 0 only matches at the start, so stderr must begin with "ERROR: " and
        // the message, not merely contain it.
        EXPECT_EQ(0u, r.err.rfind("ERROR: " + c.err, 0)) << r.err;
        EXPECT_EQ(1u, kvtest::SplitLines(r.err).size()) << r.err;
    }
    // None of the refused adds or deletes rewrote the store file.
    EXPECT_EQ(before, kvtest::ReadFile(reg.hiveFile()));
}

// The import names the key and value in other case; lookup ignores case, the stored names keep
// their first spelling, and only the data changes from /opt/a to /opt/b.
TEST(Kvreg, AnImportKeepsTheFirstSpellingOfAName) {
    kvtest::TempRegistry reg;
    const std::string key = "HKLM\\Software\\KVAgent";
    // Creates the key as Software\KVAgent and the value as KVAgentInstallDir, the spellings the
    // query must still show.
    ASSERT_EQ(0, Kvreg({"add", key, "/v", "KVAgentInstallDir", "/d", "/opt/a", "/f"}).exitCode);
    kvtest::TempDir in;
    const std::string file = in / "in.reg";
    // Plain UTF-8 text, no byte-order mark.
    kvtest::WriteFile(
        file,
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\kvagent]\n"
        "\"kvagentinstalldir\"=\"/opt/b\"\n");
    // The import must succeed before the query is checked.
    ASSERT_EQ(0, Kvreg({"import", file}).exitCode);
    // Exact query output: the old spellings of the key and value with the imported data.
    EXPECT_EQ(
        "\nHKEY_LOCAL_MACHINE\\Software\\KVAgent\n    KVAgentInstallDir    REG_SZ    /opt/b\n\n",
        Kvreg({"query", key}).out);
}

// Finding a value by name once took a pass over the key's values: 40,000 values in one key
// took about 90 s to import and as long again for each query. The bound is far above the
// linear time and far below the old one.
TEST(Kvreg, AKeyWithManyValuesImportsAndQueriesInLinearTime) {
    // A fresh store that receives one key with kValues values.
    kvtest::TempRegistry reg;
    // The value count the existing comment's timings refer to.
    constexpr int kValues = 40000;
    std::string text =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Many]\n";
    // Each line adds ValueN as dword 1, so every value shows as REG_DWORD 0x1.
    for (int i = 0; i < kValues; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:1\n";
    kvtest::TempDir in;
    const std::string file = in / "many.reg";
    kvtest::WriteFile(file, text);
    // The timed span covers the import and one full query of the key together.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Kvreg({"import", file}).exitCode);
    kvtest::CommandResult query = Kvreg({"query", "HKLM\\Software\\Many"});
    const auto took = std::chrono::steady_clock::now() - start;
    size_t shown = 0;
    // Counts matches of the value's type-and-data text, moving one character past each hit; each
    // value line holds it once, so the count equals the values shown.
    for (size_t at = 0; (at = query.out.find("REG_DWORD    0x1\n", at)) != std::string::npos; ++at)
        ++shown;
    // Every imported value must appear in the query, not just the time bound be met.
    EXPECT_EQ(size_t(kValues), shown);
    // One limit for both commands together.
    EXPECT_LT(took, std::chrono::seconds(20));
}

// Only checks that --help exits with 0 and that the usage text has the query line.
TEST(Kvreg, HelpPrintsUsage) {
    kvtest::CommandResult r = Kvreg({"--help"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("kvreg query  KEY"));
}

// The expected line is built by joining the literal with the TAMBER_VERSION_STRING macro at
// compile time.
TEST(Kvreg, VersionPrintsTheProjectVersion) {
    kvtest::CommandResult r = Kvreg({"--version"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("kvreg " TAMBER_VERSION_STRING "\n", r.out);
    // Nothing may go to stderr for --version.
    EXPECT_EQ("", r.err);
}

// A small tree of every shape /s and export must handle: values of several types, a key with
// no values, keys two levels down and names whose case differs from the request.
class KvregTree : public ::testing::Test {
  protected:
    // Builds the tree through kvreg itself: Tree, Big and Leaf get values, Empty exists only as
    // Leaf's parent, Path holds a backslash and quotes to test escaping, the 64 hex digits are 32
    // bytes, and Other holds a second Path for the value search. A failed add's ASSERT ends SetUp
    // with a fatal failure, and the test body is then not run.
    void SetUp() override {
        const std::vector<std::vector<std::string>> adds = {
            {"add", "HKLM\\Software\\Tree", "/v", "Path", "/d", "C:\\a \"b\"", "/f"},
            {"add", "HKLM\\Software\\Tree", "/v", "On", "/t", "REG_DWORD", "/d", "1", "/f"},
            {"add", "HKLM\\Software\\Tree\\Big", "/v", "Q", "/t", "REG_QWORD", "/d",
             "0x1122334455667788", "/f"},
            {"add", "HKLM\\Software\\Tree\\Big", "/ve", "/d", "default", "/f"},
            {"add", "HKLM\\Software\\Tree\\Empty\\Leaf", "/v", "E", "/t", "REG_EXPAND_SZ", "/d",
             "%TEMP%", "/f"},
            {"add", "HKLM\\Software\\Tree\\Empty\\Leaf", "/v", "M", "/t", "REG_MULTI_SZ", "/d",
             "a\\0b", "/f"},
            {"add", "HKLM\\Software\\Tree\\Empty\\Leaf", "/v", "Bin", "/t", "REG_BINARY", "/d",
             std::string(64, 'a'), "/f"},
            {"add", "HKLM\\Software\\Other", "/v", "Path", "/d", "elsewhere", "/f"},
        };
        for (const auto &args : adds) ASSERT_EQ(0, Kvreg(args).exitCode) << args[1];
    }

    // A fixture member, so it is constructed before SetUp makes its adds and lasts until the
    // fixture is destroyed.
    kvtest::TempRegistry reg_;
};

// The lower-case request still prints each key with its stored spelling, values in the order they
// were added (Path before On), an empty key as its header with a blank line after it, and the
// binary data in upper-case hex.
TEST_F(KvregTree, QueryRecursiveListsEveryKeyInRegExeLayout) {
    kvtest::CommandResult r = Kvreg({"query", "hklm\\software\\tree", "/s"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(
        "\nHKEY_LOCAL_MACHINE\\Software\\Tree\n"
        "    Path    REG_SZ    C:\\a \"b\"\n"
        "    On    REG_DWORD    0x1\n"
        "\n"
        "HKEY_LOCAL_MACHINE\\Software\\Tree\\Big\n"
        "    Q    REG_QWORD    0x1122334455667788\n"
        "    (Default)    REG_SZ    default\n"
        "\n"
        "HKEY_LOCAL_MACHINE\\Software\\Tree\\Empty\n"
        "\n"
        "HKEY_LOCAL_MACHINE\\Software\\Tree\\Empty\\Leaf\n"
        "    E    REG_EXPAND_SZ    %TEMP%\n"
        "    M    REG_MULTI_SZ    a\\0b\n"
        "    Bin    REG_BINARY    " +
            std::string(64, 'A') +
            "\n"
            "\n",
        r.out);
}

// With /v or /ve under /s, only keys holding a matching value are listed, the name matched without
// regard to case, and the search ends with a count line; a miss, a missing key or a bad switch use
// prints nothing on stdout.
TEST_F(KvregTree, QueryRecursiveWithAValueNameListsTheKeysHoldingIt) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    } cases[] = {
        {{"query", "HKLM\\Software", "/s", "/v", "path"},
         0,
         "\nHKEY_LOCAL_MACHINE\\Software\\Other\n"
         "    Path    REG_SZ    elsewhere\n"
         "\n"
         "HKEY_LOCAL_MACHINE\\Software\\Tree\n"
         "    Path    REG_SZ    C:\\a \"b\"\n"
         "\n"
         "End of search: 2 match(es) found.\n"},
        {{"query", "HKLM\\Software", "/ve", "/s"},
         0,
         "\nHKEY_LOCAL_MACHINE\\Software\\Tree\\Big\n"
         "    (Default)    REG_SZ    default\n"
         "\n"
         "End of search: 1 match(es) found.\n"},
        {{"query", "HKLM\\Software", "/s", "/v", "Nowhere"}, 1, ""},
        {{"query", "HKLM\\Software\\Missing", "/s"}, 1, ""},
        {{"query", "HKLM\\Software", "/s", "/s"}, 1, ""},
        {{"add", "HKLM\\Software", "/s"}, 1, ""},
    };
    // Every case must have at least three arguments, since the trace reads args[1] and args[2].
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        kvtest::CommandResult r = Kvreg(c.args);
        EXPECT_EQ(c.exitCode, r.exitCode) << r.err;
        EXPECT_EQ(c.out, r.out);
        // A success must leave stderr with no lines and a failure with exactly one, as counted by
        // SplitLines.
        EXPECT_EQ(c.exitCode == 0 ? 0u : 1u, kvtest::SplitLines(r.err).size()) << r.err;
    }
}

// REG_QWORD takes the whole unsigned 64-bit range, decimal or 0x-hex, and the store keeps it
// as regedit writes it: hex(b): and eight bytes, least significant first.
TEST(Kvreg, QwordDataCoversTheFull64BitRange) {
    // A fresh store; hiveFile() is the HKLM store file whose lines are checked below.
    kvtest::TempRegistry reg;
    const std::string key = "HKLM\\Software\\K";
    const struct {
        std::string data;
        // An empty shown marks data that add must refuse, and stored is then unused.
        std::string shown;   // as query shows it; "" when the data is refused
        // Bytes go least significant first: 4294967296 is 2 to the 32nd, so only the fifth byte is
        // 01, and 0x1122334455667788 is written 88,77,...,11.
        std::string stored;  // the store file's line
    } cases[] = {
        {"0", "0x0", "\"n\"=hex(b):00,00,00,00,00,00,00,00"},
        {"010", "0xa", "\"n\"=hex(b):0a,00,00,00,00,00,00,00"},
        {"4294967296", "0x100000000", "\"n\"=hex(b):00,00,00,00,01,00,00,00"},
        {"0x1122334455667788", "0x1122334455667788", "\"n\"=hex(b):88,77,66,55,44,33,22,11"},
        {"18446744073709551615", "0xffffffffffffffff", "\"n\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff"},
        {"0XFFFFFFFFFFFFFFFF", "0xffffffffffffffff", "\"n\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff"},
        {"18446744073709551616", "", ""},
        {"99999999999999999999", "", ""},
        {"0x10000000000000000", "", ""},
        {"-1", "", ""},
        {"0x", "", ""},
        {"12a", "", ""},
        {" 1", "", ""},
    };
    // As in the dword test, the key is deleted before each case so a refused add cannot be hidden
    // by an older value.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        Kvreg({"delete", key, "/f"});
        kvtest::CommandResult add =
            Kvreg({"add", key, "/v", "n", "/t", "REG_QWORD", "/d", c.data, "/f"});
        kvtest::CommandResult query = Kvreg({"query", key, "/v", "n"});
        // A refused value must name the data after the type in its error, and the query must find
        // nothing.
        if (c.shown.empty()) {
            EXPECT_EQ(1, add.exitCode);
            EXPECT_NE(std::string::npos, add.err.find("Invalid data for REG_QWORD: " + c.data))
                << add.err;
            EXPECT_EQ(1, query.exitCode);
            // A refused case has no store line to check.
            continue;
        }
        // An accepted value: exact query output, then the line in the store file.
        EXPECT_EQ(0, add.exitCode) << add.err;
        EXPECT_EQ("\nHKEY_LOCAL_MACHINE\\Software\\K\n    n    REG_QWORD    " + c.shown + "\n\n",
                  query.out);
        // The line must appear whole, followed by a newline, somewhere in the HKLM store file.
        EXPECT_NE(std::string::npos, kvtest::ReadFile(reg.hiveFile()).find(c.stored + "\n"));
    }
}

// What regedit writes: a byte-order mark, UTF-16LE, CR LF.
std::string RegeditBytes(const std::string &text) {
    // First pass: a CR goes before each LF, so "a\n" becomes "a\r\n"; a CR already in the text is
    // kept and a second one added.
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    // The UTF-16LE byte-order mark starts the result.
    std::string bytes = "\xFF\xFE";
    // Each UTF-16 code unit is written low byte first: '"' (0x22) becomes 22 00, and a character
    // outside the BMP becomes two surrogate units, each written the same way.
    for (char16_t c : Utf8ToUtf16(crlf)) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    // The result has the BOM, which LoneSurrogateLine strips before appending its line to another
    // file.
    return bytes;
}

// The export must match RegeditBytes output exactly: UTF-16LE with BOM and CR LF, escaped
// backslashes and quotes in strings, dwords as eight hex digits, qwords as hex(b), expand and
// multi strings as hex(2) and hex(7) over their UTF-16LE bytes with terminators, and the default
// value as @.
TEST_F(KvregTree, ExportWritesTheKeyAndItsSubkeysAsRegeditDoes) {
    // A fresh folder so the export target does not exist before the call.
    kvtest::TempDir out;
    const std::string file = out / "tree.reg";
    kvtest::CommandResult r = Kvreg({"export", "HKLM\\Software\\Tree", file});
    EXPECT_EQ(0, r.exitCode) << r.err;
    // Success prints the same line as add and delete do.
    EXPECT_EQ("The operation completed successfully.\n", r.out);
    // The binary value's 32 bytes wrap after the comma that reaches column 77.
    const std::string binary =
        "\"Bin\"=hex:aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,\\\n"
        "  aa,aa,aa,aa,aa,aa,aa,aa,aa\n";
    // Of the 32 binary bytes, 23 fit before the wrap and the other 9 follow on a continuation line
    // indented by two spaces; the file ends with a blank line.
    EXPECT_EQ(RegeditBytes("Windows Registry Editor Version 5.00\n"
                           "\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Tree]\n"
                           "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
                           "\"On\"=dword:00000001\n"
                           "\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Tree\\Big]\n"
                           "\"Q\"=hex(b):88,77,66,55,44,33,22,11\n"
                           "@=\"default\"\n"
                           "\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Tree\\Empty]\n"
                           "\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Tree\\Empty\\Leaf]\n"
                           "\"E\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n"
                           "\"M\"=hex(7):61,00,00,00,62,00,00,00,00,00\n" +
                           binary + "\n"),
              kvtest::ReadFile(file));
}

// Without /y an existing file is refused and kept byte for byte; /Y in upper case is accepted and
// replaces it with only the Big key's export.
TEST_F(KvregTree, ExportRefusesAnExistingFileWithoutY) {
    kvtest::TempDir out;
    const std::string file = out / "tree.reg";
    kvtest::WriteFile(file, "keep me");
    // The same export without /y, refused because the file exists.
    kvtest::CommandResult refused = Kvreg({"export", "HKLM\\Software\\Tree", file});
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_EQ("ERROR: The file " + file + " already exists; add /y to overwrite it.\n",
              refused.err);
    EXPECT_EQ("keep me", kvtest::ReadFile(file));

    // Big has no subkeys, so the replacement holds that one key.
    kvtest::CommandResult forced = Kvreg({"export", "HKLM\\Software\\Tree\\Big", file, "/Y"});
    EXPECT_EQ(0, forced.exitCode) << forced.err;
    EXPECT_EQ(RegeditBytes("Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Tree\\Big]\n"
                           "\"Q\"=hex(b):88,77,66,55,44,33,22,11\n"
                           "@=\"default\"\n\n"),
              kvtest::ReadFile(file));

    // A key that does not exist fails the export without creating the target file.
    const std::string missing = out / "missing.reg";
    kvtest::CommandResult noKey = Kvreg({"export", "HKLM\\Software\\Nope", missing});
    EXPECT_EQ(1, noKey.exitCode);
    EXPECT_NE(std::string::npos, noKey.err.find("unable to find")) << noKey.err;
    EXPECT_FALSE(kvtest::FileExists(missing));
    // FILE is required: an export with only a key fails.
    EXPECT_EQ(1, Kvreg({"export", "HKLM\\Software\\Tree"}).exitCode);
}

// Something other than a file in FILE's place (a device such as /dev/null, a FIFO, a folder)
// is refused and left as it is, /y or not: replacing it would leave a plain file where
// programs expect the device.
TEST_F(KvregTree, ExportRefusesToReplaceAnythingButAFile) {
    // The FIFO and folder are made before kvreg runs, in a folder that otherwise starts empty.
    kvtest::TempDir out;
    const std::string fifo = out / "fifo", folder = out / "folder";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    // /y is given, so refusal cannot come from the overwrite check.
    for (const std::string &target : {fifo, folder}) {
        kvtest::CommandResult r = Kvreg({"export", "HKLM\\Software\\Tree", target, "/y"});
        EXPECT_EQ(1, r.exitCode) << target;
        EXPECT_EQ("ERROR: Cannot write " + target + ": it is not a regular file.\n", r.err);
    }
    // lstat, so the kind of each name itself is checked, not what it points at.
    struct stat st {};
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(0, lstat(folder.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The folder's path formed with an empty last part.
    const std::string outDir = out / "";
    size_t entries = 0;
    // Counts the folder's entries; only the FIFO and the folder may remain after both exports.
    for (const auto &e : std::filesystem::directory_iterator(outDir)) entries += !e.path().empty();
    EXPECT_EQ(2u, entries) << "no temporary is left";
}

// /y replaces FILE as a store write replaces a store file: its owner (when root runs kvreg),
// mode and attributes stay. The name is replaced, not written through: a hard link keeps the
// old export (writing in place would lose the crash guarantee and let whoever made the link
// have root write into a file elsewhere), and a symbolic link is replaced, never followed.
TEST_F(KvregTree, ExportOverAFileKeepsItsOwnerModeAndAttributesAndReplacesOnlyItsName) {
    // The replaced file must keep its metadata, its hard link must keep the old bytes, and a
    // symbolic link must become a plain file with its target left alone.
    kvtest::TempDir out;
    const std::string file = out / "tree.reg", linked = out / "linked.reg";
    kvtest::WriteFile(file, "old export");
    // An unusual mode, so a replacement made with a default mode would show.
    ASSERT_EQ(0, chmod(file.c_str(), 0604));
    // Owner checks run only as root, since only root can chown the file to nobody.
    const bool root = kvtest::RunningAsRoot();
    struct passwd *nobody = getpwnam("nobody");
    if (root) {
        // The file is given to another owner, whose ownership the export must keep.
        ASSERT_EQ(0, chown(file.c_str(), nobody->pw_uid, nobody->pw_gid));
    }
    // The attribute is only checked when setting it worked, since a filesystem may not allow user
    // attributes.
    const bool attributes = setxattr(file.c_str(), "user.kvtest", "kept", 4, 0) == 0;
    // A second name for the same inode: if the export wrote into the file instead of replacing the
    // name, linked.reg would show the new export.
    ASSERT_EQ(0, link(file.c_str(), linked.c_str()));
    const std::string victim = out / "victim", planted = out / "planted.reg";
    kvtest::WriteFile(victim, "not an export");
    // planted.reg is a symbolic link to victim, which an export that followed it would overwrite.
    ASSERT_EQ(0, symlink(victim.c_str(), planted.c_str()));

    // Both targets take /y and must end up starting with the UTF-16LE BOM.
    for (const std::string &target : {file, planted}) {
        kvtest::CommandResult r = Kvreg({"export", "HKLM\\Software\\Tree\\Big", target, "/y"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(0, kvtest::ReadFile(target).rfind("\xFF\xFE", 0)) << target;
    }
    struct stat st {};
    ASSERT_EQ(0, lstat(file.c_str(), &st));
    // The mode set above survives the replacement.
    EXPECT_EQ(0604u, st.st_mode & 07777);
    if (root) {
        EXPECT_EQ(nobody->pw_uid, st.st_uid);
    }
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(4, getxattr(file.c_str(), "user.kvtest", value, sizeof value));
        EXPECT_STREQ("kept", value);
    }
    // The other name still holds the old bytes, so the export replaced the name rather than the
    // file's contents.
    EXPECT_EQ("old export", kvtest::ReadFile(linked));
    // The link's target is untouched.
    EXPECT_EQ("not an export", kvtest::ReadFile(victim));
    ASSERT_EQ(0, lstat(planted.c_str(), &st));
    // The link itself has been replaced by a plain file.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // No entry whose name holds the export's temporary-name marker is left in the folder.
    for (const auto &entry : std::filesystem::directory_iterator(out.path()))
        EXPECT_EQ(std::string::npos, entry.path().string().find(".kvreg-export.")) << entry.path();
}

// Exports all of HKLM, imports the file into a second, empty store and expects /s queries of both
// stores to print the same text.
TEST_F(KvregTree, ExportThenImportIntoAnEmptyStoreGivesTheSameTree) {
    kvtest::TempDir out;
    const std::string file = out / "hklm.reg";
    // The whole root, so every tree key and value goes through export and import.
    ASSERT_EQ(0, Kvreg({"export", "HKLM", file}).exitCode);
    kvtest::CommandResult before = Kvreg({"query", "HKLM", "/s"});

    // Constructed after the export and first query, so only the import and second query come after
    // it.
    kvtest::TempRegistry empty;
    kvtest::CommandResult imported = Kvreg({"import", file});
    EXPECT_EQ(0, imported.exitCode) << imported.err;
    EXPECT_EQ("The operation completed successfully.\n", imported.out);
    kvtest::CommandResult after = Kvreg({"query", "HKLM", "/s"});
    EXPECT_EQ(0, after.exitCode);
    EXPECT_EQ(before.out, after.out);
    // Guards the comparison: two empty listings would also be equal, so the first one must hold
    // the deepest key.
    EXPECT_NE(std::string::npos, before.out.find("Leaf")) << before.out;
}

// One import file, read in three encodings, that deletes a key named in other case, deletes one
// value, keeps a value it does not name, sets escaped text, wrapped hex and a default dword, and
// makes an HKCU key two levels deep.
TEST(Kvreg, ImportCreatesSetsAndDeletesAsRegeditDoes) {
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "; keys are deleted with a leading '-', values with =-\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\OLD]\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Keep]\n"
        "\"Gone\"=-\n"
        "\"Text\"=\"new \\\"text\\\"\"\n"
        "\"Wrapped\"=hex:01,02,\\\n"
        "  03\n"
        "@=dword:0000000a\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\New\\Deep]\n"
        "\"Q\"=hex(b):01,00,00,00,00,00,00,80\n";
    // Software keeps only Keep: Old and its Sub were deleted by the [-...] line despite the case
    // difference, Gone was removed and Stay kept.
    const std::string expectedHklm =
        "\nHKEY_LOCAL_MACHINE\\Software\n"
        "\n"
        "HKEY_LOCAL_MACHINE\\Software\\Keep\n"
        "    Stay    REG_SZ    here\n"
        "    Text    REG_SZ    new \"text\"\n"
        "    Wrapped    REG_BINARY    010203\n"
        "    (Default)    REG_DWORD    0xa\n"
        "\n";
    // The qword bytes 01,00,...,80 least significant first read as 0x8000000000000001, and New
    // exists only as Deep's parent.
    const std::string expectedHkcu =
        "\nHKEY_CURRENT_USER\\Software\\New\n"
        "\n"
        "HKEY_CURRENT_USER\\Software\\New\\Deep\n"
        "    Q    REG_QWORD    0x8000000000000001\n"
        "\n";
    // The same text as UTF-8, UTF-8 with a BOM, and UTF-16LE with CR LF must give identical
    // results.
    const struct {
        const char *encoding;
        std::string bytes;
    } files[] = {
        {"UTF-8", text},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text},
        {"UTF-16LE as regedit writes", RegeditBytes(text)},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.encoding);
        // A fresh store for each encoding, so one file's changes are not seen by the next.
        kvtest::TempRegistry reg;
        // Old\Sub and Gone exist so the import has something to delete; Stay shows that values the
        // file does not name survive.
        ASSERT_EQ(0,
                  Kvreg({"add", "HKLM\\Software\\Old\\Sub", "/v", "x", "/d", "1", "/f"}).exitCode);
        ASSERT_EQ(0,
                  Kvreg({"add", "HKLM\\Software\\Keep", "/v", "Gone", "/d", "1", "/f"}).exitCode);
        ASSERT_EQ(
            0, Kvreg({"add", "HKLM\\Software\\Keep", "/v", "Stay", "/d", "here", "/f"}).exitCode);
        kvtest::TempDir in;
        kvtest::WriteFile(in / "in.reg", f.bytes);
        kvtest::CommandResult r = Kvreg({"import", in / "in.reg"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(expectedHklm, Kvreg({"query", "HKLM\\Software", "/s"}).out);
        EXPECT_EQ(expectedHkcu, Kvreg({"query", "HKCU\\Software\\New", "/s"}).out);
    }
}

// "v"="X" in UTF-16LE with the X replaced by the first half of a surrogate pair.
std::string LoneSurrogateLine() {
    // Drops the BOM so the line can follow another RegeditBytes file; X is the sixth character, so
    // its code unit is bytes 10 and 11, set to 00 D8, low byte first.
    std::string bytes = RegeditBytes("\"v\"=\"X\"\n").substr(2);
    bytes[10] = '\x00';
    bytes[11] = '\xD8';
    return bytes;
}

// A file with a fault anywhere changes nothing, in any root it names, and the one line on
// standard error says where and what.
TEST(Kvreg, ABrokenImportFileChangesNothing) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    // Steps that would change both roots, so a half-applied import would show.
    const std::string good = header +
                             "[HKEY_CURRENT_USER\\Software\\Added]\n"
                             "\"v\"=dword:00000001\n"
                             "[-HKEY_LOCAL_MACHINE\\Software\\Keep]\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Added]\n";
    const struct {
        const char *what;
        std::string bytes;
        std::string where;  // "line N: " and the start of what is wrong
    } cases[] = {
        {"bad header", "Windows Registry Editor Version 4.00\n[HKEY_LOCAL_MACHINE\\A]\n",
         "line 1: the first line is not"},
        {"REGEDIT5 header", "REGEDIT5\n\n[HKEY_LOCAL_MACHINE\\A]\n", "line 1: the first line"},
        {"empty file", "", "line 1: the first line"},
        {"unterminated string", good + "\"s\"=\"no end\n", "line 7: unterminated quoted text"},
        {"escaped last quote", good + "\"s\"=\"no end\\\"\n", "line 7: unterminated quoted text"},
        {"bad hex", good + "\"b\"=hex:01,0g\n", "line 7: malformed hex data"},
        {"bad hex on a continuation line", good + "\"b\"=hex:01,\\\n  02,zz\n",
         "line 8: malformed hex data"},
        {"bad dword", good + "\"d\"=dword:123456789\n", "line 7: malformed dword data"},
        {"dword with a non-hex digit", good + "\"d\"=dword:0000000g\n",
         "line 7: malformed dword data"},
        {"unknown data", good + "\"d\"=qword:1\n", "line 7: malformed value data"},
        {"key outside the known roots", good + "[HKEY_LOCAL_MACHINES\\X]\n",
         "line 7: key outside the known roots"},
        {"unclosed key", good + "[HKEY_LOCAL_MACHINE\\X\n", "line 7: key line without closing"},
        {"value before any key", header + "\"v\"=dword:00000001\n", "line 3: value before any key"},
        {"value under a deleted key", good + "[-HKEY_LOCAL_MACHINE\\X]\n\"v\"=-\n",
         "line 8: value under a key that is being deleted"},
        {"deleting a root", good + "[-HKEY_CURRENT_USER]\n",
         "line 7: a root key cannot be deleted"},
        {"missing =", good + "\"v\"\n", "line 7: missing '='"},
        {"truncated UTF-16", RegeditBytes(good + "\"v\"=\"x\"\n").substr(0, 2 * 60 + 3),
         "line 3: UTF-16 text cut short"},
        {"lone surrogate in UTF-16", RegeditBytes(good) + LoneSurrogateLine(),
         "line 7: UTF-16 text with a lone surrogate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store for each case, since a case that failed to refuse would otherwise change
        // the next.
        kvtest::TempRegistry reg;
        // Keep in both roots, so the good prefix's deletion of HKLM Keep and its HKCU adds would
        // change both store files.
        ASSERT_EQ(0, Kvreg({"add", "HKLM\\Software\\Keep", "/v", "k", "/d", "1", "/f"}).exitCode);
        ASSERT_EQ(0, Kvreg({"add", "HKCU\\Software\\Keep", "/v", "k", "/d", "1", "/f"}).exitCode);
        // The HKCU store file sits next to the HKLM one in reg.dir().
        const std::string hkcuFile = reg.dir() + "/HKEY_CURRENT_USER.reg";
        // Both store files' bytes before the import.
        const std::string hklmBefore = kvtest::ReadFile(reg.hiveFile());
        const std::string hkcuBefore = kvtest::ReadFile(hkcuFile);
        kvtest::TempDir in;
        const std::string file = in / "bad.reg";
        kvtest::WriteFile(file, c.bytes);
        // A bad file must fail before any change is written.
        kvtest::CommandResult r = Kvreg({"import", file});
        EXPECT_EQ(1, r.exitCode);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1u, kvtest::SplitLines(r.err).size()) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("Invalid file " + file + ", " + c.where)) << r.err;
        // Neither root's store file changed, so no part of the import was applied.
        EXPECT_EQ(hklmBefore, kvtest::ReadFile(reg.hiveFile()));
        EXPECT_EQ(hkcuBefore, kvtest::ReadFile(hkcuFile));
    }
}

// True when another process holds the exclusive lock on path.
bool HeldElsewhere(const std::string &path) {
    // O_CREAT creates the lock file if needed; a lock taken here then succeeds and the answer is
    // false.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file that cannot be opened counts as not held.
    if (fd < 0) return false;
    // flock locks belong to open file descriptions, so a lock held through another descriptor even
    // in this process also makes the non-blocking attempt fail with EWOULDBLOCK.
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // releases the lock when this call took it
    return held;
}

// An import that names two roots holds both their locks before it writes either file, so no
// reader ever sees one root imported and the other not yet, and a writer of either root
// waits for the whole import.
TEST(Kvreg, AnImportHoldsEveryRootsLockBeforeItWritesAnything) {
    // Both roots get a store file before the import, so the HKLM snapshot is of a real file.
    kvtest::TempRegistry reg;
    ASSERT_EQ(0, Kvreg({"add", "HKLM\\Software\\Keep", "/f"}).exitCode);
    ASSERT_EQ(0, Kvreg({"add", "HKCU\\Software\\Keep", "/f"}).exitCode);
    // The HKLM store as it stands before the import starts.
    const std::string hklmBefore = kvtest::ReadFile(reg.hiveFile());
    kvtest::TempDir in;
    const std::string file = in / "two-roots.reg";
    // One file that adds a value under each root, HKLM first.
    kvtest::WriteFile(file,
                      "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\New]\n\"v\"=dword:00000001\n\n"
                      "[HKEY_CURRENT_USER\\Software\\New]\n\"v\"=dword:00000001\n");

    // The locks go in the order of the roots, HKEY_LOCAL_MACHINE first: holding the second
    // one here stops the import between taking the first and writing anything.
    int hkcuLock = open((reg.dir() + "/HKEY_CURRENT_USER.reg.lock").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The HKCU lock file must open.
    ASSERT_GE(hkcuLock, 0);
    // Taken blocking: nothing else holds it yet.
    ASSERT_EQ(0, flock(hkcuLock, LOCK_EX));
    // A null-terminated argv for posix_spawn.
    const char *argv[] = {kKvreg.c_str(), "import", file.c_str(), nullptr};
    pid_t pid = 0;
    // The child gets this process's environment.
    ASSERT_EQ(0, posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ));
    // Filled either by the polling waitpid or by the final one.
    int status = 0;
    // Set when the child ended during the wait below.
    bool exited = false;
    // Once the import holds the first root's lock, it is waiting for the second.
    while (!HeldElsewhere(reg.hiveFile() + ".lock")) {
        // WNOHANG returns at once; the pid comes back only if the child has ended, and then status
        // is already set.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        // Sleeps a millisecond before polling again.
        usleep(1000);  // polls a condition; how long it takes does not matter
    }
    // The child must still be running, waiting for the HKCU lock.
    EXPECT_FALSE(exited) << "the import ended while another process held a lock it needs";
    // The child still holds the HKLM lock while it waits.
    EXPECT_TRUE(HeldElsewhere(reg.hiveFile() + ".lock"));
    // Holding the first lock has not led to any write of the HKLM store.
    EXPECT_EQ(hklmBefore, kvtest::ReadFile(reg.hiveFile()));

    // Closing the descriptor drops the flock, so the waiting import can take the HKCU lock and go
    // on.
    close(hkcuLock);
    // Reaps the child unless the polling loop already did.
    if (!exited) {
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
    }
    // The import must have exited normally with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both roots got their value once the import completed.
    EXPECT_EQ(0, Kvreg({"query", "HKLM\\Software\\New", "/v", "v"}).exitCode);
    EXPECT_EQ(0, Kvreg({"query", "HKCU\\Software\\New", "/v", "v"}).exitCode);
}

// A missing import file gives one error line naming the path and the system's not-found text.
TEST(Kvreg, ImportOfAFileThatCannotBeReadSaysSo) {
    kvtest::TempRegistry reg;
    // The path's parent folder does not exist.
    kvtest::CommandResult r = Kvreg({"import", "/nonexistent/in.reg"});
    EXPECT_EQ(1, r.exitCode);
    // The whole of stderr, compared exactly.
    EXPECT_EQ(
        "ERROR: Cannot read /nonexistent/in.reg: The system cannot find the file specified.\n",
        r.err);
}

// Another process that keeps a root's lock (stuck, or another user's) fails a change within
// the bound, with the lock file named, instead of blocking kvreg for ever.
TEST(Kvreg, AChangeWhoseLockStaysHeldFailsWithinTheBound) {
    // A fresh store that a held lock must leave untouched.
    kvtest::TempRegistry reg;
    // Makes the HKLM store file so its bytes can be compared afterwards.
    ASSERT_EQ(0, Kvreg({"add", "HKLM\\Software\\Keep", "/f"}).exitCode);
    const std::string before = kvtest::ReadFile(reg.hiveFile());
    // Each root's lock file is its store file's name with ".lock" added.
    const std::string lock = reg.hiveFile() + ".lock";
    kvtest::CommandResult r;
    {
        // The holder lives only in this block, so the lock is held for the whole kvreg run.
        kvtest::LockHeldElsewhere holder(lock);
        // The test only means something if the lock is really held by another process.
        ASSERT_TRUE(holder.held());
        // KV_LOCK_TIMEOUT_MS=200 is passed to kvreg only, bounding its wait at 200 ms.
        r = kvtest::RunCommand({kKvreg, "add", "HKLM\\Software\\New", "/f"},
                               {"KV_LOCK_TIMEOUT_MS=200"});
    }
    EXPECT_EQ(1, r.exitCode);
    // The message names the lock file and the 200 ms bound and says nothing was changed.
    EXPECT_EQ("ERROR: The lock file " + lock +
                  " stayed locked by another process for 200 ms. Nothing was changed.\n",
              r.err);
    // The failed add left the store file as it was.
    EXPECT_EQ(before, kvtest::ReadFile(reg.hiveFile()));
}

// Read access is enough to hold a flock: the lock file is root's alone whatever the umask.
TEST(Kvreg, TheLockFileIsTheOwnersAloneWhateverTheUmask) {
    // The lock file is made by the add below, in this store.
    kvtest::TempRegistry reg;
    // umask(0) returns the old mask, so the lock file's mode depends on kvreg alone; a umask of 0
    // would leave 0644 if kvreg did not narrow it itself.
    const mode_t mask = umask(0);
    // The exit code is saved so the umask is restored before any ASSERT can return from the test
    // and leave the mask at 0 for later tests.
    const int exitCode = Kvreg({"add", "HKLM\\Software\\Keep", "/f"}).exitCode;
    umask(mask);
    ASSERT_EQ(0, exitCode);
    struct stat st;
    // stat of the lock file next to the HKLM store file.
    ASSERT_EQ(0, stat((reg.hiveFile() + ".lock").c_str(), &st));
    // Only the permission bits are compared, with the file type masked out.
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

}  // namespace
