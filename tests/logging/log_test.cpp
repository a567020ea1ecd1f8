// The leveled log: levels, line layout, opening and closing, folders, threads, formats.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "logging/log.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"
#include "util/registry.h"

namespace {

using kvtest::CapturedLog;

// Writes one line at each level in the order info, error, debug, trace, so that level n lets
// through exactly the first n of them in the lists compared below.
void WriteOneOfEach() {
    LogInfo("i\n");
    LogError("e\n");
    LogDebug("d\n");
    LogTrace("t\n");
}

// Level 0 lets nothing through, and each step up to 4 adds one kind in the order info, error,
// debug, trace. 255 shows that levels above 4 act as 4. Lines() leaves out the open-time line,
// since level 1 yields only "INFO i".
TEST(LogLevels, EachLevelAddsOneKindOfLine) {
    struct Case {
        unsigned char level;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {}},
        {1, {"INFO i"}},
        {2, {"INFO i", "ERROR e"}},
        {3, {"INFO i", "ERROR e", "DEBUG d"}},
        {4, {"INFO i", "ERROR e", "DEBUG d", "TRACE t"}},
        {255, {"INFO i", "ERROR e", "DEBUG d", "TRACE t"}},
    };
    for (const Case &c : cases) {
        CapturedLog log(c.level);
        WriteOneOfEach();
        EXPECT_EQ(c.lines, log.Lines()) << int(c.level);
    }
}

TEST(LogLayout, PrefixTimeStampThreadIdTagAndCrLf) {
    CapturedLog log(4);
    LogInfo("hello %d\n", 42);
    std::string text = log.text();
    std::vector<std::string> lines = kvtest::SplitLines(text);
    // Exactly two lines: the open-time line written when the log opens, then the message.
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(lines[0].find("] [INFO] Log open time: ") != std::string::npos);
    // [ 2026-12-09 14:03:07:042 ] [ 812 ] [INFO] hello 42
    const std::string &line = lines[1];
    ASSERT_GT(line.size(), 30u);
    EXPECT_EQ("[ ", line.substr(0, 2));
    // Digit positions of the stamp: 2-5, 7-8, 10-11, 13-14, 16-17, 19-20 and 22-24 for the
    // milliseconds. The positions skipped (6, 9, 12, 15, 18, 21) hold the separators, so the stamp
    // closes just before offset 25.
    for (size_t i : {2, 3, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20, 22, 23, 24}) {
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(line[i]))) << line;
    }
    // The id printed is the kernel thread id from gettid.
    EXPECT_EQ(" ] [ " + std::to_string(gettid()) + " ] [INFO] hello 42", line.substr(25));
    // The format ends in "\n" but the file holds "\r\n", so the bare newline is turned into CRLF.
    EXPECT_NE(std::string::npos, text.find("hello 42\r\n")) << "text-mode line ends";
}

TEST(LogLifecycle, NothingIsWrittenBeforeSetUpOrAfterRelease) {
    kvtest::TempDir dir;
    std::string path = dir / "direct.log";
    FILE *f = fopen(path.c_str(), "w");
    SetLogFilePtr(f);  // a stream but no settings: no lock key yet
    LogInfo("before\n");
    // Clears the global stream by hand so the settings start with no stream, then the same f is
    // set again once the settings exist.
    gv_logFilePtr = nullptr;
    InitLogSettings();
    SetLogFilePtr(f);
    SetLogLevel(4);
    LogInfo("during\n");
    // Once the settings are freed, lines are dropped and SetLogFilePtr reports failure.
    FreeLogSettings();
    LogInfo("after\n");
    EXPECT_FALSE(SetLogFilePtr(nullptr));
    // Cleared before f is closed, so no later logging can reach the closed stream.
    gv_logFilePtr = nullptr;
    fclose(f);
    std::string text = kvtest::ReadFile(path);
    EXPECT_EQ(std::string::npos, text.find("before"));
    EXPECT_NE(std::string::npos, text.find("during"));
    EXPECT_EQ(std::string::npos, text.find("after"));
}

TEST(LogLifecycle, AppendKeepsContentOpenEmptiesAndASecondOpenKeepsTheFirstFile) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "a.log", "old line\r\n");
    InitLogSettings();
    // Level 3 lets info lines through, and the file is a.log in dir.
    SetLogSettings("a.log", dir.path().c_str(), 3);
    ASSERT_TRUE(OpenLogAppend());
    SetLogFileName("b.log");
    // A second open while one is open returns true but keeps writing to a.log. b.log is never
    // created.
    EXPECT_TRUE(OpenLog()) << "already open: true, and the first file stays in use";
    LogInfo("x\n");
    CloseLog();
    std::string text = kvtest::ReadFile(dir / "a.log");
    // Offset 0: the old text stays first, and the open line and the message are appended after it.
    EXPECT_EQ(0u, text.find("old line\r\n"));
    EXPECT_NE(std::string::npos, text.find("Log open time: "));
    EXPECT_NE(std::string::npos, text.find("[INFO] x\r\n"));
    EXPECT_NE(std::string::npos, text.find("Log close time: "));
    EXPECT_FALSE(kvtest::FileExists(dir / "b.log"));

    SetLogFileName("a.log");
    // OpenLog, unlike OpenLogAppend, empties the file, so "old line" is gone afterwards.
    ASSERT_TRUE(OpenLog());
    CloseLog();
    FreeLogSettings();
    EXPECT_EQ(std::string::npos, kvtest::ReadFile(dir / "a.log").find("old line"));
}

TEST(LogLifecycle, WithoutFolderOrRootTheLogGoesToDotDotLogs) {
    kvtest::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::string cwd = std::filesystem::current_path();
    // With no folder or name set, the log is opened at ../logs/tamber.log relative to the current
    // folder; from dir/bin that is dir/logs.
    ASSERT_EQ(0, chdir((dir / "bin").c_str()));
    InitLogSettings();
    bool opened = OpenLogAppend();
    CloseLog();
    FreeLogSettings();
    // The folder is restored before any expectation, so a failed check cannot leave the process in
    // the temporary folder.
    ASSERT_EQ(0, chdir(cwd.c_str()));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(kvtest::FileExists(dir / "logs/tamber.log"));
}

TEST(LogLifecycle, UnderTheLibraryRootTheLogGoesToRootLogs) {
    kvtest::TempDir dir;
    std::string root = dir / "root";
    // dir/root does not exist yet, so opening has to build root/logs. gv_rootPath points into
    // root, so it is reset before root is destroyed.
    gv_rootPath = root.data();
    InitLogSettings();
    bool opened = OpenLogAppend();
    CloseLog();
    FreeLogSettings();
    gv_rootPath = nullptr;
    EXPECT_TRUE(opened);
    EXPECT_TRUE(kvtest::FileExists(dir / "root/logs/tamber.log"));
}

TEST(LogFormat, WideStringsAndPrintfConversions) {
    CapturedLog log(4);
    // %S takes a char16_t string and writes it as UTF-8, with the surrogate pair becoming one
    // four-byte character, and a null %S prints "(null)". %-4s pads "ab" to four places, %5.1f
    // gives "  3.1", %x of 255 gives "ff", %*d takes width 3 for 7, and %.2s cuts "xyz" to "xy".
    LogInfo("%S|%S|%-4s|%5.1f|%lld|%x|%c|%%|%*d|%.2s\n", u"Grüße \U0001F600",
            static_cast<const char16_t *>(nullptr), "ab", 3.14159, -9000000000LL, 255u, 'z', 3, 7,
            "xyz");
    EXPECT_EQ(
        std::vector<std::string>{
            "INFO Grüße \xF0\x9F\x98\x80|(null)|ab  |  3.1|-9000000000|ff|z|%|  7|xy"},
        log.Lines());
}

// Four threads write 500 lines each, with a 100-character tail of one letter per thread. A torn or
// mixed line would fail the parse, the order check or the tail check.
TEST(LogThreads, LinesFromManyThreadsNeverInterleave) {
    CapturedLog log(4);
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogInfo("thread %d line %d %s\n", t, i, std::string(100, 'a' + t).c_str());
        });
    }
    for (auto &th : threads) th.join();
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(size_t(kThreads * kLines), lines.size());
    std::vector<int> next(kThreads, 0);
    for (const std::string &line : lines) {
        int t = -1, i = -1;
        char tail[128] = {};
        ASSERT_EQ(3, sscanf(line.c_str(), "INFO thread %d line %d %127s", &t, &i, tail)) << line;
        // next[t] holds the index expected from thread t, so each thread's lines must come in
        // order 0, 1, 2, and so on.
        ASSERT_EQ(next[t]++, i) << "each thread's lines in order";
        EXPECT_EQ(std::string(100, char('a' + t)), tail);
    }
}

// A worker or timer thread may still log while the log is closed, reopened or its level
// changed: its line is written whole into the open file or not at all, never into a closed
// stream. Each round waits until the workers have logged since the reopening, so they log all
// through the rounds and the last round's lines are sure to be in the file. A worker writes a
// few lines per round, so that the closing thread gets the log's lock between them.
TEST(LogThreads, LinesWrittenWhileTheLogClosesAndReopensStayWhole) {
    CapturedLog log(4);
    constexpr int kThreads = 3, kLinesPerRound = 20;
    std::atomic<bool> stop{false};
    std::atomic<int> round{0};
    std::atomic<int> calls{0};  // LogInfo calls the workers have finished
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &stop, &round, &calls] {
            // i is not reset between rounds, so each thread's line numbers stay distinct across
            // the whole test.
            for (int i = 0; !stop;) {
                const int current = round.load();
                for (int n = 0; n < kLinesPerRound; ++n, ++i) {
                    LogInfo("thread %d line %d %s\n", t, i, "tail");
                    calls.fetch_add(1);
                    calls.notify_all();
                }
                // Blocks until round differs from the value read before this batch, and returns at
                // once if the main thread has already moved it on.
                round.wait(current);
            }
        });
    }
    // Waits for kThreads + 1 calls finished after the count was since: one worker made two of
    // them, and its second began after that moment.
    auto aLineIsWrittenAfter = [&calls](int since) {
        for (int seen = calls.load(); seen < since + kThreads + 1; seen = calls.load())
            calls.wait(seen);
    };
    bool reopened = true;
    for (int r = 1; r <= 200 && reopened; ++r) {
        CloseLog();
        // Alternates between levels 4 and 1. Both let info lines through, so workers keep writing
        // while the level changes.
        SetLogLevel(r % 2 ? 4 : 1);
        reopened = OpenLogAppend() == 1;
        // Counted after the reopen and before the workers are released, so the wait below covers
        // lines written into the reopened file.
        const int since = calls.load();
        round = r;
        round.notify_all();
        aLineIsWrittenAfter(since);
    }
    // stop is set before round is bumped, so a worker woken from its wait sees stop and leaves its
    // loop.
    stop = true;
    ++round;
    round.notify_all();
    for (auto &th : threads) th.join();
    // Checked only after the join, so the workers are stopped even when a reopen failed.
    ASSERT_TRUE(reopened);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_FALSE(lines.empty());
    // Lines() leaves out the open and close lines written at each reopening, since every line here
    // must parse as a worker's line ending in "tail".
    for (const std::string &line : lines) {
        int t = -1, i = -1;
        char tail[8] = {};
        ASSERT_EQ(3, sscanf(line.c_str(), "INFO thread %d line %d %7s", &t, &i, tail)) << line;
        EXPECT_STREQ("tail", tail) << line;
    }
}

TEST(MakeDirectoryTree, CreatesExistsAndBackslashPaths) {
    kvtest::TempDir dir;
    // 0 when the tree was made, 1 when it already exists (with or without a trailing slash), and
    // an errno value on failure.
    EXPECT_EQ(0, MakeDirectoryTree((dir / "a/b/c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_EQ(1, MakeDirectoryTree((dir / "a/b/c").c_str()));
    EXPECT_EQ(1, MakeDirectoryTree((dir / "a/b/c/").c_str()));
    // Only "/" separates folders here: a "\" path whose parent is missing is not built.
    EXPECT_EQ(ENOENT, MakeDirectoryTree((dir / "x\\y").c_str()));
    // The result is folder d inside a, so the backslash ends up as a separator when the last
    // folder is made.
    EXPECT_EQ(0, MakeDirectoryTree((dir / "a\\d").c_str())) << "its parent exists";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/d"));
    // MakeDirectory reports EEXIST for an existing folder where MakeDirectoryTree returns 1.
    EXPECT_EQ(EEXIST, MakeDirectory((dir / "a").c_str()));
}

// An absent value behaves as level 2 (info and error), and "256" lets no line through, like level
// 0.
TEST(InitAgentLog, TakesTheLevelFromTheRegistry) {
    struct Case {
        const char *level;  // null: the value is absent
        std::vector<std::string> lines;
    } cases[] = {
        {nullptr, {"INFO i", "ERROR e"}},
        {"1", {"INFO i"}},
        {"4", {"INFO i", "ERROR e", "DEBUG d", "TRACE t"}},
        {"256", {}},
    };
    for (const Case &c : cases) {
        // A fresh registry per case, so the absent case sees no value left by an earlier one.
        kvtest::TempRegistry reg;
        kvtest::TempDir logs;
        if (c.level) {
            ASSERT_EQ(0u, writeValue(HKEY_LOCAL_MACHINE, "Software\\Velmora\\Corvane\\KVAgent",
                                     "KVAgentLogLevel", c.level, REG_DWORD));
        }
        ASSERT_EQ(0, InitAgentLog("agent.log", logs.path().c_str(), 1));
        WriteOneOfEach();
        CloseLog();
        FreeLogSettings();
        std::vector<std::string> got;
        for (const std::string &line : kvtest::SplitLines(kvtest::ReadFile(logs / "agent.log"))) {
            if (line.find("Log open time") == std::string::npos &&
                line.find("Log close time") == std::string::npos) {
                // Searching from 28 skips the " ] [" that closes the stamp at 25, so it finds the
                // one after the thread id. For "[ ... ] [ 812 ] [INFO] i" this leaves "INFO] i",
                // and the next step turns that into "INFO i".
                got.push_back(line.substr(line.find("] [", 28) + 3));
            }
        }
        for (std::string &g : got) g = g.substr(0, g.find(']')) + " " + g.substr(g.find("] ") + 2);
        EXPECT_EQ(c.lines, got) << (c.level ? c.level : "absent");
    }
}

TEST(InitAgentLog, AnUnopenableLogGives13) {
    kvtest::TempRegistry reg;
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "file", "x");
    // The folder path runs through a regular file, so the log cannot be created and InitAgentLog
    // returns 13. The line after it is then dropped.
    EXPECT_EQ(13, InitAgentLog("agent.log", (dir / "file/sub").c_str(), 1));
    LogInfo("dropped\n");
    FreeLogSettings();
}

}  // namespace
