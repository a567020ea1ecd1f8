/*
 * Tests the criteria language end to end: text is parsed into a tree of comparison leaves joined
 * by and/or nodes, names are bound to a column list, and a row is judged either directly or
 * through a prepared plan. ParseCriteriaText adds an allocation limit and an error out-parameter,
 * which let the tests fail each allocation in turn and then run a LeakSanitizer check. The Table
 * helper builds column definitions and one row from text through the store's conversions. Its
 * Evaluate requires the direct result and the plan result to agree, and failures are read through
 * ClearLastError and GetTamberLastError.
 */
#include "store/criteria.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "logging/log_sinks.h"
#include "store/column_defn.h"
#include "store/criteria_parse.h"
#include "store/datetime.h"
#include "store/row_object.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, and GCC through __SANITIZE_ADDRESS__;
// either one turns on the leak check.
#define KV_HAS_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_HAS_LSAN 1
#endif
#ifdef KV_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Whether LeakSanitizer finds blocks nobody can reach any more (false without it).
bool Leaked() {
#ifdef KV_HAS_LSAN
    // The recoverable check reports leaks without ending the process, so the test can assert on
    // the answer.
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

using Tree = std::unique_ptr<CriteriaNode, decltype(&FreeCriteriaTree)>;
// Owns a parsed tree and frees it with FreeCriteriaTree. A failed parse holds null, which
// FreeCriteriaTree accepts.
Tree Parse(const char *text) {
    return Tree(ParseCriteria(text), FreeCriteriaTree);
}

// The table is indexed by operator code, so it follows the order of those codes with index 0
// unused. A code past CRITERIA_OR prints "?".
const char *OperatorText(unsigned char op) {
    static const char *const texts[] = {"?", "<", ">", "<=", ">=", "=", "!=", "and", "or"};
    return op <= CRITERIA_OR ? texts[op] : "?";
}

// The tree as text, every logical node in parentheses; parent links are checked on the way.
std::string Shape(const CriteriaNode *node) {
    // A node with either child is logical. The checks then follow both children, so every logical
    // node must have both, each pointing back to it, and no column name or literal of its own.
    if (node == nullptr) return "<null>";
    if (node->left != nullptr || node->right != nullptr) {
        EXPECT_EQ(node, node->left->parent);
        EXPECT_EQ(node, node->right->parent);
        EXPECT_EQ(nullptr, node->columnName);
        EXPECT_EQ(nullptr, node->literal);
        return "(" + Shape(node->left) + " " + OperatorText(node->op) + " " + Shape(node->right) +
               ")";
    }
    // A leaf prints as column, operator, literal, with the literal exactly as written (quotes
    // included). Mirroring keeps the column on the left.
    return std::string(node->columnName) + " " + OperatorText(node->op) + " " + node->literal;
}

// One parse expectation, checked through both parse entry points.
struct ParseCase {
    const char *text;
    const char *shape;  // null: no tree
    const char *error;  // the failure reported when there is no tree
};

// Each text is parsed twice. ParseCriteria must give the tree with a parentless root.
// ParseCriteriaText, with the -1 limit used for ordinary parses here, must report exactly the
// expected failure text; a success leaves its error null, and EXPECT_STREQ accepts two nulls.
void CheckParses(const std::vector<ParseCase> &cases) {
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(std::string("criteria: ") + c.text);
        Tree tree = Parse(c.text);
        if (c.shape == nullptr) {
            // The shape of any tree built by mistake goes into the failure message.
            EXPECT_EQ(nullptr, tree.get()) << Shape(tree.get());
        } else {
            ASSERT_NE(nullptr, tree.get());
            EXPECT_EQ(nullptr, tree->parent);
            EXPECT_EQ(c.shape, Shape(tree.get()));
        }
        const char *error = nullptr;
        Tree again(ParseCriteriaText(c.text, -1, &error), FreeCriteriaTree);
        EXPECT_STREQ(c.error, error);
    }
}

// Mirroring swaps the operator's direction, so "18 <= age" becomes "age >= 18". Since and/or share
// one level and group from the right, "a = 1 and b = 2 or c = 3" becomes a = 1 and (b = 2 or c =
// 3). Redundant parentheses leave no trace in the tree.
TEST(CriteriaGrammar, PrecedenceGroupingAndMirroring) {
    CheckParses({
        {"age >= 18", "age >= 18", nullptr},
        // A literal on the left takes the mirrored operator.
        {"18 <= age", "age >= 18", nullptr},
        {"18 >= age", "age <= 18", nullptr},
        {"18 < age", "age > 18", nullptr},
        {"18 > age", "age < 18", nullptr},
        {"18 = age", "age = 18", nullptr},
        {"18 != age", "age != 18", nullptr},
        // "and" and "or" share one precedence and group from the right.
        {"a = 1 and b = 2 or c = 3", "(a = 1 and (b = 2 or c = 3))", nullptr},
        {"a = 1 or b = 2 and c = 3", "(a = 1 or (b = 2 and c = 3))", nullptr},
        {"a = 1 and b = 2 and c = 3", "(a = 1 and (b = 2 and c = 3))", nullptr},
        {"(a = 1 and b = 2) or c = 3", "((a = 1 and b = 2) or c = 3)", nullptr},
        {"((a = 1)) or (b = 2 or (c = 3))", "(a = 1 or (b = 2 or c = 3))", nullptr},
        {"age >= 18 and name = 'abc'", "(age >= 18 and name = 'abc')", nullptr},
    });
}

// Two failure texts appear here. "syntax error" comes from the grammar, when the tokens are valid
// but their order is not, as with upper-case AND, which is a name, or a line break. "invalid
// syntax" is kept for characters no token accepts, shown in later tests.
TEST(CriteriaGrammar, SyntaxErrors) {
    CheckParses({
        {"a = b", nullptr, "syntax error"},
        {"1 = 1", nullptr, "syntax error"},
        {"a", nullptr, "syntax error"},
        {"'a'", nullptr, "syntax error"},
        {"(a = 1", nullptr, "syntax error"},
        {"a = 1)", nullptr, "syntax error"},
        {"()", nullptr, "syntax error"},
        {"", nullptr, "syntax error"},
        {" \t ", nullptr, "syntax error"},
        {"a = 1 and", nullptr, "syntax error"},
        {"and a = 1", nullptr, "syntax error"},
        {"a = 1 b = 2", nullptr, "syntax error"},
        {"a == 1", nullptr, "syntax error"},
        {"a <> 5", nullptr, "syntax error"},  // "<" then ">"
        {"name = 'a' AND age = 1", nullptr, "syntax error"},
        {"a = 1 andb = 2", nullptr, "syntax error"},
        // The text holds one expression: a line break of its own is refused.
        {"a = 1\n", nullptr, "syntax error"},
        {"a = 1\nb = 2", nullptr, "syntax error"},
        {"\n", nullptr, "syntax error"},
    });
    // A null text gives no tree, and freeing a null tree must simply return.
    EXPECT_EQ(nullptr, ParseCriteria(nullptr));
    FreeCriteriaTree(nullptr);
}

// Numbers are digits with an optional fraction that needs digits on both sides and carries no
// sign. Names start with a letter. Keywords are lower-case only, and a number ends at the first
// letter, so "1and" is a number and then and. Control bytes, carriage returns and non-ASCII bytes
// are refused as invalid.
TEST(CriteriaTokens, ValidAndInvalidCharacters) {
    CheckParses({
        {"x = 007", "x = 007", nullptr},
        {"x = 1.25", "x = 1.25", nullptr},
        {"x=1", "x = 1", nullptr},
        {"x\t!=\t1", "x != 1", nullptr},
        {"Col_9 = 1", "Col_9 = 1", nullptr},
        // Upper-case keywords are names; a keyword inside a longer name is the name.
        {"AND = 1", "AND = 1", nullptr},
        {"OR < 1", "OR < 1", nullptr},
        {"android = 1 or order = 2", "(android = 1 or order = 2)", nullptr},
        {"a = 1and b = 2", "(a = 1 and b = 2)", nullptr},
        {"and = 1", nullptr, "syntax error"},
        {"1x = 1", nullptr, "syntax error"},  // a number, then a name
        {"x = 1.", nullptr, "invalid syntax"},
        {"x = .5", nullptr, "invalid syntax"},
        {"x = -5", nullptr, "invalid syntax"},  // no minus sign
        {"x = +5", nullptr, "invalid syntax"},
        {"id = 3;", nullptr, "invalid syntax"},
        {"t.c = 1", nullptr, "invalid syntax"},
        {"_x = 1", nullptr, "invalid syntax"},
        {"x ! 1", nullptr, "invalid syntax"},
        {"x = 1\r", nullptr, "invalid syntax"},
        {"x = 1 \x01", nullptr, "invalid syntax"},
        {"x = 1 \xc3\xa9", nullptr, "invalid syntax"},
    });
}

// A quoted literal may hold any printable ASCII but the quote itself. Tab, line break and
// non-ASCII bytes are invalid, as is a literal left open. Underscores are accepted only inside a
// word that begins with a letter.
TEST(CriteriaTokens, QuotedLiterals) {
    CheckParses({
        {"x = 'abc'", "x = 'abc'", nullptr},
        {"x = ''", "x = ''", nullptr},
        {"x = 'a_b'", "x = 'a_b'", nullptr},
        {"x = 'a1__ b2_'", "x = 'a1__ b2_'", nullptr},
        {"x = ' !\"#$%&()*+,-./09:;<=>?@AZ[\\]^`az{|}~'",
         "x = ' !\"#$%&()*+,-./09:;<=>?@AZ[\\]^`az{|}~'", nullptr},
        {"'abc' = x", "x = 'abc'", nullptr},
        // An underscore only inside a word that starts with a letter.
        {"x = '1_b'", nullptr, "invalid syntax"},
        {"x = ' _'", nullptr, "invalid syntax"},
        {"x = '_'", nullptr, "invalid syntax"},
        // No escape for the quote: two literals.
        {"x = 'it''s'", nullptr, "syntax error"},
        {"x = 'abc", nullptr, "invalid syntax"},
        {"x = 'a\tb'", nullptr, "invalid syntax"},
        {"x = 'a\nb'", nullptr, "invalid syntax"},
        {"x = 'caf\xc3\xa9'", nullptr, "invalid syntax"},
    });
}

TEST(CriteriaGrammar, StackGrowsToItsLimit) {
    // Builds depth opening parentheses, one comparison, then depth closing ones.
    auto nested = [](int depth) {
        return std::string(size_t(depth), '(') + "a = 1" + std::string(size_t(depth), ')');
    };
    // Builds terms comparisons joined by and. Right grouping keeps every pending term on the stack
    // until the end, so chains deepen the stack as nesting does.
    auto chain = [](int terms) {
        std::string text = "a = 1";
        for (int i = 1; i < terms; ++i) text += " and a = 1";
        return text;
    };
    // Past the first 200 entries the stack doubles; past 10000 the parse fails.
    EXPECT_EQ("a = 1", Shape(Parse(nested(300).c_str()).get()));
    Tree deep = Parse(chain(3000).c_str());
    ASSERT_NE(nullptr, deep.get());
    int depth = 0;
    // Walks down the right children. 3000 terms give 2999 and nodes, each holding the next as its
    // right child.
    for (const CriteriaNode *node = deep.get(); node->right != nullptr; node = node->right) ++depth;
    EXPECT_EQ(2999, depth);

    // Nesting of 10000 and a chain of 6000 terms must both fail with the stack-overflow text and
    // no tree.
    for (const std::string &text : {nested(10000), chain(6000)}) {
        const char *error = nullptr;
        EXPECT_EQ(nullptr, ParseCriteriaText(text.c_str(), -1, &error));
        EXPECT_STREQ("yacc stack overflow", error);
    }
}

// Every allocation of a parse fails in turn: each gives null, ends no process (the
// scanner's own out-of-memory errors included) and frees all that the parse had made.
TEST(CriteriaGrammar, FailedParsesLeakNothing) {
    // The limit is the number of allocations a parse may make. It rises from 0 until the parse
    // succeeds, and every failure before that must report an error. The 250-deep nesting forces
    // the stack to grow, so a refused growth is also covered. Across both texts the collected
    // messages must include each of the four out-of-memory and overflow texts.
    const std::string nested = std::string(250, '(') + "a = 1" + std::string(250, ')');
    std::set<std::string> errors;
    for (const char *text : {"age >= 18 and (name = 'abc' or 7 > x)", nested.c_str()}) {
        SCOPED_TRACE(text);
        long limit = 0;
        for (;; ++limit) {
            const char *error = nullptr;
            CriteriaNode *tree = ParseCriteriaText(text, limit, &error);
            if (tree != nullptr) {
                EXPECT_EQ(nullptr, error);
                FreeCriteriaTree(tree);
                break;
            }
            ASSERT_NE(nullptr, error);
            errors.insert(error);
            // Stops the loop if some parse never succeeds within 100 allocations.
            ASSERT_LT(limit, 100);
        }
        // More than five allocations are needed, so the loop really failed the parse at several
        // points.
        EXPECT_GT(limit, 5);
    }
    EXPECT_EQ(1u, errors.count("out of dynamic memory in yy_scan_buffer()"));
    EXPECT_EQ(1u, errors.count("out of dynamic memory in yyensure_buffer_stack()"));
    EXPECT_EQ(1u, errors.count("yacc stack overflow"));
    EXPECT_EQ(1u, errors.count("out of memory"));

    // Syntax errors after nodes and texts are on the stack.
    for (const char *text : {"a = 1 and (b = 2 or c = 3", "a = 1 and b = 2 or c", "(a = 1) x",
                             "a = 1 or b = 2 and c = 3;", "a = 1\nb = 2 and c = 3"}) {
        // These texts fail only after nodes or literal texts have been built, so the leak check
        // below also covers cleanup after a syntax error.
        EXPECT_EQ(nullptr, ParseCriteria(text)) << text;
    }
    EXPECT_FALSE(Leaked());
}

// A table definition's columns and one row of values, made with the store's conversions.
class Table {
  public:
    // A column's name, type and value text; a Table holds the columns and one row built from the
    // texts.
    struct Column {
        const char *name;
        unsigned char type;
        const char *text;  // the row's value as text; null for NULL
    };

    // The zero-filled arrays leave a NULL column as a null value with length 0. Both arrays go
    // into CreateNewRowObject, and the destructor releases them only through FreeRowObject.
    explicit Table(const std::vector<Column> &columns) {
        columns_ = NewVector();
        count_ = int(columns.size());
        void **values = static_cast<void **>(calloc(columns.size(), sizeof(void *)));
        int *lengths = static_cast<int *>(calloc(columns.size(), sizeof(int)));
        for (size_t i = 0; i < columns.size(); ++i) {
            const Column &c = columns[i];
            AddElementData(columns_, CreateColumnDefn(c.name, c.type, nullptr, 0, 0, nullptr,
                                                      nullptr, 0, 1, nullptr));
            if (c.text != nullptr) {
                lengths[i] = int(strlen(c.text));
                // The length starts at the text's own length, so byte-copied types keep the whole
                // text, and the conversion rewrites it with the stored width.
                values[i] = ConvertStringToColumnValue(c.text, &lengths[i], c.type);
            }
        }
        row_ = CreateNewRowObject(values, lengths);
    }
    // Frees the row first, then each column definition held in the vector's nodes, then the
    // vector's contents and its struct.
    ~Table() {
        FreeRowObject(row_, count_);
        for (VectorNode *node = columns_->head; node != nullptr; node = node->next) {
            FreeColumnDefn(static_cast<ColumnDefn *>(node->element));
        }
        FreeVector(columns_);
        free(columns_);
    }
    // Copying is disabled because the destructor frees raw pointers, and two copies would free
    // them twice.
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // Replaces value i with the given bytes, as other producers store them.
    void Store(int i, const void *bytes, int length) {
        // The old value is freed and replaced with an exact copy of length bytes, with no zero
        // added after them. This lets tests store bare structs and odd widths.
        free(row_->values[i]);
        row_->values[i] = malloc(size_t(length));
        memcpy(row_->values[i], bytes, size_t(length));
        row_->lengths[i] = length;
    }

    // -1 when the text does not parse.
    int Evaluate(const char *criteria) {
        // Resolving reports 1 even when a name is unknown or a literal does not fit, as later
        // tests show; such comparisons simply match nothing. The tree is evaluated directly, then
        // through a prepared plan, and the two results must agree before the plan is freed.
        Tree tree = Parse(criteria);
        if (tree == nullptr) return -1;
        EXPECT_EQ(1, ResolveCriteriaColumns(columns_, tree.get()));
        int result = EvaluateCriteria(row_, tree.get());
        // A prepared plan, which converts each literal once for a whole select, judges alike.
        CriteriaPlan *plan = PrepareCriteria(tree.get());
        EXPECT_NE(nullptr, plan);
        EXPECT_EQ(result, EvaluateCriteriaPlan(row_, plan)) << criteria;
        FreeCriteriaPlan(plan);
        return result;
    }

    Vector *columns() { return columns_; }
    RowObject *row() { return row_; }

  private:
    Vector *columns_;
    RowObject *row_;
    // The number of values, which FreeRowObject needs to release the row.
    int count_;
};

struct EvalCase {
    const char *criteria;
    int expected;
};

// Runs each criterion against the table's single row and compares the 1 or 0 it gives.
void CheckEvaluations(Table &table, const std::vector<EvalCase> &cases) {
    for (const EvalCase &c : cases) {
        EXPECT_EQ(c.expected, table.Evaluate(c.criteria)) << c.criteria;
    }
}

TEST(CriteriaEvaluation, ComparisonTable) {
    // One row with a column of each type, so a single table covers every comparison family below.
    Table table({
        {"i", VEL_SQL_INT, "18"},
        {"ti", VEL_SQL_TINYINT, "-5"},
        {"uti", VEL_SQL_UNSIGNED_TINYINT, "200"},
        {"si", VEL_SQL_SMALLINT, "-300"},
        {"usi", VEL_SQL_UNSIGNED_SMALLINT, "60000"},
        {"ui", VEL_SQL_UNSIGNED_INT, "4000000000"},
        {"bi", VEL_SQL_BIGINT, "5000000000"},
        {"ul", VEL_SQL_UNSIGNED_LONG_INT, "1"},
        {"f", VEL_SQL_FLOAT, "1.5"},
        {"d", VEL_SQL_DOUBLE, "2.5"},
        {"r", VEL_SQL_REAL, "2.5"},
        {"dec", VEL_SQL_DECIMAL, "7"},
        {"name", VEL_SQL_VARCHAR, "abc"},
        {"c", VEL_SQL_CHAR, "x"},
        {"t", VEL_SQL_TEXT, "hello"},
        {"code", VEL_SQL_VARCHAR, "42"},
        {"dt", VEL_SQL_DATE, "2024-01-05"},
        {"b", VEL_SQL_BOOLEAN, "true"},
        {"zero", VEL_SQL_INT, "0"},
    });
    // Some expectations follow from the rules: "t > 'Hello'" holds because 'h' sorts after 'H',
    // and "code < 5" holds because '4' sorts before '5'. The last one groups as i < 18 or (name =
    // 'x' and c = 'x'), which is 0 or (0 and 1), so 0.
    CheckEvaluations(table,
                     {
                         // Signed integers, every operator, both sides.
                         {"i >= 18", 1},
                         {"i > 18", 0},
                         {"i < 19", 1},
                         {"i <= 17", 0},
                         {"i = 18", 1},
                         {"i != 18", 0},
                         {"18 <= i", 1},
                         {"19 <= i", 0},
                         {"18 = i", 1},
                         {"17 < i", 1},
                         {"ti < 1", 1},
                         {"ti > 100", 0},
                         {"si < 1", 1},
                         // Unsigned integers compare as unsigned at their own width.
                         {"uti > 100", 1},
                         {"usi > 50000", 1},
                         {"ui > 3000000000", 1},
                         {"ui = 4000000000", 1},
                         {"bi > 4294967296", 1},
                         {"bi = 5000000000", 1},
                         {"bi < 5000000000", 0},
                         {"f > 1.25", 1},
                         {"f = 1.5", 1},
                         {"f < 1.5", 0},
                         {"f != 1.5", 0},
                         // Texts: byte by byte, case-sensitive, a prefix first.
                         {"name = 'abc'", 1},
                         {"name = 'ABC'", 0},
                         {"name > 'abb'", 1},
                         {"name < 'abcd'", 1},
                         {"name > 'ab'", 1},
                         {"name >= 'abc'", 1},
                         {"name != 'abc'", 0},
                         {"name < ''", 0},
                         {"'abd' > name", 1},
                         {"c = 'x'", 1},
                         {"t = 'hello'", 1},
                         {"t > 'Hello'", 1},
                         // A bare number against a text column is compared as written.
                         {"code = 42", 1},
                         {"code = 4", 0},
                         {"code < 5", 1},
                         // A quoted number reads as the number (the only way to write a negative).
                         {"i = '18'", 1},
                         {"zero = '7'", 0},
                         {"ti = '-5'", 1},
                         // Every type compares by value; unknown columns match nothing.
                         {"ul = 1", 1},
                         {"ul != 1", 0},
                         {"d = 2.5", 1},
                         {"d != 1", 1},
                         {"r = 2.5", 1},
                         {"dec = 7", 1},
                         {"dt = '2024-01-05'", 1},
                         {"dt != '2000-01-01'", 1},
                         {"b = 1", 1},
                         {"missing = 1", 0},
                         {"missing != 1", 0},
                         // Column names bind ignoring case.
                         {"NAME = 'abc' and I = 18", 1},
                         {"i >= 18 and name = 'abc'", 1},
                         {"i >= 18 and name = 'x'", 0},
                         {"i < 18 or name = 'abc'", 1},
                         {"i < 18 or name = 'x' and c = 'x'", 0},
                     });
    // With no tree, and with a plan prepared from no tree, every row matches.
    EXPECT_EQ(1, EvaluateCriteria(table.row(), nullptr));
    CriteriaPlan *all = PrepareCriteria(nullptr);
    EXPECT_EQ(1, EvaluateCriteriaPlan(table.row(), all));
    FreeCriteriaPlan(all);
}

// Every type compares by its value: (type, stored value, criteria) -> whether the row matches.
// Criteria name the column c; a quoted literal is read as a value of c's type.
TEST(CriteriaEvaluation, EveryTypeByValue) {
    // The cases show exact decimals that keep digits a double loses, a date-time compared with a
    // bare date read as midnight, a 'T' separator accepted, and booleans matching 1 and 0 as well
    // as t, f and TRUE in any case. Unsigned 64-bit values compare above the signed range.
    const struct {
        unsigned char type;
        const char *stored;
        const char *criteria;
        int expected;
    } cases[] = {
        {VEL_SQL_DOUBLE, "10.5", "c > 10", 1},
        {VEL_SQL_DOUBLE, "10.5", "c < 10", 0},
        {VEL_SQL_DOUBLE, "10.5", "c >= 10.5", 1},
        {VEL_SQL_DOUBLE, "10.5", "c <= 10.4", 0},
        {VEL_SQL_DOUBLE, "10.5", "c = '1.05e1'", 1},
        {VEL_SQL_DOUBLE, "10.5", "c != 10.5", 0},
        {VEL_SQL_DOUBLE, "10.5", "c > '-1e300'", 1},
        {VEL_SQL_DOUBLE, "1e-7", "c > 0", 1},
        {VEL_SQL_DOUBLE, "1e-7", "c < 0.000001", 1},
        {VEL_SQL_REAL, "2.5", "c >= 2.5", 1},
        {VEL_SQL_REAL, "2.5", "c < 2.5", 0},
        {VEL_SQL_FLOAT, "0.1", "c = 0.1", 1},  // both sides single precision
        {VEL_SQL_DECIMAL, "12.50", "c = 12.5", 1},
        {VEL_SQL_DECIMAL, "12.50", "c > 12.49", 1},
        {VEL_SQL_DECIMAL, "12.50", "c < '1e2'", 1},
        {VEL_SQL_DECIMAL, "12.50", "c != 12.500", 0},
        {VEL_SQL_DECIMAL, "12.50", "c > '-3'", 1},
        {VEL_SQL_NUMERIC, "-0.001", "c < 0", 1},
        {VEL_SQL_NUMERIC, "-0.001", "c >= '-0.001'", 1},
        {VEL_SQL_NUMERIC, "-0.001", "c = 0", 0},
        // Exact, past what a double tells apart.
        {VEL_SQL_DECIMAL, "12345678901234567890.1", "c > 12345678901234567890", 1},
        {VEL_SQL_DECIMAL, "0.10000000000000001", "c > 0.1", 1},
        {VEL_SQL_DATE, "2026-01-31", "c = '2026-01-31'", 1},
        {VEL_SQL_DATE, "2026-01-31", "c > '2026-01-30'", 1},
        {VEL_SQL_DATE, "2026-01-31", "c < '2026-02-01'", 1},
        {VEL_SQL_DATE, "2026-01-31", "c >= '2026-02-01'", 0},
        {VEL_SQL_DATE, "2026-01-31", "c != '2026-01-31'", 0},
        {VEL_SQL_DATE, "2026-01-31", "c > '2025-12-31'", 1},
        {VEL_SQL_TIME, "13:05:00", "c = '13:05:00'", 1},
        {VEL_SQL_TIME, "13:05:00", "c = '13:05'", 1},
        {VEL_SQL_TIME, "13:05:00", "c > '13:04:59'", 1},
        {VEL_SQL_TIME, "13:05:00", "c < '09:00:00'", 0},
        {VEL_SQL_DATETIME, "2026-01-31 13:05:00", "c = '2026-01-31 13:05:00'", 1},
        {VEL_SQL_DATETIME, "2026-01-31 13:05:00", "c = '2026-01-31T13:05:00'", 1},
        {VEL_SQL_DATETIME, "2026-01-31 13:05:00", "c > '2026-01-31'", 1},  // midnight
        {VEL_SQL_DATETIME, "2026-01-31 13:05:00", "c < '2026-01-31 13:05:01'", 1},
        {VEL_SQL_DATETIME, "2026-01-31 13:05:00", "c >= '2026-02-01'", 0},
        {VEL_SQL_BOOLEAN, "true", "c = 1", 1},
        {VEL_SQL_BOOLEAN, "true", "c = 't'", 1},
        {VEL_SQL_BOOLEAN, "true", "c = 'TRUE'", 1},
        {VEL_SQL_BOOLEAN, "true", "c = 'f'", 0},
        {VEL_SQL_BOOLEAN, "true", "c != 0", 1},
        {VEL_SQL_BOOLEAN, "false", "c = 0", 1},
        {VEL_SQL_BOOLEAN, "false", "c = 'F'", 1},
        {VEL_SQL_BOOLEAN, "false", "c = 'true'", 0},
        {VEL_SQL_UNSIGNED_LONG_INT, "18446744073709551615", "c > 9223372036854775807", 1},
        {VEL_SQL_UNSIGNED_LONG_INT, "18446744073709551615", "c = 18446744073709551615", 1},
        {VEL_SQL_UNSIGNED_LONG_INT, "9223372036854775808", "c < 9223372036854775809", 1},
        {VEL_SQL_UNSIGNED_LONG_INT, "9223372036854775808", "c < 1", 0},
        {VEL_SQL_BIGINT, "-5000000000", "c < '-4999999999'", 1},
        {VEL_SQL_BIGINT, "-5000000000", "c > 0", 0},
        {VEL_SQL_UNSIGNED_INT, "4000000000", "c > 3999999999", 1},
        {VEL_SQL_CLOB, "long text", "c = 'long text'", 1},
        {VEL_SQL_CLOB, "long text", "c > 'long'", 1},
        // A literal that is no value of the column's type matches no row, whatever the operator.
        {VEL_SQL_INT, "1", "c = 'abc'", 0},
        {VEL_SQL_INT, "1", "c != 'abc'", 0},
        {VEL_SQL_TINYINT, "1", "c != 300", 0},
        {VEL_SQL_DATE, "2026-01-31", "c != '2026-02-30'", 0},
        {VEL_SQL_TIME, "13:05:00", "c != '2026-01-31'", 0},
        {VEL_SQL_BOOLEAN, "true", "c != 'maybe'", 0},
        {VEL_SQL_DOUBLE, "1", "c != '1e999'", 0},
    };
    // Each case gets a fresh one-column table, so the stored text goes through that type's own
    // conversion.
    for (const auto &c : cases) {
        Table table({{"c", c.type, c.stored}});
        EXPECT_EQ(c.expected, table.Evaluate(c.criteria))
            << "type " << int(c.type) << " value " << c.stored << ": " << c.criteria;
    }
}

// Dates and times stored bare (a VelDate of 4 bytes, a VelTime of 3), as the XML loader and
// the database layer store them, compare like the whole form.
TEST(CriteriaEvaluation, BareDatesAndTimes) {
    // The table starts with whole date-time values, then Store swaps in the bare structs. Only the
    // stored length, VEL_DATE_LENGTH or VEL_TIME_LENGTH, tells the evaluator which form it holds.
    Table table({{"d", VEL_SQL_DATE, "2000-01-01"}, {"t", VEL_SQL_TIME, "00:00:00"}});
    const VelDate date{2026, 1, 31};
    const VelTime time{13, 5, 0};
    table.Store(0, &date, VEL_DATE_LENGTH);
    table.Store(1, &time, VEL_TIME_LENGTH);
    CheckEvaluations(table, {
                                {"d = '2026-01-31'", 1},
                                {"d < '2026-02-01'", 1},
                                {"d > '2026-01-31'", 0},
                                {"t = '13:05:00'", 1},
                                {"t >= '13:05:01'", 0},
                            });
}

TEST(CriteriaEvaluation, NullValues) {
    // Every text is null, so each value stays null with length 0, and the comparisons see a NULL
    // in every column.
    Table table({{"name", VEL_SQL_VARCHAR, nullptr},
                 {"n", VEL_SQL_INT, nullptr},
                 {"f", VEL_SQL_FLOAT, nullptr},
                 {"t", VEL_SQL_TEXT, nullptr},
                 {"d", VEL_SQL_DOUBLE, nullptr},
                 {"dt", VEL_SQL_DATE, nullptr},
                 {"b", VEL_SQL_BOOLEAN, nullptr}});
    CheckEvaluations(table, {
                                // NULL text comes before every text, the empty one included.
                                {"name < 'a'", 1},
                                {"name <= 'a'", 1},
                                {"name != 'a'", 1},
                                {"name < ''", 1},
                                {"name = 'a'", 0},
                                {"name > 'a'", 0},
                                {"name >= ''", 0},
                                {"t != 'x'", 1},
                                // Any other NULL makes every comparison false.
                                {"n = 0", 0},
                                {"n != 0", 0},
                                {"n < 1", 0},
                                {"n >= 0", 0},
                                {"f != 1.5", 0},
                                {"d != 1", 0},
                                {"dt < '2026-01-01'", 0},
                                {"b = 0", 0},
                                {"b != 1", 0},
                            });
}

// Values stored narrower or wider than their column's type are read at their own width.
TEST(CriteriaEvaluation, IntegersAtTheirStoredWidth) {
    // Each column's value is replaced by bytes of a different width than its type. Two 0xff bytes
    // in the unsigned column read as 65535. Three bytes match no integer width, so both = and !=
    // give 0.
    Table table({{"ti", VEL_SQL_TINYINT, "0"},
                 {"bi", VEL_SQL_BIGINT, "0"},
                 {"usi", VEL_SQL_UNSIGNED_SMALLINT, "0"},
                 {"odd", VEL_SQL_INT, "0"}});
    const int wide = 7;        // a 4-byte value in a 1-byte column
    const int generated = 12;  // generated ids are 4 bytes whatever the column
    const unsigned char narrow[2] = {0xff, 0xff};
    const unsigned char three[3] = {1, 0, 0};
    table.Store(0, &wide, 4);
    table.Store(1, &generated, 4);
    table.Store(2, narrow, 2);
    table.Store(3, three, 3);
    CheckEvaluations(table, {
                                {"ti = 7", 1},
                                {"bi = 12", 1},
                                {"bi < 13", 1},
                                {"usi = 65535", 1},
                                {"usi > 1", 1},
                                {"odd = 1", 0},
                                {"odd != 1", 0},  // a length no integer has
                            });
}

TEST(CriteriaEvaluation, RangesOverRows) {
    Table table({{"age", VEL_SQL_INT, "0"}});
    // The one table is reused, and each age replaces the stored value as 4 bytes. The and-range
    // must equal the same test in C++, and the mirrored form must agree with the plain one.
    for (int age : {0, 17, 18, 40, 64, 65, 200}) {
        table.Store(0, &age, 4);
        SCOPED_TRACE(age);
        EXPECT_EQ(age >= 18 && age < 65, table.Evaluate("age >= 18 and age < 65"));
        EXPECT_EQ(table.Evaluate("age >= 18"), table.Evaluate("18 <= age"));
    }
}

// The column index is one byte: a column past position 255 stays unbound instead of
// binding to the column its position wraps to.
TEST(CriteriaEvaluation, ColumnBeyondTheOneByteIndex) {
    // The names vector is filled completely before any c_str is taken, because growing it may move
    // the strings. It is declared before the table, so those pointers stay valid for the table's
    // whole life.
    std::vector<std::string> names;
    for (int i = 0; i < 301; ++i) names.push_back("c" + std::to_string(i));
    std::vector<Table::Column> columns;
    for (const std::string &name : names) columns.push_back({name.c_str(), VEL_SQL_INT, "1"});
    Table table(columns);

    Tree tree = Parse("c255 = 1 and c300 = 1");
    ASSERT_NE(nullptr, tree.get());
    ResolveCriteriaColumns(table.columns(), tree.get());
    // c255 binds to index 255 with its INT type. c300 stays at index 0 with the unsupported type,
    // which is how an unbound leaf looks, so it matches no row.
    EXPECT_EQ(255, tree->left->columnIndex);
    EXPECT_EQ(VEL_SQL_INT, tree->left->columnType);
    EXPECT_EQ(0, tree->right->columnIndex);
    EXPECT_EQ(VEL_SQL_NOT_SUPPORTED_TYPE, tree->right->columnType);
    EXPECT_EQ(1, table.Evaluate("c255 = 1"));
    EXPECT_EQ(0, table.Evaluate("c300 = 1"));
}

}  // namespace

namespace {

// What a caller reads back after a failed parse: the failure, its column (1-based) and token.
TEST(CriteriaErrors, AFailedParseNamesItsPlace) {
    // The z run starts after six characters, so the error points at column 7, and only its first
    // 40 characters are shown, followed by "...".
    const std::string longText = "a = 1 " + std::string(200, 'z');
    const std::string longError = "syntax error at column 7 near '" + std::string(40, 'z') + "...'";
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"a = 1 and b = and", "syntax error at column 15 near 'and'"},
        {"a = 1 and", "syntax error at end of input"},
        {"", "syntax error at end of input"},
        {" \t ", "syntax error at end of input"},
        {"(a = 1", "syntax error at end of input"},
        {"a = 1)", "syntax error at column 6 near ')'"},
        {"a = 1 b = 2", "syntax error at column 7 near 'b'"},
        {"a = b", "syntax error at column 5 near 'b'"},
        {"1 = 1", "syntax error at column 5 near '1'"},
        {"x = 'it''s'", "syntax error at column 9 near ''s''"},
        {"name = 'a' AND age = 1", "syntax error at column 12 near 'AND'"},
        {"a = 1\nb = 2", "syntax error at column 6 near '\\x0a'"},
        {"x = -5", "invalid syntax at column 5 near '-'"},
        {"x = 'abc", "invalid syntax at column 5 near '''"},
        {"x = 1 \x01", "invalid syntax at column 7 near '\\x01'"},
        {"x = 1 \xc3\xa9", "invalid syntax at column 7 near '\\xc3'"},
        // A long token is cut for the line, not the buffer overrun.
        {longText.c_str(), longError.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The last error is cleared before each parse, so the text read afterwards comes from that
        // parse alone.
        ClearLastError();
        EXPECT_EQ(nullptr, Parse(c.text).get());
        EXPECT_STREQ(c.error, GetTamberLastError());
    }
    ClearLastError();
    EXPECT_EQ(nullptr, Parse(nullptr).get());
    EXPECT_STREQ("no criteria text", GetTamberLastError());
    // A parse that succeeds leaves the last failure as it was.
    EXPECT_NE(nullptr, Parse("a = 1").get());
    EXPECT_STREQ("no criteria text", GetTamberLastError());
}

TEST(CriteriaErrors, AnUnknownColumnIsNamedAndMatchesNoRow) {
    // The table's names are upper-case; the lower-case id in the criteria still binds to ID
    // because names are matched ignoring case.
    Table table({{"ID", VEL_SQL_INT, "1"}, {"NAME", VEL_SQL_CHAR, "x"}});
    ClearLastError();
    Tree tree = Parse("id = 1 and FOO = 2");
    ASSERT_NE(nullptr, tree.get());
    // Resolving still returns 1 while recording the unknown name exactly as written. The and
    // holding that name then matches nothing, though id = 1 alone matches.
    EXPECT_EQ(1, ResolveCriteriaColumns(table.columns(), tree.get()));
    EXPECT_STREQ("unknown column 'FOO' in criteria", GetTamberLastError());
    EXPECT_EQ(0, table.Evaluate("id = 1 and FOO = 2"));
    EXPECT_EQ(1, table.Evaluate("id = 1"));
}

// A literal that is no value of its column's type is said once, when the tree is bound.
TEST(CriteriaErrors, ALiteralOfTheWrongTypeIsNamed) {
    // Each message gives the literal, the column, the type name in parentheses, and a reason
    // worded for that type. Resolving still returns 1 when it records one.
    Table table({{"ID", VEL_SQL_INT, "1"}, {"DAY", VEL_SQL_DATE, "2026-01-31"}});
    for (const auto &c : {std::pair<const char *, const char *>{
                              "ID = 'abc'",
                              "criteria literal 'abc' for column 'ID' (INT) is not "
                              "a whole number"},
                          {"DAY = '2026-02-30'",
                           "criteria literal '2026-02-30' for column 'DAY' "
                           "(DATE) is not a day of the calendar"}}) {
        ClearLastError();
        Tree tree = Parse(c.first);
        ASSERT_NE(nullptr, tree.get());
        EXPECT_EQ(1, ResolveCriteriaColumns(table.columns(), tree.get()));
        EXPECT_STREQ(c.second, GetTamberLastError());
    }
}

}  // namespace
