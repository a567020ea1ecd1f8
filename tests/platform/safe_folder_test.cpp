// The safe folder: which folders a root program may keep its logs in, and files reached
// through one descriptor, never through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/safe_folder.h"
#include "tests/support/test_support.h"

namespace {

// Uses lstat, so a link reports its own mode and not its target's. Masking with 07777 keeps the
// sticky bit, so 01777 and 0777 compare as different. A missing path gives 0, which matches no
// mode the tests expect.
mode_t ModeOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Falls back to a fixed uid when the passwd database has no "nobody" entry, so the chown cases
// still get a uid other than root's.
uid_t NobodyUid() {
    struct passwd *nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// An open folder, closed at the end of the scope.
struct Folder {
    // create defaults to true, so missing folders are made. The result code and the reason text
    // are kept for the assertions, and folder stays null when the open is refused.
    explicit Folder(const std::string &path, bool create = true) {
        code = PlatOpenFolder(path.c_str(), create, &folder, &why);
    }
    // Runs on every way out of a test, including an early return from a failed ASSERT.
    ~Folder() { PlatCloseFolder(folder); }
    PlatFolder *folder = nullptr;
    DWORD code;
    std::string why;
};

TEST(PlatOpenFolder, MakesEveryMissingFolder0755WhateverTheUmask) {
    kvtest::TempDir dir;
    // Setting the umask to 0 means any mode narrower than 0777 must come from the call itself. The
    // old mask is put back straight after, so the rest of the run keeps it.
    const mode_t mask = umask(0);
    Folder made(dir / "a/b/logs");
    umask(mask);
    ASSERT_EQ(0u, made.code) << made.why;
    // Checks every level that was made, not only the last one, because each of them lies on the
    // path to the logs.
    for (const char *name : {"a", "a/b", "a/b/logs"}) EXPECT_EQ(0755u, ModeOf(dir / name)) << name;
    // With create false, a missing folder gives ERROR_FILE_NOT_FOUND and nothing is made, not even
    // the first missing level "c".
    Folder notMade(dir / "c/logs", false);
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), notMade.code);
    EXPECT_FALSE(kvtest::FileExists(dir / "c"));
}

// A folder others may write is one where they put names before the program makes them; a
// folder on the way others may write lets them swap what follows, unless its sticky bit
// keeps them from renaming what is not theirs.
TEST(PlatOpenFolder, AFolderOtherUsersMayWriteOrOwnIsRefused) {
    // Each case sets the modes and owners of a two-level path, agent/logs, and says whether
    // opening logs must be refused. A sticky logs folder is still refused, because others may
    // still put new names in it. A sticky folder above is accepted, because it only guards renames
    // of what is already there.
    struct Case {
        const char *what;
        mode_t parentMode, logsMode;
        bool nobodyOwnsParent, nobodyOwnsLogs;
        bool refused;
    } cases[] = {
        {"root's, 0755", 0755, 0755, false, false, false},
        {"others may write it", 0755, 0777, false, false, true},
        {"its group may write it", 0755, 0775, false, false, true},
        {"sticky, still others may write it", 0755, 01777, false, false, true},
        {"another user owns it", 0755, 0755, false, true, true},
        {"another user owns the folder above", 0755, 0755, true, false, true},
        {"others may write the folder above", 0777, 0755, false, false, true},
        {"the folder above is sticky, as /tmp is", 01777, 0755, false, false, false},
    };
    for (const Case &c : cases) {
        // Only root may chown a folder to another user, so those cases are skipped when the test
        // runs as anyone else.
        if ((c.nobodyOwnsParent || c.nobodyOwnsLogs) && !kvtest::RunningAsRoot()) continue;
        // A fresh temporary folder for each case keeps one case's modes and owners from leaking
        // into the next.
        kvtest::TempDir dir;
        const std::string parent = dir / "agent", logs = parent + "/logs";
        std::filesystem::create_directories(logs);
        chmod(parent.c_str(), c.parentMode);
        chmod(logs.c_str(), c.logsMode);
        if (c.nobodyOwnsParent) {
            ASSERT_EQ(0, chown(parent.c_str(), NobodyUid(), -1));
        }
        if (c.nobodyOwnsLogs) {
            ASSERT_EQ(0, chown(logs.c_str(), NobodyUid(), -1));
        }
        Folder folder(logs);
        // A refusal must be ERROR_ACCESS_DENIED with no folder handed back, and an accepted case
        // must give 0 with a folder.
        EXPECT_EQ(c.refused ? DWORD(ERROR_ACCESS_DENIED) : 0u, folder.code) << c.what;
        EXPECT_EQ(c.refused, folder.folder == nullptr) << c.what;
        if (c.refused) {
            // The reason text must name the folder, so a refused start can be understood from the
            // log.
            EXPECT_NE(std::string::npos, folder.why.find("folder")) << folder.why;
        }
    }
}

// Both links name the same real folder. trusted-link sits in the test's own folder, while
// planted-link sits in the 01777 folder, where another user could have made it. That folder is
// accepted as a parent in the table above, yet a link inside it is refused with
// ERROR_CANT_ACCESS_FILE and a reason naming the symbolic link.
TEST(PlatOpenFolder, ALinkOnTheWayIsFollowedOnlyWhereNobodyElseCouldHavePutIt) {
    kvtest::TempDir dir;
    std::filesystem::create_directories(dir / "real/logs");
    std::filesystem::create_directories(dir / "open");
    chmod((dir / "open").c_str(), 01777);
    ASSERT_EQ(0, symlink((dir / "real").c_str(), (dir / "trusted-link").c_str()));
    ASSERT_EQ(0, symlink((dir / "real").c_str(), (dir / "open/planted-link").c_str()));
    Folder trusted(dir / "trusted-link/logs");
    EXPECT_EQ(0u, trusted.code) << trusted.why;
    Folder planted(dir / "open/planted-link/logs");
    EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), planted.code);
    EXPECT_NE(std::string::npos, planted.why.find("symbolic link")) << planted.why;
}

// Names planted in the folder when others could write it (or by a process of the caller's
// own): no call opens, truncates, writes, narrows or makes anything through them.
TEST(PlatFolder, NoFileIsReachedThroughALinkOrASecondName) {
    // Two temporary folders, so the victim lies outside the logs folder and could only be reached
    // through a planted name.
    kvtest::TempDir dir, elsewhere;
    const std::string victim = elsewhere / "victim";
    kvtest::WriteFile(victim, "secret");
    chmod(victim.c_str(), 0600);
    const std::string logs = dir / "logs";
    std::filesystem::create_directories(logs);
    kvtest::WriteFile(logs + "/plain.log", "plain");
    // The four planted names are: a link to an existing file, a dangling link whose target would
    // be created by following it, a second hard name for the victim, and a FIFO. Only the ordinary
    // file plain.log may be used.
    ASSERT_EQ(0, symlink(victim.c_str(), (logs + "/link.log").c_str()));
    ASSERT_EQ(0, symlink((elsewhere / "made").c_str(), (logs + "/dangling.log").c_str()));
    ASSERT_EQ(0, link(victim.c_str(), (logs + "/hard.log").c_str()));
    ASSERT_EQ(0, mkfifo((logs + "/fifo.log").c_str(), 0600));
    Folder folder(logs);
    ASSERT_EQ(0u, folder.code) << folder.why;
    PlatFolder *f = folder.folder;
    for (const char *name : {"link.log", "dangling.log", "hard.log", "fifo.log"}) {
        SCOPED_TRACE(name);
        FILE *stream = nullptr;
        // Both the append mode and the write mode are refused, and the stream stays null.
        EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), PlatFolderOpenStream(f, name, "a+b", &stream));
        EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), PlatFolderOpenStream(f, name, "wb", &stream));
        EXPECT_EQ(nullptr, stream);
        EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), PlatFolderTruncateFile(f, name));
        // Copying is refused in both directions: from a plain file onto the planted name, and from
        // the planted name into a new file.
        EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), PlatFolderCopyFile(f, "plain.log", name));
        EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), PlatFolderCopyFile(f, name, "copy.log"));
        PlatFile *file = nullptr;
        EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), PlatFolderLockFile(f, name, &file));
        EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), PlatFolderOpenExclusive(f, name, &file));
        EXPECT_EQ(nullptr, file);
    }
    uint64_t size = 0;
    EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), PlatFolderFileSize(f, "link.log", &size));
    // Checks that the victim's content, its 0600 mode and the dangling link's target are all
    // untouched after every refused call.
    EXPECT_EQ("secret", kvtest::ReadFile(victim));
    EXPECT_EQ(0600u, ModeOf(victim));
    EXPECT_FALSE(kvtest::FileExists(elsewhere / "made"));
    EXPECT_FALSE(kvtest::FileExists(logs + "/copy.log")) << "no copy of what a link names";
    // Deleting removes the name itself, never what it names.
    EXPECT_EQ(0u, PlatFolderDeleteFile(f, "link.log"));
    EXPECT_EQ("secret", kvtest::ReadFile(victim));
}

// The folder is created and held open first. It is then renamed, and a link to another folder is
// left under the old path. The new file must still land in the renamed folder, which shows that
// names are resolved against the folder that was opened, not its path.
TEST(PlatFolder, CallsStayInTheFolderOpenedWhenItsPathIsSwapped) {
    kvtest::TempDir dir, elsewhere;
    const std::string logs = dir / "logs";
    Folder folder(logs);
    ASSERT_EQ(0u, folder.code) << folder.why;
    std::filesystem::rename(logs, dir / "moved");
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), logs.c_str()));
    FILE *stream = nullptr;
    ASSERT_EQ(0u, PlatFolderOpenStream(folder.folder, "a.log", "ab", &stream));
    fclose(stream);
    EXPECT_TRUE(kvtest::FileExists(dir / "moved/a.log"));
    EXPECT_FALSE(kvtest::FileExists(elsewhere / "a.log"));
}

// old.log is made before the umask changes and is widened to 0666. Opening it must narrow it to
// 0644, while new files and copies come out 0644 and the lock file 0600, all under a umask of 0.
TEST(PlatFolder, NewFilesAre0644AndLockFiles0600WhateverTheUmask) {
    kvtest::TempDir dir;
    Folder folder(dir.path());
    ASSERT_EQ(0u, folder.code) << folder.why;
    kvtest::WriteFile(dir / "old.log", "x");
    chmod((dir / "old.log").c_str(), 0666);
    const mode_t mask = umask(0);
    FILE *stream = nullptr;
    EXPECT_EQ(0u, PlatFolderOpenStream(folder.folder, "new.log", "a+b", &stream));
    if (stream) fclose(stream);
    EXPECT_EQ(0u, PlatFolderOpenStream(folder.folder, "old.log", "a+b", &stream));
    if (stream) fclose(stream);
    EXPECT_EQ(0u, PlatFolderCopyFile(folder.folder, "new.log", "copy.log"));
    PlatFile *lock = nullptr;
    EXPECT_EQ(0u, PlatFolderLockFile(folder.folder, ".new.log.lock", &lock));
    PlatUnlockFile(lock);
    umask(mask);
    EXPECT_EQ(0644u, ModeOf(dir / "new.log"));
    EXPECT_EQ(0644u, ModeOf(dir / "old.log")) << "an old file others could write is narrowed";
    EXPECT_EQ(0644u, ModeOf(dir / "copy.log"));
    EXPECT_EQ(0600u, ModeOf(dir / ".new.log.lock"));
}

}  // namespace
