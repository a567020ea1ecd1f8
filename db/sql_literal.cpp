// Values written into SQL text; see sql_literal.h for the contract.
#include "db/sql_literal.h"

#include "store/column_defn.h"

namespace sqltext {

// Walks the text once with one index: ".5" and "5." pass, while ".", "1e" and "1e+" fail, and an
// empty text or any byte left over (as in "12 ") gives false.
bool IsPlainNumber(std::string_view text) {
    size_t i = 0, n = text.size();
    auto digits = [&] {
        size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t whole = digits();
    size_t fraction = 0;
    if (i < n && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    // At least one digit is needed, before or after the point.
    if (whole + fraction == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == n;
}

// Reserves room for the text and its two quotes; each doubled quote or backslash grows the string
// past that.
std::string Quoted(bool escapesBackslash, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    AppendQuoted(out, escapesBackslash, text);
    return out;
}

std::string Literal(bool escapesBackslash, unsigned char type, std::string_view text, bool quoted) {
    std::string out;
    AppendLiteral(out, escapesBackslash, type, text, quoted);
    return out;
}

}  // namespace sqltext
