// The parts of a stored date or time value, whichever of its forms it is in: a VelDateTime
// block of VEL_DATETIME_LENGTH, a bare VelDate of VEL_DATE_LENGTH (DATE columns) or a bare
// VelTime of VEL_TIME_LENGTH (TIME columns). Internal to the library (C++ only); no state.
#ifndef KV_STORE_STORED_DATETIME_H
#define KV_STORE_STORED_DATETIME_H

#include "store/column_defn.h"
#include "store/datetime.h"

// Sets *date and *time to the value's parts (null where it has none); false for a length
// that is no form of the type, with both left null.
inline bool StoredDateTimeParts(const void *value, int length, unsigned char type,
                                const VelDate **date, const VelTime **time) {
    *date = nullptr;
    *time = nullptr;
    if (length == VEL_DATETIME_LENGTH) {
        *date = static_cast<const VelDateTime *>(value)->date;
        *time = static_cast<const VelDateTime *>(value)->time;
    } else if (type == VEL_SQL_DATE && length == VEL_DATE_LENGTH) {
        *date = static_cast<const VelDate *>(value);
    } else if (type == VEL_SQL_TIME && length == VEL_TIME_LENGTH) {
        *time = static_cast<const VelTime *>(value);
    } else {
        return false;
    }
    return true;
}

#endif  // KV_STORE_STORED_DATETIME_H
