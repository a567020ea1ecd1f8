/*
 * The criteria language that selects rows of an in-memory table: comparisons of one column
 * with one literal ("age >= 18", "name = 'abc'", "18 <= age"), combined with lower-case
 * "and" / "or" (equal precedence, grouping from the right) and parentheses.
 *
 * ParseCriteria returns a new tree that the caller releases with FreeCriteriaTree, or null
 * when the text is null, is not one valid expression, or memory runs out. A failed parse
 * logs its reason once at error level, with the place for a syntax error ("syntax error at
 * column 14 near 'and'", "syntax error at end of input", "invalid syntax at column 5 near
 * '''"), frees every node it made and never ends the process.
 * ResolveCriteriaColumns binds each comparison to a column of a table definition; a tree
 * evaluates against rows of that table only. EvaluateCriteria gives 1 when the row
 * satisfies the tree (a null tree is satisfied by every row), else 0.
 *
 * A comparison reads its literal as a value of the column's type (store/value_check.h;
 * quotes dropped, so '-5', '2026-01-31', '13:05:00', 't' can be written) and compares by
 * value: integers signed or unsigned over their whole range, FLOAT/REAL in single and
 * DOUBLE in double precision, DECIMAL/NUMERIC texts as exact numbers, DATE/TIME/DATETIME as
 * points in time (a DATE by its day, a TIME by its time of day), BOOLEAN as 0 < 1 (true/false,
 * t/f, 1/0), CHAR/VARCHAR/TEXT and BLOB/CLOB byte by byte. A NULL text counts as less than
 * any text; any other NULL makes every comparison false. A literal that is no value of the
 * column's type (abc for an INT, 300 for a TINYINT, 2026-02-30 for a DATE) makes the
 * comparison false for every row, and is logged at error level once, when the tree is bound.
 *
 * Locking: callers take gv_criteriaLockKey with LockObject before parsing and release it
 * with UnlockObject after evaluating and freeing the tree; the functions here take no lock
 * themselves (the lock is not recursive), and a tree belongs to one thread at a time. The
 * lock comes after a connection's hold (db/connection_pool.h): code holding it waits for no
 * connection and runs statements only on a connection its thread holds already.
 */
#ifndef KV_STORE_CRITERIA_H
#define KV_STORE_CRITERIA_H

#include "../util/api.h"
#include "../util/vector.h"
#include "row_object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operator codes of a CriteriaNode. */
enum {
    CRITERIA_LT = 1,
    CRITERIA_GT = 2,
    CRITERIA_LE = 3,
    CRITERIA_GE = 4,
    CRITERIA_EQ = 5,
    CRITERIA_NE = 6,
    CRITERIA_AND = 7,
    CRITERIA_OR = 8
};

/* A comparison node has a column name and a literal and no operands; a logical node (AND,
 * OR) has both operands and neither text. */
typedef struct CriteriaNode {
    char *columnName;          /* owned; null in a logical node */
    char *literal;             /* owned, as written (a text literal keeps its quotes) */
    unsigned char op;          /* CRITERIA_LT .. CRITERIA_OR, the column on the left */
    unsigned char columnIndex; /* set by ResolveCriteriaColumns, 0 until then */
    unsigned char columnType;  /* the column's data type code, 0 when unbound */
    struct CriteriaNode *left; /* operands of a logical node */
    struct CriteriaNode *right;
    struct CriteriaNode *parent; /* null for the root */
} CriteriaNode;

/* The lock key that serialises every parse and evaluation of criteria in the library. */
extern TAMBER_API const void *const gv_criteriaLockKey;

TAMBER_API CriteriaNode *ParseCriteria(const char *text);
/* columns: a table definition's Vector of ColumnDefn. Each comparison takes the first
 * column whose name equals its own ignoring ASCII case; a name that matches none, or a
 * column past position 255 (beyond the one-byte index), leaves index and type 0, and such
 * a comparison is false for every row; it is logged at error level ("unknown column 'FOO'
 * in criteria"), though the call still succeeds. Returns 1. */
TAMBER_API int ResolveCriteriaColumns(Vector *columns, CriteriaNode *tree);
TAMBER_API int EvaluateCriteria(const RowObject *row, const CriteriaNode *tree);
TAMBER_API void FreeCriteriaTree(CriteriaNode *tree);

/* A bound tree prepared for many rows: every literal converted to its column's form once.
 * EvaluateCriteriaPlan judges a row exactly as EvaluateCriteria judges it with the tree (a
 * null tree prepares a plan that every row satisfies). The plan refers to the tree's texts:
 * free it (FreeCriteriaPlan) before the tree, and rebind nothing in between. Null when
 * memory runs out. Used under the criteria lock like the tree. */
typedef struct CriteriaPlan CriteriaPlan;
TAMBER_API CriteriaPlan *PrepareCriteria(const CriteriaNode *tree);
TAMBER_API int EvaluateCriteriaPlan(const RowObject *row, const CriteriaPlan *plan);
TAMBER_API void FreeCriteriaPlan(CriteriaPlan *plan);

#ifdef __cplusplus
}
#endif

#endif /* KV_STORE_CRITERIA_H */
