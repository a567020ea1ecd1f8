// The generators' growable text; see string_buffer.h for the contract.
#include "db/string_buffer.h"

#include <stdlib.h>
#include <string.h>

#include "util/c_boundary.h"

namespace {

// Capacities are 32-bit and the text needs one byte more than its capacity.
constexpr uint64_t kMaxCapacity = UINT32_MAX - 1u;

}  // namespace

extern "C" {

// Resets the record before anything else, so a refused or failed start leaves it empty (all fields
// zero) rather than holding stale values.
int InitStringBuffer(StringBuffer *buffer, uint32_t capacity, uint32_t step) try {
    if (buffer == nullptr) return 0;
    *buffer = StringBuffer{};
    if (capacity > kMaxCapacity) return 99;
    char *text = static_cast<char *>(calloc(size_t(capacity) + 1, 1));
    if (text == nullptr) return 99;
    buffer->text = text;
    buffer->capacity = capacity;
    buffer->step = step;
    return 1;
}
KV_C_BOUNDARY(0, 99)

int AppendBytesToStringBuffer(StringBuffer *buffer, const char *bytes, size_t n) try {
    if (buffer == nullptr || buffer->text == nullptr || bytes == nullptr) return 0;
    // Summed in 64 bits so that length plus n cannot wrap before the limit check.
    const uint64_t needed = uint64_t(buffer->length) + n;
    if (n > kMaxCapacity || needed > kMaxCapacity) return 99;
    if (needed > buffer->capacity) {
        const uint64_t missing = needed - buffer->capacity;
        uint64_t growth = missing;
        if (buffer->step != 0) {
            // Rounds the shortfall up to whole steps: with capacity 10000, length 9990, n 2500 and
            // step 1000, needed is 12490, missing 2490, steps 3, so capacity becomes 13000.
            const uint64_t steps = (missing + buffer->step - 1) / buffer->step;  // k >= 1
            growth = steps * buffer->step;
        }
        const uint64_t capacity = uint64_t(buffer->capacity) + growth;
        if (capacity > kMaxCapacity) return 99;
        // The new block is made and filled before the old one is freed, so a failed allocation
        // returns 99 with the buffer as it was.
        char *text = static_cast<char *>(calloc(size_t(capacity) + 1, 1));
        if (text == nullptr) return 99;
        memcpy(text, buffer->text, buffer->length);
        free(buffer->text);
        buffer->text = text;
        buffer->capacity = uint32_t(capacity);
    }
    memcpy(buffer->text + buffer->length, bytes, n);
    buffer->length = uint32_t(needed);
    // Fits because text always holds capacity + 1 bytes.
    buffer->text[buffer->length] = '\0';
    return 1;
}
KV_C_BOUNDARY(0, 99)

int AppendToStringBuffer(StringBuffer *buffer, const char *text) try {
    if (text == nullptr) return 0;
    return AppendBytesToStringBuffer(buffer, text, strlen(text));
}
KV_C_BOUNDARY(0)

void FreeStringBuffer(StringBuffer *buffer) try {
    // Freeing a null text does nothing, so an empty record passes through.
    if (buffer == nullptr) return;
    free(buffer->text);
    *buffer = StringBuffer{};
}
KV_C_BOUNDARY_VOID

}  // extern "C"
