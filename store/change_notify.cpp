// Change notifications; see change_notify.h for the contract.
#include "store/change_notify.h"

#include <stdlib.h>

#include "logging/log.h"
#include "store/column_defn.h"
#include "store/table_data.h"
#include "util/c_boundary.h"
#include "util/strings.h"
#include "util/vector.h"

namespace {

// The listener records this module owns, in the order they were registered. DeInitNotification
// frees them and resets the list.
Vector gv_listenerVect = {nullptr, 0, nullptr, nullptr};

NotificationListener *Listener(const VectorNode *node) {
    return static_cast<NotificationListener *>(node->element);
}

// Names match ignoring case, so "Audit" and "audit" are one listener. The node is returned, not
// the record, so callers can both reach the listener and unlink it.
VectorNode *FindListener(const char *name) {
    for (VectorNode *node = gv_listenerVect.head; node != nullptr; node = node->next) {
        if (StrCompareNoCase(Listener(node)->name, name) == 0) return node;
    }
    return nullptr;
}

// tables must end with a null pointer; the count is the number of entries before it.
int CountNames(char **tables) {
    int count = 0;
    while (tables[count] != nullptr) ++count;
    return count;
}

// Registration lists are a handful of names: a plain exchange sort does.
void SortNames(char **tables, int count) {
    // The order, ignoring case, is what IsListContains searches by binary search. Example: {"b",
    // "A"} becomes {"A", "b"}.
    for (int i = 0; i < count; ++i) {
        for (int k = i + 1; k < count; ++k) {
            if (StrCompareNoCase(tables[i], tables[k]) > 0) {
                char *swap = tables[i];
                tables[i] = tables[k];
                tables[k] = swap;
            }
        }
    }
}

// The column types of a loaded table or view, in column order; type 0 where unknown.
unsigned char ColumnType(const TableData *table, int index) {
    // Tables take their columns from tableDefn and views from viewDefn; any other kind, or a
    // missing definition, gives VEL_SQL_NOT_SUPPORTED_TYPE.
    const Vector *columns = nullptr;
    if (table->kind == TABLE_DATA_TABLE && table->tableDefn != nullptr) {
        columns = table->tableDefn->columns;
    } else if (table->kind == TABLE_DATA_VIEW && table->viewDefn != nullptr) {
        columns = table->viewDefn->columns;
    }
    if (columns == nullptr) return VEL_SQL_NOT_SUPPORTED_TYPE;
    const VectorNode *node = columns->head;
    // Walks index steps down the column list; a list with no more than index entries ends on a
    // null node.
    for (int i = 0; i < index && node != nullptr; ++i) node = node->next;
    if (node == nullptr || node->element == nullptr) return VEL_SQL_NOT_SUPPORTED_TYPE;
    if (table->kind == TABLE_DATA_TABLE) {
        // The list elements differ by kind: ColumnDefn for a table, and for a view a
        // ViewColumnDefn that may point to one.
        return static_cast<const ColumnDefn *>(node->element)->dataType;
    }
    const ViewColumnDefn *view = static_cast<const ViewColumnDefn *>(node->element);
    return view->columnDefn != nullptr ? view->columnDefn->dataType
                                       : (unsigned char)VEL_SQL_NOT_SUPPORTED_TYPE;
}

// A notification with the number of values its row copy holds, which the row cannot tell.
struct OwnedNotification {
    IMDSNotification notification;  // first: the caller's pointer is this member's address
    // The count used when the row was copied, so FreeRowObject frees exactly the values that were
    // made.
    int columnCount;
};

// An eventType of 0 takes every state. Otherwise the state must be eventType alone, or eventType
// with exactly one of the DELETED, MODIFIED or STORED flags added.
bool Accepts(unsigned char eventType, unsigned char state) {
    if (eventType == 0) return true;
    return state == eventType || state == (eventType | ROW_STATE_DELETED) ||
           state == (eventType | ROW_STATE_MODIFIED) || state == (eventType | ROW_STATE_STORED);
}

}  // namespace

extern "C" {

void InitNotification(void) try {
    LogTrace("In Init notification\n");
    InitVector(&gv_listenerVect, nullptr);
}
KV_C_BOUNDARY_VOID

int AddNotificationListener(char *name, unsigned char eventType, NotificationCallback callback,
                            unsigned char enabled, char **tables) try {
    LogTrace("In Add notification Listener\n");
    // On a 0 return nothing has been taken over: name and tables stay with the caller.
    if (tables == nullptr || tables[0] == nullptr) {
        LogError("Listener %s watches no table\n", name != nullptr ? name : "(null)");
        return 0;
    }
    // A second registration under the same name in any case still returns 1. The existing listener
    // is left unchanged, and tables stays with the caller.
    if (FindListener(name) != nullptr) {
        LogError("Listener with same name exists %s\n", name != nullptr ? name : "(null)");
        // The caller handed the name over (a 1 always means so); it is not needed.
        free(name);
        return 1;
    }
    NotificationListener *listener =
        static_cast<NotificationListener *>(calloc(1, sizeof(NotificationListener)));
    if (listener == nullptr) {
        LogError("Buffer Allocation is failed for listener!!!\n");
        return 0;
    }
    // Sorting reorders the caller's own array, which the listener keeps from here on.
    SortNames(tables, CountNames(tables));
    // From here the listener holds name and tables; removal and DeInitNotification free name and
    // the record.
    listener->name = name;
    listener->tables = tables;
    listener->enabled = enabled;
    listener->eventType = eventType;
    listener->callback = callback;
    // If the append fails, the record is freed but name is not: the 0 return leaves name with the
    // caller.
    if (AddElementData(&gv_listenerVect, listener) != 1) {
        LogError("Buffer allocation is failed for nodePtr !!!\n");
        free(listener);
        return 0;
    }
    LogDebug("Listener with name %s added\n", name != nullptr ? name : "(null)");
    return 1;
}
KV_C_BOUNDARY(0)

int DisableNotificationListener(const char *name) try {
    LogTrace("In Disable notification\n");
    if (gv_listenerVect.head == nullptr) return 0;
    VectorNode *node = FindListener(name);
    if (node == nullptr) {
        LogError("Listener with name %s doesn't exists\n", name != nullptr ? name : "(null)");
        return 0;
    }
    // A disabled listener stays registered and keeps its name and its place; SendNotification only
    // skips it.
    Listener(node)->enabled = 0;
    LogDebug("Listener with name %s disabled\n", name);
    return 1;
}
KV_C_BOUNDARY(0)

int RemoveNotificationListener(const char *name) try {
    LogTrace("In Remove notification\n");
    if (gv_listenerVect.head == nullptr) return 0;
    VectorNode *node = FindListener(name);
    if (node == nullptr) {
        LogError("Listener with name %s doesn't exists\n", name != nullptr ? name : "(null)");
        return 0;
    }
    NotificationListener *listener = Listener(node);
    // Logged before the record goes: name may be the listener's own text.
    LogDebug("Listener with name %s removed\n", listener->name);
    // The record is unlinked before it is freed, so the list never holds a freed listener.
    DeleteElement(&gv_listenerVect, node);
    free(listener->name);
    free(listener);
    return 1;
}
KV_C_BOUNDARY(0)

IMDSNotification *CreateIMDSNotification(const RowObject *row, const char *tableName) try {
    LogTrace("In CreateIMDSNotification \n");
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr || row == nullptr) return nullptr;
    // A negative column count is treated as 0.
    const int count = table->columnCount > 0 ? table->columnCount : 0;
    // calloc leaves columnCount at 0 and every pointer null until it is set, so
    // FreeIMDSNotification can free a notification that was only partly built.
    OwnedNotification *owned = static_cast<OwnedNotification *>(calloc(1, sizeof *owned));
    if (owned == nullptr) return nullptr;
    IMDSNotification *notification = &owned->notification;
    RowObject *copy = static_cast<RowObject *>(calloc(1, sizeof(RowObject)));
    notification->row = copy;
    bool ok = copy != nullptr && AllocCopyString(&notification->tableName, tableName) == 1;
    if (ok) {
        copy->state = row->state;
        // At least one slot is allocated, so a table with no columns still gets non-null arrays
        // and ok stays true.
        copy->values = static_cast<void **>(calloc(size_t(count > 0 ? count : 1), sizeof(void *)));
        copy->lengths = static_cast<int *>(calloc(size_t(count > 0 ? count : 1), sizeof(int)));
        ok = copy->values != nullptr && copy->lengths != nullptr;
        owned->columnCount = count;
    }
    // Null source values stay null in the copy, but their lengths are still copied. If the row has
    // no values or lengths, the copy keeps its zeroed arrays.
    for (int i = 0; ok && i < count && row->values != nullptr && row->lengths != nullptr; ++i) {
        copy->lengths[i] = row->lengths[i];
        if (row->values[i] == nullptr) continue;
        copy->values[i] = CopyColumnValue(row->values[i], row->lengths[i], ColumnType(table, i));
        ok = copy->values[i] != nullptr;
    }
    if (ok) {
        // One timestamp per change, taken when the copy is made and seen by every listener.
        notification->timeStamp = GetCurrentVelDateTime();
        ok = notification->timeStamp != nullptr;
    }
    if (!ok) {
        // A partly built notification is freed by the same path as a complete one.
        FreeIMDSNotification(notification);
        return nullptr;
    }
    return notification;
}
KV_C_BOUNDARY(nullptr)

void FreeIMDSNotification(IMDSNotification *notification) try {
    if (notification == nullptr) return;
    // Valid only for pointers from CreateIMDSNotification, since the cast relies on the
    // OwnedNotification layout.
    OwnedNotification *owned = reinterpret_cast<OwnedNotification *>(notification);
    FreeRowObject(notification->row, owned->columnCount);
    free(notification->tableName);
    FreeVelDateTime(notification->timeStamp);
    free(owned);
}
KV_C_BOUNDARY_VOID

int IsListContains(char **tables, const char *tableName) try {
    if (tables != nullptr && tableName != nullptr) {
        // tables must be sorted ignoring case, as AddNotificationListener leaves them. Example:
        // searching {"A", "C", "E"} for "e": low 0, high 2, middle 1 gives "C" before "e", so low
        // becomes 2; middle 2 matches and the result is 1.
        int low = 0;
        int high = CountNames(tables) - 1;
        while (low <= high) {
            const int middle = low + (high - low) / 2;
            const signed char order = StrCompareNoCase(tables[middle], tableName);
            if (order == 0) return 1;
            if (order > 0) {
                high = middle - 1;
            } else {
                low = middle + 1;
            }
        }
    }
    LogDebug("List doesn't contains key \n");
    return 0;
}
KV_C_BOUNDARY(0)

void SendNotification(const RowObject *row, const char *tableName) try {
    LogTrace("In send notification\n");
    // With no listeners, no copy of the row is made.
    if (gv_listenerVect.head == nullptr) return;
    // One copy is built per change and passed to each matching listener in turn. It is freed after
    // the loop, so callbacks must not keep the pointer.
    IMDSNotification *notification = CreateIMDSNotification(row, tableName);
    if (notification == nullptr) return;
    const unsigned char state = row->state;
    for (VectorNode *node = gv_listenerVect.head; node != nullptr; node = node->next) {
        NotificationListener *listener = Listener(node);
        if (!listener->enabled) {
            LogDebug("Listener %s  disabled\n", listener->name);
        } else if (!IsListContains(listener->tables, tableName)) {
            LogDebug("Listener not registered for %s table\n", tableName);
        } else if (!Accepts(listener->eventType, state)) {
            LogDebug("Listener not registered for Eventype %d\n", state);
        } else if (listener->callback != nullptr) {
            // A listener with a null callback passes every check but receives nothing.
            listener->callback(notification, listener->name);
        }
    }
    FreeIMDSNotification(notification);
}
KV_C_BOUNDARY_VOID

void DeInitNotification(void) try {
    LogTrace("In DeInit notification\n");
    // Frees each record and its name, then the list's nodes, and leaves an empty list for new
    // registrations.
    for (VectorNode *node = gv_listenerVect.head; node != nullptr; node = node->next) {
        NotificationListener *listener = Listener(node);
        LogTrace("Listener with name %s removed\n", listener->name);
        free(listener->name);
        free(listener);
    }
    FreeVector(&gv_listenerVect);
    InitVector(&gv_listenerVect, nullptr);
}
KV_C_BOUNDARY_VOID

}  // extern "C"
