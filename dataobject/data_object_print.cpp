/*
 * Builds the text listing of a data object in a std::string and hands it back as a malloc'd copy.
 * FormatDataObject walks the table list, then each collection and its units, and renders every
 * cell through CellText. PrintDataObject logs that text at debug level and frees it.
 * PrintRowUnitValue renders a single cell into a buffer the caller supplies.
 */
#include "dataobject/data_object_print.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "dataobject/row_collection.h"
#include "logging/log.h"
#include "store/value_display.h"
#include "util/c_boundary.h"

namespace {

// One cell, with the text every listing shows for the value (store/value_display.h).
std::string CellText(const void *value, int length, unsigned char dataType) {
    return " " + DisplayValueText(value, length, dataType) + "\t";
}

}  // namespace

extern "C" {

int PrintRowUnitValue(const void *value, int length, char *buffer, size_t size,
                      unsigned char dataType) try {
    if (buffer == nullptr || size == 0) return 0;
    std::string cell = CellText(value, length, dataType);
    // The buffer must also hold the terminator. For example, " 42\t" is 4 characters and needs
    // size 5, so with size 4 the call fails and leaves an empty string.
    if (cell.size() >= size) {
        buffer[0] = '\0';
        return 0;
    }
    // The copy includes the terminating null, which the size check above left room for.
    memcpy(buffer, cell.c_str(), cell.size() + 1);
    return 1;
}
KV_C_BOUNDARY(0)

char *FormatDataObject(DataObject *dataObject) try {
    if (dataObject == nullptr) return nullptr;
    std::string text = "Tables selected in DataObject: \n";
    for (VectorNode *n = dataObject->tableList->head; n != nullptr; n = n->next) {
        text += static_cast<char *>(n->element);
        text += "\n";
    }
    text += "*************\n";
    for (RowCollection *c = dataObject->firstCollection; c != nullptr; c = c->next) {
        text += "Table Name: ";
        text += c->tableName;
        text += "\n";
        // A collection with no units shows only its name, with no header line.
        if (c->firstRowUnit == nullptr) continue;
        int count = CountCollectionColumns(c);
        for (int i = 0; i < count; ++i) text += std::string(" ") + c->columnNames[i] + "\t";
        text += "RowState\n";
        for (RowUnit *u = c->firstRowUnit; u != nullptr; u = u->next) {
            for (int i = 0; i < count; ++i)
                text += CellText(u->values[i], u->lengths[i], c->columnTypes[i]);
            // The state is printed as its number, after the unit's cells.
            text += std::to_string(u->state) + "\n";
        }
        text += "\n\n";
    }
    // The caller owns this copy and releases it with free, as PrintDataObject does.
    return strdup(text.c_str());
}
KV_C_BOUNDARY(nullptr)

int PrintDataObject(DataObject *dataObject) try {
    LogTrace("@@@ Inside PrintDataObject @@@\n");
    if (dataObject == nullptr) {
        LogError("Cannot print DataObject.  dataObjectPtr is NULL\n");
        return 0;
    }
    char *text = FormatDataObject(dataObject);
    if (text == nullptr) return 0;
    LogDebug("\n%s\n", text);
    free(text);
    return 1;
}
KV_C_BOUNDARY(0)

}  // extern "C"
