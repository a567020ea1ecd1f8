// The tamber command's command line, run as a process: bad command lines, help and version,
// the --NAME=VALUE forms and the log level a run writes at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tamber/version.h"
#include "tests/persist/persist_fixture.h"

namespace {

using kvtest::ExampleFolder;
using kvtest::Shown;

kvtest::CommandResult RunTamber(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {kvtest::kTamber};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::RunCommand(argv);
}

std::string Joined(const std::vector<std::string> &args) {
    std::string out;
    for (const std::string &a : args) out += "[" + a + "] ";
    return out;
}

// Every bad command line: exit 2, nothing on standard output, and one line on standard
// error that says what is wrong; nothing starts, so no log folder appears anywhere.
TEST(TamberCommandLine, ABadCommandLineExitsWithTwoAndOneLineSayingWhatIsWrong) {
    ExampleFolder folder;  // a root that would start
    const std::string root = folder.root();
    kvtest::TempDir bare;  // a root without data/
    const std::string missing = bare.path() + "/nowhere";
    const std::string help = " (tamber --help shows the usage)\n";
    struct Case {
        std::vector<std::string> args;
        std::string line;  // without "tamber: " and the pointer to --help
    } cases[] = {
        {{}, "--root DIR is required"},
        {{"tables"}, "--root DIR is required"},
        {{"--root"}, "--root needs a value"},
        {{"--root="}, "--root needs a folder"},
        {{"--root", root}, "no command given"},
        {{"--root", root, "frobnicate"}, "unknown command frobnicate"},
        {{"--root", root, "select"}, "wrong arguments for select (select TABLE [CRITERIA])"},
        {{"--root", root, "tables", "extra"}, "wrong arguments for tables (tables)"},
        {{"--root", root, "load-xml"}, "wrong arguments for load-xml (load-xml FILE)"},
        {{"--root", root, "--log-level", "9", "tables"}, "--log-level takes 0 to 4, not \"9\""},
        {{"--root", root, "--log-level=x", "tables"}, "--log-level takes 0 to 4, not \"x\""},
        {{"--root", root, "--verbose", "tables"}, "unknown option --verbose"},
        {{"--root", root, "tables", "--verbose=1"}, "unknown option --verbose"},
        {{"--root", root, "-v", "tables"}, "unknown option -v"},
        {{"--root", root, "--format", "xml", "tables"},
         "--format takes table, csv or json, not \"xml\""},
        {{"--root", root, "select", "Device", "--format="},
         "--format takes table, csv or json, not \"\""},
        {{"--root", root, "--format=csv", "load-xml", "x.xml"},
         "--format does not apply to load-xml"},
        {{"--root", root, "--quiet=yes", "tables"}, "--quiet takes no value"},
        {{"--root", bare.path(), "tables"}, "no data folder " + bare.path() + "/data"},
        {{"--root", missing, "tables"}, "no data folder " + missing + "/data"},
        {{"--root=" + missing, "tables"}, "no data folder " + missing + "/data"},
    };
    for (const Case &c : cases) {
        kvtest::CommandResult r = RunTamber(c.args);
        EXPECT_EQ(2, r.exitCode) << Joined(c.args) << Shown(r);
        EXPECT_EQ("tamber: " + c.line + help, r.err) << Joined(c.args);
        EXPECT_EQ("", r.out) << Joined(c.args);
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/logs")) << "nothing started";
    EXPECT_FALSE(std::filesystem::exists(bare.path() + "/logs"));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(TamberCommandLine, HelpAndVersionGoToStandardOutputWithExitZero) {
    const std::string root = "/no/such/root";
    struct Case {
        std::vector<std::string> args;
        std::string start;  // of standard output
    } cases[] = {
        {{"--help"}, "Usage: tamber --root DIR"},
        {{"-h"}, "Usage: tamber --root DIR"},
        // Asked for help, the rest of the line does not matter.
        {{"--root", root, "select", "-h"}, "Usage: tamber --root DIR"},
        {{"--version"}, std::string("tamber ") + TAMBER_VERSION_STRING + "\n"},
        {{"tables", "--version"}, std::string("tamber ") + TAMBER_VERSION_STRING + "\n"},
    };
    for (const Case &c : cases) {
        kvtest::CommandResult r = RunTamber(c.args);
        EXPECT_EQ(0, r.exitCode) << Joined(c.args) << Shown(r);
        EXPECT_EQ(0u, r.out.rfind(c.start, 0)) << Joined(c.args) << Shown(r);
        EXPECT_EQ("", r.err) << Joined(c.args);
    }
    EXPECT_EQ("tamber 1.0.0\n", RunTamber({"--version"}).out);
}

// The log is written at INFO and ERROR (level 2) unless --log-level says otherwise, in either
// form of the option, before or after the command.
TEST(TamberCommandLine, TheLogLevelIsTwoUnlessTheCommandLineSaysOtherwise) {
    ExampleFolder folder;
    const std::string log = folder.root() + "/logs/tamber.log";
    struct Case {
        std::vector<std::string> args;
        bool debugLines;
    } cases[] = {
        {{"--root", folder.root(), "tables"}, false},
        {{"--root=" + folder.root(), "--log-level=3", "tables"}, true},
        {{"tables", "--root", folder.root(), "--log-level", "3"}, true},
        {{"--root", folder.root(), "--log-level=2", "tables"}, false},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(log);
        kvtest::CommandResult r = RunTamber(c.args);
        ASSERT_EQ(0, r.exitCode) << Joined(c.args) << Shown(r);
        const std::string text = kvtest::ReadFile(log);
        EXPECT_TRUE(kvtest::Holds(text, "Log open time")) << Joined(c.args);
        EXPECT_EQ(c.debugLines, kvtest::Holds(text, "[DEBUG]")) << Joined(c.args) << text;
        EXPECT_FALSE(c.debugLines && kvtest::Holds(text, "[TRACE]")) << Joined(c.args);
    }
}

}  // namespace
