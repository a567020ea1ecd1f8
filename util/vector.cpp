// Vector: see vector.h for the contract.
#include "util/vector.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "logging/log.h"
#include "util/c_boundary.h"
#include "util/lock.h"
#include "util/strings.h"

namespace {

// The last node; the tail field is kept right by every operation, the walk only guards a
// record whose fields a caller set by hand.
VectorNode *LastNode(Vector *vector) {
    // A set tail is used as it is; the walk from head runs only when tail is null while head is
    // not.
    if (vector->tail != nullptr || vector->head == nullptr) return vector->tail;
    VectorNode *node = vector->head;
    while (node->next != nullptr) node = node->next;
    return node;
}

// Removes node (whose predecessor is previous, or null for the head) and frees it. The
// caller holds the vector's lock.
void UnlinkLocked(Vector *vector, VectorNode *previous, VectorNode *node) {
    if (previous == nullptr) {
        vector->head = node->next;
    } else {
        previous->next = node->next;
    }
    // Removing the last node makes its predecessor the tail; for a lone head that predecessor is
    // null, and the empty check below sees it.
    if (node->next == nullptr) vector->tail = previous;
    --vector->count;
    // Whatever count was left, an emptied list ends with count 0 and a null tail.
    if (vector->head == nullptr) {
        vector->tail = nullptr;
        vector->count = 0;
    }
    free(node);
}

// Sorted insertion: bisection over positions, each probe walking from the left bound. It
// saves comparisons, not steps. The caller holds the lock; the vector is not empty.
int AddSortedLocked(Vector *vector, VectorNode *node) {
    VectorNode *left = vector->head;
    // Bisection keeps left at position lo and reaches position mid by walking mid - lo links from
    // left; 25 into 10,20,30,40: mid 2 probes 30 (hi = 2), mid 1 probes 20 (lo = 1, left = 20),
    // and 25 goes after 20. Inserting 5 shrinks hi to 1 with left still the head, which the check
    // below settles.
    int lo = 0, hi = vector->count;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo + 1) / 2;
        VectorNode *probe = GetNthElement(vector, mid - lo, left);
        if (probe == nullptr) break;  // the count overstates the list; insert near left
        signed char r = vector->compare(node, probe);
        // An equal element refuses the node; the list is unchanged and the node stays the
        // caller's.
        if (r == 0) return 0;
        if (r > 0) {
            lo = mid;
            left = probe;
        } else {
            hi = mid;
        }
    }
    // Every probe so far put the node after left, except when left is still the head.
    if (left == vector->head) {
        // The loop never probes the head, so it is compared here; a positive result falls through
        // and the node goes right after it.
        signed char r = vector->compare(node, left);
        if (r == 0) return 0;
        if (r < 0) {
            node->next = left;
            vector->head = node;
            ++vector->count;
            return 1;
        }
    }
    node->next = left->next;
    left->next = node;
    // Appending after the last node, as when 45 goes after 40, moves the tail.
    if (node->next == nullptr) vector->tail = node;
    ++vector->count;
    return 1;
}

void FreeNodesLocked(Vector *vector) {
    VectorNode *node = vector->head;
    while (node != nullptr) {
        VectorNode *next = node->next;
        free(node);
        node = next;
    }
    vector->head = nullptr;
    vector->tail = nullptr;
    vector->count = 0;
}

void FreeCloneAndElements(Vector *clone) {
    // The element pointers are freed as well, since a clone's elements are the copies CloneVector
    // made; free ignores null elements.
    for (VectorNode *node = clone->head; node != nullptr; node = node->next) free(node->element);
    FreeVector(clone);
    free(clone);
}

}  // namespace

extern "C" {

void InitVector(Vector *vector, VectorCompareFn *compareRef) try {
    LogTrace("@@@ Inside InitVector @@@\n");
    if (vector == nullptr) return;
    vector->head = nullptr;
    vector->count = 0;
    vector->tail = nullptr;
    // The function pointer is copied, so the caller's variable need not outlive the vector; null
    // leaves the vector unordered.
    vector->compare = compareRef != nullptr ? *compareRef : nullptr;
}
KV_C_BOUNDARY_VOID

Vector *NewVector(void) try {
    Vector *vector = static_cast<Vector *>(malloc(sizeof(Vector)));
    if (vector == nullptr) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return nullptr;
    }
    // malloc leaves the record uninitialized, so InitVector sets every field; the new vector has
    // no comparison function.
    InitVector(vector, nullptr);
    return vector;
}
KV_C_BOUNDARY(nullptr)

int AddElement(Vector *vector, VectorNode *node) try {
    LogTrace("@@@ Inside AddElement @@@\n");
    if (vector == nullptr || node == nullptr) return 0;
    ObjectLock lock(vector);
    // The next link is cleared before linking, so a stale link in the caller's node cannot splice
    // other nodes into the list.
    node->next = nullptr;
    if (vector->head == nullptr) {
        vector->head = node;
        vector->tail = node;
        vector->count = 1;
        return 1;
    }
    // With a comparison function the node goes to its sorted place and may be refused as a
    // duplicate.
    if (vector->compare != nullptr) return AddSortedLocked(vector, node);
    LastNode(vector)->next = node;
    vector->tail = node;
    ++vector->count;
    return 1;
}
KV_C_BOUNDARY(0)

int AddElementData(Vector *vector, void *element) try {
    if (vector == nullptr) return 0;
    VectorNode *node = static_cast<VectorNode *>(malloc(sizeof(VectorNode)));
    if (node == nullptr) return 0;
    node->element = element;
    node->next = nullptr;
    // A refused node is still this function's own allocation, so it is freed here; the element is
    // untouched.
    if (AddElement(vector, node) == 1) return 1;
    free(node);
    return 0;
}
KV_C_BOUNDARY(0)

int InsertElementAt(Vector *vector, VectorNode *node, int index) try {
    LogTrace("@@@ Inside InsertElementAt @@@\n");
    if (vector == nullptr || node == nullptr) return 0;
    ObjectLock lock(vector);
    // The range check runs under the lock, so count cannot change between it and the linking; an
    // index equal to count appends.
    if (index < 0 || index > vector->count) return 0;
    if (index == 0) {
        node->next = vector->head;
        vector->head = node;
        if (node->next == nullptr) vector->tail = node;
    } else if (index == vector->count) {
        node->next = nullptr;
        LastNode(vector)->next = node;
        vector->tail = node;
    } else {
        VectorNode *previous = GetNthElement(vector, index - 1, vector->head);
        // Null here only when count overstates the links; the list is left unchanged.
        if (previous == nullptr) return 0;
        node->next = previous->next;
        previous->next = node;
        if (node->next == nullptr) vector->tail = node;
    }
    ++vector->count;
    return 1;
}
KV_C_BOUNDARY(0)

int DeleteElement(Vector *vector, VectorNode *node) try {
    LogTrace("@@@ Inside DeleteElement @@@\n");
    if (vector == nullptr || node == nullptr) return 0;
    ObjectLock lock(vector);
    VectorNode *previous = nullptr;
    for (VectorNode *at = vector->head; at != nullptr; previous = at, at = at->next) {
        if (at == node) {
            UnlinkLocked(vector, previous, at);
            return 1;
        }
    }
    return 0;
}
KV_C_BOUNDARY(0)

int DeleteElementAt(Vector *vector, int index) try {
    LogTrace("@@@ Inside DeleteElementAt @@@\n");
    if (vector == nullptr) return 0;
    ObjectLock lock(vector);
    if (index < 0 || index >= vector->count || vector->head == nullptr) return 0;
    // Index 0 removes the head, which has no predecessor; otherwise the walk stops one node before
    // the target so it can be unlinked.
    VectorNode *previous = index > 0 ? GetNthElement(vector, index - 1, vector->head) : nullptr;
    VectorNode *node = previous != nullptr ? previous->next : vector->head;
    if (index > 0 && node == nullptr) return 0;
    UnlinkLocked(vector, previous, node);
    return 1;
}
KV_C_BOUNDARY(0)

int DeleteLCDVector(Vector *vector, const void *element) try {
    LogTrace("@@@ Inside DeleteLCDVector @@@\n");
    if (vector == nullptr) return 0;
    // Finding and unlinking under one lock hold: a position found first and deleted later
    // could name another node once a second thread has changed the list in between.
    ObjectLock lock(vector);
    VectorNode *previous = nullptr;
    for (VectorNode *at = vector->head; at != nullptr; previous = at, at = at->next) {
        // Pointers are compared, not contents; the element itself is not freed.
        if (at->element == element) {
            UnlinkLocked(vector, previous, at);
            return 1;
        }
    }
    return 0;
}
KV_C_BOUNDARY(0)

VectorNode *ElementAt(Vector *vector, int index) try {
    LogTrace("@@@ Inside ElementAt @@@\n");
    if (vector == nullptr) return nullptr;
    ObjectLock lock(vector);
    return GetNthElement(vector, index, vector->head);
}
KV_C_BOUNDARY(nullptr)

VectorNode *GetNthElement(Vector *vector, int n, VectorNode *start) try {
    LogTrace("@@@ Inside GetNthElement @@@\n");
    // n is checked against the whole count even when start is past the head; the null test in the
    // loop turns a walk past the end into a null result.
    if (vector == nullptr || start == nullptr || n < 0 || n >= vector->count) return nullptr;
    VectorNode *node = start;
    for (int i = 0; i < n && node != nullptr; ++i) node = node->next;
    return node;
}
KV_C_BOUNDARY(nullptr)

int MergeVector(Vector *destination, Vector *source) try {
    LogTrace("@@@ Inside MergeVector @@@\n");
    if (destination == nullptr || source == nullptr || destination == source) return 0;
    // Take the elements under source's lock, then add them with it released, so two merges
    // in opposite directions cannot wait on each other.
    std::vector<void *> elements;
    {
        ObjectLock lock(source);
        for (VectorNode *node = source->head; node != nullptr; node = node->next) {
            elements.push_back(node->element);
        }
    }
    for (void *element : elements) {
        VectorNode *node = static_cast<VectorNode *>(malloc(sizeof(VectorNode)));
        // Running out of memory returns 99, keeping the elements added so far in destination and
        // leaving source's nodes unfreed.
        if (node == nullptr) return 99;
        node->element = element;
        node->next = nullptr;
        // A refused node is freed; its element is left out of the merge but not freed.
        if (AddElement(destination, node) != 1) free(node);
    }
    // The source record stays usable and empty, keeping its comparison function.
    FreeVector(source);
    return 1;
}
KV_C_BOUNDARY(0, 99)

Vector *CloneVector(Vector *source) try {
    LogTrace("@@@ Inside CloneVector @@@\n");
    if (source == nullptr) {
        LogError("Cannot clone vector.  Vector is NULL.\n");
        return nullptr;
    }
    Vector *clone = NewVector();
    if (clone == nullptr) return nullptr;
    for (VectorNode *node = source->head; node != nullptr; node = node->next) {
        char *copy = nullptr;
        const char *text = static_cast<const char *>(node->element);
        // A null element leaves copy null and is added as a null element; a failed copy releases
        // everything built so far.
        if (text != nullptr && AllocCopyBytes(&copy, text, strlen(text)) != 1) {
            FreeCloneAndElements(clone);
            return nullptr;
        }
        // The clone has no comparison function, so AddElementData fails only when its node cannot
        // be allocated.
        if (AddElementData(clone, copy) != 1) {
            LogError("MEMORY_ALLOCATION_FAILURE\n");
            // copy is not in the clone yet, so it is freed on its own.
            free(copy);
            FreeCloneAndElements(clone);
            return nullptr;
        }
    }
    return clone;
}
KV_C_BOUNDARY(nullptr)

void FreeVector(Vector *vector) try {
    LogTrace("@@@ Inside FreeVector @@@\n");
    if (vector == nullptr) return;
    ObjectLock lock(vector);
    // The nodes are released under the lock; the record keeps its comparison function for reuse.
    FreeNodesLocked(vector);
}
KV_C_BOUNDARY_VOID

}  // extern "C"
