// Exporting a key and everything below it in regedit's format: UTF-16LE after a byte-order
// mark, "Windows Registry Editor Version 5.00", CR LF line ends, each key as "[ROOT\Path]"
// followed by its values as regedit writes them, parents before children.
//
// An export works on a hive the caller loaded with LoadHive, which needs no lock: the store
// replaces its file whole, so an export shows the store as it was at one moment.
#ifndef KV_PLATFORM_POSIX_REG_EXPORT_H
#define KV_PLATFORM_POSIX_REG_EXPORT_H

#include <string>
#include <string_view>

#include "platform/posix/reg_store.h"

namespace regstore {

// The file's bytes for the key at path ("" is the root); false when there is no such key.
bool ExportBytes(Hive &hive, std::string_view path, std::string *bytes);

// Writes an export's bytes to file, through a temporary file beside it that is renamed into
// place once every byte is on disk (see file_replace.h): an existing file keeps its owner,
// mode and ACL; a symbolic link in its place is replaced, not followed; another hard link to
// it keeps the old contents. ERROR_FILE_EXISTS when file exists and overwrite is false (the
// file is then left alone); another Windows error code when it cannot be written, and then
// file is as it was (absent, or its old contents) and no temporary file is left.
DWORD WriteExportFile(const std::string &file, const std::string &bytes, bool overwrite);

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_REG_EXPORT_H
