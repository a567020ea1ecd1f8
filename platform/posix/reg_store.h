// The POSIX registry store: one file per root in the folder named by KVAGENT_REGISTRY_DIR
// (default /var/lib/kvagent/registry), in the ".reg" export format.
//
// A Hive is the parsed contents of one root's file. LoadHive reads it without a lock: the
// file is only ever replaced by rename, so a reader sees the old or the new file whole.
// UpdateHive runs a change under an exclusive lock on "<root>.reg.lock", and writes the result
// to a temporary file that is flushed and renamed over the old one, so two processes never
// lose each other's changes and a crash leaves the old or the new file, never a torn one.
// The new file keeps the old one's owner, mode and extended attributes, its POSIX ACL
// included (a writer that cannot keep the owner or the ACL gets ERROR_ACCESS_DENIED); a store
// file that is a symbolic link stays one, and the file it names is replaced, through a
// temporary file in that file's own folder (see file_replace.h).
//
// UpdateHives changes several roots as one: it takes their locks in kRoots' order (so two such
// changes never wait on each other in a cycle), writes and flushes every root's new file, then
// writes and flushes an intent record "<first root>.reg.intent" in the store folder naming
// the renames, renames each file into place and removes the record. A crash while the record
// is there is rolled forward: every file it names was whole before it was written. Any load
// or update of a root that finds a record that could name it (one of that root or an earlier
// one in kRoots) first settles it, from no lock held: it takes the record's first lock, which
// waits for a live writer to finish, and if the record is still there completes its renames
// under all the locks it names and removes it. So a reader never sees part of such a change:
// once one root's new file can be read, any load of the other roots completes theirs first.
// A reader that may not take the locks, read the record or rename in the folder (not root)
// waits a little for a live writer's record to go, and otherwise gets ERROR_ACCESS_DENIED
// until a process that may settles the record.
// A file that does not parse, or holds a key deeper than kMaxKeyDepth, is never rewritten:
// every call on it returns ERROR_BADDB.
//
// Keys form a tree in which each key holds only its own name, so a hive costs memory in
// proportion to its file however deep its keys are. Neither Hive nor Key is thread-safe; each
// call of the registry functions works on a Hive of its own.
#ifndef KV_PLATFORM_POSIX_REG_STORE_H
#define KV_PLATFORM_POSIX_REG_STORE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win_defs.h"

namespace regstore {

// Windows refuses keys more than 512 levels below a root; so do we, in files and requests.
constexpr size_t kMaxKeyDepth = 512;

struct Value {
    std::string name;  // "" is the default value
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

// A key's values keep the order they were first set in, which the file and a query show; an
// index by folded name finds one in constant time, so a key with many values loads in time
// linear in them.
struct Key {
    std::string name;  // as created; "" for the root
    Key *parent = nullptr;
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name

    const std::list<Value> &Values() const { return values_; }
    Value *FindValue(std::string_view name);
    // Sets v's type and data. A name already there keeps its first spelling and its place; a
    // new one goes last.
    void SetValue(Value v);
    // False when there is no such value.
    bool EraseValue(std::string_view name);
    void ClearValues();
    // The path as created, relative to the root; "" is the root itself.
    std::string Path() const;

  private:
    std::list<Value> values_;
    std::unordered_map<std::string, std::list<Value>::iterator> index_;  // by folded name
};

class Hive {
  public:
    explicit Hive(std::string rootName) : root_(std::move(rootName)) {}
    ~Hive() { Clear(); }
    Hive(const Hive &) = delete;
    Hive &operator=(const Hive &) = delete;

    const std::string &RootName() const { return root_; }
    Key *Find(std::string_view path);
    // Creates the key and its missing parents; sets *created when the key itself was new.
    // Null, and nothing created, for a path deeper than kMaxKeyDepth.
    Key *Create(std::string_view path, bool *created);
    // Removes the key and everything below it; false when it does not exist.
    bool EraseTree(std::string_view path);
    // Direct subkeys' paths, in sorted order.
    std::vector<std::string> Children(std::string_view path) const;

    // ERROR_SUCCESS, or ERROR_BADDB with a description of the first fault in *why.
    DWORD Parse(std::string_view text, std::string *why);
    std::string Serialize() const;

  private:
    const Key *Lookup(std::string_view path) const;
    void Clear();

    std::string root_;
    Key top_;  // the root itself
};

struct RootNames {
    const char *shortName;  // "HKLM"
    const char *longName;   // "HKEY_LOCAL_MACHINE", the store file's name
    HKEY root;
};
// The roots the store keeps, in the order reg.exe lists them.
extern const RootNames kRoots[5];

// "HKEY_LOCAL_MACHINE" for HKEY_LOCAL_MACHINE, ...; null for an unknown root.
const char *RootName(HKEY root);
// The root named by its short or long name in any case; null for an unknown name.
const RootNames *FindRoot(std::string_view name);
// Folds case the way key and value names compare.
std::string Fold(std::string_view name);
// Canonical subkey: separators collapsed, leading and trailing ones removed.
std::string NormalizePath(std::string_view subkey);
// The number of names in a path; "" (the root) has none.
size_t KeyDepth(std::string_view path);

std::string StoreDir();
// Writes every byte of text to fd, again after an interrupted write; false with errno set (or
// left as it was when a write placed nothing, as on a full disk).
bool WriteAll(int fd, const std::string &text);
std::string HivePath(const std::string &rootName);

DWORD LoadHive(Hive &hive);
// Where and why the calling thread's last load found a file corrupt.
std::string LastCorruption();
// change returns an error code and sets *modified when the hive must be written.
DWORD UpdateHive(Hive &hive, const std::function<DWORD(Hive &, bool *modified)> &change);
// The same for several roots at once: hives in kRoots' order, each root at most once; change
// sets (*modified)[i] when hives[i] must be written. Either every modified root's file is
// replaced or none is; the error of the first step that failed, or ERROR_SUCCESS.
DWORD UpdateHives(const std::vector<Hive *> &hives,
                  const std::function<DWORD(std::vector<bool> *modified)> &change);

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_REG_STORE_H
