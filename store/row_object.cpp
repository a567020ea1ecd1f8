// Row records; see row_object.h for the contract.
#include "store/row_object.h"

#include <stdlib.h>

#include "logging/log.h"
#include "util/c_boundary.h"

extern "C" {

// calloc zeroes the row before the fields are set. The arrays are taken as given, null included,
// and nothing is freed on failure, so the caller keeps them.
RowObject *CreateNewRowObject(void **values, int *lengths) try {
    LogTrace("@@@ Inside CreateNewRowObject @@@\n");
    RowObject *row = static_cast<RowObject *>(calloc(1, sizeof(RowObject)));
    if (row == nullptr) return nullptr;
    row->values = values;
    row->lengths = lengths;
    row->state = ROW_STATE_NEW;
    row->next = nullptr;
    return row;
}
KV_C_BOUNDARY(nullptr)

void FreeRowObject(RowObject *row, int columnCount) try {
    LogTrace("@@@ Inside FreeRowObject @@@\n");
    if (row == nullptr) return;
    // The row does not record its width, so columnCount must not exceed the values array's length.
    // A null values array skips the loop. next is never followed, so the rows after this one stay
    // allocated.
    if (row->values != nullptr) {
        for (int i = 0; i < columnCount; ++i) free(row->values[i]);
    }
    free(row->values);
    free(row->lengths);
    free(row);
}
KV_C_BOUNDARY_VOID

}  // extern "C"
