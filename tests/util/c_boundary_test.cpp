// No exception crosses the C interface: an entry hands back its failure value, logs the cause
// once, and leaves its locks released; the source check finds any entry left unguarded.
#include "util/c_boundary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

// The platform layer's form: the same values, no line.
int PlatformEntry(Thrown kind) try {
    Throw(kind);
    return 0;
}
KV_PLATFORM_BOUNDARY(31, 8)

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
        EXPECT_EQ(c.memoryApart == 99 ? 8 : 31, PlatformEntry(c.kind));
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

// The check CI runs over the sources, on a small tree: it must name exactly the entries that
// could still let an exception out.
TEST(CBoundaryCheck, NamesEveryUnguardedEntry) {
    kvtest::TempDir tree;
    std::filesystem::create_directories(tree / "util");
    kvtest::WriteFile(tree / "util/entries.h",
                      "#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
                      "typedef struct Rec { int (*call)(int); } Rec;\n"
                      "int Guarded(int a);\nint Unguarded(int a);\n"
                      "void GuardedVoid(void);\nchar *WrongGuard(void);\n"
                      "int Undefined(void);\nint FromMacro(int a);\n"
                      "#ifdef __cplusplus\n}\n#endif\n");
    kvtest::WriteFile(
        tree / "util/entries.cpp",
        "#include \"util/entries.h\"\n"
        "namespace {\nint Unguarded(const char *) { return 0; }  // C++, not the entry\n}\n"
        "extern \"C\" {\n"
        "int Guarded(int a) try {\n    return a;\n}\nKV_C_BOUNDARY(0)\n\n"
        "int Unguarded(int a) {\n    return a;\n}\n\n"
        "void GuardedVoid(void) try {\n}\nKV_C_BOUNDARY_VOID\n\n"
        "char *WrongGuard(void) try {\n    return nullptr;\n}\nKV_C_BOUNDARY_VOID\n\n"
        "int Helper(int a) {\n    return a;\n}\n\n"
        "#define ENTRY(name) \\\n    int name(int a) try { return a; } \\\n"
        "    KV_C_BOUNDARY(0)\n"
        "ENTRY(FromMacro)\n"
        "}\n");
    std::filesystem::create_directories(tree / "platform");
    kvtest::WriteFile(tree / "platform/seam.h",
                      "extern \"C\" {\nint PlatQuiet(void);\nint PlatLogging(void);\n}\n");
    kvtest::WriteFile(tree / "platform/seam.cpp",
                      "extern \"C\" {\n"
                      "int PlatQuiet(void) try {\n    return 0;\n}\nKV_PLATFORM_BOUNDARY(31)\n"
                      "int PlatLogging(void) try {\n    return 0;\n}\nKV_C_BOUNDARY(31)\n"
                      "}\n");
    kvtest::CommandResult result =
        kvtest::RunCommand({KV_SOURCE_DIR "/scripts/check-c-boundary", tree.path()});
    EXPECT_EQ(1, result.exitCode) << result.out << result.err;
    std::vector<std::string> named;
    for (const char *name : {"Guarded", "Unguarded", "GuardedVoid", "WrongGuard", "Undefined",
                             "FromMacro", "Helper", "PlatQuiet", "PlatLogging"}) {
        if (result.out.find(std::string(" ") + name + " ") != std::string::npos) {
            named.push_back(name);
        }
    }
    EXPECT_EQ(named, (std::vector<std::string>{"Unguarded", "WrongGuard", "Undefined", "Helper",
                                               "PlatLogging"}))
        << result.out;
}

}  // namespace
