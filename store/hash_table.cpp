// String hash table; see hash_table.h and hash_table_growth.h for the contracts.
#include "store/hash_table.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "store/hash_table_growth.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

constexpr int kDefaultBuckets = 10;

// What the table's record has no room for sits just before its bucket array, in the same
// allocation: whether the table grows, and how many keys it holds. The header's size is a
// multiple of a pointer's, so the array after it stays aligned.
struct BucketHeader {
    int growing;
    int count;
};
static_assert(sizeof(BucketHeader) % sizeof(HashEntry *) == 0, "bucket array alignment");

BucketHeader *HeaderOf(const StringHashTable *table) {
    return reinterpret_cast<BucketHeader *>(table->buckets) - 1;
}

// A bucket array of n empty first entries behind its header; null on OOM.
HashEntry **NewBuckets(int n, int growing) {
    void *block = calloc(1, sizeof(BucketHeader) + size_t(n) * sizeof(HashEntry *));
    if (block == nullptr) return nullptr;
    BucketHeader *header = static_cast<BucketHeader *>(block);
    header->growing = growing;
    HashEntry **buckets = reinterpret_cast<HashEntry **>(header + 1);
    for (int i = 0; i < n; ++i) {
        buckets[i] = static_cast<HashEntry *>(calloc(1, sizeof(HashEntry)));
        if (buckets[i] == nullptr) {
            for (int j = 0; j < i; ++j) free(buckets[j]);
            free(block);
            return nullptr;
        }
    }
    return buckets;
}

void FreeBucketArray(HashEntry **buckets) {
    free(reinterpret_cast<BucketHeader *>(buckets) - 1);
}

// Fixed tables: h = (h * 26 + c) mod buckets over the key's bytes taken as unsigned (0 to
// 255), so bytes above 127 cannot drive h negative and index before the bucket array; their
// key order depends on it. Growing tables: FNV-1a, which spreads keys that differ only in
// their last characters ("Device:ID:d17", "Device:ID:d18") over the whole array.
int BucketIn(int bucketCount, int growing, const char *key) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(key);
    if (growing) {
        uint64_t h = 14695981039346656037ull;
        for (; *p != '\0'; ++p) h = (h ^ *p) * 1099511628211ull;
        return static_cast<int>(h % uint64_t(bucketCount));
    }
    unsigned long long h = 0;
    const unsigned long long buckets = static_cast<unsigned long long>(bucketCount);
    for (; *p != '\0'; ++p) h = (h * 26 + *p) % buckets;
    return static_cast<int>(h);
}

int BucketOf(const StringHashTable *table, const char *key) {
    return BucketIn(table->bucketCount, HeaderOf(table)->growing, key);
}

// Doubles a growing table's buckets, moving every entry (not copying it) so that each keeps
// its address. Every new bucket needs a first entry: the old empty first entries are reused
// and the rest allocated before anything moves, so running out of memory (a null from calloc
// or bad_alloc from a vector) leaves the table as it was.
void Grow(StringHashTable *table) noexcept try {
    if (table->bucketCount > (1 << 29)) return;
    const int n = table->bucketCount * 2;
    std::vector<HashEntry *> keyed;
    std::vector<HashEntry *> spare;
    keyed.reserve(size_t(HeaderOf(table)->count));
    for (int i = 0; i < table->bucketCount; ++i) {
        for (HashEntry *entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
            (entry->key != nullptr ? keyed : spare).push_back(entry);
        }
    }
    std::vector<int> bucket(keyed.size());
    std::vector<char> used(size_t(n), 0);
    int empty = n;
    for (size_t k = 0; k < keyed.size(); ++k) {
        bucket[k] = BucketIn(n, 1, keyed[k]->key);
        if (!used[size_t(bucket[k])]) --empty, used[size_t(bucket[k])] = 1;
    }
    const size_t reused = spare.size();
    spare.reserve(std::max(reused, size_t(empty)));
    void *block = calloc(1, sizeof(BucketHeader) + size_t(n) * sizeof(HashEntry *));
    if (block == nullptr) return;
    while (int(spare.size()) < empty) {
        HashEntry *entry = static_cast<HashEntry *>(calloc(1, sizeof(HashEntry)));
        if (entry == nullptr) {
            // Only the entries made here go: the old empty ones still head their buckets.
            for (size_t i = reused; i < spare.size(); ++i) free(spare[i]);
            free(block);
            return;
        }
        spare.push_back(entry);
    }
    BucketHeader *header = static_cast<BucketHeader *>(block);
    *header = *HeaderOf(table);
    HashEntry **buckets = reinterpret_cast<HashEntry **>(header + 1);
    for (size_t k = 0; k < keyed.size(); ++k) {
        HashEntry *entry = keyed[k];
        HashEntry *&first = buckets[bucket[k]];
        if (first == nullptr) {
            first = entry;
            entry->next = nullptr;
        } else {
            entry->next = first->next;
            first->next = entry;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (buckets[i] != nullptr) continue;
        buckets[i] = spare.back();
        spare.pop_back();
        buckets[i]->next = nullptr;
    }
    for (HashEntry *left : spare) free(left);
    FreeBucketArray(table->buckets);
    table->buckets = buckets;
    table->bucketCount = n;
} catch (...) {
    // Nothing was moved before the last allocation.
}

int CreateTable(StringHashTable *table, int bucketCount, int growing) {
    if (table == nullptr) return 0;
    table->bucketCount = 0;
    table->buckets = nullptr;
    if (bucketCount < 0) return 0;
    if (bucketCount == 0) bucketCount = kDefaultBuckets;
    HashEntry **buckets = NewBuckets(bucketCount, growing);
    if (buckets == nullptr) return 0;
    table->bucketCount = bucketCount;
    table->buckets = buckets;
    return 1;
}

bool Usable(const StringHashTable *table, const char *key) {
    return table != nullptr && table->buckets != nullptr && table->bucketCount > 0 &&
           key != nullptr;
}

// The entry holding key, with its predecessor in the chain (null for the first entry).
HashEntry *Find(const StringHashTable *table, const char *key, HashEntry **previous) {
    if (previous != nullptr) *previous = nullptr;
    if (!Usable(table, key)) return nullptr;
    HashEntry *before = nullptr;
    for (HashEntry *entry = table->buckets[BucketOf(table, key)]; entry != nullptr;
         before = entry, entry = entry->next) {
        if (entry->key != nullptr && strcmp(entry->key, key) == 0) {
            if (previous != nullptr) *previous = before;
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

int CreateHashTable(StringHashTable *table, int bucketCount) try {
    return CreateTable(table, bucketCount, 0);
}
KV_C_BOUNDARY(0)

int PutHashEntry(StringHashTable *table, const char *key, void *value) try {
    if (!Usable(table, key)) return 0;
    // One walk of the chain finds the key or the chain's end.
    HashEntry *first = table->buckets[BucketOf(table, key)];
    HashEntry *last = first;
    for (HashEntry *entry = first; entry != nullptr; last = entry, entry = entry->next) {
        if (entry->key != nullptr && strcmp(entry->key, key) == 0) {
            entry->value = value;
            return 1;
        }
    }
    char *copy = nullptr;
    if (AllocCopyString(&copy, key) != 1) return 0;
    BucketHeader *header = HeaderOf(table);
    if (first->key == nullptr) {
        first->key = copy;
        first->value = value;
    } else {
        HashEntry *entry = static_cast<HashEntry *>(calloc(1, sizeof(HashEntry)));
        if (entry == nullptr) {
            free(copy);
            return 0;
        }
        entry->key = copy;
        entry->value = value;
        last->next = entry;
    }
    ++header->count;
    if (header->growing && header->count > 2 * table->bucketCount) Grow(table);
    return 1;
}
KV_C_BOUNDARY(0)

int ContainsHashKey(const StringHashTable *table, const char *key) try {
    return Find(table, key, nullptr) != nullptr;
}
KV_C_BOUNDARY(0)

void *GetHashValue(const StringHashTable *table, const char *key) try {
    HashEntry *entry = Find(table, key, nullptr);
    return entry != nullptr ? entry->value : nullptr;
}
KV_C_BOUNDARY(nullptr)

HashEntry *GetHashEntry(const StringHashTable *table, const char *key) try {
    return Find(table, key, nullptr);
}
KV_C_BOUNDARY(nullptr)

int RemoveHashEntry(StringHashTable *table, const char *key) try {
    HashEntry *previous = nullptr;
    HashEntry *entry = Find(table, key, &previous);
    if (entry == nullptr) return 0;
    --HeaderOf(table)->count;
    free(entry->key);
    entry->key = nullptr;
    entry->value = nullptr;
    if (previous != nullptr) {
        previous->next = entry->next;
        free(entry);
    } else if (entry->next != nullptr) {
        // The next entry becomes the bucket's first by relinking, not by copying it over,
        // so the entry of every remaining key keeps its address.
        table->buckets[BucketOf(table, key)] = entry->next;
        free(entry);
    }
    return 1;
}
KV_C_BOUNDARY(0)

int CountHashEntries(const StringHashTable *table) try {
    if (table == nullptr || table->buckets == nullptr) return 0;
    return HeaderOf(table)->count;
}
KV_C_BOUNDARY(0)

char **GetHashKeys(const StringHashTable *table) try {
    int count = CountHashEntries(table);
    char **keys = static_cast<char **>(calloc(size_t(count) + 1, sizeof(char *)));
    if (keys == nullptr || count == 0) return keys;
    int at = 0;
    for (int i = 0; i < table->bucketCount; ++i) {
        for (HashEntry *entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
            if (entry->key != nullptr) keys[at++] = entry->key;
        }
    }
    return keys;
}
KV_C_BOUNDARY(nullptr)

int MergeHashTables(const StringHashTable *source, StringHashTable *target) try {
    if (source == nullptr || target == nullptr || source->buckets == nullptr) return 0;
    if (source == target) return 1;
    for (int i = 0; i < source->bucketCount; ++i) {
        for (HashEntry *entry = source->buckets[i]; entry != nullptr; entry = entry->next) {
            if (entry->key == nullptr || GetHashValue(target, entry->key) != nullptr) continue;
            if (PutHashEntry(target, entry->key, entry->value) != 1) return 0;
        }
    }
    return 1;
}
KV_C_BOUNDARY(0)

void FreeHashTable(StringHashTable *table) try {
    if (table == nullptr || table->buckets == nullptr) return;
    for (int i = 0; i < table->bucketCount; ++i) {
        HashEntry *entry = table->buckets[i];
        while (entry != nullptr) {
            HashEntry *next = entry->next;
            free(entry->key);
            free(entry);
            entry = next;
        }
    }
    FreeBucketArray(table->buckets);
    table->buckets = nullptr;
    table->bucketCount = 0;
}
KV_C_BOUNDARY_VOID

}  // extern "C"

int CreateGrowingHashTable(StringHashTable *table, int bucketCount) {
    return CreateTable(table, bucketCount, 1);
}
