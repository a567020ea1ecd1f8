// What a host learns when the library fails: the start-up's own log, the reasons it can read
// back, and the library's log rotated as the tool's is.
#include <gtest/gtest.h>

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

}  // namespace
