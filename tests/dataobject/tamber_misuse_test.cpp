// The library called the wrong way round: before it starts, started twice, after it stopped,
// stopped twice, and with null arguments. No call may crash, and each failing one leaves the
// host a reason to read (GetTamberLastError).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataobject/data_object.h"
#include "dataobject/personality_read.h"
#include "db/select_query.h"
#include "logging/log_sinks.h"
#include "persist/stored_query.h"
#include "persist/table_load.h"
#include "persist/table_save.h"
#include "persist/tamber_init.h"
#include "store/result_data.h"
#include "store/sequence_generator.h"
#include "store/table_data.h"
#include "tests/persist/persist_fixture.h"

namespace {

// One public call; true when it reported failure by its result.
struct Call {
    const char *name;
    std::function<bool()> failed;
};

const std::vector<Call> &CallsOnATable(const char *table, const char *criteria) {
    static std::vector<Call> calls;
    calls = {
        {"SelectRows",
         [=] {
             ResultData *rows = SelectRows(table, criteria);
             FreeResultData(rows);
             return rows == nullptr;
         }},
        {"DeleteRowObjectByCriteria",
         [=] { return DeleteRowObjectByCriteria(table, criteria) == 0; }},
        {"DeleteAllTableRowObjects", [=] { return DeleteAllTableRowObjects(table) == 0; }},
        {"LoadTable", [=] { return LoadTable(table) == 0; }},
        {"SaveTable", [=] { return SaveTable(table) == 0; }},
        {"UnLoadTable", [=] { return UnLoadTable(table) == 0; }},
        {"GetDOFromPersonality",
         [=] {
             DataObject *object = GetDOFromPersonality(table);
             FreeDataObject(object);
             return object == nullptr;
         }},
        {"GenerateID",
         [=] {
             ColumnDefn column{};
             column.generatorName = const_cast<char *>("NO_SUCH_SEQ");
             return GenerateID(table, &column) == -1;
         }},
    };
    return calls;
}

// The library's whole public face while it is not running: every table call, and those that
// need only a started library.
std::vector<Call> CallsWhileStopped() {
    std::vector<Call> calls = CallsOnATable("Device", "ID = 1");
    calls.push_back({"CreateStoredQuery", [] {
                         SelectQuery *query = CreateStoredQuery(1);
                         FreeSelectQuery(query);
                         return query == nullptr;
                     }});
    calls.push_back({"GenerateInstanceID", [] { return GenerateInstanceID() == -1; }});
    return calls;
}

// Runs each call and returns the names of those that crashed nothing but failed without a
// reason, or did not fail at all.
std::vector<std::string> Unexplained(const std::vector<Call> &calls) {
    std::vector<std::string> bad;
    for (const Call &call : calls) {
        ClearLastError();
        if (!call.failed()) {
            bad.push_back(std::string(call.name) + " succeeded");
        } else if (GetTamberLastError()[0] == '\0') {
            bad.push_back(std::string(call.name) + " gave no reason");
        }
    }
    return bad;
}

std::string Joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &line : lines) out += line + "\n";
    return out;
}

// "Before InitTamber" needs a process that never started the library: the calls run in a
// fresh copy of this test program, and it reports what it found on its error output.
TEST(TamberMisuse, BeforeTheFirstStartEveryCallFailsWithAReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::vector<std::string> bad = Unexplained(CallsWhileStopped());
            fputs(Joined(bad).c_str(), stderr);
            exit(bad.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class TamberMisuseRunning : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.CopyExamples();
        KV_SCRATCH_DATABASE(kvtest::kPersistEngines[0], root_.data(), database_);
        root_.Write("connparams.txt", database_->ConnParamsLine());
        ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
    }
    void TearDown() override { DeInitTamber(); }

    kvtest::DataRoot root_;
    std::unique_ptr<kvtest::ScratchDatabase> database_;
};

TEST_F(TamberMisuseRunning, NullArgumentsFailWithAReason) {
    EXPECT_EQ("", Joined(Unexplained(CallsOnATable(nullptr, nullptr))));
    EXPECT_EQ(
        "",
        Joined(Unexplained({
            {"SelectRows on bad criteria",
             [] {
                 ResultData *rows = SelectRows("Device", "HOSTNAME =");
                 FreeResultData(rows);
                 return rows == nullptr;
             }},
            {"GenerateID without a column", [] { return GenerateID("Device", nullptr) == -1; }},
            {"GetDOFromPersonalities", [] { return GetDOFromPersonalities(nullptr) == nullptr; }},
        })));
}

TEST_F(TamberMisuseRunning, ASecondStartIsRefusedAndTheRunningLibraryKeepsWorking) {
    ClearLastError();
    EXPECT_EQ(0, InitTamber(root_.root().c_str()));
    EXPECT_NE(std::string::npos, std::string(GetTamberLastError()).find("already started"))
        << GetTamberLastError();
    ResultData *rows = SelectRows("Device", "HOSTNAME = 'ws-berlin-01'");
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(1, rows->rowCount);
    FreeResultData(rows);
    // The refusal did not count as a failed start to release.
    DeInitTamber();
    EXPECT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
}

TEST_F(TamberMisuseRunning, AfterTheLibraryStopsEveryCallFailsWithAReason) {
    DeInitTamber();
    EXPECT_EQ("", Joined(Unexplained(CallsWhileStopped())));
    ClearLastError();
    DeInitTamber();  // a second stop
    EXPECT_NE(std::string::npos, std::string(GetTamberLastError()).find("not started"))
        << GetTamberLastError();
    EXPECT_EQ("", Joined(Unexplained(CallsWhileStopped())));
}

}  // namespace
