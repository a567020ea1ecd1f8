// Log rotation: the size check, copy names, the shifting of copies, mode 0, name lists, the
// timer chain, and no line lost while other threads log during rotations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "logging/log.h"
#include "logging/rotation.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"
#include "util/registry.h"

namespace {

using kvtest::FileExists;
using kvtest::ReadFile;
using kvtest::TempDir;
using kvtest::WriteFile;

// 1,999,999 bytes is under the 2,000,000 limit and exactly 2,000,000 reaches it, so the test is
// size >= limit. A missing file or a folder gives 0.
TEST(CheckLogSizeReached, TheLimitIsReachedAtExactlyItsSize) {
    TempDir dir;
    WriteFile(dir / "under.log", std::string(1999999, 'x'));
    WriteFile(dir / "at.log", std::string(2000000, 'x'));
    struct Case {
        std::string path;
        int expected;
    } cases[] = {
        {dir / "under.log", 0},
        {dir / "at.log", 1},
        {dir / "missing.log", 0},
        {dir.path(), 0},  // a folder measures 0
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, CheckLogSizeReached(c.path.c_str(), 2000000)) << c.path;
}

// The result is the folder, a backslash, the name up to its first dot, k, then ".log". So
// "app.log.old" with 12 gives "app12.log", and "noext" has an empty stem and gives "3.log".
TEST(BuildRotatedFileName, StemNumberAndExtension) {
    struct Case {
        const char *name;
        int k;
        const char *expected;
    } cases[] = {
        {"kvprereqhandler.log", 1, "F\\\\kvprereqhandler1.log"},
        {"kvprereqhandler.log", 0, "F\\\\kvprereqhandler0.log"},
        {"app.log.old", 12, "F\\\\app12.log"},
        {"noext", 3, "F\\\\3.log"},
        {"x.log", 123456, "F\\\\x123456.log"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, BuildRotatedFileName("F\\", c.name, c.k)) << c.name;
}

TEST(FindNoOfRepeatedFileNames, CountsEveryEntryBeginningWithTheStem) {
    TempDir dir;
    for (const char *name : {"app.log", "app1.log", "APP2.log", "apple.txt", "other.log"})
        WriteFile(dir / name, "");
    // Matching ignores case and needs only the prefix: app.log, app1.log, APP2.log and apple.txt
    // make 4.
    EXPECT_EQ(4, FindNoOfRepeatedFileNames(dir.path().c_str(), "app"));
    EXPECT_EQ(7, FindNoOfRepeatedFileNames(dir.path().c_str(), "")) << "every entry, . and .. too";
    // No match gives -1, not 0, as does a folder that cannot be read.
    EXPECT_EQ(-1, FindNoOfRepeatedFileNames(dir.path().c_str(), "zzz"));
    EXPECT_EQ(-1, FindNoOfRepeatedFileNames((dir / "missing").c_str(), "app"));
}

// Rotates the live file L.log in dir, first writing "generation g" into it.
void RotateGenerations(const TempDir &dir, int generations, int maxFiles) {
    // The folder is passed in Windows form with a trailing backslash, and the files are still made
    // in dir.
    std::string folder = dir.path() + "\\";
    for (int g = 1; g <= generations; ++g) {
        WriteFile(dir / "L.log", "generation " + std::to_string(g));
        // Mode 1 with limit 0 rotates on every call: the live text moves to copy 1 and the live
        // file is emptied.
        ASSERT_EQ(0u, RotateSpecificLogs(folder.c_str(), "L.log", maxFiles, 0, 1));
    }
}

// maxFiles 5 covers the live file plus four copies. Copy k holds generation 11 - k, so L1 holds
// the newest (10) and L4 holds 7, while generations 1 to 6 are dropped.
TEST(RotateSpecificLogs, TenRotationsKeepTheLiveFileAndFourCopiesOldestLast) {
    TempDir dir;
    RotateGenerations(dir, 10, 5);
    EXPECT_EQ("", ReadFile(dir / "L.log"));
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ("generation " + std::to_string(11 - k),
                  ReadFile(dir / ("L" + std::to_string(k) + ".log")));
    EXPECT_FALSE(FileExists(dir / "L5.log"));
    EXPECT_FALSE(FileExists(dir / "L0.log"));
}

TEST(RotateSpecificLogs, WithOnlyTheLiveFileOnePassMakesCopyOne) {
    TempDir dir;
    RotateGenerations(dir, 1, 5);
    EXPECT_EQ("generation 1", ReadFile(dir / "L1.log"));
    EXPECT_EQ("", ReadFile(dir / "L.log"));
}

TEST(RotateSpecificLogs, ModeZeroRotatesOnlyFilesOverTheLimitAndDeletesThem) {
    TempDir dir;
    WriteFile(dir / "small.log", std::string(10, 's'));
    WriteFile(dir / "big.log", std::string(11, 'b'));
    std::string names = "small.log;big.log;missing.log";
    std::string folder = dir.path() + "\\";
    // Limit 10: the 10-byte file stays and the 11-byte file moves to big1.log, leaving no live
    // file. The missing name is passed over and the result is still 0.
    EXPECT_EQ(0u, RotateSpecificLogs(folder.c_str(), names.c_str(), 5, 10, 0));
    // The list is split without writing into the caller's buffer.
    EXPECT_EQ("small.log;big.log;missing.log", names) << "the caller's list stays whole";
    EXPECT_TRUE(FileExists(dir / "small.log"));
    EXPECT_FALSE(FileExists(dir / "small1.log"));
    EXPECT_FALSE(FileExists(dir / "big.log"));
    EXPECT_EQ(std::string(11, 'b'), ReadFile(dir / "big1.log"));
}

TEST(RotateSpecificLogs, TheLiveLogIsEmptiedAndKeepsReceivingLines) {
    TempDir dir;
    InitLogSettings();
    SetLogSettings("L.log", dir.path().c_str(), 4);
    ASSERT_TRUE(OpenLogAppend());
    LogInfo("before rotation\n");
    // A size limit of 1 byte makes the open live log due at once.
    ASSERT_EQ(0u, RotateLoggerForEverRunningProcess(dir.path().c_str(), "L.log", 5, 1));
    LogInfo("after rotation\n");
    CloseLog();
    FreeLogSettings();
    std::string copy = ReadFile(dir / "L1.log"), live = ReadFile(dir / "L.log");
    EXPECT_NE(std::string::npos, copy.find("before rotation"));
    EXPECT_EQ(std::string::npos, copy.find("after rotation"));
    EXPECT_EQ(std::string::npos, live.find("before rotation"));
    // The live file holds nothing from before the rotation; its first line is stamped.
    EXPECT_EQ(0u, live.find("[ ")) << "the live file starts afresh: " << live.substr(0, 40);
    EXPECT_NE(std::string::npos, live.find("after rotation"));
}

TEST(RotateSpecificLogs, NoLineWrittenDuringRotationsIsLost) {
    TempDir dir;
    InitLogSettings();
    // Level 1 is enough for the info lines the writers log.
    SetLogSettings("L.log", dir.path().c_str(), 1);
    ASSERT_TRUE(OpenLogAppend());
    constexpr int kThreads = 3, kLines = 3000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &running] {
            for (int i = 0; i < kLines; ++i) LogInfo("line %d.%d\n", t, i);
            --running;
        });
    }
    std::string folder = dir.path() + "\\";
    int rotations = 0;
    while (running > 0 && rotations < 200) {
        // maxFiles 1000 keeps every copy, so a line lands in the live file or one of the copies
        // and is never dropped by the shift.
        RotateSpecificLogs(folder.c_str(), "L.log", 1000, 0, 1);
        ++rotations;
    }
    for (auto &w : writers) w.join();
    CloseLog();
    FreeLogSettings();
    EXPECT_GT(rotations, 1);

    std::multiset<std::string> seen;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        for (const std::string &line : kvtest::SplitLines(ReadFile(entry.path()))) {
            // 12 is the length of "[INFO] line ", so what is kept is the "t.i" id.
            size_t at = line.find("[INFO] line ");
            if (at != std::string::npos) seen.insert(line.substr(at + 12));
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            std::string id = std::to_string(t) + "." + std::to_string(i);
            // Exactly once across all files: a lost line gives 0 and a line copied twice gives 2.
            ASSERT_EQ(1u, seen.count(id)) << "line " << id;
        }
    }
}

TEST(StartLogging, RotatesAtStartThenOnEachTimerUntilStopped) {
    kvtest::TempRegistry reg;
    TempDir dir;
    WriteFile(dir / "T.log", std::string(100, 'o'));
    LoggerSettings settings;
    settings.fileName = "T.log";
    settings.logDir = dir.path();
    settings.sizeLimit = 50;
    settings.periodMs = 20;
    // The 100-byte file is over the 50-byte limit, so StartLogging rotates it before the log
    // opens, and the timer rotates again every 20 ms.
    ASSERT_EQ(0, StartLogging(&settings));
    EXPECT_EQ(std::string(100, 'o'), ReadFile(dir / "T1.log"))
        << "rotated at start, before the log opened";
    EXPECT_EQ(std::string::npos, ReadFile(dir / "T.log").find("RotateSpecificLogs"))
        << "its lines went nowhere";
    // 60-character lines push T.log over 50 bytes. T2.log appears only when a later rotation
    // shifts copy 1 up to 2.
    for (int i = 0; i < 200 && !FileExists(dir / "T2.log"); ++i) {
        LogInfo("%s\n", std::string(60, 'n').c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(FileExists(dir / "T2.log")) << "the timer rotated again";
    EXPECT_EQ(0, StopLogging());
    // Stopping also clears the timer queue.
    EXPECT_EQ(nullptr, gv_timerQueue);
    std::string afterStop = ReadFile(dir / "T.log");
    WriteFile(dir / "T.log", std::string(100, 'z'));
    // 100 ms spans several periods, so a timer still running would have rotated the 100-byte file.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(std::string(100, 'z'), ReadFile(dir / "T.log")) << "no rotation after StopLogging";
}

// A root-only file another user wants written, emptied or made readable.
struct Victim {
    // 0600 with 2,000,001 bytes, one over the 2,000,000 limit used below, so a link to it looks
    // due for rotation.
    Victim() {
        kvtest::WriteFile(path, text);
        chmod(path.c_str(), 0600);
    }
    bool Untouched() const {
        struct stat st;
        // Both the text and the permission bits must be unchanged.
        return ReadFile(path) == text && stat(path.c_str(), &st) == 0 &&
               (st.st_mode & 07777) == 0600;
    }
    TempDir elsewhere;
    std::string path = elsewhere / "victim";
    std::string text = std::string(2000001, 'v');
};

// Links left in a log folder from a time when another user could write it: the rotation and
// the log writer of the tool and of the library (the same code) leave what they name alone,
// and say so on standard error.
TEST(RotateLoggerForEverRunningProcess, PlantedLinksAreNeverFollowed) {
    struct Case {
        const char *what;
        const char *link;  // in the log folder, to the victim
        std::string live;  // the live log's text, when it is no link
        bool secondCopy;   // tamber2.log holds the other user's text
    } cases[] = {
        {"a rotated copy", "tamber3.log", std::string(2000001, 'l'), true},
        {"the live log", "tamber.log", "", false},
        {"the lock file", ".tamber.log.lock", std::string(2000001, 'l'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Victim victim;
        // The link is made before the other files, so the rotation and the open meet it in place
        // of the file it names.
        ASSERT_EQ(0, symlink(victim.path.c_str(), (dir / c.link).c_str()));
        if (!c.live.empty()) WriteFile(dir / "tamber.log", c.live);
        // With copies 1 and 2 present, shifting copies would move copy 2 onto the planted
        // tamber3.log.
        if (c.secondCopy) {
            WriteFile(dir / "tamber1.log", "copy one");
            WriteFile(dir / "tamber2.log", "the other user's text");
        }
        testing::internal::CaptureStderr();
        RotateLoggerForEverRunningProcess(dir.path().c_str(), "tamber.log", 5, 2000000);
        InitLogSettings();
        SetLogSettings("tamber.log", dir.path().c_str(), 4);
        const bool opened = OpenLogAppend() == 1;
        LogInfo("a line\n");
        CloseLog();
        FreeLogSettings();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(victim.Untouched());
        EXPECT_NE(std::string::npos, err.find("ERROR: ")) << err;
        EXPECT_NE(std::string::npos, err.find("symbolic link")) << err;
        // Opening fails only when the live log itself is the link. A planted copy or lock file
        // still lets the log open.
        EXPECT_EQ(std::string(c.link) != "tamber.log", opened);
    }
}

TEST(RotateLoggerForEverRunningProcess, AFolderOtherUsersMayWriteIsRefused) {
    TempDir dir;
    const std::string logs = dir / "logs";
    std::filesystem::create_directories(logs);
    // Set after creation because create_directories applies the process umask, which can strip the
    // write bits for others.
    chmod(logs.c_str(), 0777);
    WriteFile(logs + "/L.log", std::string(100, 'o'));
    testing::internal::CaptureStderr();
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED),
              RotateLoggerForEverRunningProcess(logs.c_str(), "L.log", 5, 50));
    InitLogSettings();
    SetLogSettings("L.log", logs.c_str(), 4);
    // OpenLogAppend returns 0 and, as checked below, makes no lock file in the refused folder.
    EXPECT_EQ(0, OpenLogAppend());
    LogInfo("a line\n");
    FreeLogSettings();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(100, 'o'), ReadFile(logs + "/L.log")) << "neither rotated nor written";
    EXPECT_FALSE(FileExists(logs + "/L1.log"));
    // The lock file is the log's name with a leading dot and ".lock" added, in the same folder.
    EXPECT_FALSE(FileExists(logs + "/.L.log.lock"));
    EXPECT_NE(std::string::npos,
              err.find("ERROR: The log folder " + logs + " is not used: the folder " + logs +
                       " may be written by users other than its owner (mode 0777)."))
        << err;
}

// Another process keeps the rotation's lock: the rotation is skipped once the wait's bound
// has passed, instead of holding up the program's start for ever.
TEST(RotateLoggerForEverRunningProcess, ALockHeldElsewhereSkipsTheRotationWithinTheBound) {
    TempDir dir;
    WriteFile(dir / "L.log", std::string(100, 'o'));
    // The wait is bounded to 200 ms, so the rotation gives up with ERROR_LOCK_VIOLATION while the
    // holder keeps the lock.
    kvtest::ScopedEnv bound("KV_LOCK_TIMEOUT_MS", "200");
    kvtest::LockHeldElsewhere holder(dir / ".L.log.lock");
    ASSERT_TRUE(holder.held());
    testing::internal::CaptureStderr();
    EXPECT_EQ(DWORD(ERROR_LOCK_VIOLATION),
              RotateLoggerForEverRunningProcess(dir.path().c_str(), "L.log", 5, 50));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(100, 'o'), ReadFile(dir / "L.log"));
    EXPECT_FALSE(FileExists(dir / "L1.log"));
    EXPECT_NE(std::string::npos, err.find("ERROR: The lock file " + dir.path() +
                                          "/.L.log.lock stayed locked by another process"))
        << err;
}

TEST(StartLogging, AtLevelZeroNothingIsMadeOrWritten) {
    kvtest::TempRegistry reg;
    ASSERT_EQ(0u, writeValue(HKEY_LOCAL_MACHINE, "Software\\Velmora\\Corvane\\KVAgent",
                             "KVAgentLogLevel", "0", REG_DWORD));
    TempDir dir;
    LoggerSettings settings;
    settings.fileName = "T.log";
    settings.logDir = dir / "logs";
    // At level 0, StartLogging still returns 0, but it starts no timer and creates nothing.
    ASSERT_EQ(0, StartLogging(&settings));
    LogInfo("a line\n");
    LogError("an error\n");
    EXPECT_EQ(nullptr, gv_timerQueue);
    EXPECT_EQ(0, StopLogging());
    // Not even the logs folder is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "logs")) << "no folder, log, copy or lock file";
}

}  // namespace
