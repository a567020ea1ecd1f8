// The data source map; see data_source_map.h.
#include "db/data_source_map.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include "logging/log.h"
#include "platform/files.h"
#include "util/c_boundary.h"
#include "util/lock.h"

Vector gv_dataSourceMapVect = {nullptr, 0, nullptr, nullptr};

namespace {

// Tokens longer than this are not stored: LoadPairs skips the whole pair they belong to.
constexpr size_t kLongestToken = 255;

DataSourceMapEntry *EntryOf(const VectorNode *node) {
    return static_cast<DataSourceMapEntry *>(node->element);
}

// Matches table names case-insensitively and returns the first match, or null for a null name. The
// map's lock is held only during the search, not while the caller uses the entry.
DataSourceMapEntry *FindEntry(const char *tableName) {
    if (tableName == nullptr) return nullptr;
    ObjectLock lock(&gv_dataSourceMapVect);
    for (VectorNode *node = gv_dataSourceMapVect.head; node != nullptr; node = node->next) {
        DataSourceMapEntry *entry = EntryOf(node);
        if (entry != nullptr && entry->tableName != nullptr &&
            strcasecmp(entry->tableName, tableName) == 0) {
            return entry;
        }
    }
    return nullptr;
}

// One white-space-separated token of any length; false at the end of the file.
bool ReadToken(FILE *file, std::string *out) {
    out->clear();
    int c;
    while ((c = getc(file)) != EOF &&
           (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
    }
    for (; c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
         c = getc(file)) {
        *out += char(c);
    }
    return !out->empty();
}

void LoadPairs(FILE *file) {
    std::string table, connection;
    // The file is read two tokens at a time. A single token left over at the end has no partner,
    // so the loop stops without adding it.
    while (ReadToken(file, &table) && ReadToken(file, &connection)) {
        // Both tokens of an overlong pair have already been read, so skipping it keeps later pairs
        // aligned. For example, a 300-character table name drops only its own line's pair.
        if (table.size() > kLongestToken || connection.size() > kLongestToken) {
            LogError("DataSourceMap token longer than %d characters, entry skipped.\n",
                     int(kLongestToken));
            continue;
        }
        DataSourceMapEntry *entry = CreateDataSourceMapEntry(table.c_str(), connection.c_str());
        // An entry the map could not take is freed here, since nothing else refers to it.
        if (entry != nullptr && !AddDataSourceMapEntry(entry)) FreeDataSourceMapEntry(entry);
    }
}

}  // namespace

extern "C" {

void InitDataSourceMap(void) try {
    LogTrace("@@@ Inside InitDataSourceMap @@@\n");
    // The old entries are freed before the vector is reset, so loading the map again does not lose
    // them unfreed.
    FreeAllDataSourceMapEntries();
    InitVector(&gv_dataSourceMapVect, nullptr);
}
KV_C_BOUNDARY_VOID

DataSourceMapEntry *CreateDataSourceMapEntry(const char *tableName,
                                             const char *connectionName) try {
    LogTrace("@@@ Inside CreateDataSourceMapEntry @@@\n");
    if (tableName == nullptr || connectionName == nullptr) return nullptr;
    auto *entry = static_cast<DataSourceMapEntry *>(calloc(1, sizeof(DataSourceMapEntry)));
    if (entry == nullptr) return nullptr;
    entry->tableName = strdup(tableName);
    entry->connectionName = strdup(connectionName);
    // calloc leaves both fields null, so freeing after one strdup fails releases only what was
    // allocated.
    if (entry->tableName == nullptr || entry->connectionName == nullptr) {
        FreeDataSourceMapEntry(entry);
        return nullptr;
    }
    return entry;
}
KV_C_BOUNDARY(nullptr)

int AddDataSourceMapEntry(DataSourceMapEntry *entry) try {
    LogTrace("@@@ Inside AddDataSourceMapEntry @@@\n");
    if (entry == nullptr) return 0;
    // Duplicate table names are not rejected here.
    return AddElementData(&gv_dataSourceMapVect, entry) == 1 ? 1 : 0;
}
KV_C_BOUNDARY(0)

int DeleteDataSourceMapEntry(const char *tableName) try {
    LogTrace("@@@ Inside DeleteDataSourceMapEntry @@@\n");
    DataSourceMapEntry *entry = FindEntry(tableName);
    // Only the caller that takes the entry out of the map frees it.
    if (entry == nullptr || DeleteLCDVector(&gv_dataSourceMapVect, entry) != 1) return 0;
    FreeDataSourceMapEntry(entry);
    return 1;
}
KV_C_BOUNDARY(0)

DataSourceMapEntry *GetDataSourceMapEntry(const char *tableName) try {
    LogTrace("@@@ Inside GetDataSourceMapEntry @@@\n");
    return FindEntry(tableName);
}
KV_C_BOUNDARY(nullptr)

void FreeDataSourceMapEntry(DataSourceMapEntry *entry) try {
    if (entry == nullptr) return;
    free(entry->tableName);
    free(entry->connectionName);
    free(entry);
}
KV_C_BOUNDARY_VOID

void FreeAllDataSourceMapEntries(void) try {
    LogTrace("@@@ Inside FreeAllDataSourceMapEntries @@@\n");
    // Each node's element is cleared once its entry is freed, so the vector holds no pointer to
    // freed memory when FreeVector runs.
    for (VectorNode *node = gv_dataSourceMapVect.head; node != nullptr; node = node->next) {
        FreeDataSourceMapEntry(EntryOf(node));
        node->element = nullptr;
    }
    FreeVector(&gv_dataSourceMapVect);
}
KV_C_BOUNDARY_VOID

int LoadDataSourceMapEntryFromFile(const char *path) try {
    LogTrace("@@@ Inside LoadDataSourceMapEntryFromFile @@@\n");
    // With a null path, or a path that cannot be opened, the fallback under gv_rootPath is tried.
    FILE *file = path ? PlatOpenStream(path, "r") : nullptr;
    try {
        if (file == nullptr && gv_rootPath != nullptr) {
            std::string fallback = std::string(gv_rootPath) + "/data/dsn_table_map.txt";
            LogDebug("Opening %s\n", fallback.c_str());
            file = PlatOpenStream(fallback.c_str(), "r");
        }
        if (file == nullptr) {
            LogError("Cannot open DataSourceMap Entry File.\n");
            return 0;
        }
        LoadPairs(file);
    } catch (const std::bad_alloc &) {
        LogError("Unable to allocate memory\n");
        if (file == nullptr) return 0;
    }
    fclose(file);
    return 1;
}
KV_C_BOUNDARY(0)

}  // extern "C"
