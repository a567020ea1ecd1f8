// What a host learns when the library fails: the start-up's own log, the reasons it can read
// back, and the library's log rotated as the tool's is.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "logging/last_error.h"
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
