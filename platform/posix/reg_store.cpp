// Hive operations and the locked, atomic update of a hive's file.
#include "platform/posix/reg_store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <iterator>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/posix/case_fold.h"
#include "platform/posix/plain_file.h"
#include "platform/posix/reg_store_files.h"

namespace regstore {

namespace {

// Calls visit with each name of a path, skipping empty ones as NormalizePath does.
template <typename Visit>
void ForEachName(std::string_view path, Visit visit) {
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('\\', i);
        if (end == std::string_view::npos) end = path.size();
        if (end > i) visit(path.substr(i, end - i));
        i = end + 1;
    }
}

}  // namespace

std::string Fold(std::string_view name) {
    return FoldCase(name);
}

std::string NormalizePath(std::string_view subkey) {
    std::string out;
    ForEachName(subkey, [&](std::string_view name) {
        if (!out.empty()) out.push_back('\\');
        out.append(name);
    });
    return out;
}

const RootNames kRoots[5] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKU", "HKEY_USERS", HKEY_USERS},
    {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

const char *RootName(HKEY root) {
    for (const RootNames &r : kRoots) {
        if (r.root == root) return r.longName;
    }
    return nullptr;
}

const RootNames *FindRoot(std::string_view name) {
    // Root names are ASCII, so ASCII case folding is the whole rule here.
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
        }
        return true;
    };
    for (const RootNames &r : kRoots) {
        if (same(name, r.shortName) || same(name, r.longName)) return &r;
    }
    return nullptr;
}

size_t KeyDepth(std::string_view path) {
    size_t depth = 0;
    ForEachName(path, [&](std::string_view) { ++depth; });
    return depth;
}

Value *Key::FindValue(std::string_view name) {
    auto it = index_.find(Fold(name));
    return it == index_.end() ? nullptr : &*it->second;
}

void Key::SetValue(Value v) {
    std::string folded = Fold(v.name);
    auto it = index_.find(folded);
    if (it != index_.end()) {
        it->second->type = v.type;
        it->second->data = std::move(v.data);
        return;
    }
    values_.push_back(std::move(v));
    index_.emplace(std::move(folded), std::prev(values_.end()));
}

bool Key::EraseValue(std::string_view name) {
    auto it = index_.find(Fold(name));
    if (it == index_.end()) return false;
    values_.erase(it->second);
    index_.erase(it);
    return true;
}

void Key::ClearValues() {
    index_.clear();
    values_.clear();
}

std::string Key::Path() const {
    std::vector<const Key *> chain;
    for (const Key *k = this; k->parent != nullptr; k = k->parent) chain.push_back(k);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) out.push_back('\\');
        out += (*it)->name;
    }
    return out;
}

const Key *Hive::Lookup(std::string_view path) const {
    const Key *key = &top_;
    ForEachName(path, [&](std::string_view name) {
        if (key == nullptr) return;
        auto it = key->subkeys.find(Fold(name));
        key = it == key->subkeys.end() ? nullptr : it->second.get();
    });
    return key;
}

Key *Hive::Find(std::string_view path) {
    return const_cast<Key *>(Lookup(path));
}

Key *Hive::Create(std::string_view path, bool *created) {
    if (created) *created = false;
    if (KeyDepth(path) > kMaxKeyDepth) return nullptr;
    Key *key = &top_;
    bool inserted = false;
    ForEachName(path, [&](std::string_view name) {
        std::unique_ptr<Key> &slot = key->subkeys[Fold(name)];
        inserted = slot == nullptr;
        if (inserted) {
            slot = std::make_unique<Key>();
            slot->name = std::string(name);
            slot->parent = key;
        }
        key = slot.get();
    });
    if (created) *created = inserted;
    return key;
}

namespace {

// Frees a subtree one key at a time: destroying it by recursion would take stack in
// proportion to its depth.
void Dismantle(std::unique_ptr<Key> top) {
    std::vector<std::unique_ptr<Key>> pending;
    pending.push_back(std::move(top));
    while (!pending.empty()) {
        std::unique_ptr<Key> key = std::move(pending.back());
        pending.pop_back();
        for (auto &entry : key->subkeys) pending.push_back(std::move(entry.second));
    }
}

}  // namespace

bool Hive::EraseTree(std::string_view path) {
    Key *key = Find(path);
    if (key == nullptr) return false;
    if (key == &top_) {  // the root itself: empty it, it cannot go
        bool hadContent = !top_.Values().empty() || !top_.subkeys.empty();
        Clear();
        return hadContent;
    }
    auto &siblings = key->parent->subkeys;
    auto slot = siblings.find(Fold(key->name));
    Dismantle(std::move(slot->second));  // frees key
    siblings.erase(slot);
    return true;
}

std::vector<std::string> Hive::Children(std::string_view path) const {
    std::vector<std::string> out;
    if (const Key *key = Lookup(path)) {
        for (const auto &entry : key->subkeys) out.push_back(entry.second->Path());
    }
    return out;
}

void Hive::Clear() {
    top_.ClearValues();
    for (auto &entry : top_.subkeys) Dismantle(std::move(entry.second));
    top_.subkeys.clear();
}

std::string StoreDir() {
    const char *dir = getenv("KVAGENT_REGISTRY_DIR");
    return dir && *dir ? dir : "/var/lib/kvagent/registry";
}

std::string HivePath(const std::string &rootName) {
    return StoreDir() + "/" + rootName + ".reg";
}

namespace {

thread_local std::string t_lastCorruption;

DWORD FromErrno() {
    return PlatErrorFromErrno(errno);
}

DWORD ReadWhole(const std::string &path, std::string *text, bool *exists) {
    *exists = false;
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : FromErrno();
    *exists = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            DWORD code = FromErrno();
            close(fd);
            return code;
        }
        if (n == 0) break;
        text->append(buf, size_t(n));
    }
    close(fd);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ParseFile(Hive &hive) {
    std::string path = HivePath(hive.RootName());
    std::string text, why;
    bool exists;
    DWORD code = ReadWhole(path, &text, &exists);
    if (code != ERROR_SUCCESS) return code;
    code = hive.Parse(text, &why);
    if (code != ERROR_SUCCESS) t_lastCorruption = path + ": " + why;
    return code;
}

DWORD MakeStoreDir(const std::string &dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i != dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return FromErrno();
    }
    return ERROR_SUCCESS;
}

DWORD LockRoot(const std::string &rootName, int *lockFd) {
    // Bounded, 0600 and never through a link (files.h): no other user can hold it.
    PlatFile *lock = nullptr;
    DWORD code = PlatLockFile((HivePath(rootName) + ".lock").c_str(), &lock);
    if (code != ERROR_SUCCESS) return code;
    *lockFd = lock->fd;  // closing the descriptor releases the lock
    delete lock;
    return ERROR_SUCCESS;
}

namespace {
constexpr size_t kTempSuffixChars = 6;
}  // namespace

std::string FolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
    return path.substr(path.rfind('/') + 1);
}

// The file a write must replace: the store file itself, or the file a symbolic link in its
// place names, so that the link stays and its target gets the new contents.
DWORD WriteTarget(const std::string &path, std::string *target) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved != nullptr) {
        *target = resolved;
        free(resolved);
        return ERROR_SUCCESS;
    }
    const int failure = errno;
    struct stat st;
    if (failure == ENOENT && lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        *target = path;  // no store file yet
        return ERROR_SUCCESS;
    }
    // A link to nothing: replacing it by a plain file would undo the owner's set-up.
    return failure == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : PlatErrorFromErrno(failure);
}

bool IsTemporaryOf(const std::string &target, std::string_view name) {
    const std::string prefix = BaseOf(target) + std::string(kTempMarker);
    if (name.size() != prefix.size() + kTempSuffixChars || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : name.substr(prefix.size())) {
        if (!isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

namespace {

// Temporary files are made only under the hive's lock, and those of a change to several roots
// are named by an intent record until they are renamed; so any found while holding the lock,
// with no record pending, were left by a writer that died before its rename.
void RemoveStaleTemporaries(const std::string &target) {
    const std::string folder = FolderOf(target);
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (struct dirent *entry = readdir(dir)) {
        if (IsTemporaryOf(target, entry->d_name)) unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

DWORD PrepareHiveFile(const Hive &hive, FileReplacement *file) {
    std::string target;
    DWORD code = WriteTarget(HivePath(hive.RootName()), &target);
    if (code != ERROR_SUCCESS) return code;
    RemoveStaleTemporaries(target);
    code = file->Begin(target, kTempMarker, 0644);
    if (code == ERROR_SUCCESS) code = file->Write(hive.Serialize());
    return code;
}

namespace {

// Writes the hive beside the file it replaces and renames it into place.
DWORD WriteFile(const Hive &hive) {
    FileReplacement file;
    DWORD code = PrepareHiveFile(hive, &file);
    return code == ERROR_SUCCESS ? file.Commit() : code;
}

}  // namespace

bool WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

DWORD LoadHive(Hive &hive) {
    if (IntentPending(hive.RootName())) {
        DWORD code = SettleIntents(hive.RootName());
        if (code != ERROR_SUCCESS) return code;
    }
    return ParseFile(hive);
}

std::string LastCorruption() {
    return t_lastCorruption;
}

DWORD UpdateHive(Hive &hive, const std::function<DWORD(Hive &, bool *)> &change) {
    DWORD code = MakeStoreDir(StoreDir());
    if (code != ERROR_SUCCESS) return code;
    int lockFd = -1;
    for (;;) {
        code = LockRoot(hive.RootName(), &lockFd);
        if (code != ERROR_SUCCESS) return code;
        if (!IntentPending(hive.RootName())) break;
        close(lockFd);  // settling takes the locks in their order, from none held
        code = SettleIntents(hive.RootName());
        if (code != ERROR_SUCCESS) return code;
    }
    code = ParseFile(hive);
    bool modified = false;
    if (code == ERROR_SUCCESS) code = change(hive, &modified);
    if (code == ERROR_SUCCESS && modified) code = WriteFile(hive);
    close(lockFd);
    return code;
}

}  // namespace regstore
