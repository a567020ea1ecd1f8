// The safe folder for the Win32 backend: the folder's path and the path calls of files.cpp.
// Windows gives a log folder under the install folder its access list, and its links need a
// privilege of their own to make: this backend checks no owner and follows paths as they are.
#include "platform/win32/win_api.h"

#include <errno.h>
#include <string.h>

#include <new>
#include <string>

#include "platform/errors.h"
#include "platform/safe_folder.h"
#include "platform/text.h"
#include "util/c_boundary.h"

struct PlatFolder {
    std::string path;  // without a separator at the end
};

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// As the path calls of files.cpp take a path: UTF-8 text through the wide call, other text
// (the ANSI code page, as the narrow registry call gives an install folder) through the
// narrow one.
bool IsFolder(const std::string &path) {
    const int length = int(path.size());
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), length, nullptr, 0);
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (n > 0) {
        std::wstring wide(size_t(n), L'\0');
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), length, &wide[0], n) ==
            n)
            attributes = GetFileAttributesW(wide.c_str());
    } else {
        attributes = GetFileAttributesA(path.c_str());
    }
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes every missing folder of path, from the top down.
void MakeFolders(const std::string &path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && !IsSeparator(path[at])) continue;
        const std::string part = path.substr(0, at);
        if (!part.empty() && part.back() != ':') PlatMakeDirectory(part.c_str());
    }
}

bool PlainName(const char *name) {
    return name != nullptr && *name != '\0' && strpbrk(name, "\\/:") == nullptr &&
           strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

std::string In(const PlatFolder *folder, const char *name) {
    return folder->path + "\\" + name;
}

DWORD Fail(DWORD code) {
    SetLastError(code);
    return code;
}

}  // namespace

DWORD PlatOpenFolder(const char *path, bool create, PlatFolder **out, std::string *why) try {
    if (why != nullptr) why->clear();
    if (out == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *out = nullptr;
    std::string folder = path != nullptr ? path : "";
    while (folder.size() > 1 && IsSeparator(folder.back()) && folder[folder.size() - 2] != ':')
        folder.pop_back();
    if (folder.empty()) folder = ".";
    if (create) MakeFolders(folder);
    if (!IsFolder(folder)) {
        if (why != nullptr) *why = "cannot open the folder " + folder;
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    *out = new PlatFolder{folder};
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

void PlatCloseFolder(PlatFolder *folder) try { delete folder; }
KV_PLATFORM_BOUNDARY_VOID

DWORD PlatFolderOpenStream(PlatFolder *folder, const char *name, const char *mode, FILE **out) try {
    if (out != nullptr) *out = nullptr;
    if (folder == nullptr || !PlainName(name) || mode == nullptr || out == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    *out = PlatOpenStream(In(folder, name).c_str(), mode);
    return *out != nullptr ? ERROR_SUCCESS : GetLastError();
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderFileSize(PlatFolder *folder, const char *name, uint64_t *size) try {
    if (folder == nullptr || !PlainName(name)) return Fail(ERROR_INVALID_PARAMETER);
    return PlatGetFileSize(In(folder, name).c_str(), size);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderCopyFile(PlatFolder *folder, const char *source, const char *target) try {
    if (folder == nullptr || !PlainName(source) || !PlainName(target))
        return Fail(ERROR_INVALID_PARAMETER);
    return PlatCopyFile(In(folder, source).c_str(), In(folder, target).c_str());
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderDeleteFile(PlatFolder *folder, const char *name) try {
    if (folder == nullptr || !PlainName(name)) return Fail(ERROR_INVALID_PARAMETER);
    return PlatDeleteFile(In(folder, name).c_str());
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderTruncateFile(PlatFolder *folder, const char *name) try {
    if (folder == nullptr || !PlainName(name)) return Fail(ERROR_INVALID_PARAMETER);
    return PlatTruncateFile(In(folder, name).c_str());
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderOpenExclusive(PlatFolder *folder, const char *name, PlatFile **out) try {
    if (folder == nullptr || !PlainName(name)) return Fail(ERROR_INVALID_PARAMETER);
    return PlatOpenExclusive(In(folder, name).c_str(), out);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderLockFile(PlatFolder *folder, const char *name, PlatFile **out) try {
    if (folder == nullptr || !PlainName(name)) return Fail(ERROR_INVALID_PARAMETER);
    return PlatLockFile(In(folder, name).c_str(), out);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatFolderListByPrefix(PlatFolder *folder, const char *prefix,
                             std::vector<std::string> *names) try {
    if (folder == nullptr || names == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    return PlatListByPrefix(folder->path.c_str(), prefix, names);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)
