// Provider and generator registries, provider slots, and the dialect of a table.
#include "db/providers.h"

#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "db/conn_params.h"
#include "db/connection_pool.h"
#include "db/odbc_provider.h"
#include "db/sqlgen.h"
#include "logging/log.h"
#include "util/c_boundary.h"

// The dialect index table; gv_defaultDialect and SetDSNMapValid's dialectIndex are positions in
// it, so the order of names must not change.
const char *const gv_dialectNames[4] = {"MYSQL", "PGSQL", "FIREBIRD", "SQLITE"};
// LoadDBProvider fills these in order, always taking the first empty slot.
const DBProvider *gv_dbProviders[DB_PROVIDER_SLOTS] = {nullptr, nullptr};
// 1 when each table's connection decides its dialect; 0 when gv_defaultDialect decides for every
// table.
unsigned char gv_dsnMapValid = 0;
// Index into gv_dialectNames, 0 ("MYSQL") until SetDSNMapValid sets it.
unsigned char gv_defaultDialect = 0;

namespace {

// Registered provider tables, searched by exact name; the tables stay the registrant's.
Vector g_providers = {nullptr, 0, nullptr, nullptr};
Vector g_generators = {nullptr, 0, nullptr, nullptr};

// Removes links from the front until none is left; only the vector's links go, not the tables they
// point to.
void EmptyVector(Vector *v) {
    while (v->head != nullptr) DeleteElementAt(v, 0);
}

}  // namespace

extern "C" {

// A null table is refused with 0. A duplicate name is not checked, so a second table with the same
// name is stored, and GetDBProvider returns whichever it meets first in chain order.
int RegisterDBProvider(const DBProvider *provider) try {
    return provider ? AddElementData(&g_providers, const_cast<DBProvider *>(provider)) : 0;
}
KV_C_BOUNDARY(0)

const DBProvider *GetDBProvider(const char *name) try {
    // Case-sensitive match; registered tables with a null name are skipped.
    if (name == nullptr) return nullptr;
    for (VectorNode *n = g_providers.head; n; n = n->next) {
        auto *provider = static_cast<const DBProvider *>(n->element);
        if (provider->name && strcmp(provider->name, name) == 0) return provider;
    }
    return nullptr;
}
KV_C_BOUNDARY(nullptr)

int InitDBProvider(void) try {
    LogTrace("@@@ Inside InitDBProvider @@@\n");
    // Slot 0 is the marker of a finished initialisation, so a second call is refused until
    // FreeDBProviders clears it.
    if (gv_dbProviders[0] != nullptr) {
        LogError("InitDBProvider Failed as already initialized\n");
        return 0;
    }
    // Slot 1 may hold a provider loaded before initialisation; clearing it lets ODBC land in slot
    // 0.
    gv_dbProviders[0] = gv_dbProviders[1] = nullptr;
    RegisterODBCProvider();
    LoadDBProvider("ODBC");
    // For an unregistered name, GetDBProvider gives null: slot 1 stays null and LoadDBProvider
    // returns 0, which is ignored here.
    LoadDBProvider("SQLITE");  // only when such a provider was registered before
    InitConnectionVectors();
    return 1;
}
KV_C_BOUNDARY(0)

int LoadDBProvider(const char *name) try {
    // The reference lets the assignment write into the array. With both slots taken, nothing is
    // loaded and 0 is returned; an unknown name leaves the slot empty.
    for (const DBProvider *&slot : gv_dbProviders) {
        if (slot == nullptr) {
            slot = GetDBProvider(name);
            return slot != nullptr;
        }
    }
    return 0;
}
KV_C_BOUNDARY(0)

int GetDBProviderIndex(const char *name) try {
    if (name == nullptr) return -1;
    // The search ends at the first empty slot.
    for (int i = 0; i < DB_PROVIDER_SLOTS && gv_dbProviders[i] != nullptr; ++i) {
        if (gv_dbProviders[i]->name && strcmp(gv_dbProviders[i]->name, name) == 0) return i;
    }
    return -1;
}
KV_C_BOUNDARY(-1)

int UnloadDBProvider(const char *name) try {
    int index = GetDBProviderIndex(name);
    if (index < 0) return 0;
    // Only this slot is cleared; a provider in a later slot keeps its position.
    gv_dbProviders[index] = nullptr;
    return 1;
}
KV_C_BOUNDARY(0)

int LoadDialectDBProvider(void) try {
    // Only the first data source entry is consulted: its dialect text, e.g. "PGSQL", is taken as a
    // provider name and matched case-sensitively.
    if (gv_dataSourceVect.head == nullptr) {
        LogError("Cannot Load DB provider.\n");
        return 0;
    }
    auto *entry = static_cast<ConnParamsEntry *>(gv_dataSourceVect.head->element);
    if (!LoadDBProvider(entry->dialect)) {
        LogError("Cannot Load %s provider.\n", entry->dialect);
        return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

void SetDSNMapValid(unsigned char status, unsigned char dialectIndex) try {
    // Status 1 only sets the flag and ignores dialectIndex; any status other than 0 or 1 changes
    // nothing.
    if (status == 1) {
        gv_dsnMapValid = 1;
    } else if (status == 0) {
        if (dialectIndex >= 4) {
            LogError("\nInvalid Status\n");  // an index past the table would read beyond it
            return;
        }
        gv_dsnMapValid = 0;
        gv_defaultDialect = dialectIndex;
        // E.g. index 3 loads the provider registered as "SQLITE" into the first empty slot; the
        // result is not checked.
        LoadDBProvider(gv_dialectNames[dialectIndex]);
    } else {
        LogError("\nInvalid Status\n");
    }
}
KV_C_BOUNDARY_VOID

void FreeDBProviders(void) try {
    // Clearing slot 0 is what allows InitDBProvider to run again afterwards.
    gv_dbProviders[0] = gv_dbProviders[1] = nullptr;
    EmptyVector(&g_providers);
}
KV_C_BOUNDARY_VOID

void InitQueryGenerators(void) try {
    // Emptying first keeps a repeated call from registering every generator twice.
    EmptyVector(&g_generators);
    for (const char *name : {"PGSQL", "MYSQL", "SQLITE", "FIREBIRD"})
        RegisterQueryGenerator(GetDialectGenerator(name));
}
KV_C_BOUNDARY_VOID

int RegisterQueryGenerator(const QueryGenerator *generator) try {
    // A null table, e.g. from an unknown dialect name above, is refused with 0.
    return generator ? AddElementData(&g_generators, const_cast<QueryGenerator *>(generator)) : 0;
}
KV_C_BOUNDARY(0)

const QueryGenerator *GetQueryGenerator(const char *name) try {
    if (name == nullptr) return nullptr;
    for (VectorNode *n = g_generators.head; n; n = n->next) {
        auto *generator = static_cast<const QueryGenerator *>(n->element);
        // Case-insensitive, so "pgsql" finds the "PGSQL" table.
        if (generator->name && strcasecmp(generator->name, name) == 0) return generator;
    }
    return nullptr;
}
KV_C_BOUNDARY(nullptr)

void FreeQueryGenerators(void) try {
    EmptyVector(&g_generators);
}
KV_C_BOUNDARY_VOID

const char *GetDialectForTable(const char *tableName) try {
    // The dialect then comes from the connection the table is mapped to.
    if (gv_dsnMapValid == 1) return GetDialectForConnection(GetConnectionNameForTable(tableName));
    // The bound check keeps a stray gv_defaultDialect from reading past the four names.
    return gv_defaultDialect < 4 ? gv_dialectNames[gv_defaultDialect] : nullptr;
}
KV_C_BOUNDARY(nullptr)

const QueryGenerator *GetGeneratorForTable(const char *tableName) try {
    // A null dialect makes GetQueryGenerator return null.
    return GetQueryGenerator(GetDialectForTable(tableName));
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
