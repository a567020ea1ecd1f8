// The store's files as its own writers handle them: what UpdateHive and the change of several
// roots at once (reg_transaction.cpp) share. Internal to the store; callers hold the locks
// named below.
#ifndef KV_PLATFORM_POSIX_REG_STORE_FILES_H
#define KV_PLATFORM_POSIX_REG_STORE_FILES_H

#include <string>
#include <string_view>

#include "platform/posix/file_replace.h"
#include "platform/posix/reg_store.h"

namespace regstore {

// Marks the temporary files of a write, so that clearing away those of a writer that died
// never touches a file someone else put beside the store.
constexpr std::string_view kTempMarker = ".kvreg-tmp.";

DWORD MakeStoreDir(const std::string &dir);
// Waits, within the bound of PlatLockFile, for the exclusive lock on "<root>.reg.lock";
// closing *lockFd releases it.
DWORD LockRoot(const std::string &rootName, int *lockFd);
// Reads and parses the root's file; an absent file is an empty hive.
DWORD ParseFile(Hive &hive);
// The file a write must replace: the store file itself, or the file a symbolic link in its
// place names.
DWORD WriteTarget(const std::string &path, std::string *target);
std::string FolderOf(const std::string &path);
std::string BaseOf(const std::string &path);
// Whether name (in target's folder) has the shape of a temporary file of target's writes.
bool IsTemporaryOf(const std::string &target, std::string_view name);
// Under the hive's lock, with no intent record naming it: clears away the temporaries of
// writers that died and writes the hive to a new temporary file beside its file, flushed.
DWORD PrepareHiveFile(const Hive &hive, FileReplacement *file);

// Intent records of changes to several roots (reg_transaction.cpp).
// Whether a record that could name the root is there (one of a root at or before it).
bool IntentPending(const std::string &rootName);
// Completes, or waits for, each such record; call it holding no store lock.
DWORD SettleIntents(const std::string &rootName);

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_REG_STORE_FILES_H
