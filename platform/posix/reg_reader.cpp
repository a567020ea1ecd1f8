// Regedit's file forms, one physical line at a time.
#include "platform/posix/reg_reader.h"

#include <cstring>

#include "platform/posix/reg_format.h"
#include "platform/posix/reg_names.h"
#include "platform/text.h"

namespace regstore {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

// Whether nothing but blanks, or blanks and a comment, is left.
bool EndsHere(std::string_view rest) {
    rest = TrimLeft(rest);
    return rest.empty() || rest[0] == ';';
}

bool IsCommentOrBlank(std::string_view line) {
    return line.empty() || line[0] == ';' || line[0] == '#';
}

// Regedit's type words are not case-sensitive.
bool StartsWithWord(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] + ('a' - 'A')) : s[i];
        if (c != word[i]) return false;
    }
    return true;
}

// Windows-1252, the ANSI code page regedit reads a file without a byte-order mark in, for
// the bytes where it differs from Latin-1. The five it leaves undefined map to themselves, as
// Windows converts them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t AnsiChar(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t(byte);
}

std::string AnsiToUtf8(std::string_view bytes) {
    std::u16string wide(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) wide[i] = AnsiChar(uint8_t(bytes[i]));
    return Utf16ToUtf8(wide);
}

// The line a unit sits on, counting from 1.
template <typename Text>
int LineOf(const Text &text, size_t index) {
    int line = 1;
    for (size_t i = 0; i < index; ++i) line += text[i] == '\n';
    return line;
}

// The index of the first surrogate without its other half, or npos.
size_t FirstUnpairedSurrogate(const std::u16string &wide) {
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return i;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) return i;
    }
    return std::u16string::npos;
}

// The UTF-16LE bytes of a file after its byte-order mark, as UTF-8 text. Conversion would put
// U+FFFD in place of a lone surrogate, and a write would store that, so such a file is refused.
bool DecodeUtf16Le(std::string_view bytes, std::string *out, std::string *why) {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    if (bytes.size() % 2 != 0) {
        *why = "line " + std::to_string(LineOf(wide, wide.size())) +
               ": UTF-16 text cut short (an odd number of bytes)";
        return false;
    }
    size_t lone = FirstUnpairedSurrogate(wide);
    if (lone != std::u16string::npos) {
        *why = "line " + std::to_string(LineOf(wide, lone)) + ": UTF-16 text with a lone surrogate";
        return false;
    }
    *out = Utf16ToUtf8(wide);
    return true;
}

// "line N: text that is not UTF-8", N the first line holding such bytes.
std::string NotUtf8(std::string_view text) {
    size_t start = 0;
    int line = 1;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos || !IsUtf8(text.substr(start, end - start))) break;
        start = end + 1;
        ++line;
    }
    return "line " + std::to_string(line) + ": text that is not UTF-8";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of one or two hex digits separated by commas, blanks around them, a comma after the
// last one allowed.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t> *out) {
    out->clear();
    if (Trim(s).empty()) return true;
    out->reserve(s.size() / 3 + 1);
    size_t i = 0;
    for (;;) {
        size_t comma = s.find(',', i);
        std::string_view item =
            Trim(s.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
        if (item.empty()) return comma == std::string_view::npos && i > 0;
        if (item.size() > 2) return false;
        int byte = 0;
        for (char c : item) {
            int d = HexDigit(c);
            if (d < 0) return false;
            byte = byte << 4 | d;
        }
        out->push_back(uint8_t(byte));
        if (comma == std::string_view::npos) return true;
        i = comma + 1;
    }
}

// REGEDIT4's strings are ANSI bytes; the store, like Windows, keeps them as UTF-16LE.
void WidenAnsi(std::vector<uint8_t> *data) {
    std::vector<uint8_t> wide;
    wide.reserve(data->size() * 2);
    for (uint8_t byte : *data) {
        char16_t c = AnsiChar(byte);
        wide.push_back(uint8_t(c));
        wide.push_back(uint8_t(c >> 8));
    }
    *data = std::move(wide);
}

const char *ParseText(std::string_view s, Value *v) {
    size_t pos = 0;
    std::string text;
    if (!ReadQuoted(s, pos, &text)) return "unterminated quoted text";
    if (!EndsHere(s.substr(pos))) return "text after the closing quote";
    std::u16string wide = Utf8ToUtf16(text);
    // Conversion would put U+FFFD in place of such bytes, and the next write of the hive
    // would store that instead of what the file holds.
    if (Utf16ToUtf8(wide) != text) return "text that is not UTF-8";
    wide.push_back(0);
    v->type = REG_SZ;
    v->data.resize(wide.size() * 2);
    memcpy(v->data.data(), wide.data(), v->data.size());
    return nullptr;
}

const char *ParseDword(std::string_view s, Value *v) {
    constexpr const char *kBadDword = "malformed dword data (dword: takes 1 to 8 hex digits)";
    size_t end = 0;
    while (end < s.size() && !IsBlank(s[end]) && s[end] != ';') ++end;
    std::string_view digits = s.substr(0, end);
    if (digits.empty() || digits.size() > 8 || !EndsHere(s.substr(end))) return kBadDword;
    uint32_t n = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return kBadDword;
        n = n << 4 | uint32_t(d);
    }
    v->type = REG_DWORD;
    v->data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    return nullptr;
}

// s without its comment and trailing blanks.
const char *ParseHex(std::string_view s, bool ansiStrings, Value *v) {
    constexpr const char *kBadHex =
        "malformed hex data (bytes of one or two hex digits, separated by ',')";
    if (StartsWithWord(s, "hex:")) {
        v->type = REG_BINARY;
        return ParseHexBytes(s.substr(4), &v->data) ? nullptr : kBadHex;
    }
    size_t close = s.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12)
        return "malformed hex(type): prefix";
    uint32_t type = 0;
    for (char c : s.substr(4, close - 4)) {
        int d = HexDigit(c);
        if (d < 0) return "malformed hex(type): prefix";
        type = type << 4 | uint32_t(d);
    }
    v->type = type;
    if (!ParseHexBytes(s.substr(close + 2), &v->data)) return kBadHex;
    if (ansiStrings && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
        WidenAnsi(&v->data);
    return nullptr;
}

const char *ParseValueData(std::string_view s, bool ansiStrings, Value *v) {
    if (!s.empty() && s[0] == '"') return ParseText(s, v);
    if (StartsWithWord(s, "dword:")) return ParseDword(s.substr(6), v);
    if (StartsWithWord(s, "hex:") || StartsWithWord(s, "hex(")) return ParseHex(s, ansiStrings, v);
    return "malformed value data (neither \"text\", dword: nor hex)";
}

// A hex list's piece of a line: up to its comment, without trailing blanks.
std::string_view HexPiece(std::string_view line) {
    return TrimRight(line.substr(0, line.find(';')));
}

}  // namespace

// Unescapes \\, \", \r, \n and \0; any other backslash stands for itself.
bool ReadQuoted(std::string_view s, size_t &pos, std::string *out) {
    static const struct {
        char escaped, meant;
    } kEscapes[] = {{'\\', '\\'}, {'"', '"'}, {'r', '\r'}, {'n', '\n'}, {'0', '\0'}};
    out->clear();
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < s.size()) {
            for (const auto &e : kEscapes) {
                if (s[pos + 1] == e.escaped) {
                    c = e.meant;
                    ++pos;
                    break;
                }
            }
        }
        out->push_back(c);
    }
    return false;
}

RegReader::Opened RegReader::Open(std::string_view bytes, bool ansiWithoutMark, std::string *why) {
    pos_ = 0;
    lineNo_ = 0;
    regedit4_ = false;
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        if (!DecodeUtf16Le(bytes.substr(2), &storage_, why)) return kUndecodable;
        text_ = storage_;
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);  // U+FEFF
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text_ = bytes.substr(3);
        if (!IsUtf8(text_)) {
            *why = NotUtf8(text_);
            return kUndecodable;
        }
    } else if (IsUtf8(bytes)) {
        text_ = bytes;
    } else if (ansiWithoutMark) {
        storage_ = AnsiToUtf8(bytes);
        text_ = storage_;
    } else {
        *why = NotUtf8(bytes);
        return kUndecodable;
    }
    std::string_view line;
    if (!NextContentLine(&line, false)) return kEmpty;
    if (line == kRegHeader) return kOpened;
    regedit4_ = line == "REGEDIT4";
    return regedit4_ ? kOpened : kNoHeader;
}

bool RegReader::NextLine(std::string_view *line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (end < text_.size() && text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n')
        ++pos_;
    ++lineNo_;
    return true;
}

bool RegReader::NextContentLine(std::string_view *line, bool skipComments) {
    while (NextLine(line)) {
        *line = Trim(*line);
        if (!line->empty() && !(skipComments && IsCommentOrBlank(*line))) return true;
    }
    return false;
}

bool RegReader::Next(RegEntry *entry, std::string *why) {
    why->clear();
    std::string_view line;
    if (!NextContentLine(&line, true)) return false;
    entry->key.clear();
    entry->value = Value{};
    if (line[0] == '[') return KeyEntry(line, entry, why);
    return ValueEntry(line, entry, why);
}

bool RegReader::KeyEntry(std::string_view line, RegEntry *entry, std::string *why) {
    // The last ']': a key's name may hold one.
    size_t close = line.rfind(']');
    if (close == std::string_view::npos) {
        *why = "key line without closing ']'";
        return false;
    }
    if (!EndsHere(line.substr(close + 1))) {
        *why = "text after the key's closing ']'";
        return false;
    }
    std::string_view full = line.substr(1, close - 1);
    bool deletion = !full.empty() && full[0] == '-';
    if (deletion) full.remove_prefix(1);
    if (const char *fault = KeyPathFault(full)) {
        *why = fault;
        return false;
    }
    entry->kind = deletion ? RegEntry::kDeleteKey : RegEntry::kKey;
    entry->key.assign(full);
    return true;
}

bool RegReader::ValueEntry(std::string_view line, RegEntry *entry, std::string *why) {
    Value &v = entry->value;
    size_t p = 0;
    if (line[0] == '@') {
        p = 1;
    } else if (line[0] != '"' || !ReadQuoted(line, p, &v.name)) {
        *why = "malformed value name";
        return false;
    }
    if (const char *fault = ValueNameFault(v.name)) {
        *why = fault;
        return false;
    }
    while (p < line.size() && IsBlank(line[p])) ++p;
    if (p >= line.size() || line[p] != '=') {
        *why = "missing '=' after value name";
        return false;
    }
    std::string_view data = TrimLeft(line.substr(p + 1));
    if (!data.empty() && data[0] == '-' && EndsHere(data.substr(1))) {
        entry->kind = RegEntry::kDeleteValue;
        return true;
    }
    if (StartsWithWord(data, "hex")) {
        joined_.assign(HexPiece(data));
        while (!joined_.empty() && joined_.back() == '\\') {
            joined_.pop_back();
            std::string_view next;
            if (!NextContentLine(&next, true)) break;  // regedit ends the list at the file's end
            joined_.append(HexPiece(next));
        }
        data = joined_;
    }
    if (const char *fault = ParseValueData(data, regedit4_, &v)) {
        *why = fault;
        return false;
    }
    entry->kind = RegEntry::kSetValue;
    return true;
}

}  // namespace regstore
