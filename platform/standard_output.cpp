// Standard output's failures; see standard_output.h for the contract.
#include "platform/standard_output.h"

#include <errno.h>
#include <stdio.h>

#include <iostream>

namespace {

// The errno of the first write that failed. A large fwrite that fails leaves nothing in the
// buffer, so the flush at the end succeeds and could no longer say why.
int gFailure = 0;

void Remember(int error) {
    if (gFailure == 0) gFailure = error != 0 ? error : EIO;
}

}  // namespace

bool WriteStandardOutput(std::string_view text) {
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
    Remember(errno);
    return false;
}

bool StandardOutputFailed() {
    return ferror(stdout) != 0 || std::cout.fail();
}

int FinishStandardOutput() {
    // stdout first: flushing std::cout flushes stdout too, and would take the errno with it.
    errno = 0;
    if (fflush(stdout) != 0) Remember(errno);
    std::cout.flush();
    if (StandardOutputFailed()) Remember(0);
    return gFailure;
}
