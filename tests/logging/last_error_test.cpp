// The per-thread last error: what an error line leaves for the caller to read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "logging/log_sinks.h"
#include "logging/log.h"
#include "tests/support/test_support.h"

namespace {

TEST(LastError, EveryErrorLineIsRecordedWhateverTheLogDoes) {
    struct Case {
        const char *name;
        bool fileOpen;
        unsigned char level;
    } cases[] = {
        {"no log at all", false, 0},
        {"file open, errors not let through", true, 1},
        {"file open, errors written", true, 2},
        {"file open, everything written", true, 4},
    };
    for (const Case &c : cases) {
        ClearLastError();
        EXPECT_STREQ("", GetTamberLastError()) << c.name;
        std::optional<kvtest::CapturedLog> log;
        if (c.fileOpen) log.emplace(c.level);
        SetLogLevel(c.level);
        LogError("first %d failed\r\n", 1);
        EXPECT_STREQ("first 1 failed", GetTamberLastError()) << c.name;
        // Lines of the other levels are no failures.
        LogInfo("info\n");
        LogDebug("debug\n");
        LogTrace("trace\n");
        EXPECT_STREQ("first 1 failed", GetTamberLastError()) << c.name;
        LogError("%s at %s\n", "second", "line two\nof two");
        EXPECT_STREQ("second at line two\nof two", GetTamberLastError()) << c.name;
    }
    SetLogLevel(0);
}

TEST(LastError, EachThreadKeepsItsOwn) {
    ClearLastError();
    LogError("main failed\n");
    const char *mine = GetTamberLastError();
    std::string seenBefore, seenAfter;
    std::thread other([&] {
        seenBefore = GetTamberLastError();
        LogError("other failed\n");
        seenAfter = GetTamberLastError();
    });
    other.join();
    EXPECT_EQ("", seenBefore);
    EXPECT_EQ("other failed", seenAfter);
    // The other thread's failure changed neither the text nor where it lies.
    EXPECT_EQ(mine, GetTamberLastError());
    EXPECT_STREQ("main failed", mine);
}

}  // namespace
