/*
 * Creates and frees data objects and provides helpers that build lists and values inside a data
 * object's pool. A data object is a heap struct that owns a child pool. That pool holds its
 * table-name vector, its key-hash struct, and everything the helpers allocate, so none of it is
 * freed one piece at a time. Heap copies made for the pool are tied to its life through pool
 * cleanups. The Make helpers each take a count followed by that many variadic arguments.
 */
#include "dataobject/data_object.h"

#include <apr_pools.h>
#include <apr_strings.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "logging/log.h"
#include "util/c_boundary.h"
#include "util/mempool.h"

namespace {

// This is a pool cleanup that frees a heap value when the owning pool is destroyed.
apr_status_t FreeHeapValue(void *value) {
    free(value);
    return APR_SUCCESS;
}

}  // namespace

extern "C" {

DataObject *CreateDataObject(void) try {
    LogTrace("@@@ Inside CreateDataObject @@@\n");
    // calloc zeroes firstCollection, selectQuery and tableCount, so a new object starts empty and
    // IsDOEmpty reports 1 for it.
    DataObject *dataObject = static_cast<DataObject *>(calloc(1, sizeof(DataObject)));
    if (dataObject == nullptr || !CreateChildMemPool(&dataObject->pool)) {
        LogError("\nMEMORY ALLOCATION FOR DATAOBJECT FAILED\n");
        free(dataObject);
        return nullptr;
    }
    // The vector's memory is uninitialised until InitVector below; on the failure path the pool is
    // destroyed before anything reads it.
    dataObject->tableList = static_cast<Vector *>(apr_palloc(dataObject->pool, sizeof(Vector)));
    dataObject->keyHash =
        static_cast<StringHashTable *>(apr_pcalloc(dataObject->pool, sizeof(StringHashTable)));
    if (dataObject->tableList == nullptr || dataObject->keyHash == nullptr ||
        !CreateHashTable(dataObject->keyHash, 100)) {
        LogError("\nMEMORY ALLOCATION FOR DATAOBJECT FAILED\n");
        apr_pool_destroy(dataObject->pool);
        free(dataObject);
        return nullptr;
    }
    InitVector(dataObject->tableList, nullptr);
    return dataObject;
}
KV_C_BOUNDARY(nullptr)

void FreeDataObject(DataObject *dataObject) try {
    LogTrace("@@@ Inside FreeDataObject @@@\n");
    if (dataObject == nullptr) return;
    // The hash keeps its entries on the heap, outside the pool.
    FreeHashTable(dataObject->keyHash);
    // Destroying the pool runs its cleanups, which free the heap values from CopyValueIntoPool and
    // any copied query.
    apr_pool_destroy(dataObject->pool);
    free(dataObject);
}
KV_C_BOUNDARY_VOID

int AppendPoolElement(Vector *list, void *element, apr_pool_t *pool) try {
    if (list == nullptr || pool == nullptr) return 0;
    // The node is never freed on its own, only with the pool; the element is stored as given, not
    // copied.
    VectorNode *node = static_cast<VectorNode *>(apr_palloc(pool, sizeof(VectorNode)));
    if (node == nullptr) return 0;
    node->element = element;
    node->next = nullptr;
    // With an empty list the node becomes the head. For example, appending A gives head=tail=A and
    // count 1; appending B then sets A->next=B, tail=B and count 2.
    if (list->tail != nullptr) {
        list->tail->next = node;
    } else {
        list->head = node;
    }
    list->tail = node;
    ++list->count;
    return 1;
}
KV_C_BOUNDARY(0)

void *CopyValueIntoPool(const void *value, int length, unsigned char dataType, apr_pool_t *pool) try {
    // A null value yields null, so callers can leave null columns null.
    if (value == nullptr || pool == nullptr) return nullptr;
    // CopyColumnValue keeps a date value in one block with inner pointers; a byte copy into
    // the pool would break them, so the heap copy is tied to the pool's life instead.
    void *copy = CopyColumnValue(value, length, dataType);
    if (copy == nullptr) return nullptr;
    apr_pool_cleanup_register(pool, copy, FreeHeapValue, apr_pool_cleanup_null);
    return copy;
}
KV_C_BOUNDARY(nullptr)

Vector *GetTableList(DataObject *dataObject) try {
    LogTrace("@@@ Inside GetTableList @@@\n");
    if (dataObject == nullptr) {
        LogError("DataObjectPtr is NULL.\n");
        return nullptr;
    }
    return dataObject->tableList;
}
KV_C_BOUNDARY(nullptr)

int ContainsTableInDO(const char *tableName, DataObject *dataObject) try {
    LogTrace("@@@ Inside ContainsTableInDO @@@\n");
    if (tableName == nullptr || dataObject == nullptr) return 0;
    // This is a linear, case-sensitive exact match; it returns 1 at the first equal name.
    for (VectorNode *n = dataObject->tableList->head; n != nullptr; n = n->next) {
        if (strcmp(static_cast<char *>(n->element), tableName) == 0) return 1;
    }
    return 0;
}
KV_C_BOUNDARY(0)

int IsDOEmpty(DataObject *dataObject) try {
    LogTrace("@@@ Inside IsDOEmpty @@@\n");
    // Emptiness depends only on whether any collection is chained, not on row counts; a null
    // object counts as empty.
    return dataObject == nullptr || dataObject->firstCollection == nullptr;
}
KV_C_BOUNDARY(0)

char **MakeColumnList(DataObject *dataObject, int n, ...) try {
    LogTrace("@@@ Inside MakeColumnList @@@\n");
    if (dataObject == nullptr || n < 0) return nullptr;
    // There are n+1 slots, with the last an empty string and a null name copied as "". For
    // example, n=2 with "id","age" gives {"id","age",""}.
    char **names = static_cast<char **>(apr_palloc(dataObject->pool, sizeof(char *) * (n + 1)));
    if (names == nullptr) return nullptr;
    va_list args;
    va_start(args, n);
    for (int i = 0; i < n; ++i) {
        const char *name = va_arg(args, const char *);
        names[i] = apr_pstrdup(dataObject->pool, name != nullptr ? name : "");
    }
    va_end(args);
    names[n] = apr_pstrdup(dataObject->pool, "");
    return names;
}
KV_C_BOUNDARY(nullptr)

char **MakeStringColumnValuesList(DataObject *dataObject, int n, ...) try {
    LogTrace("@@@ Inside MakeStringColumnValuesList @@@\n");
    if (dataObject == nullptr || n < 0) return nullptr;
    char **texts = static_cast<char **>(apr_palloc(dataObject->pool, sizeof(char *) * (n + 1)));
    if (texts == nullptr) return nullptr;
    va_list args;
    va_start(args, n);
    for (int i = 0; i < n; ++i) {
        const char *text = va_arg(args, const char *);
        // Unlike MakeColumnList, a null text stays null here.
        texts[i] = text != nullptr ? apr_pstrdup(dataObject->pool, text) : nullptr;
    }
    va_end(args);
    return texts;
}
KV_C_BOUNDARY(nullptr)

int *MakeLengthList(DataObject *dataObject, int n, ...) try {
    LogTrace("@@@ Inside MakeLengthList @@@\n");
    if (dataObject == nullptr || n < 0) return nullptr;
    int *lengths = static_cast<int *>(apr_palloc(dataObject->pool, sizeof(int) * (n + 1)));
    if (lengths == nullptr) return nullptr;
    va_list args;
    va_start(args, n);
    // Each argument is read as an int, so callers must pass int values.
    for (int i = 0; i < n; ++i) lengths[i] = va_arg(args, int);
    va_end(args);
    return lengths;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
