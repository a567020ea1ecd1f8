// Criteria trees: building, binding to columns, evaluating against rows and freeing; see
// criteria.h for the contract. The text is turned into a tree in criteria_grammar.y.
#include "store/criteria.h"
#include "store/stored_datetime.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "logging/log.h"
#include "store/column_defn.h"
#include "store/criteria_parse.h"
#include "store/datetime.h"
#include "store/number_text.h"
#include "store/value_check.h"
#include "util/c_boundary.h"

namespace {

const char criteriaLock = 0;

// The column index is one byte; a column past it cannot be bound.
constexpr int kMaxColumnIndex = 255;

bool SameNameIgnoringCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// The row value on the left, the literal on the right.
template <typename T>
bool Holds(T left, unsigned char op, T right) {
    switch (op) {
        case CRITERIA_LT:
            return left < right;
        case CRITERIA_GT:
            return left > right;
        case CRITERIA_LE:
            return left <= right;
        case CRITERIA_GE:
            return left >= right;
        case CRITERIA_EQ:
            return left == right;
        case CRITERIA_NE:
            return left != right;
        default:
            return false;
    }
}

bool IsStoredIntegerWidth(int length) {
    return length == 1 || length == 2 || length == 4 || length == 8;
}

bool IsText(unsigned char type) {
    return type == VEL_SQL_CHAR || type == VEL_SQL_VARCHAR || type == VEL_SQL_TEXT;
}

bool IsInteger(unsigned char type) {
    return type >= VEL_SQL_TINYINT && type <= VEL_SQL_UNSIGNED_LONG_INT;
}

bool IsUnsigned(unsigned char type) {
    return type == VEL_SQL_UNSIGNED_TINYINT || type == VEL_SQL_UNSIGNED_SMALLINT ||
           type == VEL_SQL_UNSIGNED_INT || type == VEL_SQL_UNSIGNED_LONG_INT;
}

bool IsQuoted(const char *literal, size_t length) {
    return length >= 2 && literal[0] == '\'' && literal[length - 1] == '\'';
}

// One comparison with its literal already in the column's form. Building it reads the
// literal; comparing a row against it reads nothing more, so a select over many rows reads
// each literal once while judging every row exactly as a fresh reading would.
struct Comparison {
    enum Kind : unsigned char {
        kNever,     // an unbound column, or a literal that is no value of the column's type
        kText,      // CHAR, VARCHAR, TEXT: bytes up to the first zero; NULL before any text
        kBytes,     // BLOB, CLOB: every stored byte
        kSigned,    // signed integers
        kUnsigned,  // unsigned integers, over their whole range
        kSingle,    // FLOAT, REAL
        kDouble,    // DOUBLE
        kDecimal,   // DECIMAL, NUMERIC: the texts as exact numbers
        kDateTime,  // DATE, TIME, DATETIME: points in time
        kBoolean
    } kind;
    unsigned char op;
    unsigned char type;
    unsigned char columnIndex;
    const char *text;  // kText, kBytes, kDecimal: the literal without its quotes
    size_t textLength;
    uint64_t integer;  // kSigned (two's complement), kUnsigned, kBoolean (0 or 1)
    float single;
    double real;
    int when[6];  // kDateTime: year, month, day, hour, minute, second
};

// What part of a point in time a column compares: a DATE its day, a TIME its time of day,
// a DATETIME both.
void WhenOf(const valuecheck::DateTimeFields &f, unsigned char type, int when[6]) {
    const bool date = type != VEL_SQL_TIME, time = type != VEL_SQL_DATE;
    when[0] = date ? f.year : 0;
    when[1] = date ? f.month : 0;
    when[2] = date ? f.day : 0;
    when[3] = time ? f.hour : 0;
    when[4] = time ? f.minute : 0;
    when[5] = time ? f.second : 0;
}

// A stored date or time value (a VelDateTime of 11, a bare VelDate of 4 or VelTime of 3);
// a missing part reads as zeros. False for a length that is none of these.
bool ReadWhen(const void *value, int length, unsigned char type, int when[6]) {
    valuecheck::DateTimeFields f{};
    const VelDate *date = nullptr;
    const VelTime *time = nullptr;
    if (!StoredDateTimeParts(value, length, type, &date, &time)) return false;
    if (date != nullptr) f = {date->year, date->month, date->day, 0, 0, 0, true, false};
    if (time != nullptr) {
        f.hour = time->hour;
        f.minute = time->minute;
        f.second = time->second;
    }
    WhenOf(f, type, when);
    return true;
}

// Reads the literal as a value of the comparison's type (quotes dropped: '-5', '2026-01-31',
// 't'); false with *why when it is none.
bool ReadLiteral(const char *literal, Comparison *c, std::string *why) {
    const unsigned char type = c->type;
    size_t length = strlen(literal);
    if (IsQuoted(literal, length)) {
        ++literal;
        length -= 2;
    }
    if (IsText(type) || type == VEL_SQL_BLOB || type == VEL_SQL_CLOB) {
        c->kind = IsText(type) ? Comparison::kText : Comparison::kBytes;
        c->text = literal;
        c->textLength = length;
        return true;
    }
    const std::string bare(literal, length);
    if (IsInteger(type)) {
        if (!valuecheck::ReadInteger(bare.c_str(), type, &c->integer, why)) return false;
        c->kind = IsUnsigned(type) ? Comparison::kUnsigned : Comparison::kSigned;
        return true;
    }
    switch (type) {
        case VEL_SQL_FLOAT:
        case VEL_SQL_REAL:
            c->kind = Comparison::kSingle;
            return valuecheck::ReadSingle(bare.c_str(), &c->single, why);
        case VEL_SQL_DOUBLE:
            c->kind = Comparison::kDouble;
            return valuecheck::ReadDouble(bare.c_str(), &c->real, why);
        case VEL_SQL_DECIMAL:
        case VEL_SQL_NUMERIC:
            if (!valuecheck::CheckValueText(bare.c_str(), type, why)) return false;
            c->kind = Comparison::kDecimal;
            c->text = literal;
            c->textLength = length;
            return true;
        case VEL_SQL_DATE:
        case VEL_SQL_TIME:
        case VEL_SQL_DATETIME: {
            valuecheck::DateTimeFields f;
            if (!valuecheck::ReadDateTime(bare.c_str(), type, &f, why)) return false;
            WhenOf(f, type, c->when);
            c->kind = Comparison::kDateTime;
            return true;
        }
        case VEL_SQL_BOOLEAN: {
            bool flag;
            if (!valuecheck::ReadBoolean(bare.c_str(), &flag, why)) return false;
            c->integer = flag ? 1 : 0;
            c->kind = Comparison::kBoolean;
            return true;
        }
        default:
            *why = "belongs to a column of a type that cannot be compared";
            return false;
    }
}

Comparison BuildComparison(const CriteriaNode *node) {
    Comparison c{};
    c.kind = Comparison::kNever;
    c.op = node->op;
    c.type = node->columnType;
    c.columnIndex = node->columnIndex;
    std::string why;
    if (node->literal == nullptr || node->columnType == VEL_SQL_NOT_SUPPORTED_TYPE ||
        !ReadLiteral(node->literal, &c, &why)) {
        c.kind = Comparison::kNever;
    }
    return c;
}

// Byte by byte, case-sensitively, a shorter text before any longer one it begins. A null
// value comes before every text.
bool CompareText(const void *value, int length, const Comparison &c) {
    if (value == nullptr) return Holds(0, c.op, 1);
    const char *text = static_cast<const char *>(value);
    size_t textLength = length > 0 ? strnlen(text, size_t(length)) : 0;
    if (c.kind == Comparison::kBytes) textLength = length > 0 ? size_t(length) : 0;
    size_t common = textLength < c.textLength ? textLength : c.textLength;
    int order = memcmp(text, c.text, common);
    if (order == 0) order = (textLength > c.textLength) - (textLength < c.textLength);
    return Holds(order, c.op, 0);
}

bool ReadSingle(const void *value, int length, float *out) {
    if (length == int(sizeof(float))) {
        memcpy(out, value, sizeof(float));
        return true;
    }
    if (length == int(sizeof(double))) {
        double wide;
        memcpy(&wide, value, sizeof wide);
        *out = static_cast<float>(wide);
        return true;
    }
    return false;
}

bool ReadDouble(const void *value, int length, double *out) {
    if (length == int(sizeof(double))) {
        memcpy(out, value, sizeof(double));
        return true;
    }
    float single;
    if (length != int(sizeof single)) return false;
    memcpy(&single, value, sizeof single);
    *out = single;
    return true;
}

int Lexicographic(const int a[6], const int b[6]) {
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// A non-null value of a column that is not text, against the literal.
bool CompareValue(const void *value, int length, const Comparison &c) {
    switch (c.kind) {
        case Comparison::kSigned:
        case Comparison::kUnsigned: {
            // Integers are read at the width they were stored with: a row may hold a 4-byte
            // value in a narrower or wider column (generated ids are always 4 bytes), and
            // reading the column's own width would read the wrong bytes or past the value.
            if (!IsStoredIntegerWidth(length)) return false;
            const uint64_t left = uint64_t(ReadStoredInteger(value, length, c.type));
            if (c.kind == Comparison::kUnsigned) return Holds(left, c.op, c.integer);
            return Holds(int64_t(left), c.op, int64_t(c.integer));
        }
        case Comparison::kSingle: {
            float left;
            return ReadSingle(value, length, &left) && Holds(left, c.op, c.single);
        }
        case Comparison::kDouble: {
            double left;
            return ReadDouble(value, length, &left) && Holds(left, c.op, c.real);
        }
        case Comparison::kDecimal: {
            int order;
            const size_t stored =
                length > 0 ? strnlen(static_cast<const char *>(value), size_t(length)) : 0;
            return numbertext::CompareDecimalTexts(static_cast<const char *>(value), stored, c.text,
                                                   c.textLength, &order) &&
                   Holds(order, c.op, 0);
        }
        case Comparison::kDateTime: {
            int when[6];
            return ReadWhen(value, length, c.type, when) &&
                   Holds(Lexicographic(when, c.when), c.op, 0);
        }
        case Comparison::kBoolean:
            return length >= 1 &&
                   Holds(uint64_t(*static_cast<const unsigned char *>(value) != 0 ? 1 : 0), c.op,
                         c.integer);
        default:
            return false;
    }
}

// A NULL value of a column that is not text makes every comparison false.
bool Judge(const RowObject *row, const Comparison &c) {
    if (c.kind == Comparison::kNever || row == nullptr || row->values == nullptr ||
        row->lengths == nullptr) {
        return false;
    }
    const void *value = row->values[c.columnIndex];
    const int length = row->lengths[c.columnIndex];
    if (c.kind == Comparison::kText) return CompareText(value, length, c);
    if (value == nullptr) return false;
    if (c.kind == Comparison::kBytes) return CompareText(value, length, c);
    return CompareValue(value, length, c);
}

void Bind(Vector *columns, CriteriaNode *node) {
    if (node == nullptr) return;
    Bind(columns, node->left);
    Bind(columns, node->right);
    if (node->left != nullptr || node->right != nullptr) return;
    node->columnIndex = 0;
    node->columnType = VEL_SQL_NOT_SUPPORTED_TYPE;
    if (node->columnName == nullptr || columns == nullptr) return;
    int position = 0;
    for (VectorNode *entry = columns->head; entry != nullptr; entry = entry->next, ++position) {
        const ColumnDefn *column = static_cast<const ColumnDefn *>(entry->element);
        if (column == nullptr || column->name == nullptr ||
            !SameNameIgnoringCase(column->name, node->columnName)) {
            continue;
        }
        if (position > kMaxColumnIndex) {
            LogError("column '%s' in criteria lies past the first %d columns\n", node->columnName,
                     kMaxColumnIndex + 1);
            return;
        }
        node->columnIndex = static_cast<unsigned char>(position);
        node->columnType = column->dataType;
        // Such a comparison is false for every row; said once here rather than per row.
        Comparison probe{};
        probe.type = column->dataType;
        std::string why;
        if (node->literal != nullptr && !ReadLiteral(node->literal, &probe, &why)) {
            LogError("criteria literal %s for column '%s' (%s) %s\n", node->literal, column->name,
                     valuecheck::TypeName(column->dataType), why.c_str());
        }
        return;
    }
    // Such a comparison still matches no row, as before; but a misspelt name would otherwise
    // give an empty result without a word of why.
    LogError("unknown column '%s' in criteria\n", node->columnName);
}

bool Compare(const RowObject *row, const CriteriaNode *node) {
    return Judge(row, BuildComparison(node));
}

// A prepared tree in one array: each entry is a comparison, or a logical node whose operands
// are entries further on.
struct PlanEntry {
    bool logical;
    unsigned char op;
    int left;
    int right;
    Comparison comparison;
};

int CountNodes(const CriteriaNode *node) {
    if (node == nullptr) return 0;
    return 1 + CountNodes(node->left) + CountNodes(node->right);
}

// Returns the entry's index, or -1 when memory runs out.
int Flatten(const CriteriaNode *node, PlanEntry *entries, int *used) {
    const int index = (*used)++;
    PlanEntry &entry = entries[index];
    entry = PlanEntry{};
    if (node->left != nullptr || node->right != nullptr) {
        entry.logical = true;
        entry.op = node->op;
        // A logical node always has both operands (the grammar makes no other).
        entry.left = node->left != nullptr ? Flatten(node->left, entries, used) : -1;
        if (node->left != nullptr && entry.left < 0) return -1;
        entry.right = node->right != nullptr ? Flatten(node->right, entries, used) : -1;
        if (node->right != nullptr && entry.right < 0) return -1;
        return index;
    }
    entry.comparison = BuildComparison(node);
    return index;
}

// Operands have no side effects, so stopping after the deciding one gives the same result as
// judging both.
bool Run(const RowObject *row, const PlanEntry *entries, int index) {
    if (index < 0) return true;
    const PlanEntry &entry = entries[index];
    if (!entry.logical) return Judge(row, entry.comparison);
    if (entry.op == CRITERIA_AND) {
        return Run(row, entries, entry.left) && Run(row, entries, entry.right);
    }
    if (entry.op == CRITERIA_OR) {
        return Run(row, entries, entry.left) || Run(row, entries, entry.right);
    }
    return false;
}

}  // namespace

extern "C" const void *const gv_criteriaLockKey = &criteriaLock;

CriteriaNode *NewComparisonNode(CriteriaParseState *state, char *columnName, unsigned char op,
                                char *literal) {
    CriteriaNode *node = static_cast<CriteriaNode *>(CriteriaAllocate(state, sizeof *node));
    if (node == nullptr) return nullptr;
    *node = CriteriaNode{};
    node->columnName = columnName;
    node->literal = literal;
    node->op = op;
    return node;
}

CriteriaNode *NewLogicalNode(CriteriaParseState *state, CriteriaNode *left, unsigned char op,
                             CriteriaNode *right) {
    CriteriaNode *node = static_cast<CriteriaNode *>(CriteriaAllocate(state, sizeof *node));
    if (node == nullptr) return nullptr;
    *node = CriteriaNode{};
    node->op = op;
    node->left = left;
    node->right = right;
    left->parent = node;
    right->parent = node;
    return node;
}

extern "C" {

int ResolveCriteriaColumns(Vector *columns, CriteriaNode *tree) try {
    Bind(columns, tree);
    return 1;
}
KV_C_BOUNDARY(0)

// Both operands are always evaluated: a row is judged by the whole tree.
int EvaluateCriteria(const RowObject *row, const CriteriaNode *tree) try {
    if (tree == nullptr) return 1;
    const int left = EvaluateCriteria(row, tree->left);
    const int right = EvaluateCriteria(row, tree->right);
    if (tree->left != nullptr || tree->right != nullptr) {
        if (tree->op == CRITERIA_AND) return left && right;
        if (tree->op == CRITERIA_OR) return left || right;
        return 0;
    }
    return Compare(row, tree) ? 1 : 0;
}
KV_C_BOUNDARY(0)

struct CriteriaPlan {
    int count;
    PlanEntry entries[1];
};

CriteriaPlan *PrepareCriteria(const CriteriaNode *tree) try {
    const int count = CountNodes(tree);
    CriteriaPlan *plan = static_cast<CriteriaPlan *>(
        malloc(sizeof(CriteriaPlan) + sizeof(PlanEntry) * size_t(count > 0 ? count - 1 : 0)));
    if (plan == nullptr) return nullptr;
    plan->count = count;
    int used = 0;
    if (count > 0 && Flatten(tree, plan->entries, &used) < 0) {
        free(plan);
        return nullptr;
    }
    return plan;
}
KV_C_BOUNDARY(nullptr)

int EvaluateCriteriaPlan(const RowObject *row, const CriteriaPlan *plan) try {
    if (plan == nullptr || plan->count == 0) return 1;
    return Run(row, plan->entries, 0) ? 1 : 0;
}
KV_C_BOUNDARY(0)

void FreeCriteriaPlan(CriteriaPlan *plan) try { free(plan); }
KV_C_BOUNDARY_VOID

// Recursion is bounded: the parser's stack limit keeps a tree a few thousand levels deep.
void FreeCriteriaTree(CriteriaNode *tree) try {
    if (tree == nullptr) return;
    FreeCriteriaTree(tree->left);
    free(tree->columnName);
    free(tree->literal);
    FreeCriteriaTree(tree->right);
    free(tree);
}
KV_C_BOUNDARY_VOID

}  // extern "C"
