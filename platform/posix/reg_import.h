// Importing a regedit file into the store, as regedit does: "[KEY]" creates a key and its
// parents, "[-KEY]" deletes a key and everything below it, "Name"=data sets a value and
// "Name"=- deletes one. The file is read in the forms regedit reads (reg_reader.h), a file
// without a byte-order mark that is not UTF-8 in Windows' ANSI code page.
//
// ParseImport reads the whole file before anything is applied: a file with a fault anywhere
// changes nothing. ApplyImport then changes every root the file names as one change of the
// store (UpdateHives): all their locks held at once, each file read and written once, and
// every new file written before any is renamed into place, so no reader and no other writer
// ever sees part of an import. An import that fails (a full disk) changes no root; one killed
// among its renames is completed by the next load or update of any root it named.
#ifndef KV_PLATFORM_POSIX_REG_IMPORT_H
#define KV_PLATFORM_POSIX_REG_IMPORT_H

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/reg_store.h"

namespace regstore {

struct ImportStep {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
    Kind kind;
    const char *root;  // the root's long name, from kRoots
    std::string path;  // keys: below the root, normalized; "" is the root itself
    Value value;       // values: the value to set, or just its name to delete; the value
                       // belongs to the key of the last key step before it
};

struct ImportPlan {
    std::vector<ImportStep> steps;  // in the file's order
};

// ERROR_SUCCESS with the file's steps in *plan, or ERROR_BADDB with "line N: what is wrong"
// in *why for the first fault.
DWORD ParseImport(std::string_view bytes, ImportPlan *plan, std::string *why);

// Applies the steps; the store error of the first root that failed, or ERROR_SUCCESS.
DWORD ApplyImport(const ImportPlan &plan);

}  // namespace regstore

#endif  // KV_PLATFORM_POSIX_REG_IMPORT_H
