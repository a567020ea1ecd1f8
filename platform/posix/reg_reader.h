// Reading a regedit file, as Windows' regedit reads one, an entry at a time.
//
// The text is UTF-16LE after a byte-order mark, or UTF-8 after one; without a mark it is
// UTF-8, or, when it is not and the caller allows it, Windows' ANSI code page, read as
// Windows-1252. The first line that is not blank is "Windows Registry Editor Version 5.00" or
// "REGEDIT4"; in the latter, hex(1), hex(2) and hex(7) data are ANSI bytes, widened to
// UTF-16LE as regedit stores them.
//
// Lines end in CR LF, LF or CR alone. Blanks around a line, around "=" and after the data
// are ignored, as are blank lines and lines starting with ";" or "#", and a ";" comment after
// a key's "]" or a value's data. A default value is @ or "". dword: takes one to eight hex
// digits; a hex list takes bytes of one or two digits, blanks around them, a trailing comma,
// and goes on over lines ending in "\", with blank and comment lines between them skipped.
// Anything else on a line is a fault, reported with the line's number; so is a name longer
// than Windows allows.
//
// A reader holds the decoded text and the entry it is reading: memory in proportion to the
// file, whatever its entries hold. Not thread-safe; one reader per file.
#ifndef KV_PLATFORM_POSIX_REG_READER_H
#define KV_PLATFORM_POSIX_REG_READER_H

#include <string>
#include <string_view>

#include "platform/posix/reg_store.h"

namespace regstore {

struct RegEntry {
    enum Kind { kKey, kDeleteKey, kSetValue, kDeleteValue };
    Kind kind = kKey;
    std::string key;  // keys: the full name between the brackets, "HKEY_LOCAL_MACHINE\\A"
    Value value;      // values: the name, and for kSetValue the type and data
};

// Reads a quoted text at s[pos] (which is '"') and moves pos past its closing quote,
// undoing the escapes \\, \", \r, \n and \0. False when the quote is not closed.
bool ReadQuoted(std::string_view s, size_t &pos, std::string *out);

class RegReader {
  public:
    enum Opened { kOpened, kEmpty, kUndecodable, kNoHeader };

    // Decodes bytes, which must outlive the reader, and reads the header. kUndecodable sets *why to
    // "line N: ..."; kEmpty is a file of nothing but blanks; kNoHeader leaves LineNo() at the line
    // that should be it.
    Opened Open(std::string_view bytes, bool ansiWithoutMark, std::string *why);

    // The next entry. False at the end of the file, or with *why set to "what is wrong" for a
    // fault on line LineNo().
    bool Next(RegEntry *entry, std::string *why);

    // The last physical line read, counting from 1.
    int LineNo() const { return lineNo_; }

  private:
    bool NextLine(std::string_view *line);
    // The next line that is not blank, trimmed; comment lines skipped too when asked.
    bool NextContentLine(std::string_view *line, bool skipComments);
    bool KeyEntry(std::string_view line, RegEntry *entry, std::string *why);
    bool ValueEntry(std::string_view line, RegEntry *entry, std::string *why);

    std::string storage_;  // the text when it had to be converted
    std::string_view text_;
    size_t pos_ = 0;
    int lineNo_ = 0;
    bool regedit4_ = false;
    std::string joined_;  // a hex list's lines, joined
};

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_REG_READER_H
