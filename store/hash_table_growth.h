// A StringHashTable that grows with its entries, for tables whose size nobody can guess, such
// as the memory of the references a table-data XML file makes between its rows. It is used
// through every function of hash_table.h, with two differences: it doubles its bucket count
// whenever it holds more than two keys per bucket, and it spreads keys with a stronger hash
// (FNV-1a), so GetHashKeys' order is its own. Entries keep their addresses through a growth.
// A growth that cannot get its memory is skipped; the table stays correct, only slower.
// Internal to the library (C++ only); no lock, as for every StringHashTable.
#ifndef KV_STORE_HASH_TABLE_GROWTH_H
#define KV_STORE_HASH_TABLE_GROWTH_H

#include "store/hash_table.h"

// As CreateHashTable: 1, or 0 (nothing allocated) for a null table, a negative count or OOM.
int CreateGrowingHashTable(StringHashTable *table, int bucketCount);

#endif  // KV_STORE_HASH_TABLE_GROWTH_H
