// A value fetched from a database, in the stored form of the column type the driver reported
// (ResultSet cell), turned into the stored form of the table column's own type. Engines hold
// some types in others (PostgreSQL an unsigned int in bigint, an unsigned 64-bit integer in
// numeric(20,0); SQLite a double as text), and drivers report integers of every width as
// their own SQL types: the table's definition, not the driver, says what a value is.
//
// Internal to the library (C++ only). No state: any thread may call it at once. Lack of memory
// throws std::bad_alloc.
#ifndef KV_DB_STORED_VALUE_CAST_H
#define KV_DB_STORED_VALUE_CAST_H

#include <stdint.h>

#include <string>

namespace storedcast {

// A new malloc'd value (a zero byte after it; dates as one block, see column_defn.h) of type
// `to` made from `length` bytes of type `from`, with *outLength its stored length. Null, with
// *why saying what was wrong, when the value does not fit the type (a negative number for an
// unsigned type, 300 for a TINYINT, text that is no number or date).
void *CastStoredValue(const void *bytes, int32_t length, unsigned char from, unsigned char to,
                      int32_t *outLength, std::string *why);

}  // namespace storedcast

#endif  // KV_DB_STORED_VALUE_CAST_H
