// The export as bytes, and the file it goes to.
#include "platform/posix/reg_export.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/posix/reg_format.h"
#include "platform/text.h"

namespace regstore {
namespace {

// Regedit's own files: on Windows, regedit reads a file without a byte-order mark as ANSI.
std::string ToUtf16LeWithCrLf(std::string_view text) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    std::u16string wide = Utf8ToUtf16(crlf);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + wide.size() * 2);
    for (char16_t c : wide) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

}  // namespace

DWORD WriteExportFile(const std::string &file, const std::string &bytes, bool overwrite) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    int fd = open(file.c_str(), flags, 0644);
    if (fd < 0) return errno == EEXIST ? DWORD(ERROR_FILE_EXISTS) : PlatErrorFromErrno(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            DWORD code = PlatErrorFromErrno(n < 0 ? errno : ENOSPC);
            close(fd);
            return code;
        }
        done += size_t(n);
    }
    return close(fd) == 0 ? ERROR_SUCCESS : PlatErrorFromErrno(errno);
}

bool ExportBytes(Hive &hive, std::string_view path, std::string *bytes) {
    const Key *key = hive.Find(path);
    if (key == nullptr) return false;
    std::string text(kRegHeader);
    text += "\n\n";
    std::string fullName = hive.RootName() + (key->parent ? "\\" + key->Path() : "");
    AppendKeyLines(*key, fullName, text);
    *bytes = ToUtf16LeWithCrLf(text);
    return true;
}

}  // namespace regstore
