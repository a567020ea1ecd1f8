// Reference memory of table-data loads; see reference_memory.h for the contract.
#include "store/reference_memory.h"

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <new>
#include <string_view>

// Null from the lookup means nothing is remembered for key, and *number is then left untouched.
bool HashTableMemory::Recall(const std::string &key, int *number) const {
    const int *stored = static_cast<const int *>(GetHashValue(table_, key.c_str()));
    if (stored == nullptr) return false;
    *number = *stored;
    return true;
}

// A key already present has its int overwritten in place. A new int is freed again when
// PutHashEntry fails, so the throw leaves the table without the key.
void HashTableMemory::Remember(const std::string &key, int number) {
    if (int *stored = static_cast<int *>(GetHashValue(table_, key.c_str()))) {
        *stored = number;
        return;
    }
    int *value = static_cast<int *>(malloc(sizeof(int)));
    if (value == nullptr) throw std::bad_alloc();
    *value = number;
    if (PutHashEntry(table_, key.c_str(), value) != 1) {
        free(value);
        throw std::bad_alloc();
    }
}

namespace {

// Keys are stored in blocks of this size; a longer key gets a block of its own.
constexpr size_t kBlockSize = 64 * 1024;

// Xors the high half of the 64-bit hash into the low half, so both halves affect the slot that the
// low bits pick.
uint32_t HashOf(const std::string &key) {
    const uint64_t hash = std::hash<std::string_view>{}(key);
    return uint32_t(hash ^ (hash >> 32));
}

}  // namespace

// Probes forward from hash & mask, wrapping round. Only a match or a free slot stops it, and
// Remember always keeps one slot free. The stored hash is compared before memcmp.
size_t LoadMemory::Find(const std::string &key, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = slots_[i];
        if (slot.key == nullptr) return i;
        if (slot.hash == hash && memcmp(slot.key, key.c_str(), key.size() + 1) == 0) return i;
    }
}

// An empty slots_ is caught first, because Find's mask would otherwise be size 0 minus 1.
bool LoadMemory::Recall(const std::string &key, int *number) const {
    if (slots_.empty()) return false;
    const Slot &slot = slots_[Find(key, HashOf(key))];
    if (slot.key == nullptr) return false;
    *number = slot.number;
    return true;
}

void LoadMemory::Remember(const std::string &key, int number) {
    // At most half the slots taken keeps the probes short.
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const uint32_t hash = HashOf(key);
    Slot &slot = slots_[Find(key, hash)];
    if (slot.key == nullptr) {
        slot = Slot{Store(key), hash, number};  // Store may throw; nothing has changed yet
        ++count_;
        return;
    }
    slot.number = number;
}

// When the newest block lacks size free bytes, a new block is started and the old block's tail
// stays unused. A key over 64 KB gets a block exactly size bytes long.
const char *LoadMemory::Store(const std::string &key) {
    const size_t size = key.size() + 1;
    if (blocks_.empty() || blockSize_ - blockUsed_ < size) {
        const size_t blockSize = size > kBlockSize ? size : kBlockSize;
        blocks_.push_back(std::make_unique<char[]>(blockSize));
        blockSize_ = blockSize;
        blockUsed_ = 0;
    }
    char *copy = blocks_.back().get() + blockUsed_;
    memcpy(copy, key.c_str(), size);
    blockUsed_ += size;
    return copy;
}

// Sizes go 64, 128, 256 and on, the powers of two that Find's mask needs. Slots are placed by
// their stored hash, so no key is rehashed or copied.
void LoadMemory::Grow() {
    std::vector<Slot> grown(slots_.empty() ? 64 : 2 * slots_.size(), Slot{nullptr, 0, 0});
    const size_t mask = grown.size() - 1;
    for (const Slot &slot : slots_) {
        if (slot.key == nullptr) continue;
        size_t i = slot.hash & mask;
        while (grown[i].key != nullptr) i = (i + 1) & mask;
        grown[i] = slot;
    }
    slots_.swap(grown);
}
