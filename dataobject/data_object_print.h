/*
 * The text listing of a data object, logged at debug level: its tables, then per table the
 * column names and one line per unit with each value and the unit's state. Every value
 * shows as every listing shows it (`tamber select` too): NULL, integers in full, reals in
 * their shortest exact text, dates and times, true/false (store/value_display.h). The listing
 * grows as needed; nothing is cut.
 */
#ifndef KV_DATAOBJECT_DATA_OBJECT_PRINT_H
#define KV_DATAOBJECT_DATA_OBJECT_PRINT_H

#include <stddef.h>

#include "../util/api.h"
#include "data_object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1, or 0 for a null object. */
TAMBER_API int PrintDataObject(DataObject *dataObject);
/* The listing PrintDataObject logs, as a new malloc'd text; null for a null object. */
TAMBER_API char *FormatDataObject(DataObject *dataObject);
/* Writes one cell (" text\t") into buffer of size bytes: 1, or 0 (buffer left empty) when
 * it does not fit or an argument is null. */
TAMBER_API int PrintRowUnitValue(const void *value, int length, char *buffer, size_t size,
                                 unsigned char dataType);

#ifdef __cplusplus
}
#endif

#endif /* KV_DATAOBJECT_DATA_OBJECT_PRINT_H */
