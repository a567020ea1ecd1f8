// What a host learns when the library fails: the start-up's own log, the reasons it can read
// back, and the library's log rotated as the tool's is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "logging/log_sinks.h"
#include "persist/tamber_init.h"
#include "tests/persist/persist_fixture.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> ErrorLines(const std::string &logText) {
    std::vector<std::string> errors;
    for (const std::string &line : kvtest::LogTexts(logText)) {
        if (line.rfind("ERROR ", 0) == 0) errors.push_back(line);
    }
    return errors;
}

class TamberFirstStart : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.CopyExamples();
        KV_SCRATCH_DATABASE(kvtest::kPersistEngines[0], root_.data(), database_);
        root_.Write("connparams.txt", database_->ConnParamsLine());
    }
    void TearDown() override { DeInitTamber(); }

    kvtest::DataRoot root_;
    std::unique_ptr<kvtest::ScratchDatabase> database_;
};

// A new database is the expected case, not a failure: the start-up that finds it empty must
// leave nothing a host would read as one.
TEST_F(TamberFirstStart, ANewDatabaseLeavesNoErrorBehind) {
    ClearLastError();
    ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
    EXPECT_EQ(std::vector<std::string>{}, ErrorLines(root_.LogText()));
    EXPECT_STREQ("", GetTamberLastError());
    // Nor does a second start on the same database, in the same process: the tables and the
    // providers it finds are what it expects.
    DeInitTamber();
    ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
    EXPECT_EQ(std::vector<std::string>{}, ErrorLines(root_.LogText()));
    EXPECT_STREQ("", GetTamberLastError());
    EXPECT_TRUE(
        kvtest::Holds(root_.LogText(), "[DEBUG] InitDBProvider failed. Already initialized."));
}

}  // namespace

namespace {

// The library's log grows with every start of a long-lived agent; it is rotated as the
// tool's log is, before it is opened.
TEST_F(TamberFirstStart, AnOverfullLogIsRotatedAtStartAndItsCopiesShift) {
    const std::string logs = root_.root() + "/logs";
    std::filesystem::create_directories(logs);
    const std::string full = std::string(2000000, 'x') + "\r\n";
    kvtest::WriteFile(logs + "/tamber.log", full);
    kvtest::WriteFile(logs + "/tamber1.log", "copy one\r\n");
    kvtest::WriteFile(logs + "/tamber2.log", "copy two\r\n");

    ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText().substr(0, 200);
    EXPECT_EQ(full, kvtest::ReadFile(logs + "/tamber1.log"));
    EXPECT_EQ("copy one\r\n", kvtest::ReadFile(logs + "/tamber2.log"));
    EXPECT_EQ("copy two\r\n", kvtest::ReadFile(logs + "/tamber3.log"));
    EXPECT_FALSE(kvtest::FileExists(logs + "/tamber4.log"));
    // The live log starts afresh with this start's lines.
    const std::string live = root_.LogText();
    EXPECT_LT(live.size(), 200000u);
    EXPECT_TRUE(kvtest::Holds(live, "Welcome to Tamber."));
    EXPECT_EQ(std::string::npos, live.find("xxxx"));
}

TEST_F(TamberFirstStart, ALogUnderTheLimitIsKept) {
    const std::string logs = root_.root() + "/logs";
    std::filesystem::create_directories(logs);
    kvtest::WriteFile(logs + "/tamber.log", "earlier start\r\n");
    ASSERT_EQ(1, InitTamber(root_.root().c_str()));
    EXPECT_EQ(0u, root_.LogText().rfind("earlier start\r\n", 0));
    EXPECT_FALSE(kvtest::FileExists(logs + "/tamber1.log"));
}

// Inside the tool the library writes into the tool's open log, which the tool rotates.
TEST_F(TamberFirstStart, WithTheToolsLogOpenTheLibrarysLogIsLeftAlone) {
    const std::string logs = root_.root() + "/logs";
    std::filesystem::create_directories(logs);
    const std::string full = std::string(2000000, 'x');
    kvtest::WriteFile(logs + "/tamber.log", full);
    kvtest::CapturedLog toolLog(3);
    ASSERT_EQ(1, InitTamber(root_.root().c_str()));
    EXPECT_EQ(full, kvtest::ReadFile(logs + "/tamber.log"));
    EXPECT_FALSE(kvtest::FileExists(logs + "/tamber1.log"));
    EXPECT_TRUE(kvtest::Holds(toolLog.text(), "Welcome to Tamber."));
    DeInitTamber();
}

// The library's log is kept by the tool's code (logging/rotation.h): links left beside it
// are never followed, neither by its rotation nor by its writer.
TEST_F(TamberFirstStart, LinksPlantedBesideTheLibrarysLogAreNeverFollowed) {
    struct Case {
        const char *what;
        const char *link;
        int started;  // a live log that is a link is not opened: the start fails
    } cases[] = {
        {"a rotated copy", "tamber3.log", 1},
        {"the live log", "tamber.log", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir elsewhere;
        const std::string victim = elsewhere / "victim", text(2000001, 'v');
        kvtest::WriteFile(victim, text);
        chmod(victim.c_str(), 0600);
        const std::string logs = root_.root() + "/logs";
        std::filesystem::remove_all(logs);
        std::filesystem::create_directories(logs);
        kvtest::WriteFile(logs + "/tamber.log", std::string(2000001, 'l'));
        kvtest::WriteFile(logs + "/tamber1.log", "copy one");
        kvtest::WriteFile(logs + "/tamber2.log", "the other user's text");
        std::filesystem::remove(logs + "/" + c.link);
        ASSERT_EQ(0, symlink(victim.c_str(), (logs + "/" + c.link).c_str()));
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.started, InitTamber(root_.root().c_str()));
        DeInitTamber();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(text, kvtest::ReadFile(victim));
        struct stat st;
        ASSERT_EQ(0, stat(victim.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777);
        EXPECT_TRUE(kvtest::Holds(err, "symbolic link")) << err;
    }
}

// Another process that keeps the rotation's lock costs the start its rotation, not its start.
TEST_F(TamberFirstStart, ALockHeldElsewhereSkipsTheRotationWithinTheBound) {
    const std::string logs = root_.root() + "/logs";
    std::filesystem::create_directories(logs);
    const std::string full(2000001, 'x');
    kvtest::WriteFile(logs + "/tamber.log", full);
    kvtest::ScopedEnv bound("KV_LOCK_TIMEOUT_MS", "200");
    kvtest::LockHeldElsewhere holder(logs + "/.tamber.log.lock");
    ASSERT_TRUE(holder.held());
    testing::internal::CaptureStderr();
    ASSERT_EQ(1, InitTamber(root_.root().c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(kvtest::FileExists(logs + "/tamber1.log"));
    EXPECT_EQ(0u, root_.LogText().rfind(full, 0)) << "appended to, not rotated";
    EXPECT_TRUE(kvtest::Holds(err, "ERROR: The lock file " + logs +
                                       "/.tamber.log.lock stayed locked by another process"))
        << err;
}

}  // namespace
