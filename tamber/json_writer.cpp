// Results as JSON; see json_writer.h for the contract.
#include "tamber/json_writer.h"

#include <stdio.h>

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when none starts there: no
// overlong forms, no surrogates, nothing above U+10FFFF.
size_t Utf8Length(const std::string &text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    // C0 and C1 could only start overlong forms, and 80..BF (continuation bytes) and F5..FF never
    // start a sequence, so all of these fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // encode a surrogate (D800..DFFF).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid, so its lead becomes U+FFFD in
    // JsonString.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

// Counts the run of ASCII digits from at; 0 when there are none or at is already at the end.
size_t Digits(const std::string &text, size_t at) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end - at;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(const std::string &text) {
    size_t at = text.starts_with('-') ? 1 : 0;
    const size_t whole = Digits(text, at);
    // A leading zero may only stand alone: "0" and "-0" pass, "01" fails; "" and a bare "-" have
    // no digits and fail.
    if (whole == 0 || (whole > 1 && text[at] == '0')) return false;
    at += whole;
    if (at < text.size() && text[at] == '.') {
        const size_t fraction = Digits(text, at + 1);
        // "1." fails here for want of a digit after the point.
        if (fraction == 0) return false;
        at += 1 + fraction;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const size_t exponent = Digits(text, at);
        // "1e" and "1e+" fail here: an exponent needs at least one digit.
        if (exponent == 0) return false;
        at += exponent;
    }
    // Trailing text fails the whole number: "1.5x" stops with at on the x.
    return at == text.size();
}

std::string JsonValue(const Cell &cell, CellKind kind) {
    if (!cell) return "null";
    // A number column's "12" goes out bare as 12, but its "1." falls through to the string "1.".
    if (kind == CellKind::kNumber && IsJsonNumber(*cell)) return *cell;
    // Only the exact lowercase words are bare; "TRUE" or "t" becomes a string.
    if (kind == CellKind::kBoolean && (*cell == "true" || *cell == "false")) return *cell;
    return JsonString(*cell);
}

std::string RowObject(const ResultTable &table, const std::vector<Cell> &row) {
    std::string out = "{";
    // Pairs stop at the shorter of header and row, so surplus cells or surplus names are left out
    // of the object.
    for (size_t i = 0; i < table.header.size() && i < row.size(); ++i) {
        if (i > 0) out += ",";
        // A column with no kind entry is written as text.
        const CellKind kind = i < table.kinds.size() ? table.kinds[i] : CellKind::kText;
        out += JsonString(table.header[i]) + ":" + JsonValue(row[i], kind);
    }
    return out + "}";
}

// "[", the items one a line, "]": a person can still read it, and a script reads any layout.
std::string JsonArray(const std::vector<std::string> &items, const std::string &indent) {
    // An empty list is "[]" on one line, with no indent and no line break.
    if (items.empty()) return "[]";
    std::string out = "[\n";
    for (size_t i = 0; i < items.size(); ++i) {
        // Items sit two spaces deeper than indent and the closing bracket at indent itself, so a
        // rows array nested with indent "  " lines up inside its query object.
        out += indent + "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return out + indent + "]";
}

std::string RowsArray(const ResultTable &table, const std::string &indent) {
    std::vector<std::string> items;
    items.reserve(table.rows.size());
    for (const auto &row : table.rows) items.push_back(RowObject(table, row));
    return JsonArray(items, indent);
}

}  // namespace

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
            ++at;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
            ++at;
        } else if (byte < 0x80) {
            out += char(byte);
            ++at;
        } else if (const size_t length = Utf8Length(text, at)) {
            out.append(text, at, length);
            at += length;
        } else {
            out += "\\ufffd";
            ++at;
        }
    }
    return out + "\"";
}

std::string JsonText(const ResultTable &table) {
    // The top-level array has no indent; the trailing line feed ends the output's last line.
    return RowsArray(table, "") + "\n";
}

std::string JsonText(const std::vector<QueryResult> &results) {
    std::vector<std::string> items;
    items.reserve(results.size());
    for (const QueryResult &result : results) {
        // The rows array gets indent "  " because each query object is already one level inside
        // the outer array.
        items.push_back("{\"id\":" + std::to_string(result.id) +
                        ",\"sql\":" + JsonString(result.sql) +
                        ",\"rows\":" + RowsArray(result.table, "  ") + "}");
    }
    return JsonArray(items, "") + "\n";
}
