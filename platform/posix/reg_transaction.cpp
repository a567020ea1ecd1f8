// A change to several roots as one: every new file flushed first, then an intent record that
// names the renames, then the renames; and the settling of a record a crash left behind.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "platform/errors.h"
#include "platform/posix/reg_store_files.h"

namespace regstore {
namespace {

DWORD FromErrno() {
    return PlatErrorFromErrno(errno);
}

size_t RootIndex(std::string_view rootName) {
    for (size_t i = 0; i < std::size(kRoots); ++i) {
        if (rootName == kRoots[i].longName) return i;
    }
    return std::size(kRoots);
}

std::string IntentName(const std::string &firstRoot) {
    return firstRoot + ".reg.intent";
}

// The record's last line: a record without it was cut short by a crash before any rename.
constexpr char kEndLine[] = "end";

// The locks a change holds, released in reverse order when it goes.
class HeldLocks {
  public:
    ~HeldLocks() { ReleaseAll(); }
    DWORD Take(const std::string &rootName) {
        int fd = -1;
        DWORD code = LockRoot(rootName, &fd);
        if (code == ERROR_SUCCESS) fds_.push_back(fd);
        return code;
    }
    void ReleaseAll() {
        while (!fds_.empty()) {
            close(fds_.back());
            fds_.pop_back();
        }
    }

  private:
    std::vector<int> fds_;
};

struct IntentEntry {
    std::string root;
    std::string tempName;  // in the folder of the root's write target
};

DWORD WriteIntent(const std::string &firstRoot, const std::vector<IntentEntry> &entries) {
    std::string text;
    for (const IntentEntry &e : entries) text += e.root + "\t" + e.tempName + "\n";
    text += std::string(kEndLine) + "\n";
    int dirFd = open(StoreDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return FromErrno();
    const std::string name = IntentName(firstRoot);
    int fd =
        openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    DWORD code = ERROR_SUCCESS;
    if (fd < 0) {
        code = FromErrno();
    } else {
        errno = ENOSPC;
        if (fchmod(fd, 0600) != 0 || !WriteAll(fd, text) || fsync(fd) != 0) code = FromErrno();
        if (close(fd) != 0 && code == ERROR_SUCCESS) code = FromErrno();
        if (code != ERROR_SUCCESS) unlinkat(dirFd, name.c_str(), 0);
    }
    if (code == ERROR_SUCCESS) SyncFolderAt(dirFd);
    close(dirFd);
    return code;
}

void RemoveIntent(const std::string &firstRoot) {
    int dirFd = open(StoreDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    if (unlinkat(dirFd, IntentName(firstRoot).c_str(), 0) == 0) SyncFolderAt(dirFd);
    close(dirFd);
}

bool IntentExists(const std::string &firstRoot) {
    struct stat st;
    return fstatat(AT_FDCWD, (StoreDir() + "/" + IntentName(firstRoot)).c_str(), &st,
                   AT_SYMLINK_NOFOLLOW) == 0;
}

// Reads a record; *whole is false when it lacks its end line (nothing was renamed yet).
// ERROR_BADDB for a record this store did not write.
DWORD ReadIntent(const std::string &firstRoot, std::vector<IntentEntry> *entries, bool *whole) {
    entries->clear();
    *whole = false;
    int fd =
        open((StoreDir() + "/" + IntentName(firstRoot)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return FromErrno();
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 65536) text.append(buf, size_t(n));
    close(fd);
    if (n < 0) return FromErrno();
    size_t previous = std::size(kRoots);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) return ERROR_SUCCESS;  // cut short
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == kEndLine) {
            *whole = at == text.size() && !entries->empty();
            return *whole ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_BADDB);
        }
        size_t tab = line.find('\t');
        if (tab == std::string::npos) return ERROR_BADDB;
        IntentEntry e{line.substr(0, tab), line.substr(tab + 1)};
        // Roots in kRoots' order, the first the record's own: the order its locks go in.
        size_t index = RootIndex(e.root);
        if (index == std::size(kRoots) || (previous != std::size(kRoots) && index <= previous) ||
            (entries->empty() && e.root != firstRoot))
            return ERROR_BADDB;
        previous = index;
        entries->push_back(std::move(e));
    }
    return ERROR_SUCCESS;
}

// Renames one root's temporary into place; done already when the temporary is gone.
DWORD CompleteRename(const IntentEntry &e) {
    std::string target;
    DWORD code = WriteTarget(HivePath(e.root), &target);
    if (code != ERROR_SUCCESS) return code;
    // Only a file of the store's own writes is ever renamed over a store file.
    if (!IsTemporaryOf(target, e.tempName)) return ERROR_BADDB;
    int dirFd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return FromErrno();
    const std::string base = BaseOf(target);
    if (renameat(dirFd, e.tempName.c_str(), dirFd, base.c_str()) != 0 && errno != ENOENT)
        code = FromErrno();
    SyncFolderAt(dirFd);
    close(dirFd);
    return code;
}

// How long a reader that may not take a lock waits for a live writer's record to go.
int SettleWaitMs() {
    const char *text = getenv("KVAGENT_REGISTRY_SETTLE_WAIT_MS");
    return text != nullptr && *text ? atoi(text) : 2000;
}

DWORD WaitForIntentToGo(const std::string &firstRoot) {
    const timespec pause{0, 5 * 1000 * 1000};
    for (int waited = 0; IntentExists(firstRoot); waited += 5) {
        if (waited >= SettleWaitMs()) return ERROR_ACCESS_DENIED;
        nanosleep(&pause, nullptr);
    }
    return ERROR_SUCCESS;
}

// The record of the change whose first root is firstRoot: waits for its writer, or completes
// what a crash left.
DWORD SettleIntent(const std::string &firstRoot) {
    HeldLocks locks;
    DWORD code = locks.Take(firstRoot);
    if (code == ERROR_ACCESS_DENIED) return WaitForIntentToGo(firstRoot);
    if (code != ERROR_SUCCESS) return code;
    if (!IntentExists(firstRoot)) return ERROR_SUCCESS;  // its writer finished
    std::vector<IntentEntry> entries;
    bool whole = false;
    code = ReadIntent(firstRoot, &entries, &whole);
    if (code != ERROR_SUCCESS) return code;
    if (!whole) {
        // Nothing was renamed: the change is undone, and the next write of each root clears
        // away its temporary.
        RemoveIntent(firstRoot);
        return ERROR_SUCCESS;
    }
    for (size_t i = 1; i < entries.size() && code == ERROR_SUCCESS; ++i)
        code = locks.Take(entries[i].root);
    for (const IntentEntry &e : entries) {
        if (code == ERROR_SUCCESS) code = CompleteRename(e);
    }
    if (code == ERROR_SUCCESS) RemoveIntent(firstRoot);
    return code;
}

// A test's way to stop the process as a crash would, after that many renames of a change to
// several roots.
void CrashPointForTests(size_t renamesDone) {
    const char *text = getenv("KVAGENT_REGISTRY_TEST_CRASH_AFTER_RENAMES");
    if (text != nullptr && *text && size_t(atoi(text)) == renamesDone) raise(SIGKILL);
}

// Writes every modified hive's new file, then renames them all under an intent record.
DWORD ReplaceTogether(const std::vector<Hive *> &hives, const std::vector<bool> &modified) {
    std::vector<std::unique_ptr<FileReplacement>> files;
    std::vector<IntentEntry> entries;
    for (size_t i = 0; i < hives.size(); ++i) {
        if (!modified[i]) continue;
        files.push_back(std::make_unique<FileReplacement>());
        DWORD code = PrepareHiveFile(*hives[i], files.back().get());
        if (code != ERROR_SUCCESS) return code;  // the temporaries go with files
        entries.push_back({hives[i]->RootName(), files.back()->TempName()});
    }
    if (files.size() == 1) return files[0]->Commit();
    // A temporary beside a store file that links elsewhere is not in the record's folder.
    for (auto &file : files) file->SyncFolder();
    const std::string &firstRoot = entries[0].root;
    DWORD code = WriteIntent(firstRoot, entries);
    if (code != ERROR_SUCCESS) return code;
    // From here on the record owns the temporaries: a failed rename leaves them and the
    // record for the next load to complete.
    for (auto &file : files) file->Release();
    CrashPointForTests(0);
    for (size_t i = 0; i < entries.size(); ++i) {
        code = CompleteRename(entries[i]);
        if (code != ERROR_SUCCESS) return code;
        CrashPointForTests(i + 1);
    }
    RemoveIntent(firstRoot);
    return ERROR_SUCCESS;
}

}  // namespace

bool IntentPending(const std::string &rootName) {
    const size_t last = RootIndex(rootName);
    for (size_t i = 0; i <= last && i < std::size(kRoots); ++i) {
        if (IntentExists(kRoots[i].longName)) return true;
    }
    return false;
}

DWORD SettleIntents(const std::string &rootName) {
    const size_t last = RootIndex(rootName);
    for (size_t i = 0; i <= last && i < std::size(kRoots); ++i) {
        if (!IntentExists(kRoots[i].longName)) continue;
        DWORD code = SettleIntent(kRoots[i].longName);
        if (code != ERROR_SUCCESS) return code;
    }
    return ERROR_SUCCESS;
}

DWORD UpdateHives(const std::vector<Hive *> &hives,
                  const std::function<DWORD(std::vector<bool> *modified)> &change) {
    if (hives.empty()) {
        std::vector<bool> none;
        return change(&none);
    }
    if (hives.size() == 1) {
        return UpdateHive(*hives[0], [&](Hive &, bool *modified) {
            std::vector<bool> one(1, false);
            DWORD code = change(&one);
            *modified = one[0];
            return code;
        });
    }
    DWORD code = MakeStoreDir(StoreDir());
    if (code != ERROR_SUCCESS) return code;
    HeldLocks locks;
    for (;;) {
        for (Hive *hive : hives) {
            code = locks.Take(hive->RootName());
            if (code != ERROR_SUCCESS) return code;
        }
        // The last root's check covers every record that could name any of them.
        const std::string &last = hives.back()->RootName();
        if (!IntentPending(last)) break;
        locks.ReleaseAll();
        code = SettleIntents(last);
        if (code != ERROR_SUCCESS) return code;
    }
    for (Hive *hive : hives) {
        code = ParseFile(*hive);
        if (code != ERROR_SUCCESS) return code;
    }
    std::vector<bool> modified(hives.size(), false);
    code = change(&modified);
    if (code != ERROR_SUCCESS) return code;
    if (std::none_of(modified.begin(), modified.end(), [](bool m) { return m; }))
        return ERROR_SUCCESS;
    return ReplaceTogether(hives, modified);
}

}  // namespace regstore
