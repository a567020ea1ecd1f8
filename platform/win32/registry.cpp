// The registry calls for the Win32 backend: the system registry, keys created and opened
// through the narrow calls, values read narrow and written wide. The process works in its
// own registry view (no 32- or 64-bit view flag), as the code above expects.
#include "platform/win32/win_api.h"

#include <new>

#include "platform/errors.h"
#include "platform/registry.h"
#include "util/c_boundary.h"

// Wraps the system key handle so callers above the platform layer hold an opaque pointer;
// NewHandle makes it and PlatRegCloseKey closes the handle and frees it.
struct PlatRegKey {
    HKEY handle;
};

namespace {

// Stores a failing status as the thread's last error as well as returning it, so a caller may read
// either; ERROR_SUCCESS passes through and leaves the last error as it was. Example: a status of
// ERROR_FILE_NOT_FOUND sets the last error to 2 and returns 2.
DWORD Fail(LSTATUS code) {
    if (code != ERROR_SUCCESS) SetLastError(DWORD(code));
    return DWORD(code);
}

// If the wrapper cannot be allocated, the key just opened is closed here, so neither create nor
// open leaves a handle behind, and *out stays null.
DWORD NewHandle(HKEY handle, PlatRegKey **out) {
    *out = new (std::nothrow) PlatRegKey{handle};
    if (*out != nullptr) return ERROR_SUCCESS;
    RegCloseKey(handle);
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace

extern "C" {

// disposition is optional and is written only on success, with REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY.
DWORD PlatRegCreateKey(HKEY root, const char *subkey, DWORD access, PlatRegKey **out,
                       DWORD *disposition) try {
    if (out == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *out = nullptr;
    HKEY handle = nullptr;
    DWORD made = 0;
    // A null subkey becomes the empty string, so the call opens root itself instead of failing.
    LSTATUS code = RegCreateKeyExA(root, subkey ? subkey : "", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   access, nullptr, &handle, &made);
    if (code != ERROR_SUCCESS) return Fail(code);
    if (disposition) *disposition = made;
    return NewHandle(handle, out);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegOpenKey(HKEY root, const char *subkey, DWORD access, PlatRegKey **out) try {
    if (out == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *out = nullptr;
    HKEY handle = nullptr;
    // Unlike PlatRegCreateKey, subkey is passed on as given.
    LSTATUS code = RegOpenKeyExA(root, subkey, 0, access, &handle);
    if (code != ERROR_SUCCESS) return Fail(code);
    return NewHandle(handle, out);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegCloseKey(PlatRegKey *key) try {
    if (key == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // The wrapper is deleted whatever RegCloseKey reports, so the key must not be used after this
    // call even when it fails; the close status is what is returned.
    LSTATUS code = RegCloseKey(key->handle);
    delete key;
    return Fail(code);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegQueryValue(PlatRegKey *key, const char *name, DWORD *type, BYTE *data, DWORD *size) try {
    if (key == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // The size rules are the system's: a null data asks only for the size in *size, and a buffer
    // that is too small gives ERROR_MORE_DATA with *size set to the size needed.
    return Fail(RegQueryValueExA(key->handle, name, nullptr, type, data, size));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegSetValueW(PlatRegKey *key, const char16_t *name, DWORD type, const BYTE *data,
                       DWORD size) try {
    if (key == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // size counts bytes, not UTF-16 units.
    return Fail(RegSetValueExW(key->handle, reinterpret_cast<LPCWSTR>(name), 0, type, data, size));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegDeleteValue(PlatRegKey *key, const char *name) try {
    if (key == nullptr) return Fail(ERROR_INVALID_HANDLE);
    return Fail(RegDeleteValueA(key->handle, name));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegDeleteTree(HKEY root, const char *subkey) try {
    if (subkey == nullptr || *subkey == '\0') {
        // Only the subkeys and values of a root can go; the root stays.
        return Fail(RegDeleteTreeA(root, nullptr));
    }
    // Deletes subkey together with all of its subkeys and values.
    return Fail(RegDeleteTreeA(root, subkey));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

}  // extern "C"
