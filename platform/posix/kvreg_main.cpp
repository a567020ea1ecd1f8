// kvreg: look at and change the local registry store, with the conventions of reg.exe.
//
//   kvreg query  KEY [/v NAME | /ve] [/s]
//   kvreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   kvreg delete KEY [/v NAME | /ve] [/f]
//   kvreg export KEY FILE [/y]
//   kvreg import FILE
//
// Exit 0 on success, 1 on error with one line on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/errors.h"
#include "platform/lock_wait.h"
#include "platform/posix/reg_export.h"
#include "platform/posix/reg_import.h"
#include "platform/posix/reg_names.h"
#include "platform/posix/reg_store.h"
#include "platform/registry.h"
#include "platform/standard_output.h"
#include "platform/text.h"
#include "tamber/version.h"

namespace {

// Parse fills this from the command line and the verb's run function reads it. root and rootName
// come from the KEY's first segment, and subkey holds the normalized remainder, which is empty for
// the root itself.
struct Command {
    std::string verb;
    HKEY root = nullptr;
    std::string rootName;
    std::string subkey;
    std::string file;
    std::optional<std::string> value;  // "" is the default value
    // Parse upper-cases any /t value. Without /t the type stays REG_SZ.
    std::string type = "REG_SZ";
    // Absent when /d is not given. Add then encodes the empty string.
    std::optional<std::string> data;
    bool force = false;
    bool recurse = false;
    bool overwrite = false;
};

// Thrown for every error the user should see. Run prints it after "ERROR: " and returns exit
// status 1.
struct Failure {
    std::string message;
};

// Declared ahead so that kVerbs can point at them.
int Query(const Command &cmd);
int Add(const Command &cmd);
int Delete(const Command &cmd);
int Export(const Command &cmd);
int Import(const Command &cmd);

// The usage text, the argument check and the dispatch all read this table.
const struct Verb {
    // Upper case, since FindVerb compares it against the upper-cased input.
    const char *name;
    const char *usage;
    bool takesKey;
    bool takesFile;
    // Upper case with a leading slash, the form Parse converts each option to before calling
    // Allows.
    std::vector<std::string> options;
    int (*run)(const Command &);
} kVerbs[] = {
    {"QUERY", "kvreg query  KEY [/v NAME | /ve] [/s]", true, false, {"/V", "/VE", "/S"}, Query},
    {"ADD",
     "kvreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]",
     true,
     false,
     {"/V", "/VE", "/T", "/D", "/F"},
     Add},
    {"DELETE", "kvreg delete KEY [/v NAME | /ve] [/f]", true, false, {"/V", "/VE", "/F"}, Delete},
    {"EXPORT", "kvreg export KEY FILE [/y]", true, true, {"/Y"}, Export},
    {"IMPORT", "kvreg import FILE", false, true, {}, Import},
};

const char kOptionHelp[] =
    "  KEY    ROOT\\Subkey, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC or their full names\n"
    "  /v     the value NAME;  /ve  the key's default (unnamed) value\n"
    "  /s     query the key and every key below it\n"
    "  /t     REG_SZ (default), REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_MULTI_SZ\n"
    "  /d     the data: decimal or 0x-hex for REG_DWORD and REG_QWORD, hex digits for\n"
    "         REG_BINARY, strings separated by \\0 for REG_MULTI_SZ\n"
    "  /f     change or delete without asking\n"
    "  FILE   a regedit file: export writes UTF-16LE, import reads UTF-16LE, UTF-8 or ANSI\n"
    "  /y     export over an existing FILE\n"
    "\n"
    "  kvreg --version   prints the version\n"
    "\n"
    "The store is the folder named by KVAGENT_REGISTRY_DIR (default /var/lib/kvagent/registry).\n";

// Built from kVerbs, so a verb added to the table appears in the help without further change.
std::string Usage() {
    std::string out = "Usage:\n";
    for (const Verb &v : kVerbs) out += std::string("  ") + v.usage + "\n";
    return out + "\n" + kOptionHelp;
}

// Used only to name types on output. Encode matches type names on its own and does not accept
// REG_NONE.
const struct {
    const char *name;
    DWORD type;
} kTypes[] = {
    {"REG_NONE", REG_NONE},     {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ},
    {"REG_BINARY", REG_BINARY}, {"REG_DWORD", REG_DWORD}, {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_QWORD", REG_QWORD},
};

std::string Upper(std::string s) {
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char &c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string TypeName(DWORD type) {
    for (const auto &t : kTypes) {
        if (t.type == type) return t.name;
    }
    // An unlisted type is shown by number, for example type 42 as "REG_UNKNOWN(42)".
    return "REG_UNKNOWN(" + std::to_string(type) + ")";
}

std::string RootList() {
    std::string shortNames, longNames;
    for (const auto &r : regstore::kRoots) {
        shortNames += std::string(shortNames.empty() ? "" : ", ") + r.shortName;
        // Each long name gets a leading ", " so that it follows the short names: roots A/LongA and
        // B/LongB give "A, B, LongA, LongB".
        longNames += std::string(", ") + r.longName;
    }
    return shortNames + longNames;
}

// reg.exe reads "010" as ten: only an explicit 0x prefix changes the base.
bool ParseNumber(const std::string &text, uint64_t max, uint64_t *out) {
    // The size check means "0x" alone is read as decimal and then rejected for its 'x'. "0x1F"
    // gives 31.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    const char *allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return false;
    const uint64_t base = hex ? 16 : 10;
    uint64_t n = 0;
    for (char c : digits) {
        // OR-ing with 0x20 lowercases 'A' to 'F', so both cases map to 10 to 15.
        uint64_t digit = uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        // This tests n * base + digit > max without overflowing. With max 4294967295 and
        // "4294967296", the last step has n = 429496729 and digit 6. (4294967295 - 6) / 10 =
        // 429496728, which is less than n, so the input is rejected. The same step for "...95"
        // passes.
        if (n > (max - digit) / base) return false;
        n = n * base + digit;
    }
    *out = n;
    return true;
}

void ParseKey(const std::string &text, Command &cmd) {
    // Not echoed: bytes that are not UTF-8 would garble the message.
    if (!regstore::IsUtf8(text)) throw Failure{"Invalid key name: it is not UTF-8 text."};
    // With no backslash, find returns npos and the whole text is the root. For example, "HKLM"
    // alone gives an empty subkey.
    std::string rootPart = text.substr(0, text.find('\\'));
    const regstore::RootNames *root = regstore::FindRoot(rootPart);
    if (root == nullptr)
        throw Failure{"Invalid key name: " + text + " (the root is one of " + RootList() + ")"};
    cmd.root = root->root;
    cmd.rootName = root->longName;
    // The remainder still begins with its backslash when it reaches NormalizePath.
    cmd.subkey = regstore::NormalizePath(text.substr(rootPart.size()));
    if (regstore::KeyDepth(cmd.subkey) > regstore::kMaxKeyDepth) {
        throw Failure{"Invalid key name: it is more than " +
                      std::to_string(regstore::kMaxKeyDepth) + " levels deep."};
    }
    if (regstore::KeyPathFault(cmd.subkey) != nullptr) {
        throw Failure{"Invalid key name: a name in it is longer than " +
                      std::to_string(regstore::kMaxKeyNameLength) + " characters."};
    }
}

// Names and text are stored as UTF-16: text that is not UTF-8 has no faithful form there,
// and two such names would both become the same U+FFFD name.
void CheckText(const Command &cmd) {
    // Only fields actually given are checked. An unknown /t is left for Encode to reject.
    if (cmd.value && !regstore::IsUtf8(*cmd.value))
        throw Failure{"Invalid value name: it is not UTF-8 text."};
    if (cmd.value && regstore::ValueNameFault(*cmd.value) != nullptr) {
        throw Failure{"Invalid value name: it is longer than " +
                      std::to_string(regstore::kMaxValueNameLength) + " characters."};
    }
    if (cmd.data && !regstore::IsUtf8(*cmd.data))
        throw Failure{"Invalid data for " + cmd.type + ": it is not UTF-8 text."};
}

const Verb &FindVerb(const std::string &name) {
    for (const Verb &v : kVerbs) {
        // Matching ignores case. Run calls this again with cmd.verb, which is already upper case.
        if (Upper(name) == v.name) return v;
    }
    throw Failure{"Invalid syntax: unknown operation " + name +
                  ". Type \"kvreg --help\" for usage."};
}

bool Allows(const Verb &verb, const std::string &opt) {
    for (const std::string &o : verb.options) {
        if (o == opt) return true;
    }
    return false;
}

// Reads the operands the verb takes (KEY, FILE) from args[*i] on.
void ParseOperands(const Verb &verb, const std::vector<std::string> &args, size_t *i,
                   Command &cmd) {
    auto missing = [](const char *what) {
        return Failure{std::string("Invalid syntax: missing ") + what +
                       ". Type \"kvreg --help\" for usage."};
    };
    if (verb.takesKey) {
        if (*i >= args.size()) throw missing("KEY");
        // Operands are positional, right after the verb. In "kvreg query /s HKLM", "/s" is taken
        // as KEY and ParseKey rejects it.
        ParseKey(args[(*i)++], cmd);
    }
    if (verb.takesFile) {
        if (*i >= args.size()) throw missing("FILE");
        // The file name is kept as typed, without PlatNativePath.
        cmd.file = args[(*i)++];
    }
}

Command Parse(const std::vector<std::string> &args) {
    if (args.empty())
        throw Failure{"Invalid syntax: no operation. Type \"kvreg --help\" for usage."};
    const Verb &verb = FindVerb(args[0]);
    Command cmd;
    cmd.verb = verb.name;
    size_t i = 1;
    ParseOperands(verb, args, &i, cmd);
    bool typeGiven = false;
    for (; i < args.size(); ++i) {
        std::string opt = Upper(args[i]);
        // A leading '-' is accepted as '/', so "-v" and "/V" are the same option.
        if (!opt.empty() && opt[0] == '-') opt[0] = '/';
        // Advances i past the value, so the loop does not read it as an option. The value is kept
        // verbatim, except /t, which is upper-cased below.
        auto operand = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw Failure{"Invalid syntax: " + args[i] + " needs a value."};
            return args[++i];
        };
        bool allowed = Allows(verb, opt);
        // Each option is taken once. /v and /ve both set cmd.value, so "/v a /ve" falls to the
        // error branch, as does a repeated option.
        if (allowed && opt == "/V" && !cmd.value) {
            cmd.value = operand();
        } else if (allowed && opt == "/VE" && !cmd.value) {
            cmd.value = "";
        } else if (allowed && opt == "/T" && !typeGiven) {
            cmd.type = Upper(operand());
            typeGiven = true;
        } else if (allowed && opt == "/D" && !cmd.data) {
            cmd.data = operand();
        } else if (allowed && opt == "/F" && !cmd.force) {
            cmd.force = true;
        } else if (allowed && opt == "/S" && !cmd.recurse) {
            cmd.recurse = true;
        } else if (allowed && opt == "/Y" && !cmd.overwrite) {
            cmd.overwrite = true;
        } else {
            throw Failure{"Invalid syntax: unexpected " + args[i] +
                          ". Type \"kvreg --help\" for usage."};
        }
    }
    // Run after every option is read, so /v and /d are checked whatever their order.
    CheckText(cmd);
    return cmd;
}

// The system's own text; for a file, "not found" is about the file, not a registry key.
std::string SystemText(DWORD code) {
    const char *text = PlatSystemMessage(code, 1);
    // Without system text, the fallback names the number, e.g. "Windows error 5.". Trailing spaces
    // are then trimmed.
    std::string s = text ? text : "Windows error " + std::to_string(code) + ".";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string ErrorText(DWORD code) {
    // Both codes give reg.exe's single message for a missing key or value.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_KEY_DELETED) {
        return "The system was unable to find the specified registry key or value.";
    }
    // The lock-timeout text is used only when it is non-empty, and the note that nothing changed
    // is added to it.
    if (code == ERROR_LOCK_VIOLATION && !PlatLockTimeoutText().empty()) {
        return PlatLockTimeoutText() + " Nothing was changed.";
    }
    if (code == ERROR_BADDB) {
        // LastCorruption adds the store's own detail about what was found corrupt.
        return "The configuration registry database is corrupt (" + regstore::LastCorruption() +
               ").";
    }
    return SystemText(code);
}

void Check(DWORD code) {
    // Turns any failure code into a Failure, so the verbs read as straight-line code.
    if (code != ERROR_SUCCESS) throw Failure{ErrorText(code)};
}

std::string Render(const regstore::Value &v) {
    std::string out;
    char buf[32];
    switch (v.type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_MULTI_SZ: {
            // Data is read as UTF-16 code units. An odd trailing byte is dropped by the division.
            std::u16string wide(v.data.size() / 2, u'\0');
            memcpy(wide.data(), v.data.data(), wide.size() * 2);
            // REG_SZ and REG_EXPAND_SZ stop at the first NUL. With none, find gives npos and the
            // whole text is kept.
            if (v.type != REG_MULTI_SZ) return Utf16ToUtf8(wide.substr(0, wide.find(u'\0')));
            while (!wide.empty() && wide.back() == 0) wide.pop_back();
            std::string text = Utf16ToUtf8(wide);
            // Inner NULs are shown as the two characters \0, the form Encode accepts in /d. The
            // data "a", NUL, "b", NUL, NUL prints as a\0b.
            for (char c : text) out += c == '\0' ? std::string("\\0") : std::string(1, c);
            return out;
        }
        case REG_DWORD:
            if (v.data.size() == 4) {
                uint32_t n;
                memcpy(&n, v.data.data(), 4);
                // memcpy reads host byte order, the same way Encode stores a REG_DWORD.
                snprintf(buf, sizeof buf, "0x%x", n);
                return buf;
            }
            break;
        case REG_QWORD:
            if (v.data.size() == 8) {
                uint64_t n;
                memcpy(&n, v.data.data(), 8);
                snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(n));
                return buf;
            }
            break;
    }
    // Used for every other type, and for a DWORD or QWORD of the wrong size. The bytes 01 AB print
    // as "01AB".
    for (uint8_t b : v.data) {
        snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

std::string ValueLine(const regstore::Value &v) {
    // An empty name is the default value and is shown as "(Default)".
    return "    " + (v.name.empty() ? std::string("(Default)") : v.name) + "    " +
           TypeName(v.type) + "    " + Render(v) + "\n";
}

void PrintValue(const regstore::Value &v) {
    std::cout << ValueLine(v);
}

// reg.exe's /s layout: each key's name, its values and a blank line, parents before children.
// With a value name only the keys holding it show, and the count closes the list.
void AppendTree(regstore::Key &key, std::string &path, const Command &cmd, std::string &out,
                int *matches) {
    // With /v, only keys holding that value are printed. Keys without it are skipped, but their
    // subkeys are still searched.
    const regstore::Value *only = cmd.value ? key.FindValue(*cmd.value) : nullptr;
    if (!cmd.value || only) {
        out += path + "\n";
        if (only) {
            out += ValueLine(*only);
            ++*matches;
        } else {
            for (const auto &v : key.Values()) out += ValueLine(v);
        }
        out += "\n";
    }
    for (const auto &entry : key.subkeys) {
        size_t length = path.size();
        // path is extended in place for each child and cut back after it, so one string serves the
        // whole recursion.
        path += "\\" + entry.second->name;
        AppendTree(*entry.second, path, cmd, out, matches);
        path.resize(length);
    }
}

int QueryTree(const Command &cmd, regstore::Key &key, std::string keyLine) {
    int matches = 0;
    std::string out = "\n";
    AppendTree(key, keyLine, cmd, out, &matches);
    // With /v and no match, the error is raised before anything is written.
    if (cmd.value && matches == 0) Check(ERROR_FILE_NOT_FOUND);
    // main reports a failed write; the closing line would only fail again.
    if (!WriteStandardOutput(out)) return 1;
    // The count goes through cout after the tree is written, so it follows the tree.
    if (cmd.value) std::cout << "End of search: " << matches << " match(es) found.\n";
    return 0;
}

int Query(const Command &cmd) {
    // Loads the entire root's store even for a single value.
    regstore::Hive hive(cmd.rootName);
    Check(regstore::LoadHive(hive));
    regstore::Key *key = hive.Find(cmd.subkey);
    if (key == nullptr) Check(ERROR_FILE_NOT_FOUND);
    // The key line uses the found key's Path(), not the typed subkey. The root itself shows only
    // its name.
    std::string keyLine = cmd.rootName + (cmd.subkey.empty() ? "" : "\\" + key->Path());
    if (cmd.recurse) return QueryTree(cmd, *key, keyLine);
    if (cmd.value) {
        regstore::Value *v = key->FindValue(*cmd.value);
        if (v == nullptr) Check(ERROR_FILE_NOT_FOUND);
        std::cout << "\n" << keyLine << "\n";
        PrintValue(*v);
        std::cout << "\n";
        return 0;
    }
    std::string out = "\n" + keyLine + "\n";
    for (const auto &v : key->Values()) out += ValueLine(v);
    out += "\n";
    // Child keys are listed after the values, each prefixed with the root name.
    for (const std::string &child : hive.Children(cmd.subkey))
        out += cmd.rootName + "\\" + child + "\n";
    // In one write, as the tree: a failed write keeps its reason for main to report.
    return WriteStandardOutput(out) ? 0 : 1;
}

bool Confirm(const std::string &question) {
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // End of input or a read error counts as No, so a run without /f and without input cancels
    // rather than changing anything.
    if (!std::getline(std::cin, answer)) return false;
    answer = Upper(answer);
    return answer == "Y" || answer == "YES";
}

std::vector<uint8_t> Encode(const std::string &type, const std::string &data, DWORD *code) {
    std::vector<uint8_t> bytes;
    auto wide = [&](std::u16string w) {
        bytes.resize(w.size() * 2);
        memcpy(bytes.data(), w.data(), bytes.size());
    };
    // The type name is already upper case from Parse, and *code is set before any validation.
    if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
        *code = type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        // Stored as UTF-16 with its terminating NUL.
        wide(Utf8ToUtf16(data) + u'\0');
    } else if (type == "REG_MULTI_SZ") {
        *code = REG_MULTI_SZ;
        std::string joined;
        for (size_t i = 0; i < data.size(); ++i) {
            // At the last character, compare sees only one character and fails, so a trailing
            // backslash is kept as text. "a\0b" becomes the units a, NUL, b, then two NULs, 10
            // bytes in all.
            if (data.compare(i, 2, "\\0") == 0) {
                joined.push_back('\0');
                ++i;
            } else {
                joined.push_back(data[i]);
            }
        }
        wide(Utf8ToUtf16(joined) + u'\0' + u'\0');
    } else if (type == "REG_DWORD") {
        *code = REG_DWORD;
        uint64_t v = 0;
        // An empty or absent /d stores 0.
        if (!data.empty() && !ParseNumber(data, 0xFFFFFFFFull, &v)) {
            throw Failure{"Invalid data for REG_DWORD: " + data +
                          " (a decimal number from 0 to 4294967295, or 0x and up to 8 hex digits)"};
        }
        // ParseNumber has already limited v to 32 bits, so the cast loses nothing.
        uint32_t n = uint32_t(v);
        bytes.resize(4);
        memcpy(bytes.data(), &n, 4);
    } else if (type == "REG_QWORD") {
        *code = REG_QWORD;
        uint64_t v = 0;
        if (!data.empty() && !ParseNumber(data, UINT64_MAX, &v)) {
            throw Failure{"Invalid data for REG_QWORD: " + data +
                          " (a decimal number from 0 to 18446744073709551615, or 0x and up to 16 "
                          "hex digits)"};
        }
        // Little-endian, as Windows stores it and regedit's hex(b): shows it.
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    } else if (type == "REG_BINARY") {
        *code = REG_BINARY;
        if (data.size() % 2 != 0 ||
            data.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            throw Failure{"Invalid data for REG_BINARY: " + data +
                          " (an even number of hex digits)"};
        }
        // The string was validated above, so stoi cannot throw. "0a1B" gives the bytes 0x0A and
        // 0x1B, and an empty /d gives a zero-length value.
        for (size_t i = 0; i < data.size(); i += 2)
            bytes.push_back(uint8_t(std::stoi(data.substr(i, 2), nullptr, 16)));
    } else {
        // Every other name is rejected here, including REG_NONE.
        throw Failure{"Invalid type: " + type + ". Type \"kvreg --help\" for usage."};
    }
    return bytes;
}

int Add(const Command &cmd) {
    DWORD type = REG_SZ;
    // Encoded before the key is created, so a bad /t or /d leaves the store unchanged.
    std::vector<uint8_t> bytes = Encode(cmd.type, cmd.data.value_or(""), &type);
    PlatRegKey *key = nullptr;
    Check(PlatRegCreateKey(cmd.root, cmd.subkey.c_str(), KEY_ALL_ACCESS, &key, nullptr));
    DWORD code = ERROR_SUCCESS;
    // Without /v only the key is created, and a key that already exists still counts as success.
    if (cmd.value) {
        DWORD size = 0;
        bool exists =
            PlatRegQueryValue(key, cmd.value->c_str(), nullptr, nullptr, &size) == ERROR_SUCCESS;
        std::string shown = cmd.value->empty() ? "(Default)" : *cmd.value;
        if (exists && !cmd.force && !Confirm("Value " + shown + " exists, overwrite")) {
            // The key is closed before the throw, since Run catches the Failure and the handle
            // would otherwise stay open.
            PlatRegCloseKey(key);
            throw Failure{"The operation was cancelled by the user."};
        }
        code = PlatRegSetValueW(key, Utf8ToUtf16(*cmd.value).c_str(), type, bytes.data(),
                                DWORD(bytes.size()));
    }
    PlatRegCloseKey(key);
    Check(code);
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int Delete(const Command &cmd) {
    std::string keyText = cmd.rootName + (cmd.subkey.empty() ? "" : "\\" + cmd.subkey);
    if (cmd.value) {
        PlatRegKey *key = nullptr;
        Check(PlatRegOpenKey(cmd.root, cmd.subkey.c_str(), KEY_ALL_ACCESS, &key));
        std::string shown = cmd.value->empty() ? "(Default)" : *cmd.value;
        DWORD code = ERROR_SUCCESS;
        // ERROR_CANCELLED marks a refusal, so the key is closed on one path before the cancel
        // message is thrown.
        if (cmd.force || Confirm("Delete the registry value " + shown)) {
            code = PlatRegDeleteValue(key, cmd.value->c_str());
        } else {
            code = ERROR_CANCELLED;
        }
        PlatRegCloseKey(key);
        if (code == ERROR_CANCELLED) throw Failure{"The operation was cancelled by the user."};
        Check(code);
    } else {
        // An empty subkey means the KEY named only a root.
        if (cmd.subkey.empty()) throw Failure{"Invalid key name: a root cannot be deleted."};
        if (!cmd.force && !Confirm("Permanently delete the registry key " + keyText)) {
            throw Failure{"The operation was cancelled by the user."};
        }
        // Removes the key with every key and value below it.
        Check(PlatRegDeleteTree(cmd.root, cmd.subkey.c_str()));
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int Export(const Command &cmd) {
    regstore::Hive hive(cmd.rootName);
    Check(regstore::LoadHive(hive));
    std::string bytes;
    // ExportBytes returns false when the subkey is missing, which is reported as a missing key.
    if (!regstore::ExportBytes(hive, cmd.subkey, &bytes)) Check(ERROR_FILE_NOT_FOUND);
    DWORD code = regstore::WriteExportFile(cmd.file, bytes, cmd.overwrite);
    // reg.exe asks before it overwrites; kvreg has no prompt, so /y is the only yes.
    if (code == ERROR_FILE_EXISTS)
        throw Failure{"The file " + cmd.file + " already exists; add /y to overwrite it."};
    struct stat st {};
    // lstat does not follow links, so a link takes the system-text path below. Only a folder,
    // FIFO, device or other non-regular entry gets this message.
    if (code == ERROR_ACCESS_DENIED && lstat(cmd.file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISLNK(st.st_mode))
        throw Failure{"Cannot write " + cmd.file + ": it is not a regular file."};
    if (code != ERROR_SUCCESS) throw Failure{"Cannot write " + cmd.file + ": " + SystemText(code)};
    std::cout << "The operation completed successfully.\n";
    return 0;
}

std::string ReadWholeFile(const std::string &file) {
    FILE *f = fopen(file.c_str(), "rb");
    if (f == nullptr)
        throw Failure{"Cannot read " + file + ": " + SystemText(PlatErrorFromErrno(errno))};
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    bool failed = ferror(f) != 0;
    // errno is saved before fclose, which may change it.
    int err = errno;
    fclose(f);
    if (failed) throw Failure{"Cannot read " + file + ": " + SystemText(PlatErrorFromErrno(err))};
    return bytes;
}

int Import(const Command &cmd) {
    std::string bytes = ReadWholeFile(cmd.file);
    regstore::ImportPlan plan;
    std::string why;
    // The file is parsed in full into a plan before anything is applied, so a syntax error
    // anywhere imports nothing.
    if (regstore::ParseImport(bytes, &plan, &why) != ERROR_SUCCESS)
        throw Failure{"Invalid file " + cmd.file + ", " + why + "; nothing was imported."};
    Check(regstore::ApplyImport(plan));
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int Run(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version are recognized only as the first argument, before any parsing.
    if (!args.empty() && (args[0] == "--help" || args[0] == "/?" || args[0] == "-h")) {
        std::cout << Usage();
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "kvreg " TAMBER_VERSION_STRING "\n";
        return 0;
    }
    try {
        Command cmd = Parse(args);
        // Dispatch looks the verb up again by its stored upper-case name.
        return FindVerb(cmd.verb).run(cmd);
    } catch (const Failure &f) {
        // Pending standard output is flushed first, so on a shared terminal the error line follows
        // it.
        std::cout.flush();
        fprintf(stderr, "ERROR: %s\n", f.message.c_str());
    } catch (const std::exception &e) {
        fprintf(stderr, "ERROR: %s\n", e.what());
    }
    return 1;
}

}  // namespace

// Output that did not reach standard output (a full disk, /dev/full) fails the command as an
// export to a file that cannot be written does.
int main(int argc, char **argv) {
    int status = Run(argc, argv);
    // A non-zero result is an errno value for output that could not be delivered. It turns even a
    // successful run into exit status 1.
    if (const int error = FinishStandardOutput()) {
        fprintf(stderr, "ERROR: Cannot write to standard output: %s\n",
                SystemText(PlatErrorFromErrno(error)).c_str());
        status = 1;
    }
    return status;
}
