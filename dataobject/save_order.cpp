/*
 * Orders table names so that each table follows the tables its foreign keys reference. It also
 * follows foreign keys column by column to see whether one column leads to another. SortTableByFK
 * repeatedly hands the head of a malloc'd working copy to SortTablesForDO, whose PlaceTable
 * recursion places one table per call. That table is appended to the result and removed from the
 * copy. Both walks carry a chain of visited table names, which keeps reference cycles from
 * recursing forever.
 */
#include "dataobject/save_order.h"

#include <apr_pools.h>
#include <apr_strings.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "logging/log.h"
#include "util/c_boundary.h"

namespace {

using Chain = std::vector<std::string>;

bool OnChain(const Chain &chain, const char *name) {
    for (const std::string &entry : chain) {
        if (entry == name) return true;
    }
    return false;
}

int PlaceTable(const char *tableName, Vector *remaining, Vector *result, apr_pool_t *pool,
               Chain &chain) {
    // Never popped here: each call recurses at most once and then returns, so the chain is exactly
    // the current path.
    chain.push_back(tableName);
    TableDefn *defn = GetTableDefn(tableName);
    if (defn == nullptr) LogError("No Table Definition found for table %s.\n", tableName);
    Vector *keys =
        defn != nullptr && defn->constraints != nullptr ? defn->constraints->foreignKeys : nullptr;
    for (VectorNode *k = keys != nullptr ? keys->head : nullptr; k != nullptr; k = k->next) {
        const char *reference = static_cast<ForeignKeyDefn *>(k->element)->referenceTable;
        // A reference back to a table on the chain is a cycle and is skipped. For example, with A
        // referencing B and B referencing A, starting at A places B first, then A.
        if (reference == nullptr || OnChain(chain, reference)) continue;
        for (VectorNode *r = remaining->head; r != nullptr; r = r->next) {
            const char *candidate = static_cast<const char *>(r->element);
            if (candidate != nullptr && strcmp(candidate, reference) == 0) {
                // The referenced table is placed instead of this one, which stays in the working
                // list for the caller's next round. For example, [interface, host] with interface
                // referencing host places host in the first round and interface in the second.
                return PlaceTable(candidate, remaining, result, pool, chain);
            }
        }
    }
    // Appended even when the table has no definition or is not in the list.
    char *copy = apr_pstrdup(pool, tableName);
    if (copy == nullptr || !AppendPoolElement(result, copy, pool)) return 0;
    for (VectorNode *r = remaining->head; r != nullptr; r = r->next) {
        char *candidate = static_cast<char *>(r->element);
        if (candidate != nullptr && strcmp(candidate, copy) == 0) {
            // The entry is freed with its node, so a name taken from this list must not be read
            // afterwards.
            DeleteElement(remaining, r);
            free(candidate);
            break;
        }
    }
    return 1;
}

// The walk may reach back to any table on the chain through several paths; the chain keeps
// the search finite whatever the references look like.
void CompareOnChain(const char *tableName, const char *columnName, const char *targetTable,
                    const char *targetColumn, unsigned char *found, Chain &chain) {
    if (strcmp(tableName, targetTable) == 0 && strcmp(columnName, targetColumn) == 0) {
        *found = 1;
        return;
    }
    TableDefn *defn = GetTableDefn(tableName);
    Vector *keys =
        defn != nullptr && defn->constraints != nullptr ? defn->constraints->foreignKeys : nullptr;
    // The target is tested before the chain, so reaching it again through a cycle still counts. A
    // table already on the path ends the branch.
    if (keys == nullptr || *found || OnChain(chain, tableName)) return;
    chain.push_back(tableName);
    for (VectorNode *k = keys->head; k != nullptr && !*found; k = k->next) {
        ForeignKeyDefn *key = static_cast<ForeignKeyDefn *>(k->element);
        // Only a key on this very column carries its value on; following every key of the
        // table would tie unrelated columns (an interface number to a host id).
        if (key->referenceTable == nullptr || key->referenceColumn == nullptr ||
            key->localColumn == nullptr || strcmp(key->localColumn, columnName) != 0) {
            continue;
        }
        CompareOnChain(key->referenceTable, key->referenceColumn, targetTable, targetColumn, found,
                       chain);
    }
    // Popped on the way back so the chain holds only the current path, and a table can be visited
    // again along another branch.
    chain.pop_back();
}

}  // namespace

extern "C" {

int SortTablesForDO(const char *tableName, Vector *remaining, Vector *result, apr_pool_t *pool) try {
    LogTrace("@@@ Inside SortTablesForDO @@@\n");
    if (tableName == nullptr || remaining == nullptr || result == nullptr || pool == nullptr)
        return 0;
    Chain chain;
    return PlaceTable(tableName, remaining, result, pool, chain);
}
KV_C_BOUNDARY(0)

Vector *SortTableByFK(Vector *tables, apr_pool_t *pool) try {
    LogTrace("@@@ Inside SortTableByFK @@@\n");
    if (pool == nullptr) return nullptr;
    Vector *result = static_cast<Vector *>(apr_palloc(pool, sizeof(Vector)));
    if (result == nullptr) return nullptr;
    InitVector(result, nullptr);
    Vector *remaining = CloneVector(tables);
    if (remaining == nullptr) {
        LogError("CloneVector Failed.\n");
        return nullptr;
    }
    bool ok = true;
    while (ok && remaining->head != nullptr) {
        const char *first = static_cast<const char *>(remaining->head->element);
        if (first == nullptr) {
            DeleteElement(remaining, remaining->head);
            continue;
        }
        // The name is copied first: placing the table frees the list's own copy.
        std::string name = first;
        ok = SortTablesForDO(name.c_str(), remaining, result, pool) == 1;
    }
    // After a failure the unplaced names are freed here. The partly filled result stays in the
    // pool, but null is returned.
    for (VectorNode *r = remaining->head; r != nullptr; r = r->next) free(r->element);
    FreeVector(remaining);
    free(remaining);
    return ok ? result : nullptr;
}
KV_C_BOUNDARY(nullptr)

int CompareRootRefTable(const char *tableName, const char *columnName, const char *targetTable,
                        const char *targetColumn, unsigned char *found) try {
    LogTrace("@@@ Inside CompareRootRefTable @@@\n");
    if (tableName == nullptr || columnName == nullptr || targetTable == nullptr ||
        targetColumn == nullptr || found == nullptr) {
        return 0;
    }
    // Returns 1 only when the start is the target itself; otherwise the answer is in *found.
    // *found is only ever set to 1, never cleared, so the caller must start it at 0.
    if (strcmp(tableName, targetTable) == 0 && strcmp(columnName, targetColumn) == 0) {
        *found = 1;
        return 1;
    }
    Chain chain;
    CompareOnChain(tableName, columnName, targetTable, targetColumn, found, chain);
    return 0;
}
KV_C_BOUNDARY(0)

}  // extern "C"
