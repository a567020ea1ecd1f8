// How a value's text is written into a statement: between single quotes with the quote
// doubled (and the backslash too where the dialect reads it as an escape), or bare when it
// reads as a number. The dialect generator and the dialect-free row statements both write
// their values through these functions, so a value that is safe in one is safe in the other.
//
// Internal to the library (C++ only). No state: any thread may call them at once. Quoted and
// Literal return a new string; the Append forms write into any out that has
// append(const char *, size_t), so a statement's values need no text of their own. Lack of
// memory throws std::bad_alloc, which the callers turn into their failure value.
#ifndef KV_DB_SQL_LITERAL_H
#define KV_DB_SQL_LITERAL_H

#include <stddef.h>

#include <string>
#include <string_view>

#include "store/column_defn.h"

namespace sqltext {

// A number as SQL reads it: sign, digits with an optional fraction, optional exponent.
bool IsPlainNumber(std::string_view text);

// text between single quotes, escaped so that no byte of it can end the literal.
template <typename Out>
void AppendQuoted(Out &out, bool escapesBackslash, std::string_view text) {
    out.append("'", 1);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\'' && !(c == '\\' && escapesBackslash)) continue;
        out.append(text.data() + start, i + 1 - start);
        out.append(&c, 1);  // doubled
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
    out.append("'", 1);
}
std::string Quoted(bool escapesBackslash, std::string_view text);

// A value of the given column type as the statement writes it. quoted: the statement puts
// this type between quotes. Otherwise only numbers and a boolean's own forms ('t', 'f', 1,
// 0) stay bare; any other text (a CLOB, a DECIMAL that is no number) is quoted, since bare it
// would break the statement or become part of it.
template <typename Out>
void AppendLiteral(Out &out, bool escapesBackslash, unsigned char type, std::string_view text,
                   bool quoted) {
    if (!quoted && (type == VEL_SQL_BOOLEAN || IsPlainNumber(text))) {
        out.append(text.data(), text.size());
    } else {
        AppendQuoted(out, escapesBackslash, text);
    }
}
std::string Literal(bool escapesBackslash, unsigned char type, std::string_view text, bool quoted);

}  // namespace sqltext

#endif  // KV_DB_SQL_LITERAL_H
