// Windows error codes for the POSIX backend.
#include "platform/errors.h"

#include <string>
#include <unordered_map>

#include "util/c_boundary.h"

namespace {

// Each thread keeps its own last error, starting at 0 (success), so a failure recorded on one
// thread never shows in another thread's PlatGetLastError.
thread_local DWORD t_lastError = 0;

// Texts as an English Windows has them, for the codes this backend can produce.
const std::unordered_map<DWORD, const char *> &SystemTexts() {
    // Built on the first call; a function-local static is initialized once even when threads race
    // to it, and lives until the program ends.
    static const std::unordered_map<DWORD, const char *> texts = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {13, "The data is invalid."},
        {14, "Not enough memory resources are available to complete this operation."},
        {17, "The system cannot move the file to a different disk drive."},
        {18, "There are no more files."},
        {31, "A device attached to the system is not functioning."},
        {32, "The process cannot access the file because it is being used by another process."},
        {33,
         "The process cannot access the file because another process has locked a "
         "portion of the file."},
        {39, "The disk is full."},
        {50, "The request is not supported."},
        {80, "The file exists."},
        {87, "The parameter is incorrect."},
        {109, "The pipe has been ended."},
        {112, "There is not enough space on the disk."},
        {122, "The data area passed to a system call is too small."},
        {145, "The directory is not empty."},
        {170, "The requested resource is in use."},
        {183, "Cannot create a file when that file already exists."},
        {206, "The filename or extension is too long."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {267, "The directory name is invalid."},
        {288, "Attempt to release mutex not owned by caller."},
        {1009, "The configuration registry database is corrupt."},
        {1010, "The configuration registry key is invalid."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1018,
         "Illegal operation attempted on a registry key that has been marked for "
         "deletion."},
        {1920, "The file cannot be accessed by the system."},
    };
    return texts;
}

}  // namespace

extern "C" {

// Gives back what PlatSetLastError last stored on this same thread, or 0 when it never ran there.
DWORD PlatGetLastError(void) try {
    return t_lastError;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE)

void PlatSetLastError(DWORD code) try {
    t_lastError = code;
}
KV_PLATFORM_BOUNDARY_VOID

const char *PlatSystemMessage(DWORD code, int oneLine) try {
    // FormatMessage ends a text with its line break; the one-line form turns it into a blank.
    static const std::unordered_map<DWORD, std::string> *forms[2] = {nullptr, nullptr};
    // Runs the lambda once, on the first call from any thread, to build both forms of every text;
    // the maps are never freed, so the pointers handed out stay valid for the program's life.
    static const bool built = [] {
        auto *multi = new std::unordered_map<DWORD, std::string>;
        auto *single = new std::unordered_map<DWORD, std::string>;
        // Both maps get one entry per code in SystemTexts, so the two forms always cover the same
        // codes.
        for (const auto &[c, text] : SystemTexts()) {
            (*multi)[c] = std::string(text) + "\r\n";
            (*single)[c] = std::string(text) + " ";
        }
        forms[0] = multi;
        forms[1] = single;
        return true;
    }();
    (void)built;
    // A nonzero oneLine picks the blank-ended form: code 5 gives "Access is denied. " instead of
    // "Access is denied.\r\n".
    const auto &table = *forms[oneLine ? 1 : 0];
    auto it = table.find(code);
    // A code the table lacks, such as 7, gives null rather than a generic text, so callers must
    // check.
    return it == table.end() ? nullptr : it->second.c_str();
}
// An exception escaping the lookup, such as a failed allocation while the maps are built, ends the
// call with null.
KV_PLATFORM_BOUNDARY(nullptr)

}  // extern "C"
