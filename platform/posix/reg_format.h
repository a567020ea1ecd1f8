// The pieces of the ".reg" export format that the store's own file, kvreg's import and its
// export share. Text here is UTF-8 with "\n" line ends; the callers convert at the file's edge.
//
// None of these functions keeps state; they may be called from several threads at once.
#ifndef KV_PLATFORM_POSIX_REG_FORMAT_H
#define KV_PLATFORM_POSIX_REG_FORMAT_H

#include <string>
#include <string_view>

#include "platform/posix/reg_store.h"

namespace regstore {

constexpr std::string_view kRegHeader = "Windows Registry Editor Version 5.00";

// The text of a file's bytes: UTF-16LE after a byte-order mark (as regedit writes), or UTF-8
// with or without one. *storage holds converted text that *text then points into. False,
// with the line and the fault in *why ("line 3: ..."), for UTF-16 cut short.
bool DecodeRegFile(std::string_view bytes, std::string *storage, std::string_view *text,
                   std::string *why);

// The next logical line, without its line end: physical lines joined where one ends in "\"
// inside hex data. *lineNo becomes the number of the last physical line read. False at the end.
bool NextRegLine(std::string_view text, size_t &pos, std::string *line, int *lineNo);

// Reads a quoted text at s[pos] (which is '"') and moves pos past its closing quote. False
// when the quote is not closed.
bool ReadQuoted(std::string_view s, size_t &pos, std::string *out);

// Reads the data after "=" into v's type and data. Null when s is well-formed, else what is
// wrong with it.
const char *ParseValueData(std::string_view s, Value *v);

// A value's line as regedit exports it, hex data wrapped with "\" and a "\n" inside.
std::string ValueLine(const Value &v);

// Appends the lines of key and every key below it, each key followed by a blank line, parents
// before children. path holds key's full name ("HKEY_LOCAL_MACHINE\\A") and is restored on
// return. A root's own line is written only when it holds values.
void AppendKeyLines(const Key &key, std::string &path, std::string &out);

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_REG_FORMAT_H
