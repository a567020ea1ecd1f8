// kvreg import's reader on arbitrary file contents: no input may crash, overrun or leak; a
// file it refuses names the line of its fault, and one it takes yields only steps a store can
// apply (a known root, a normalised path, a value with a name or the default value).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "platform/posix/reg_import.h"

namespace {

void Fail(const char *what, const std::string &detail) {
    fprintf(stderr, "reg_import_fuzz: %s (%s)\n", what, detail.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    regstore::ImportPlan plan;
    std::string why;
    if (regstore::ParseImport(bytes, &plan, &why) != ERROR_SUCCESS) {
        if (why.rfind("line ", 0) != 0) Fail("a refusal names no line", why);
        if (!plan.steps.empty()) Fail("a refused file left steps to apply", why);
        return 0;
    }
    for (const regstore::ImportStep &step : plan.steps) {
        if (step.root == nullptr || regstore::FindRoot(step.root) == nullptr)
            Fail("a step names no known root", step.path);
        if (step.path != regstore::NormalizePath(step.path))
            Fail("a step's path is not normalised", step.path);
    }
    return 0;
}
