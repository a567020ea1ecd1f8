// Custom view definitions and the views' TableData; see custom_view.h for the contract.
#include "store/custom_view.h"

#include <stdlib.h>

#include "logging/log.h"
#include "store/table_data.h"
#include "util/c_boundary.h"
#include "util/strings.h"

extern "C" {

CustomViewDefn *CreateCustomViewDefn(unsigned char baseTableCount, char **baseTableNames,
                                     Vector *columns) try {
    LogTrace("@@@ Inside CreateCustomViewDefn @@@\n");
    // calloc zeroes the record, then the three fields take the arguments as given: the definition
    // holds the caller's array and vector themselves, not copies.
    CustomViewDefn *defn = static_cast<CustomViewDefn *>(calloc(1, sizeof(CustomViewDefn)));
    if (defn == nullptr) {
        LogError("Could not allocate memory for CustomViewDefn\n");
        return nullptr;
    }
    defn->baseTableCount = baseTableCount;
    defn->baseTableNames = baseTableNames;
    defn->columns = columns;
    return defn;
}
KV_C_BOUNDARY(nullptr)

ViewColumnDefn *CreateViewColumnDefn(char *columnName, int value, unsigned char flag,
                                     ColumnDefn *columnDefn) try {
    LogTrace("@@@ Inside CreateViewColumnDefn @@@\n");
    // The name and base column pointers are stored, not copied, and this record never frees them.
    ViewColumnDefn *column = static_cast<ViewColumnDefn *>(calloc(1, sizeof(ViewColumnDefn)));
    if (column == nullptr) {
        LogError("Could not allocate memory for ViewColumnDefn\n");
        return nullptr;
    }
    column->columnName = columnName;
    column->value = value;
    column->flag = flag;
    column->columnDefn = columnDefn;
    return column;
}
KV_C_BOUNDARY(nullptr)

int CreateCustomViewData(const char *viewName, CustomViewDefn *viewDefn) try {
    LogTrace("@@@ Inside CreateCustomViewData @@@\n");
    // Every 0 return leaves viewDefn with the caller, who must still free it; only a successful
    // append hands it to the new TableData.
    if (viewName == nullptr || viewDefn == nullptr) return 0;
    // A name already in the table list, whether a table or a view, is refused rather than
    // shadowed.
    if (GetTableDataByName(viewName) != nullptr) return 0;
    TableData *view = static_cast<TableData *>(calloc(1, sizeof(TableData)));
    if (view == nullptr) return 0;
    if (AllocCopyString(&view->name, viewName) != 1) {
        free(view);
        return 0;
    }
    view->kind = TABLE_DATA_VIEW;
    view->viewDefn = viewDefn;
    view->columnCount = viewDefn->columns != nullptr ? viewDefn->columns->count : 0;
    // On a failed append the copied name and the record are freed but viewDefn is not, keeping the
    // ownership rule above.
    if (AddElementData(GetTableDataList(), view) != 1) {
        free(view->name);
        free(view);
        return 0;
    }
    return 1;
}
KV_C_BOUNDARY(0)

void FreeCustomViewDefn(CustomViewDefn *viewDefn) try {
    LogTrace("@@@ Inside FreeCustomViewDefn @@@\n");
    if (viewDefn == nullptr) return;
    if (viewDefn->columns != nullptr) {
        // Each element is a ViewColumnDefn freed on its own; the column name and base ColumnDefn
        // it points at are not owned and stay.
        for (VectorNode *node = viewDefn->columns->head; node != nullptr; node = node->next) {
            free(node->element);
        }
        FreeVector(viewDefn->columns);
        free(viewDefn->columns);
        // Clearing the fields means a second call on the same record frees nothing twice.
        viewDefn->columns = nullptr;
    }
    if (viewDefn->baseTableNames != nullptr) {
        // baseTableCount must equal the array's length, since it alone bounds the loop over the
        // names.
        for (int i = 0; i < viewDefn->baseTableCount; ++i) free(viewDefn->baseTableNames[i]);
        free(viewDefn->baseTableNames);
        viewDefn->baseTableNames = nullptr;
    }
}
KV_C_BOUNDARY_VOID

}  // extern "C"
