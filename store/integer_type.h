// The integer column types (TINYINT to UNSIGNED LONG INT): their stored widths and whether
// they are signed, shared by the code that stores, reads and casts integer values so that
// every layer agrees on one layout. Internal to the library (C++ only); no state.
#ifndef KV_STORE_INTEGER_TYPE_H
#define KV_STORE_INTEGER_TYPE_H

#include "store/column_defn.h"

namespace integertype {

inline bool IsInteger(unsigned char type) {
    return type >= VEL_SQL_TINYINT && type <= VEL_SQL_UNSIGNED_LONG_INT;
}

inline bool IsSigned(unsigned char type) {
    return type == VEL_SQL_TINYINT || type == VEL_SQL_SMALLINT || type == VEL_SQL_INT ||
           type == VEL_SQL_BIGINT;
}

// The stored width in bytes; 8 for any type that is no narrower integer.
inline int Width(unsigned char type) {
    switch (type) {
        case VEL_SQL_TINYINT:
        case VEL_SQL_UNSIGNED_TINYINT:
            return 1;
        case VEL_SQL_SMALLINT:
        case VEL_SQL_UNSIGNED_SMALLINT:
            return 2;
        case VEL_SQL_INT:
        case VEL_SQL_UNSIGNED_INT:
            return 4;
        default:
            return 8;
    }
}

}  // namespace integertype

#endif  // KV_STORE_INTEGER_TYPE_H
