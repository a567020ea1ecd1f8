// Writing the ".reg" export format, which the store's own file and kvreg's export share (the
// reading is in reg_reader.h). Text here is UTF-8 with "\n" line ends; the callers convert at
// the file's edge.
//
// None of these functions keeps state; they may be called from several threads at once.
#ifndef KV_PLATFORM_POSIX_REG_FORMAT_H
#define KV_PLATFORM_POSIX_REG_FORMAT_H

#include <string>
#include <string_view>

#include "platform/posix/reg_store.h"

namespace regstore {

constexpr std::string_view kRegHeader = "Windows Registry Editor Version 5.00";

// A value's line as regedit exports it, hex data wrapped with "\" and a "\n" inside.
std::string ValueLine(const Value &v);

// Appends the lines of key and every key below it, each key followed by a blank line, parents
// before children. path holds key's full name ("HKEY_LOCAL_MACHINE\\A") and is restored on
// return. A root's own line is written only when it holds values.
void AppendKeyLines(const Key &key, std::string &path, std::string &out);

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_REG_FORMAT_H
