// Error and status texts.
#include "util/error_text.h"

#include <stdlib.h>
#include <string.h>

#include <cstdio>

#include "logging/log.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "util/c_boundary.h"

namespace {

// Size of the zeroed buffer that StatusCopy returns; snprintf cuts any status text longer than
// 4095 bytes to fit it.
constexpr size_t kTextBufferSize = 4096;

struct StatusText {
    unsigned int code;
    const char *text;
};

// GetStatusText searches this table from the start; each code appears once, so the order of the
// entries does not change any result.
const StatusText kStatusTexts[] = {
    {1508,
     "The requested operation is successful. Changes will not be effective until the "
     "browser is rebooted."},
    {10001, "kv.db.agent.config.script.powerscript_notfound"},
    {10002, "kv.db.agent.config.run_as_admin.credentials_not_available"},
    {10003, "kv.db.agent.config.returned_zero_failure"},
    {17021, "OfficeUpdateError: Creating temp folder."},
    {17023, "OfficeUpdateError: User cancelled installation."},
    {17024, "OfficeUpdateError: Creating folder failed."},
    {17025, "OfficeUpdateError: Patch already installed."},
    {17026, "OfficeUpdateError: Patch already installed to admin installation."},
    {17027, "OfficeUpdateError: Installation source requires full file update."},
    {17028, "OfficeUpdateError: No product installed for contained patch."},
    {17029, "OfficeUpdateError: Patch failed to install."},
    {17030, "OfficeUpdateError: Invalid CIF format."},
    {17031, "OfficeUpdateError: Invalid baseline."},
    {17034, "OfficeUpdateError: Required patch does not apply to the machine."},
    {17038,
     "OfficeUpdateError: You do not have sufficient privileges to complete this "
     "installation for all users of the machine. Log on as administrator and then retry "
     "this installation."},
    {17044, "OfficeUpdateError: Installer was unable to run detection for this package."},
    {17048, "OfficeUpdateError : This installation requires Windows Installer 3.1 or greater."},
    {17301, "OfficeUpdateError: General Detection error"},
    {17302, "OfficeUpdateError: Applying patch."},
    {17303, "OfficeUpdateError: Extracting file."},
    {20001, "Patch update delayed since application is used by another process"},
    {2359302,
     "Patch already Installed and the changes will not be effective until the system "
     "is rebooted."},
    {2359303,
     "Patch already Uninstalled and the changes will not be effective until the "
     "system is rebooted."},
};

// A nonzero code is logged at error level together with its number; code 0 is logged at info level
// with the text alone.
void LogCodeLine(int code, const char *text) {
    if (code != 0) {
        LogError("Error Code : %d , Error Message : %s \n", code, text);
    } else {
        LogInfo("Message : %s \n", text);
    }
}

// A zeroed 4096-byte buffer holding the status text, for codes without a system text.
char *StatusCopy(int code) {
    char *buffer = static_cast<char *>(calloc(kTextBufferSize, 1));
    // snprintf copies the text so that it always ends in a terminator within the buffer; if calloc
    // fails, the null pointer is returned to the caller unchanged.
    if (buffer) snprintf(buffer, kTextBufferSize, "%s", GetStatusText(unsigned(code)));
    return buffer;
}

}  // namespace

extern "C" {

// The result is either a constant from kStatusTexts or this thread's 64-byte buffer, which the
// next unknown code on the same thread overwrites; callers free neither.
const char *GetStatusText(unsigned int code) try {
    for (const StatusText &s : kStatusTexts) {
        if (s.code == code) return s.text;
    }
    // A heap buffer here could never be freed by callers, who cannot tell it from the
    // constants; a buffer per thread serves the same purpose without the leak.
    static thread_local char unknown[64];
    // For example, code 99 gives "Unknown Error. Code : 99".
    snprintf(unknown, sizeof unknown, "Unknown Error. Code : %d", int(code));
    return unknown;
}
KV_C_BOUNDARY("Unknown Error.")

char *GetErrorMessage(int code) try {
    const char *system = PlatSystemMessage(DWORD(code), 1);
    // Either branch gives heap memory that the caller releases with free, as LogErrorCode does;
    // the result is null only when strdup or calloc fails.
    char *text = system ? strdup(system) : StatusCopy(code);
    LogCodeLine(code, text ? text : "(null)");
    return text;
}
KV_C_BOUNDARY(nullptr)

void LogErrorCode(int code) try {
    free(GetErrorMessage(code));
}
KV_C_BOUNDARY_VOID

int LogErrorText(int code) try {
    const char *system = PlatSystemMessage(DWORD(code), 1);
    char *text = system ? strdup(system) : StatusCopy(code);
    // This function returns 0 on every path, so its result never reports whether the text was
    // logged.
    if (text == nullptr) return 0;
    // Trims spaces in place at both ends: "  Access denied  " is logged as "Access denied"; a text
    // made only of spaces becomes empty, because end stops at start.
    size_t start = strspn(text, " ");
    size_t end = strlen(text);
    while (end > start && text[end - 1] == ' ') --end;
    text[end] = '\0';
    LogCodeLine(code, text + start);
    free(text);
    return 0;
}
KV_C_BOUNDARY(0)

void LogLastError(void) try {
    DWORD code = PlatGetLastError();
    const char *system = PlatSystemMessage(code, 0);
    // Unlike the callers above, this makes no copy and frees nothing: the system text or the
    // status text is only logged.
    LogError(" Error Message: %s\n", system ? system : GetStatusText(code));
}
KV_C_BOUNDARY_VOID

int ChangeWideStrToUtf8(const char16_t *wide, char **out) try {
    if (out == nullptr) return 0;
    *out = nullptr;
    if (wide == nullptr) return 0;
    // The first call passes no buffer, and its result n sizes a zeroed buffer of n+1 bytes, so the
    // output stays terminated even if n leaves out the terminator.
    int n = PlatUtf16ToUtf8(wide, -1, nullptr, 0);
    *out = static_cast<char *>(calloc(size_t(n) + 1, 1));
    if (*out == nullptr) return 0;
    if (PlatUtf16ToUtf8(wide, -1, *out, n) == 0) {
        LogLastError();
        return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

}  // extern "C"
