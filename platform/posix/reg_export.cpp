// The export as bytes, and the file it goes to.
#include "platform/posix/reg_export.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/posix/file_replace.h"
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
    // Without /y the name is taken first, atomically, so an existing file is never touched.
    bool reserved = false;
    if (!overwrite) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return errno == EEXIST ? DWORD(ERROR_FILE_EXISTS) : PlatErrorFromErrno(errno);
        close(fd);
        reserved = true;
    }
    // The bytes go to a file beside FILE that replaces it only once all of them are on disk:
    // a full disk or a killed run never leaves half an export under FILE's name. An existing
    // FILE's owner, mode and ACL stay; a new one gets 0644 less the umask, as a created file.
    const mode_t mask = umask(0);
    umask(mask);
    FileReplacement replacement;
    DWORD code = replacement.Begin(file, ".kvreg-export.", 0644 & ~mask);
    if (code == ERROR_SUCCESS) code = replacement.Write(bytes);
    if (code == ERROR_SUCCESS) code = replacement.Commit();
    if (code != ERROR_SUCCESS && reserved) unlink(file.c_str());
    return code;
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
