// Whether a text reads as a value of a column type, and why not. This is the one reader
// behind every conversion of text into a stored value (ConvertStringToColumnValue, the
// table-data XML builder, criteria literals), so all of them accept the same texts and a
// refusal names the same reason whichever path met it.
//
// A text reads as:
//   integers (1 to 8)   an optional sign and decimal digits, within the type's range;
//   FLOAT, REAL, DOUBLE the plain SQL number syntax (exponent allowed, no inf/nan), finite
//                       and not underflowing to zero at the type's width;
//   DECIMAL, NUMERIC    the same syntax (kept as written, so any size);
//   DATE                YYYY-MM-DD, or a date and time (the time is kept);
//   TIME                HH:MM[:SS], or a date and time;
//   DATETIME            YYYY-MM-DD[( |T)HH:MM[:SS]] (a date alone is midnight);
//                       seconds may carry a fraction, which is dropped; fields must form a
//                       real calendar date and time of day;
//   BOOLEAN             true/false, t/f, 1/0, in any case;
//   anything else       any text.
// Nothing here allocates except the reason text; no lock; any thread.
#ifndef KV_STORE_VALUE_CHECK_H
#define KV_STORE_VALUE_CHECK_H

#include <stdint.h>

#include <string>

#include "store/column_defn.h"

namespace valuecheck {

struct DateTimeFields {
    int year, month, day;
    int hour, minute, second;
    bool hasDate, hasTime;
};

// Each returns true with the value, or false with *why set to a reason that completes the
// sentence "'<text>' ..." (for example "does not fit TINYINT (-128 to 127)").
// ReadInteger gives the value's two's-complement bits (a negative value of a signed type
// sign-extended to 64 bits).
bool ReadInteger(const char *text, unsigned char type, uint64_t *bits, std::string *why);
bool ReadDouble(const char *text, double *value, std::string *why);
bool ReadSingle(const char *text, float *value, std::string *why);
bool ReadDateTime(const char *text, unsigned char type, DateTimeFields *fields, std::string *why);
bool ReadBoolean(const char *text, bool *value, std::string *why);

// Whether text reads as a value of type (any of the above, by type); *why as above.
bool CheckValueText(const char *text, unsigned char type, std::string *why);

// Whether text, which reads as a value of type, is one the column allows: equal to an entry
// of a list, or within a range (bounds included). Integers, reals and decimals compare as
// numbers, dates and times as points in time, other types as bytes. A bound that does not
// itself read as the type refuses every value, naming the bound. *why as above.
bool CheckAllowedValue(const char *text, unsigned char type, const AllowedValues *allowed,
                       std::string *why);

// The name by which messages call a type ("TINYINT", "UNSIGNED INT", ...).
const char *TypeName(unsigned char type);

// The refusal message every path gives for one value:
// "table T, column C, row R: 'V' <why>". row may be empty (then left out).
std::string RefusalText(const char *table, const char *column, const std::string &row,
                        const char *value, const std::string &why);

}  // namespace valuecheck

#endif  // KV_STORE_VALUE_CHECK_H
