// Reading and writing the ".reg" export format of a hive.
//
// Values are written the way regedit exports them: REG_SZ as "text", REG_DWORD as
// dword:xxxxxxxx, REG_BINARY as hex:.., every other type as hex(N):.. with long byte lists
// continued on the next line. A REG_SZ or REG_DWORD whose bytes the short form cannot carry
// exactly (no terminator, an embedded null or line break, another length) is written as
// hex(1): or hex(4): instead, so every stored byte survives a round trip.
//
// The store writes UTF-8, and escapes "\r", "\n" and "\0" in quoted text. Windows' regedit
// reads a file without a byte-order mark in the ANSI code page, so a store file is converted
// to UTF-16LE before it is imported there.
#include <cstdio>
#include <cstring>

#include "platform/posix/reg_format.h"
#include "platform/posix/reg_names.h"
#include "platform/posix/reg_reader.h"
#include "platform/text.h"

namespace regstore {
namespace {

// The escapes are those ReadQuoted undoes: a name read from a file with "\n" in it must not
// be written back as a line break, which would leave a file that no longer parses.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            out.push_back('\\');
            out.push_back(c == '\r' ? 'r' : c == '\n' ? 'n' : '0');
            continue;
        }
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The text of a REG_SZ value when the quoted form carries its bytes exactly.
bool PlainText(const std::vector<uint8_t> &data, std::string *text) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string wide(data.size() / 2, u'\0');
    memcpy(wide.data(), data.data(), data.size());
    if (wide.back() != 0) return false;
    wide.pop_back();
    for (char16_t c : wide) {
        if (c == 0 || c == u'\r' || c == u'\n') return false;
    }
    *text = Utf16ToUtf8(wide);
    return Utf8ToUtf16(*text) == wide;  // unpaired surrogates do not survive UTF-8
}

// Breaks lines where regedit does: once a line holds 77 characters, so that with its "\" it
// stays within 80 columns. A name outside ASCII counts in characters, not bytes.
void AppendHex(std::string &line, const std::vector<uint8_t> &data) {
    constexpr size_t kBreakAt = 77;
    size_t width = Utf16Width(line);
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        snprintf(byte, sizeof byte, "%02x", data[i]);
        line += byte;
        if (i + 1 == data.size()) break;
        line.push_back(',');
        width += 3;
        if (width >= kBreakAt) {
            line += "\\\n  ";
            width = 2;
        }
    }
}

}  // namespace

std::string ValueLine(const Value &v) {
    std::string line = v.name.empty() ? "@=" : Quote(v.name) + "=";
    std::string text;
    if (v.type == REG_SZ && PlainText(v.data, &text)) return line + Quote(text);
    if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t n = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | uint32_t(v.data[3]) << 24;
        char buf[20];
        snprintf(buf, sizeof buf, "dword:%08x", n);
        return line + buf;
    }
    if (v.type == REG_BINARY) {
        line += "hex:";
    } else {
        char buf[24];
        snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
        line += buf;
    }
    AppendHex(line, v.data);
    return line;
}

// A deep key costs no copies of its parents' paths: path grows and shrinks in place.
void AppendKeyLines(const Key &key, std::string &path, std::string &out) {
    if (key.parent != nullptr || !key.Values().empty()) {
        out += "[" + path + "]\n";
        for (const Value &v : key.Values()) out += ValueLine(v) + "\n";
        out += "\n";
    }
    for (const auto &entry : key.subkeys) {
        size_t length = path.size();
        path += "\\" + entry.second->name;
        AppendKeyLines(*entry.second, path, out);
        path.resize(length);
    }
}

std::string Hive::Serialize() const {
    std::string out(kRegHeader);
    out += "\n\n";
    std::string path = root_;
    AppendKeyLines(top_, path, out);
    return out;
}

// The store's file is read in every form an import accepts, so a file written by hand or
// copied from Windows loads as regedit would read it; only its text must be UTF-8, since the
// store writes nothing else and a guess at other bytes would change names on the next write.
DWORD Hive::Parse(std::string_view bytes, std::string *why) {
    Clear();
    RegReader reader;
    auto fail = [&](const std::string &what) {
        *why = "line " + std::to_string(reader.LineNo()) + ": " + what;
        Clear();
        return DWORD(ERROR_BADDB);
    };
    switch (reader.Open(bytes, false, why)) {
        case RegReader::kOpened:
            break;
        case RegReader::kEmpty:
            return ERROR_SUCCESS;
        case RegReader::kUndecodable:
            Clear();
            return ERROR_BADDB;
        case RegReader::kNoHeader:
            return fail("missing \"Windows Registry Editor Version 5.00\"");
    }
    Key *current = nullptr;
    const std::string rootFolded = Fold(root_);
    RegEntry entry;
    while (reader.Next(&entry, why)) {
        switch (entry.kind) {
            case RegEntry::kKey: {
                std::string_view full = entry.key;
                std::string_view rootPart = full.substr(0, full.find('\\'));
                if (Fold(rootPart) != rootFolded) return fail("key outside this root");
                std::string_view rest = full.substr(rootPart.size());
                std::string path = NormalizePath(rest);
                if (!rest.empty() && path.empty()) return fail("empty key name");
                current = Create(path, nullptr);
                if (current == nullptr) {
                    return fail("key more than " + std::to_string(kMaxKeyDepth) + " levels deep");
                }
                break;
            }
            case RegEntry::kSetValue:
                if (current == nullptr) return fail("value before any key");
                current->SetValue(std::move(entry.value));
                break;
            case RegEntry::kDeleteKey:
            case RegEntry::kDeleteValue:
                return fail("a deletion ([-KEY] or \"NAME\"=-) in the store's own file");
        }
    }
    if (!why->empty()) return fail(*why);
    return ERROR_SUCCESS;
}

}  // namespace regstore
