// Replacing a file whole: the new contents go to a temporary file in the target's own folder,
// are flushed, and are renamed over the target, so a crash or a full disk leaves the old file
// or the new one, never a torn one.
//
// The temporary is made O_EXCL|O_NOFOLLOW relative to a descriptor of the folder, so a link
// planted under its name is never followed. When the target exists, the new file gets its
// owner, its mode and every extended attribute, the POSIX ACL included, before any byte is
// written: a replacement never widens who may read or write it. A writer that cannot keep the
// owner (only root can give a file away) gets ERROR_ACCESS_DENIED; so does one that cannot
// copy an access-control attribute. Other attributes the writer may not set (trusted.* and
// security.* for a writer that is not root) or the file system does not keep are left out.
//
// Only a regular file is replaced; anything else in the target's place (a device, a FIFO,
// a folder) is refused with ERROR_ACCESS_DENIED and left as it is.
//
// The target name is replaced, not written through: a symbolic link there is replaced by the
// new file, and another hard link to the old file keeps the old contents. Writing into a
// linked file in place would lose the crash guarantee and would let whoever made the link
// have a privileged writer change a file elsewhere.
//
// Not thread-safe; one object per replacement. A replacement neither committed nor released
// removes its temporary when destroyed.
#ifndef KV_PLATFORM_POSIX_FILE_REPLACE_H
#define KV_PLATFORM_POSIX_FILE_REPLACE_H

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/win_defs.h"

namespace regstore {

// Flushes the folder's entries, which makes a rename in it durable.
void SyncFolderAt(int dirFd);

class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Makes the temporary "<target's name><marker>XXXXXX" beside target, with target's owner,
    // mode and attributes, or newMode when target does not exist.
    DWORD Begin(const std::string &target, std::string_view marker, mode_t newMode);
    // Writes every byte and flushes them to disk.
    DWORD Write(const std::string &bytes);
    // Flushes the folder, so the temporary's name survives a crash as its bytes do.
    void SyncFolder() { SyncFolderAt(dirFd_); }
    // Renames the temporary over the target and flushes the folder.
    DWORD Commit();
    // Keeps the temporary on disk when this object goes (another record now names it).
    void Release() { tempName_.clear(); }

    const std::string &TempName() const { return tempName_; }
    const std::string &TargetName() const { return targetName_; }

  private:
    DWORD CreateTemporary(std::string_view marker);
    DWORD KeepAttributes(int oldFd, mode_t newMode);

    int dirFd_ = -1;
    int fd_ = -1;
    std::string targetName_;  // in the folder
    std::string tempName_;    // in the folder; empty once renamed or released
};

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_FILE_REPLACE_H
