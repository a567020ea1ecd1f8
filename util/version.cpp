/*
 * Exposes the library's version string to C callers.
 */
#include "tamber/version.h"

#include "util/c_boundary.h"

extern "C" const char *GetTamberVersion(void) try {
    return TAMBER_VERSION_STRING;
}
// This macro must supply the catch handlers that complete the function-try-block above.
KV_C_BOUNDARY("")
