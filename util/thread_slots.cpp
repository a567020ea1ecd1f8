// Worker thread slots.
#include "util/thread_slots.h"

#include <atomic>

#include "logging/log.h"
#include "util/c_boundary.h"

namespace {

// The dispatcher reads a slot's state while its worker changes it.
int8_t LoadState(const ThreadSlot &slot) {
    // std::atomic_ref needs a non-const reference, hence the const_cast; the access itself is only
    // a load, pairing with the atomic store in StoreState.
    return std::atomic_ref<int8_t>(const_cast<int8_t &>(slot.state)).load();
}

void StoreState(ThreadSlot &slot, int8_t state) {
    std::atomic_ref<int8_t>(slot.state).store(state);
}

}  // namespace

extern "C" {

void InitThreadInfo(void) try {
    LogTrace("@@@ Inside InitThreadInfo @@@\n");
}
KV_C_BOUNDARY_VOID

void ResetThreadSlots(ThreadSlot *slots, uint16_t count) try {
    if (slots == nullptr) return;
    // Only the state is cleared; handles are left open, unlike in FreeThreadSlots.
    for (uint16_t i = 0; i < count; ++i) slots[i].state = SLOT_EMPTY;
}
KV_C_BOUNDARY_VOID

void FreeThreadSlots(ThreadSlot *slots, uint16_t count) try {
    if (slots == nullptr) return;
    for (uint16_t i = 0; i < count; ++i) {
        // Empty slots are skipped, and each freed slot is set empty with a null handle, so a
        // second call closes no handle again.
        if (slots[i].state == SLOT_EMPTY) continue;
        slots[i].state = SLOT_EMPTY;
        PlatCloseThread(slots[i].handle);
        slots[i].handle = nullptr;
    }
}
KV_C_BOUNDARY_VOID

PlatThread *CreateNewThread(PlatThreadStart start, void *argument) try {
    PlatThread *thread = PlatCreateThread(start, argument);
    if (thread == nullptr) LogDebug("Unable to create Thread\n");
    return thread;
}
KV_C_BOUNDARY(nullptr)

int CheckThreadPool(const ThreadSlot *slots, uint16_t count, uint16_t *foundIndex,
                    uint16_t maximum) try {
    LogTrace("@@@ Inside CheckThreadPool @@@\n");
    for (uint16_t i = 0; slots != nullptr && i < count; ++i) {
        if (LoadState(slots[i]) == SLOT_IDLE) {
            if (foundIndex) *foundIndex = i;
            return 1;
        }
    }
    // With no idle slot (or null slots) the result is 4 while count is below maximum, so another
    // slot may be added, and 5 when the pool is full; count 3 with maximum 4 gives 4.
    return count < maximum ? 4 : 5;
}
KV_C_BOUNDARY(5)

void SuspendThreadSlot(ThreadSlot *slot) try {
    if (slot == nullptr) return;
    // Idle is stored before the suspend call and busy after it returns, so CheckThreadPool can
    // pick this slot only during that call.
    StoreState(*slot, SLOT_IDLE);
    PlatSuspendThread(slot->handle);
    StoreState(*slot, SLOT_BUSY);
}
KV_C_BOUNDARY_VOID

void ResumeThreadSlot(ThreadSlot *slot) try {
    if (slot != nullptr) PlatResumeThread(slot->handle);
}
KV_C_BOUNDARY_VOID

}  // extern "C"
