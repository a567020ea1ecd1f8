// Finding and reading the data folder's list files; see data_folder.h.
#include "persist/data_folder.h"

#include <new>

#include "logging/log.h"
#include "platform/files.h"
#include "util/c_boundary.h"

// Joins the global root path, "/data/" and the name, so a root "/srv/app" and "list.txt" give
// "/srv/app/data/list.txt". It returns an empty string when the root or the name is null, and
// callers read that as no path.
std::string RootDataPath(const char *fileName) {
    if (gv_rootPath == nullptr || fileName == nullptr) return {};
    return std::string(gv_rootPath) + "/data/" + fileName;
}

// Reads one line without its newline and drops one trailing carriage return, so CRLF files read
// like LF files. It returns false only when no character at all was read, so an empty line before
// the end of the file still counts as a line.
bool ReadDataLine(FILE *file, std::string *line) {
    line->clear();
    int c = 0;
    bool any = false;
    while ((c = fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        line->push_back(char(c));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

extern "C" {

// With tryRelative set, the file is first sought under DATA_FOLDER_RELATIVE, and *openedRelative
// becomes 1 when that opens. Otherwise the root's data folder is used, and an empty root path ends
// in null.
FILE *OpenDataFolderFile(const char *fileName, int tryRelative, int *openedRelative) try {
    if (openedRelative != nullptr) *openedRelative = 0;
    if (fileName == nullptr) return nullptr;
    try {
        if (tryRelative) {
            FILE *file =
                PlatOpenStream((std::string(DATA_FOLDER_RELATIVE) + fileName).c_str(), "r");
            if (file != nullptr) {
                if (openedRelative != nullptr) *openedRelative = 1;
                return file;
            }
        }
        const std::string path = RootDataPath(fileName);
        if (path.empty()) return nullptr;
        LogDebug("Opening %s\n", path.c_str());
        return PlatOpenStream(path.c_str(), "r");
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        return nullptr;
    }
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
