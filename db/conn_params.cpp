// Connection parameters and connparams.txt.
#include "db/conn_params.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "db/data_source_map.h"
#include "logging/log.h"
#include "platform/files.h"
#include "util/c_boundary.h"

// The vector starts empty. Loading or InsertConnParamsEntry append to it.
Vector gv_dataSourceVect = {nullptr, 0, nullptr, nullptr};

namespace {

// A token may hold at most 255 characters, and a rest of line at most 254.
constexpr size_t kMaxToken = 255;
constexpr size_t kMaxRestOfLine = 254;

// Reads the file's entries token by token, as the file format says.
class EntryReader {
  public:
    explicit EntryReader(std::string text) : text_(std::move(text)) {}

    // The next white-space-separated token; false at the end of the text.
    bool Token(std::string *token) {
        while (pos_ < text_.size() && isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ >= text_.size()) return false;
        size_t start = pos_;
        while (pos_ < text_.size() && !isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        *token = text_.substr(start, pos_ - start);
        return true;
    }

    // The rest of the current line without its line end.
    std::string RestOfLine() {
        // The rest starts right after the tenth token, so its first character is the separator
        // that followed it.
        size_t end = text_.find('\n', pos_);
        if (end == std::string::npos) end = text_.size();
        std::string rest = text_.substr(pos_, end - pos_);
        // The '\r' of a CRLF line end is dropped.
        if (!rest.empty() && rest.back() == '\r') rest.pop_back();
        // The position moves past the line end, so the next entry starts on the next line.
        pos_ = end < text_.size() ? end + 1 : end;
        return rest;
    }

    bool AtEnd() const { return pos_ >= text_.size(); }

  private:
    std::string text_;
    size_t pos_ = 0;
};

bool ReadFile(const char *path, std::string *text) {
    FILE *f = PlatOpenStream(path, "rb");
    if (f == nullptr) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    fclose(f);
    return true;
}

bool CopyText(char **slot, const char *text) {
    // A null text leaves the slot null, as calloc made it, and counts as copied.
    if (text == nullptr) return true;
    *slot = strdup(text);
    return *slot != nullptr;
}

ConnParamsEntry *FindEntry(const char *connectionName) {
    if (connectionName == nullptr) return nullptr;
    // The scan is linear and returns the first match, so with duplicate names the earliest entry
    // is found.
    for (VectorNode *n = gv_dataSourceVect.head; n; n = n->next) {
        auto *entry = static_cast<ConnParamsEntry *>(n->element);
        if (entry->connectionName && strcmp(entry->connectionName, connectionName) == 0)
            return entry;
    }
    return nullptr;
}

// Reads one entry; false at the end of the file (an incomplete entry is dropped). *refused
// is set when a token or the rest of the line was too long.
bool ReadEntry(EntryReader &reader, std::vector<std::string> *tokens, std::string *rest,
               bool *refused) {
    // All ten tokens are cleared before each entry.
    tokens->assign(10, "");
    *refused = false;
    for (std::string &token : *tokens) {
        // If the text ends in the middle of an entry, those tokens are dropped.
        if (!reader.Token(&token)) return false;
        if (token.size() > kMaxToken) *refused = true;
    }
    *rest = reader.RestOfLine();
    if (rest->size() > kMaxRestOfLine) *refused = true;
    return true;
}

}  // namespace

extern "C" {

ConnParamsEntry *CreateConnParamsEntry(const char *firstText, uint16_t number, const char *dsn,
                                       const char *userId, const char *password, int32_t reserved,
                                       const char *connectionName,
                                       unsigned char useConnectionString,
                                       const char *connectionString, const char *providerName,
                                       const char *dialect) try {
    // calloc makes every text pointer null, so FreeConnParamsEntry can free an entry that is only
    // partly copied.
    auto *entry = static_cast<ConnParamsEntry *>(calloc(1, sizeof(ConnParamsEntry)));
    if (entry == nullptr) return nullptr;
    entry->number = number;
    entry->reserved = reserved;
    entry->useConnectionString = useConnectionString;
    bool copied = CopyText(&entry->firstText, firstText) && CopyText(&entry->dsn, dsn) &&
                  CopyText(&entry->userId, userId) &&
                  (password != nullptr && strcmp(password, "NULL") == 0
                       ? true
                       : CopyText(&entry->password, password)) &&
                  CopyText(&entry->connectionName, connectionName) &&
                  CopyText(&entry->connectionString, connectionString) &&
                  CopyText(&entry->providerName, providerName) &&
                  CopyText(&entry->dialect, dialect);
    if (!copied) {
        // A failed copy frees the texts copied so far, together with the entry.
        FreeConnParamsEntry(entry);
        return nullptr;
    }
    return entry;
}
KV_C_BOUNDARY(nullptr)

void FreeConnParamsEntry(ConnParamsEntry *entry) try {
    if (entry == nullptr) return;
    free(entry->firstText);
    free(entry->dsn);
    free(entry->userId);
    if (entry->password) memset(entry->password, 0, strlen(entry->password));  // no copy lingers
    free(entry->password);
    free(entry->connectionName);
    free(entry->connectionString);
    free(entry->providerName);
    free(entry->dialect);
    free(entry);
}
KV_C_BOUNDARY_VOID

int InsertConnParamsEntry(ConnParamsEntry *entry) try {
    // The result is AddElementData's. A null entry gives 0.
    return entry ? AddElementData(&gv_dataSourceVect, entry) : 0;
}
KV_C_BOUNDARY(0)

int DeleteConnParamsEntry(const char *connectionName) try {
    ConnParamsEntry *entry = FindEntry(connectionName);
    // The entry is removed from the vector before it is freed. If it is not found or not removed,
    // 0 is returned and nothing is freed.
    if (entry == nullptr || !DeleteLCDVector(&gv_dataSourceVect, entry)) return 0;
    FreeConnParamsEntry(entry);
    return 1;
}
KV_C_BOUNDARY(0)

ConnParamsEntry *GetConnParamsEntry(const char *connectionName) try {
    return FindEntry(connectionName);
}
KV_C_BOUNDARY(nullptr)

void FreeAllConnParamsEntries(void) try {
    // The head is removed and then its entry freed, until the vector is empty.
    while (gv_dataSourceVect.head != nullptr) {
        auto *entry = static_cast<ConnParamsEntry *>(gv_dataSourceVect.head->element);
        DeleteElementAt(&gv_dataSourceVect, 0);
        FreeConnParamsEntry(entry);
    }
}
KV_C_BOUNDARY_VOID

int LoadConnParamsEntryFromFile(const char *path) try {
    LogTrace("@@@ Inside LoadConnParamsEntryFromFile @@@\n");
    std::string text;
    // A null or unreadable path falls back to the root path. A null gv_rootPath gives
    // "/data/connparams.txt".
    if (path == nullptr || !ReadFile(path, &text)) {
        std::string fallback = std::string(gv_rootPath ? gv_rootPath : "") + "/data/connparams.txt";
        LogDebug("Opening %s\n", fallback.c_str());
        if (!ReadFile(fallback.c_str(), &text)) {
            LogError("Cannot open Connection Parameters File.\n");
            return 0;
        }
    }
    EntryReader reader(text);
    std::vector<std::string> t;
    std::string rest;
    bool refused = false;
    while (ReadEntry(reader, &t, &rest, &refused)) {
        // A refused entry is skipped, and the rest of the file still loads.
        if (refused) {
            LogError(
                "Connection parameters entry refused: a token is longer than %d characters or the "
                "connection string longer than %d\n",
                int(kMaxToken), int(kMaxRestOfLine));
            continue;
        }
        // The tenth token turns on the connection string when it is "YES" in any case.
        bool useString = strcasecmp(t[9].c_str(), "YES") == 0;
        // The separator is removed from the rest. For example, a rest of " DSN=a;UID=b" becomes
        // "DSN=a;UID=b". A tenth token at the end of its line gives an empty string.
        std::string connectionString = useString && !rest.empty() ? rest.substr(1) : "";
        ConnParamsEntry *entry = CreateConnParamsEntry(
            t[0].c_str(), uint16_t(strtol(t[1].c_str(), nullptr, 10)), t[2].c_str(), t[3].c_str(),
            t[4].c_str(), 0, t[6].c_str(), useString ? 1 : 0,
            useString ? connectionString.c_str() : nullptr, t[7].c_str(), t[8].c_str());
        // An entry that could not be inserted is freed. An entry that could not be created (null)
        // is skipped without a log.
        if (entry && !InsertConnParamsEntry(entry)) FreeConnParamsEntry(entry);
    }
    // The result is 1 even when every entry was refused or the file was empty.
    return 1;
}
KV_C_BOUNDARY(0)

const char *GetDefaultConnectionName(void) try {
    // The default connection is the first entry, in file order.
    if (gv_dataSourceVect.head == nullptr) return nullptr;
    auto *entry = static_cast<ConnParamsEntry *>(gv_dataSourceVect.head->element);
    if (entry->connectionName == nullptr) {
        LogError("Connection Name IS NULL\n");
        return nullptr;
    }
    return entry->connectionName;
}
KV_C_BOUNDARY(nullptr)

const char *GetProviderNameForConnection(const char *connectionName) try {
    ConnParamsEntry *entry = FindEntry(connectionName);
    return entry ? entry->providerName : nullptr;
}
KV_C_BOUNDARY(nullptr)

const char *GetDialectForConnection(const char *connectionName) try {
    ConnParamsEntry *entry = FindEntry(connectionName);
    if (entry == nullptr) {
        LogError("dbConnPtr is NULL for Connection Name %s \n", connectionName);
        return nullptr;
    }
    return entry->dialect;
}
KV_C_BOUNDARY(nullptr)

const char *GetConnectionNameForTable(const char *tableName) try {
    // The table's connection comes from the data source map, not from the connection entries.
    DataSourceMapEntry *entry = GetDataSourceMapEntry(tableName);
    if (entry == nullptr) {
        LogError("No DataSourceMap Entry for Table name %s \n", tableName);
        return nullptr;
    }
    return entry->connectionName;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
