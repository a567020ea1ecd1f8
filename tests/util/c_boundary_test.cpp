// No exception crosses the C interface: an entry hands back its failure value, logs the cause
// once, and leaves its locks released.
#include "util/c_boundary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/lock.h"
#include "util/vector.h"

namespace {

enum class Thrown { kBadAlloc, kRuntimeError, kNonStandard };

void Throw(Thrown kind) {
    switch (kind) {
        case Thrown::kBadAlloc:
            throw std::bad_alloc();
        case Thrown::kRuntimeError:
            throw std::runtime_error("disk on fire");
        case Thrown::kNonStandard:
            throw 7;
    }
}

// Shaped as the library's entries: one whose contract reports lack of memory apart, one
// returning a pointer, one returning nothing.
int ReportsMemoryApart(Thrown kind) try {
    Throw(kind);
    return 1;
}
KV_C_BOUNDARY(0, 99)

const char *ReturnsText(Thrown kind) try {
    Throw(kind);
    return "made";
}
KV_C_BOUNDARY(nullptr)

void ReturnsNothing(Thrown kind) try { Throw(kind); }
KV_C_BOUNDARY_VOID

TEST(CBoundary, ExceptionBecomesTheFailureValueAndOneErrorLine) {
    struct Case {
        Thrown kind;
        int memoryApart;  // what ReportsMemoryApart returns
        std::string reason;
    };
    const Case cases[] = {
        {Thrown::kBadAlloc, 99, "out of memory"},
        {Thrown::kRuntimeError, 0, "disk on fire"},
        {Thrown::kNonStandard, 0, "unknown exception"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        kvtest::CapturedLog log(2);
        EXPECT_EQ(c.memoryApart, ReportsMemoryApart(c.kind));
        EXPECT_EQ(nullptr, ReturnsText(c.kind));
        ReturnsNothing(c.kind);
        EXPECT_EQ(log.Tagged("ERROR"), (std::vector<std::string>{
                                           "ReportsMemoryApart failed: " + c.reason,
                                           "ReturnsText failed: " + c.reason,
                                           "ReturnsNothing failed: " + c.reason,
                                       }));
    }
}

VectorNode *NewNode(void *element) {
    auto *node = static_cast<VectorNode *>(malloc(sizeof(VectorNode)));
    node->element = element;
    node->next = nullptr;
    return node;
}

// A C++ host's comparison function that throws reaches the library through a C function
// pointer; the exception must stop at AddElement, which refuses the node and lets go of the
// vector's lock on the way out.
TEST(CBoundary, ThrowingComparisonLeavesTheVectorUsable) {
    kvtest::CapturedLog log(2);
    VectorCompareFn throwing = [](const VectorNode *, const VectorNode *) -> signed char {
        throw std::runtime_error("comparison failed");
    };
    Vector vector;
    InitVector(&vector, &throwing);
    int first = 1, second = 2;
    ASSERT_EQ(1, AddElement(&vector, NewNode(&first)));  // an empty vector compares nothing

    VectorNode *refused = NewNode(&second);
    EXPECT_EQ(0, AddElement(&vector, refused));
    EXPECT_EQ(1, vector.count);
    EXPECT_EQ(LOCK_BUSY, UnlockObject(&vector)) << "the vector's lock was left held";
    EXPECT_EQ(log.Tagged("ERROR"),
              std::vector<std::string>{"AddElement failed: comparison failed"});

    vector.compare = [](const VectorNode *a, const VectorNode *b) -> signed char {
        return static_cast<signed char>(*static_cast<int *>(a->element) -
                                        *static_cast<int *>(b->element));
    };
    EXPECT_EQ(1, AddElement(&vector, refused));
    EXPECT_EQ(2, vector.count);
    FreeVector(&vector);
}

}  // namespace
