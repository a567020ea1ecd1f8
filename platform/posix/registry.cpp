// The registry calls over the file store. A handle names its key by path; every call reads
// the store again, so a handle sees changes made by other processes.
#include "platform/registry.h"

#include <cstring>
#include <new>

#include "platform/errors.h"
#include "platform/posix/reg_names.h"
#include "platform/posix/reg_store.h"
#include "platform/text.h"
#include "util/c_boundary.h"

// A handle keeps only the root's name, the key's path as the store spells it ("" for the root
// itself) and the access mask it was opened with; no hive data is kept, so each call loads the
// root's file again and sees other processes' changes.
struct PlatRegKey {
    const char *rootName;
    std::string path;
    DWORD access;
};

namespace {

using regstore::Hive;
using regstore::Key;

// Sets the last error only for a failure and passes the code through, so a call may wrap its
// success return in it without clearing an earlier error.
DWORD Fail(DWORD code) {
    if (code != ERROR_SUCCESS) PlatSetLastError(code);
    return code;
}

// The three types whose data the store keeps as UTF-16, and that NarrowData turns into UTF-8.
bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Value names and key paths must fit a line of the store file, be UTF-8 (anything else would
// be stored as U+FFFD, and two such names would become one) and be no longer than Windows
// allows.
bool Storable(std::string_view name) {
    return name.find_first_of("\r\n") == std::string_view::npos && regstore::IsUtf8(name);
}

// A key path must also pass KeyPathFault and lie at most kMaxKeyDepth levels deep.
bool StorableKey(std::string_view path) {
    return Storable(path) && regstore::KeyPathFault(path) == nullptr &&
           regstore::KeyDepth(path) <= regstore::kMaxKeyDepth;
}

bool StorableValueName(std::string_view name) {
    return Storable(name) && regstore::ValueNameFault(name) == nullptr;
}

// The bytes a narrow query returns: string types as UTF-8.
std::vector<uint8_t> NarrowData(const regstore::Value &v) {
    // Other types go back byte for byte.
    if (!IsStringType(v.type)) return v.data;
    // The halving drops an odd last byte: 7 stored bytes give 3 UTF-16 units and only 6 bytes are
    // copied; memcpy avoids reading the byte vector as char16_t directly.
    std::u16string wide(v.data.size() / 2, u'\0');
    memcpy(wide.data(), v.data.data(), wide.size() * 2);
    std::string text = Utf16ToUtf8(wide);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// nothrow new turns a failed allocation into ERROR_NOT_ENOUGH_MEMORY, leaving *out null.
DWORD NewHandle(const char *rootName, std::string path, DWORD access, PlatRegKey **out) {
    *out = new (std::nothrow) PlatRegKey{rootName, std::move(path), access};
    return *out ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

extern "C" {

DWORD PlatRegCreateKey(HKEY root, const char *subkey, DWORD access, PlatRegKey **out,
                       DWORD *disposition) try {
    const char *rootName = regstore::RootName(root);
    if (rootName == nullptr || out == nullptr) return Fail(ERROR_INVALID_HANDLE);
    *out = nullptr;
    std::string path = regstore::NormalizePath(subkey ? subkey : "");
    // The path is checked before any file is read, so a key that could not be stored is never
    // made.
    if (!StorableKey(path)) return Fail(ERROR_INVALID_PARAMETER);
    bool created = false;
    Hive hive(rootName);
    // An existing key is opened without the store's write lock, so opening does not need
    // write access; only a key that must be made takes the lock.
    DWORD code = regstore::LoadHive(hive);
    if (code != ERROR_SUCCESS) return Fail(code);
    // An empty path skips the lookup and always goes through UpdateHive; an existing key is opened
    // under the spelling the store holds, whatever case the caller used.
    if (Key *existing = path.empty() ? nullptr : hive.Find(path)) {
        path = existing->Path();
    } else {
        // Between LoadHive and the write lock another process may have made the key; Create then
        // reports created false, *modified stays false and the file is not rewritten.
        code = regstore::UpdateHive(hive, [&](Hive &h, bool *modified) {
            Key *key = h.Create(path, &created);
            if (key == nullptr) return DWORD(ERROR_INVALID_PARAMETER);
            path = key->Path();  // a key made meanwhile keeps the case it was created with
            *modified = created;
            return DWORD(ERROR_SUCCESS);
        });
        if (code != ERROR_SUCCESS) return Fail(code);
    }
    // The disposition follows created, so a key another process made meanwhile is reported as
    // opened.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return Fail(NewHandle(rootName, path, access, out));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegOpenKey(HKEY root, const char *subkey, DWORD access, PlatRegKey **out) try {
    // Unlike PlatRegCreateKey, the path is not checked for storability; a key that is not there is
    // simply not found.
    const char *rootName = regstore::RootName(root);
    if (rootName == nullptr || out == nullptr) return Fail(ERROR_INVALID_HANDLE);
    *out = nullptr;
    std::string path = regstore::NormalizePath(subkey ? subkey : "");
    Hive hive(rootName);
    DWORD code = regstore::LoadHive(hive);
    if (code != ERROR_SUCCESS) return Fail(code);
    // The root is opened without a lookup, even while its file holds no key.
    if (!path.empty()) {
        Key *key = hive.Find(path);
        if (key == nullptr) return Fail(ERROR_FILE_NOT_FOUND);
        path = key->Path();
    }
    return Fail(NewHandle(rootName, path, access, out));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegCloseKey(PlatRegKey *key) try {
    if (key == nullptr) return Fail(ERROR_INVALID_HANDLE);
    delete key;
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegQueryValue(PlatRegKey *key, const char *name, DWORD *type, BYTE *data,
                        DWORD *size) try {
    if (key == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // Rights come only from the mask given at open; the key's file is not asked.
    if (!(key->access & KEY_QUERY_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    if (data != nullptr && size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    Hive hive(key->rootName);
    DWORD code = regstore::LoadHive(hive);
    if (code != ERROR_SUCCESS) return Fail(code);
    Key *k = hive.Find(key->path);
    // A handle whose key was removed since it was opened gets ERROR_KEY_DELETED; a root handle
    // gets ERROR_FILE_NOT_FOUND.
    if (k == nullptr) return Fail(key->path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED);
    // A null name means the default value, stored under "".
    regstore::Value *v = k->FindValue(name ? name : "");
    if (v == nullptr) return Fail(ERROR_FILE_NOT_FOUND);
    std::vector<uint8_t> bytes = NarrowData(*v);
    if (type) *type = v->type;
    // The size is in narrow bytes: a REG_SZ "hi" with its terminator, stored as 6 UTF-16 bytes, is
    // 3 bytes here.
    DWORD needed = DWORD(bytes.size());
    if (data != nullptr) {
        // A buffer too small gets nothing copied and *size set to what is needed; data null is a
        // size query only.
        if (*size < needed) {
            *size = needed;
            return Fail(ERROR_MORE_DATA);
        }
        if (needed) memcpy(data, bytes.data(), needed);
    }
    if (size) *size = needed;
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegSetValueW(PlatRegKey *key, const char16_t *name, DWORD type, const BYTE *data,
                       DWORD size) try {
    if (key == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (!(key->access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    if (data == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
    // The name is turned back into UTF-16 and compared with the caller's, since a lone surrogate
    // would come back as U+FFFD.
    std::string narrowName = name ? Utf16ToUtf8(name) : "";
    // A lone surrogate would come back as U+FFFD.
    if (!StorableValueName(narrowName) || (name && Utf8ToUtf16(narrowName) != name))
        return Fail(ERROR_INVALID_PARAMETER);
    // The data is copied before the lock is taken, so the change can move it into the hive.
    regstore::Value value{narrowName, type, std::vector<uint8_t>(data, data + size)};
    Hive hive(key->rootName);
    return Fail(regstore::UpdateHive(hive, [&](Hive &h, bool *modified) {
        // The root key is made on demand; any other key must still be there.
        Key *k = key->path.empty() ? h.Create("", nullptr) : h.Find(key->path);
        if (k == nullptr) return DWORD(ERROR_KEY_DELETED);
        k->SetValue(std::move(value));
        *modified = true;
        return DWORD(ERROR_SUCCESS);
    }));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegDeleteValue(PlatRegKey *key, const char *name) try {
    if (key == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (!(key->access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    Hive hive(key->rootName);
    return Fail(regstore::UpdateHive(hive, [&](Hive &h, bool *modified) {
        Key *k = h.Find(key->path);
        if (k == nullptr)
            return DWORD(key->path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED);
        *modified = k->EraseValue(name ? name : "");
        // EraseValue's result decides both whether the file is rewritten and what the call
        // returns.
        return DWORD(*modified ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    }));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatRegDeleteTree(HKEY root, const char *subkey) try {
    // Takes a root and a path rather than a handle, so no access mask is checked.
    const char *rootName = regstore::RootName(root);
    if (rootName == nullptr) return Fail(ERROR_INVALID_HANDLE);
    std::string path = regstore::NormalizePath(subkey ? subkey : "");
    Hive hive(rootName);
    return Fail(regstore::UpdateHive(hive, [&](Hive &h, bool *modified) {
        *modified = h.EraseTree(path);
        // When nothing was erased, the file is left untouched and ERROR_FILE_NOT_FOUND returned.
        return DWORD(*modified ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    }));
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

}  // extern "C"
