// How a value's text is written into a statement: between single quotes with the quote
// doubled (and the backslash too where the dialect reads it as an escape), or bare when it
// reads as a number. The dialect generator and the dialect-free row statements both write
// their values through these functions, so a value that is safe in one is safe in the other.
//
// Internal to the library (C++ only). No state: any thread may call them at once. Each
// returns a new string; lack of memory throws std::bad_alloc, which the callers turn into
// their failure value.
#ifndef KV_DB_SQL_LITERAL_H
#define KV_DB_SQL_LITERAL_H

#include <string>
#include <string_view>

namespace sqltext {

// A number as SQL reads it: sign, digits with an optional fraction, optional exponent.
bool IsPlainNumber(std::string_view text);

// text between single quotes, escaped so that no byte of it can end the literal.
std::string Quoted(bool escapesBackslash, std::string_view text);

// A value of the given column type as the statement writes it. quoted: the statement puts
// this type between quotes. Otherwise only numbers and a boolean's own forms ('t', 'f', 1,
// 0) stay bare; any other text (a CLOB, a DECIMAL that is no number) is quoted, since bare it
// would break the statement or become part of it.
std::string Literal(bool escapesBackslash, unsigned char type, std::string_view text, bool quoted);

}  // namespace sqltext

#endif  // KV_DB_SQL_LITERAL_H
