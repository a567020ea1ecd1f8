// The select query model: builders, their refusals, criteria trees, column removal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/select_query.h"
#include "tests/support/test_support.h"

namespace {

// Fixture giving each test a fresh memory pool and an empty query; the builders allocate from
// query->pool, so what they return lives until TearDown frees the query and ends the pool.
class SelectQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pool is started before CreateSelectQuery, and an ASSERT failure here stops the test
        // before its body runs.
        ASSERT_TRUE(InitializeMemPool());
        query = CreateSelectQuery();
        ASSERT_NE(nullptr, query);
    }
    void TearDown() override {
        // The query is freed before the pool is terminated, the reverse of SetUp's order.
        FreeSelectQuery(query);
        TerminateMemPool();
    }
    // Walks the column list from head, one "table.column" per entry, with "-" for a column without
    // a table; a table-less "a" reads "-.a".
    std::vector<std::string> SelectedNames() const {
        std::vector<std::string> names;
        for (VectorNode *n = query->columns.head; n; n = n->next) {
            auto *c = static_cast<SelectColumn *>(n->element);
            names.push_back(std::string(c->tableName ? c->tableName : "-") + "." + c->columnName);
        }
        return names;
    }
    SelectQuery *query = nullptr;
};

TEST_F(SelectQueryTest, ANewQueryIsEmpty) {
    EXPECT_EQ(0, query->columns.count);
    EXPECT_EQ(0, query->tables.count);
    EXPECT_EQ(0, query->joins.count);
    EXPECT_EQ(nullptr, query->criteria);
    EXPECT_EQ(nullptr, query->groupBy);
    EXPECT_EQ(nullptr, query->sort);
    EXPECT_EQ(0, query->first);
    EXPECT_EQ(0, query->skip);
}

// A null column name is accepted only by CreateSelectColumn with aggregate 2 (COUNT(*));
// CreateListColumn refuses it even then. Type 23 is refused by both, while 21 and 22 pass.
TEST_F(SelectQueryTest, ColumnBuildersCheckNameAndType) {
    struct Case {
        const char *columnName;
        unsigned char dataType;
        unsigned char aggregate;
        bool list;
        bool made;
        const char *logged;
    } cases[] = {
        {"a", 5, 0, false, true, nullptr},
        {nullptr, 5, 2, false, true, nullptr},  // COUNT(*)
        {nullptr, 5, 0, false, false, "Column Name is NULL"},
        {nullptr, 5, 2, true, false, "Column Name is NULL"},
        {"a", 21, 0, false, true, nullptr},
        // A TEXT column is selected and compared like every other type.
        {"a", 22, 0, false, true, nullptr},
        {"a", 23, 0, false, false, "Invalid Data Type"},
        {"a", 23, 0, true, false, "Invalid Data Type"},
    };
    for (const Case &c : cases) {
        // Captures the log at level 2 for this case only, so each expected message is matched
        // against its own call.
        kvtest::CapturedLog log(2);
        SelectColumn *column = c.list ? CreateListColumn("t", nullptr, c.columnName, nullptr, 0,
                                                         c.dataType, c.aggregate, query->pool)
                                      : CreateSelectColumn("t", nullptr, c.columnName, nullptr, 0,
                                                           c.dataType, c.aggregate, query->pool);
        EXPECT_EQ(c.made, column != nullptr)
            << (c.columnName ? c.columnName : "null") << int(c.dataType);
        // Only refusals are checked for a message; the absence of a message on success is not
        // checked.
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.text().find(c.logged));
        }
    }
}

TEST_F(SelectQueryTest, BuildersCopyTheirTexts) {
    char table[] = "host";
    SelectColumn *column = CreateSelectColumn(table, "h", "name", "n", 0, 15, 0, query->pool);
    ASSERT_NE(nullptr, column);
    // Overwriting the caller's buffer after the call shows that the column holds its own copy of
    // the table name.
    table[0] = 'X';
    EXPECT_STREQ("host", column->tableName);
    EXPECT_STREQ("h", column->tableAlias);
    // A null alias stays null rather than becoming an empty string.
    EXPECT_EQ(nullptr, CreateSelectTable("t", nullptr, query->pool)->alias);
}

TEST_F(SelectQueryTest, RemoveSelectColumnMatchesTableAndNameOrNameAlone) {
    for (auto [table, name] : {std::pair{"t1", "a"}, {"t2", "a"}, {nullptr, "a"}, {"t1", "b"}}) {
        ASSERT_TRUE(AddSelectColumn(
            query, CreateSelectColumn(table, nullptr, name, nullptr, 0, 5, 0, query->pool)));
    }
    // Matching ignores case. "A" with "T1" removes both t1.a and the table-less a, which matches
    // by name alone, but not t2.a. The count drops from 4 to 2.
    EXPECT_TRUE(RemoveSelectColumn(query, "A", "T1"));
    EXPECT_EQ((std::vector<std::string>{"t2.a", "t1.b"}), SelectedNames());
    EXPECT_EQ(2, query->columns.count);
    ASSERT_TRUE(RemoveSelectColumn(query, "b", "t1"));
    // Removing the last entry must move the tail back; otherwise the next append would attach to
    // the removed node, and t3.c would not follow t2.a.
    EXPECT_EQ(query->columns.head, query->columns.tail) << "the tail follows removals";
    ASSERT_TRUE(AddSelectColumn(
        query, CreateSelectColumn("t3", nullptr, "c", nullptr, 0, 5, 0, query->pool)));
    EXPECT_EQ((std::vector<std::string>{"t2.a", "t3.c"}), SelectedNames());

    kvtest::CapturedLog log(2);
    // An unknown name returns false and logs the message; the list is left as it was.
    EXPECT_FALSE(RemoveSelectColumn(query, "zzz", "t1"));
    EXPECT_NE(std::string::npos, log.text().find("Invalid Column Name"));
}

TEST_F(SelectQueryTest, CriteriaTreesLinkParents) {
    SelectColumn *age = CreateSelectColumn("p", nullptr, "age", nullptr, 0, 5, 0, query->pool);
    int32_t eighteen = 18;
    // The value is passed as bytes with its length; here 4 bytes of an int32_t for the age
    // comparison.
    QueryCriterion *a = CreateCriterion(age, &eighteen, 4, OPERATOR_GREATER_EQUAL, query->pool);
    QueryCriterion *b = CreateCriterion(age, "x", 1, OPERATOR_EQUAL, query->pool);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(0, memcmp(a->value, &eighteen, 4));
    // The copy gets a zero byte after its length, so a one-byte value like "x" also reads as a C
    // string.
    EXPECT_EQ(0, b->value[1]) << "a zero byte after the copied value";
    // CriteriaAnd builds an inner node with no column and makes it the parent of both children;
    // the new node itself has no parent.
    QueryCriterion *both = CriteriaAnd(a, b, query->pool);
    EXPECT_EQ(both, a->parent);
    EXPECT_EQ(both, b->parent);
    EXPECT_EQ(nullptr, both->parent);
    EXPECT_EQ(OPERATOR_AND, both->op);
    EXPECT_EQ(nullptr, both->column);
    QueryCriterion *either = CriteriaOr(both, a, query->pool);
    EXPECT_EQ(either, both->parent);
    // A null child yields no node at all.
    EXPECT_EQ(nullptr, CriteriaOr(nullptr, a, query->pool));

    kvtest::CapturedLog log(2);
    EXPECT_EQ(nullptr, CreateCriterion(nullptr, "x", 1, OPERATOR_EQUAL, query->pool));
    EXPECT_NE(std::string::npos, log.text().find("Empty Column Assigned"));
}

TEST_F(SelectQueryTest, TextTablesMatchTheirCodes) {
    // The text tables are indexed by the enum codes, so their order must follow the codes.
    EXPECT_STREQ("COUNT", gv_aggregateTexts[AGGREGATE_COUNT]);
    EXPECT_STREQ("AVG", gv_aggregateTexts[AGGREGATE_AVG]);
    EXPECT_STREQ("!=", gv_operatorTexts[OPERATOR_NOT_EQUAL]);
    EXPECT_STREQ("BETWEEN", gv_operatorTexts[OPERATOR_BETWEEN]);
    EXPECT_STREQ("LEFT_JOIN", gv_joinTypeTexts[LEFT_JOIN]);
}

TEST_F(SelectQueryTest, ListsJoinsGroupingAndSort) {
    Vector *base = NewColumnList(query->pool);
    Vector *ref = NewColumnList(query->pool);
    ASSERT_TRUE(AppendListColumn(
        query->pool, CreateListColumn("h", nullptr, "id", nullptr, 0, 5, 0, query->pool), base));
    ASSERT_TRUE(AppendListColumn(
        query->pool, CreateListColumn("i", nullptr, "host_id", nullptr, 0, 5, 0, query->pool),
        ref));
    SelectJoin *join =
        CreateSelectJoin("host", "h", "iface", "i", LEFT_JOIN, base, ref, query->pool);
    ASSERT_TRUE(AddSelectJoin(query, join));
    // The column lists are kept by pointer, not copied, so they must outlive the join.
    EXPECT_EQ(base, join->baseColumns) << "taken as given";
    // The direction is stored as the character given, here '0'.
    EXPECT_TRUE(SetSortOrder(query, CreateSortOrder(base, '0', query->pool)));
    EXPECT_EQ('0', query->sort->direction);
    EXPECT_TRUE(SetGroupBy(query, CreateGroupBy(ref, nullptr, query->pool)));
    EXPECT_EQ(ref, query->groupBy->columns);
}

}  // namespace
