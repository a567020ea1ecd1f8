/*
 * Runs one test twice through the ReferenceMemory interface: once against a LoadMemory, once
 * against a HashTableMemory over a growing hash table that starts at 50 buckets. The fixture owns
 * the table for the hash form. On teardown it calls free on every entry value in every bucket,
 * then frees the table. The test stores twenty thousand names plus the empty name and gives one
 * name a new number. It then checks every number and confirms that near-miss names are not found.
 */
#include "store/reference_memory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "store/hash_table_growth.h"

namespace {

// Both forms must keep every name they were given through their growth, tell a name from its
// prefixes and extensions, and take a new number for a name they know.
class ReferenceMemoryForms : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            memory_ = std::make_unique<LoadMemory>();
            return;
        }
        ASSERT_EQ(1, CreateGrowingHashTable(&table_, 50));
        memory_ = std::make_unique<HashTableMemory>(&table_);
    }
    void TearDown() override {
        // For the LoadMemory form, table_ is never created, so teardown has nothing to release.
        if (GetParam()) return;
        for (int i = 0; i < table_.bucketCount; ++i) {
            for (HashEntry *entry = table_.buckets[i]; entry != nullptr; entry = entry->next) {
                free(entry->value);
            }
        }
        FreeHashTable(&table_);
    }
    StringHashTable table_{};
    std::unique_ptr<ReferenceMemory> memory_;
};

TEST_P(ReferenceMemoryForms, EveryNameKeepsItsNumber) {
    constexpr int kNames = 20000;
    for (int i = 0; i < kNames; ++i)
        memory_->Remember("Reading:READING_ID:r" + std::to_string(i), i);
    memory_->Remember("", -7);
    memory_->Remember("Reading:READING_ID:r17", 170);
    int number = 0;
    for (int i = 0; i < kNames; ++i) {
        ASSERT_TRUE(memory_->Recall("Reading:READING_ID:r" + std::to_string(i), &number)) << i;
        EXPECT_EQ(i == 17 ? 170 : i, number);
    }
    EXPECT_TRUE(memory_->Recall("", &number));
    EXPECT_EQ(-7, number);
    number = 99;
    // The unknown names are a prefix, a longer number, a trailing space and a case change of
    // stored names. A failed Recall must leave number untouched, so it stays 99.
    for (const char *unknown : {"Reading:READING_ID:r", "Reading:READING_ID:r200000",
                                "Reading:READING_ID:r1 ", "reading:READING_ID:r1"}) {
        EXPECT_FALSE(memory_->Recall(unknown, &number)) << unknown;
    }
    EXPECT_EQ(99, number);
}

INSTANTIATE_TEST_SUITE_P(Forms, ReferenceMemoryForms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "LoadMemory" : "HashTableMemory");
                         });

}  // namespace
