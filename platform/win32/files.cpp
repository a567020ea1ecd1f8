// Files and folders for the Win32 backend. Paths go to the system as they are: Windows takes
// "\" and "/" alike, and collapses doubled separators.
//
// A path is UTF-8 text, as every narrow string of the library is, and reaches the system
// through its wide (UTF-16) calls, so that any character a folder name may hold works. Text
// that is not UTF-8 (a path read from the registry in the ANSI code page by the tool) goes
// through the ANSI calls as before: such text is practically never valid UTF-8.
#include "platform/win32/win_api.h"

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/lock_wait.h"
#include "platform/text.h"
#include "util/c_boundary.h"

namespace {

DWORD Last() {
    return GetLastError();
}

// After a failed C runtime call: the system's own code when the runtime kept it.
void SetLastFromRuntime() {
    SetLastError(_doserrno != 0 ? DWORD(_doserrno) : PlatErrorFromErrno(errno));
}

// The path as UTF-16 when it is UTF-8 text (ASCII included); false for other text.
bool WidePath(const char *path, std::wstring *wide) {
    const int length = int(strlen(path));
    if (length == 0) {
        wide->clear();
        return true;
    }
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, nullptr, 0);
    if (n <= 0) return false;
    wide->assign(size_t(n), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, length, &(*wide)[0], n) == n;
}

HANDLE Open(const char *path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    std::wstring wide;
    if (WidePath(path, &wide)) {
        return CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }
    return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

struct PlatFile {
    HANDLE handle;
};

std::string PlatNativePath(const char *path) {
    return path ? path : "";
}

DWORD PlatListByPrefix(const char *folder, const char *prefix, std::vector<std::string> *names) {
    names->clear();
    std::string pattern = folder ? folder : "";
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += std::string(prefix ? prefix : "") + "*.*";
    std::wstring wide;
    DWORD code;
    if (WidePath(pattern.c_str(), &wide)) {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW(wide.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return Last();
        do {
            names->push_back(Utf16ToUtf8(reinterpret_cast<const char16_t *>(entry.cFileName)));
        } while (FindNextFileW(search, &entry));
        code = Last();
        FindClose(search);
    } else {
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return Last();
        do {
            names->push_back(entry.cFileName);
        } while (FindNextFileA(search, &entry));
        code = Last();
        FindClose(search);
    }
    if (code == ERROR_NO_MORE_FILES) return ERROR_SUCCESS;
    SetLastError(code);
    return code;
}

extern "C" {

FILE *PlatOpenStream(const char *path, const char *mode) try {
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    _doserrno = 0;
    std::wstring wide;
    std::wstring wideMode;
    FILE *f = WidePath(path, &wide) && WidePath(mode, &wideMode)
                  ? _wfopen(wide.c_str(), wideMode.c_str())
                  : fopen(path, mode);
    if (f == nullptr) SetLastFromRuntime();
    return f;
}
KV_PLATFORM_BOUNDARY(nullptr)

int PlatMakeDirectory(const char *path) try {
    if (path == nullptr) return EINVAL;
    _doserrno = 0;
    std::wstring wide;
    if ((WidePath(path, &wide) ? _wmkdir(wide.c_str()) : _mkdir(path)) == 0) return 0;
    int err = errno;
    SetLastFromRuntime();
    return err;
}
KV_PLATFORM_BOUNDARY(EIO, ENOMEM)

DWORD PlatGetFileSize(const char *path, uint64_t *size) try {
    if (path == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    // Attribute access only: neither write permission nor another process's sharing mode
    // can refuse it. Backup semantics let a folder open too.
    HANDLE h =
        Open(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return Last();
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER bytes;
    DWORD code = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(h, &info)) {
        code = Last();
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        *size = 0;
    } else if (GetFileSizeEx(h, &bytes)) {
        *size = uint64_t(bytes.QuadPart);
    } else {
        code = Last();
    }
    CloseHandle(h);
    if (code != ERROR_SUCCESS) SetLastError(code);
    return code;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatCopyFile(const char *source, const char *target) try {
    if (source == nullptr || target == nullptr) return ERROR_INVALID_PARAMETER;
    std::wstring from;
    std::wstring to;
    const BOOL copied = WidePath(source, &from) && WidePath(target, &to)
                            ? CopyFileW(from.c_str(), to.c_str(), FALSE)
                            : CopyFileA(source, target, FALSE);
    return copied ? ERROR_SUCCESS : Last();
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatDeleteFile(const char *path) try {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    std::wstring wide;
    const BOOL deleted = WidePath(path, &wide) ? DeleteFileW(wide.c_str()) : DeleteFileA(path);
    return deleted ? ERROR_SUCCESS : Last();
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatTruncateStream(FILE *stream, uint64_t length) try {
    if (stream == nullptr) return ERROR_INVALID_PARAMETER;
    const errno_t err = _chsize_s(_fileno(stream), static_cast<__int64>(length));
    return err == 0 ? ERROR_SUCCESS : PlatErrorFromErrno(err);
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatTruncateFile(const char *path) try {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    // Shares everything, so the log stream this process holds open does not block it.
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, kShareAll, TRUNCATE_EXISTING,
                    FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return Last();
    CloseHandle(h);
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

DWORD PlatOpenExclusive(const char *path, PlatFile **out) try {
    if (path == nullptr || out == nullptr) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return Last();
    *out = new PlatFile{h};
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

void PlatCloseFile(PlatFile *file) try {
    if (file == nullptr) return;
    CloseHandle(file->handle);
    delete file;
}
KV_PLATFORM_BOUNDARY_VOID

// Sharing everything, so the lock file never refuses an open; the byte-range lock does the
// excluding, across handles of one process as across processes. Read access suffices for it.
// LockFileEx cannot time out: the wait polls with LOCKFILE_FAIL_IMMEDIATELY, backing off to
// 50 ms, until PlatLockTimeoutMs() has passed.
DWORD PlatLockFile(const char *path, PlatFile **out) try {
    if (path == nullptr || out == nullptr) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    HANDLE h = Open(path, GENERIC_READ, kShareAll, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return Last();
    const DWORD limit = PlatLockTimeoutMs();
    const ULONGLONG start = GetTickCount64();
    DWORD pause = 1;
    OVERLAPPED at = {};
    while (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD code = Last();
        const ULONGLONG waited = GetTickCount64() - start;
        if (code != ERROR_LOCK_VIOLATION || waited >= limit) {
            CloseHandle(h);
            if (code == ERROR_LOCK_VIOLATION) PlatRecordLockTimeout(path, limit);
            SetLastError(code);
            return code;
        }
        Sleep(DWORD(pause < limit - waited ? pause : limit - waited));
        pause = pause < 25 ? pause * 2 : 50;
    }
    *out = new (std::nothrow) PlatFile{h};
    if (*out == nullptr) {
        UnlockFileEx(h, 0, 1, 0, &at);
        CloseHandle(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}
KV_PLATFORM_BOUNDARY(ERROR_GEN_FAILURE, ERROR_NOT_ENOUGH_MEMORY)

// Unlocked before the close: Windows frees the locks of a closed handle only some time later.
void PlatUnlockFile(PlatFile *file) try {
    if (file == nullptr) return;
    OVERLAPPED at = {};
    UnlockFileEx(file->handle, 0, 1, 0, &at);
    PlatCloseFile(file);
}
KV_PLATFORM_BOUNDARY_VOID

int PlatIsFolderSeparator(char c) try { return c == '/' || c == '\\'; }
KV_PLATFORM_BOUNDARY(0)

int PlatIsAbsolutePath(const char *path) try {
    if (path == nullptr) return 0;
    const bool drive = ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    const bool share = (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share ? 1 : 0;
}
KV_PLATFORM_BOUNDARY(0)

}  // extern "C"
