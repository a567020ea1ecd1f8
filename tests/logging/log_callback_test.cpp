// A host's log callback: which lines it gets, in what form, and changing it while threads log.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logging/log.h"
#include "logging/log_sinks.h"
#include "tests/support/test_support.h"

namespace {

struct Received {
    std::mutex lock;
    std::vector<std::string> lines;
};

void Collect(int level, const char *line, void *userData) {
    auto *received = static_cast<Received *>(userData);
    std::lock_guard guard(received->lock);
    received->lines.push_back(std::to_string(level) + " " + line);
}

// Removes the callback however a test ends, so that no later test calls into a dead frame.
struct CallbackScope {
    CallbackScope(TamberLogCallback fn, void *userData) { SetTamberLogCallback(fn, userData); }
    ~CallbackScope() { SetTamberLogCallback(nullptr, nullptr); }
};

void LogOneOfEach() {
    LogInfo("i %d\n", 1);
    LogError("e\n");
    LogDebug("d\r\n");
    LogTrace("t\n");
}

TEST(LogCallback, GetsWhatTheLevelLetsThroughWithOrWithoutAFile) {
    struct Case {
        unsigned char level;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {}},
        {1, {"1 i 1"}},
        {2, {"1 i 1", "2 e"}},
        {3, {"1 i 1", "2 e", "3 d"}},
        {4, {"1 i 1", "2 e", "3 d", "4 t"}},
    };
    for (bool withFile : {false, true}) {
        for (const Case &c : cases) {
            Received received;
            std::optional<kvtest::CapturedLog> log;
            if (withFile) log.emplace(c.level);
            SetLogLevel(c.level);
            {
                CallbackScope scope(Collect, &received);
                LogOneOfEach();
            }
            LogError("after removal\n");
            EXPECT_EQ(c.lines, received.lines) << int(c.level) << (withFile ? " file" : "");
            if (withFile) {
                // The file gets its lines as before, the host's text plus the stamp prefix.
                EXPECT_EQ(c.level >= 2 ? 2u : 0u, log->Tagged("ERROR").size());
            }
        }
    }
    SetLogLevel(0);
}

// A callback that logs through the library, as a host's error path might.
void LogsAgain(int level, const char *line, void *userData) {
    LogError("inside callback for %s\n", line);
    static_cast<std::vector<int> *>(userData)->push_back(level);
    // Changing the callback from inside it would wait for itself.
    EXPECT_EQ(0, SetTamberLogCallback(nullptr, nullptr));
}

TEST(LogCallback, LinesTheCallbackLogsAreNotHandedBackToIt) {
    kvtest::CapturedLog log(4);
    std::vector<int> levels;
    CallbackScope scope(LogsAgain, &levels);
    LogInfo("outer\n");
    EXPECT_EQ(std::vector<int>{1}, levels);
    EXPECT_EQ((std::vector<std::string>{"INFO outer", "ERROR inside callback for outer"}),
              log.Lines());
}

void Count(int, const char *, void *userData) {
    static_cast<std::atomic<int> *>(userData)->fetch_add(1);
}

TEST(LogCallback, ChangingItWhileThreadsLogIsSafeAndFinal) {
    SetLogLevel(2);
    constexpr int kThreads = 4, kLines = 200;
    std::atomic<int> first{0}, second{0};
    std::latch started(kThreads + 1), removed(1), done(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            started.arrive_and_wait();
            for (int i = 0; i < kLines; ++i) LogError("line %d\n", i);
            done.count_down();
            removed.wait();
            for (int i = 0; i < kLines; ++i) LogError("late %d\n", i);
        });
    }
    SetTamberLogCallback(Count, &first);
    started.arrive_and_wait();
    SetTamberLogCallback(Count, &second);
    SetTamberLogCallback(Count, &first);
    done.wait();
    SetTamberLogCallback(nullptr, &second);
    const int firstSeen = first.load(), secondSeen = second.load();
    removed.count_down();
    for (std::thread &thread : threads) thread.join();
    // Every early line went to one callback or the other; none was called once removed.
    EXPECT_EQ(kThreads * kLines, firstSeen + secondSeen);
    EXPECT_EQ(firstSeen, first.load());
    EXPECT_EQ(secondSeen, second.load());
    SetLogLevel(0);
}

}  // namespace
