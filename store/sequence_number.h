/*
 * The sequence generator's numbering for the library's own callers (sequence_generator.h):
 * kept apart from the public header because it is C++ and stays inside the library.
 */
#ifndef KV_STORE_SEQUENCE_NUMBER_H
#define KV_STORE_SEQUENCE_NUMBER_H

#include "store/sequence_generator.h"

// GenerateID for the library's own callers, which report a missing number themselves ("No
// number for the generated column ..."); GenerateID also logs why there is none, for a host
// that reads its last error.
int NextSequenceNumber(const char *tableName, const ColumnDefn *columnDefn);

#endif  // KV_STORE_SEQUENCE_NUMBER_H
