// The memory of the references one table-data load makes between its rows
// ("Device:DEVICE_ID:d17"): each text names one number for the whole load.
//
// Two forms behind one interface. HashTableMemory works on a caller's StringHashTable, the
// memory ConstructTableDataFromXMLNode hands out (values: malloc'd ints the table's owner
// frees with FreeXmlReferenceMemory). LoadMemory is a load's own: its keys sit in 64 KB
// blocks and its slots in one array, so a lookup touches two places instead of a chain of
// small blocks, and the whole memory goes in one free per block; a million-reference load
// spent a third of its time looking up and freeing the chained form.
//
// Internal to the library (C++ only). No lock: a load runs on one thread. Remember throws
// std::bad_alloc when memory runs out and then leaves the memory as it was.
#ifndef KV_STORE_REFERENCE_MEMORY_H
#define KV_STORE_REFERENCE_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "store/hash_table.h"

class ReferenceMemory {
  public:
    virtual ~ReferenceMemory() = default;
    // The number key names; false when it names none yet.
    virtual bool Recall(const std::string &key, int *number) const = 0;
    // key names number from now on.
    virtual void Remember(const std::string &key, int number) = 0;
};

class HashTableMemory : public ReferenceMemory {
  public:
    // table stays the caller's and must outlive this object.
    explicit HashTableMemory(StringHashTable *table) : table_(table) {}
    bool Recall(const std::string &key, int *number) const override;
    void Remember(const std::string &key, int number) override;

  private:
    StringHashTable *table_;
};

class LoadMemory : public ReferenceMemory {
  public:
    bool Recall(const std::string &key, int *number) const override;
    void Remember(const std::string &key, int number) override;

  private:
    // A slot is 16 bytes and a key never moves once stored: growing the slots copies no key,
    // and a lookup touches its slot and, when the hash matches, its key.
    struct Slot {
        const char *key;  // null: a free slot; else a key of blocks_, with its zero byte
        uint32_t hash;
        int number;
    };

    // The slot holding key, or the free slot where it would go; slots_ is never full.
    size_t Find(const std::string &key, uint32_t hash) const;
    void Grow();
    // A stored copy of key, with its zero byte.
    const char *Store(const std::string &key);

    std::vector<Slot> slots_;  // open addressing, linear probing; a power of two long
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t blockUsed_ = 0;
    size_t blockSize_ = 0;
    size_t count_ = 0;
};

#endif  // KV_STORE_REFERENCE_MEMORY_H
