// The one SQL generator behind the four dialects; see sqlgen.h for the contract and
// sqlgen_dialects.cpp for what differs between them.
#include "db/sqlgen.h"

#include <apr_pools.h>
#include <apr_strings.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/bound_row.h"
#include "db/providers.h"
#include "db/sql_literal.h"
#include "db/stored_value_cast.h"
#include "db/string_buffer.h"
#include "logging/log.h"
#include "store/column_defn.h"
#include "store/datetime.h"
#include "store/integer_type.h"
#include "store/row_object.h"
#include "store/stored_datetime.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

using sqltext::IsPlainNumber;
using sqltext::Literal;
using sqltext::Quoted;

enum Operation { kSelect = 0, kUpdate, kInsert, kDelete, kCreate, kConvert };

constexpr uint32_t kStatementStep = 512;  // selects and create-table grow in these steps
// Deeper criteria trees are refused rather than risking the stack on a runaway (or cyclic)
// tree; a real condition is nowhere near this.
constexpr int kMaxCriteriaDepth = 1000;

const char *const kUnsupportedType = "Unsupported Datatype Used in Query generation.\n";

// Statement text over a StringBuffer. The first failed append sticks, so writers append
// freely and the caller asks once at the end.
class Sql {
  public:
    Sql(uint32_t capacity, uint32_t step) : ok_(InitStringBuffer(&buffer_, capacity, step) == 1) {}
    ~Sql() { FreeStringBuffer(&buffer_); }
    Sql(const Sql &) = delete;
    Sql &operator=(const Sql &) = delete;

    Sql &operator<<(std::string_view text) {
        // An empty view may have no bytes at all, which the buffer would take for a missing text.
        if (ok_ && !text.empty()) {
            ok_ = AppendBytesToStringBuffer(&buffer_, text.data(), text.size()) == 1;
        }
        return *this;
    }
    Sql &operator<<(long long number) { return *this << std::string_view(std::to_string(number)); }
    // For the sqltext Append* writers.
    void append(const char *bytes, size_t n) { *this << std::string_view(bytes, n); }
    bool ok() const { return ok_; }

    // A malloc'd copy for the caller, or null.
    char *Release() const {
        if (!ok_) return nullptr;
        char *copy = static_cast<char *>(malloc(size_t(buffer_.length) + 1));
        if (copy == nullptr) {
            LogError("@@@ Query String Copy falied @@@\n");
            return nullptr;
        }
        memcpy(copy, buffer_.text, size_t(buffer_.length) + 1);
        return copy;
    }
    // The buffer's own text for the caller (free), or null; the buffer is empty afterwards.
    // Row statements are written many at a time, and a copy would only be thrown away.
    char *Hand() {
        if (!ok_) return nullptr;
        char *text = buffer_.text;
        buffer_ = StringBuffer{};
        ok_ = false;
        return text;
    }

  private:
    StringBuffer buffer_;
    bool ok_;
};

std::string_view Text(const char *text) {
    return text ? std::string_view(text) : std::string_view();
}

// Bytes of a value up to its length or its first zero byte, as text.
std::string_view BytesText(const void *bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) return {};
    const char *text = static_cast<const char *>(bytes);
    return {text, strnlen(text, size_t(length))};
}

bool SameName(const char *a, const char *b) {
    return a && b && StrCompareNoCase(a, b) == 0;
}

template <typename T>
std::vector<T *> Elements(const Vector *vector) {
    std::vector<T *> out;
    if (vector == nullptr) return out;
    out.reserve(size_t(vector->count > 0 ? vector->count : 0));
    for (const VectorNode *node = vector->head; node != nullptr; node = node->next) {
        out.push_back(static_cast<T *>(node->element));
    }
    return out;
}

// ---- values ----

// "Y-M-D", "h:m:s" or both joined by a blank (seconds may carry a fraction).
bool IsDateTimeText(std::string_view text) {
    size_t i = 0;
    auto fields = [&](char separator) {
        for (int field = 0; field < 3; ++field) {
            if (field > 0 && (i >= text.size() || text[i++] != separator)) return false;
            size_t start = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            if (i == start) return false;
        }
        return true;
    };
    const bool hasDate = text.find('-') != std::string_view::npos;
    if (hasDate && !fields('-')) return false;
    if (hasDate && i == text.size()) return true;
    if (hasDate && text[i++] != ' ') return false;
    if (!fields(':')) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
    return i == text.size();
}

bool InSet(uint32_t types, unsigned char type) {
    return type < 32 && (types >> type) & 1u;
}

// With an exponent always: MariaDB reads a literal without one as an exact decimal and
// rounds that to a double its own way, one bit off at times (0.30000000000000004); a
// literal with an exponent it reads as a double, as the other engines do.
// (A number kept as text is not read by the engine, and is kept in its shortest form.)
std::string RealText(double value, bool kept = false) {
    char buffer[40];
    auto result =
        kept ? std::to_chars(buffer, buffer + sizeof buffer, value)
             : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return std::string(buffer, result.ptr);
}

// A float or double as the shortest text that reads back as the same bits. A single is
// written as the double it equals: an engine that reads the literal as a double first (and
// then rounds it to a single) gets exactly the single again.
std::optional<std::string> StoredRealText(const void *value, int length, unsigned char type,
                                          bool kept = false, const char *largestSingle = nullptr) {
    if (type != VEL_SQL_DOUBLE && length == int(sizeof(float))) {
        float single;
        memcpy(&single, value, sizeof single);
        if (largestSingle != nullptr && (single == FLT_MAX || single == -FLT_MAX)) {
            return std::string(single < 0 ? "-" : "") + largestSingle;
        }
        return RealText(double(single), kept);
    }
    if (type == VEL_SQL_DOUBLE && length == int(sizeof(double))) {
        double real;
        memcpy(&real, value, sizeof real);
        return RealText(real, kept);
    }
    return std::nullopt;
}

// The part of a date or time value its type holds: "YYYY-MM-DD" for DATE, "HH:MM:SS" for
// TIME, both for DATETIME (a DATETIME with a date alone at midnight). Engines take these forms
// for their own types, and as text (SQLite) they sort in time order.
std::optional<std::string> StoredDateText(const void *value, int length, unsigned char type) {
    const VelDate *date = nullptr;
    const VelTime *time = nullptr;
    StoredDateTimeParts(value, length, type, &date, &time);
    char text[48];
    const VelTime midnight{0, 0, 0};
    if (type == VEL_SQL_DATETIME && date != nullptr && time == nullptr) time = &midnight;
    if (type != VEL_SQL_TIME && date != nullptr && (type == VEL_SQL_DATE || time != nullptr)) {
        int n = snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
        if (type == VEL_SQL_DATETIME) {
            snprintf(text + n, sizeof text - size_t(n), " %02d:%02d:%02d", time->hour, time->minute,
                     time->second);
        }
        return std::string(text);
    }
    if (type != VEL_SQL_DATE && time != nullptr) {
        snprintf(text, sizeof text, "%02d:%02d:%02d", time->hour, time->minute, time->second);
        return std::string(text);
    }
    return std::nullopt;
}

// A row or default value's text before quoting, with a boolean in the dialect's own form.
// Nullopt for a value the store has no text for (code 0, a length that is no form of its
// type).
std::optional<std::string> StoredText(const SqlDialect &dialect, const void *value, int length,
                                      unsigned char type) {
    switch (type) {
        case VEL_SQL_FLOAT:
        case VEL_SQL_DOUBLE:
        case VEL_SQL_REAL:
            return StoredRealText(value, length, type, InSet(dialect.textKeptTypes, type),
                                  dialect.largestSingle);
        case VEL_SQL_DATE:
        case VEL_SQL_TIME:
        case VEL_SQL_DATETIME:
            return StoredDateText(value, length, type);
        default:
            break;
    }
    char *text = ConvertColumnValueToString(value, length, type);
    if (text == nullptr) return std::nullopt;
    std::string out(text);
    free(text);
    if (type == VEL_SQL_BOOLEAN && dialect.booleanWords) {
        out = out == "'t'" ? "true" : "false";
    } else if (type == VEL_SQL_BOOLEAN && dialect.booleanDigits) {
        out = out == "'t'" ? "1" : "0";
    }
    return out;
}

// A BLOB in the engine's hexadecimal literal: every byte value, zero included, survives.
std::string BlobLiteral(const SqlDialect &dialect, const void *value, int length) {
    static const char kDigits[] = "0123456789abcdef";
    const auto *bytes = static_cast<const unsigned char *>(value);
    std::string out(Text(dialect.blobPrefix));
    out.reserve(out.size() + 2 * size_t(length > 0 ? length : 0) + 16);
    for (int i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out + std::string(Text(dialect.blobSuffix));
}

// A value's text as the dialect's statements write it: Literal, except for an unsigned 64-bit
// integer of a dialect that keeps those as fixed-width text (SqlDialect.unsignedBigintAsText).
std::string ValueLiteral(const SqlDialect &dialect, unsigned char type, std::string_view text,
                         bool quoted) {
    constexpr size_t kWidth = 20;  // the digits of 2^64 - 1
    if (type == VEL_SQL_UNSIGNED_LONG_INT && dialect.unsignedBigintAsText && !text.empty() &&
        text.size() <= kWidth && text.find_first_not_of("0123456789") == std::string_view::npos) {
        return Quoted(false, std::string(kWidth - text.size(), '0') + std::string(text));
    }
    return Literal(dialect.escapesBackslash, type, text, quoted);
}

// A column name as the dialect writes it: a word the engine reserves is quoted, in capitals,
// so that it names the same column as the bare word would if it were allowed (an unquoted
// name is read in capitals). Other names are written as they are.
std::string Name(const SqlDialect &dialect, std::string_view name) {
    if (dialect.reservedWords == nullptr || name.empty()) return std::string(name);
    std::string upper(name);
    for (char &c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    for (const char *const *word = dialect.reservedWords; *word != nullptr; ++word) {
        if (upper == *word) return "\"" + upper + "\"";
    }
    return std::string(name);
}

constexpr uint32_t TypeBits(std::initializer_list<int> types) {
    uint32_t bits = 0;
    for (int t : types) bits |= uint32_t(1) << t;
    return bits;
}

// The quoted type sets of the statements.
constexpr uint32_t kQ7 = TypeBits({VEL_SQL_CHAR, VEL_SQL_VARCHAR, VEL_SQL_DATE, VEL_SQL_TIME,
                                   VEL_SQL_DATETIME, VEL_SQL_BLOB, VEL_SQL_TEXT});
constexpr uint32_t kQ6 = kQ7 & ~TypeBits({VEL_SQL_TEXT});
constexpr uint32_t kDeleteKeyQuoted =
    TypeBits({VEL_SQL_CHAR, VEL_SQL_VARCHAR, VEL_SQL_BLOB, VEL_SQL_TEXT});

// A stored value as the statement writes it; quoted: the statement quotes this type. A type
// the dialect keeps as text is always quoted, so the engine does not read it as a number.
std::optional<std::string> ValueLiteral(const SqlDialect &dialect, const void *value, int length,
                                        unsigned char type, bool quoted) {
    if (type == VEL_SQL_BLOB) return BlobLiteral(dialect, value, length);
    std::optional<std::string> text = StoredText(dialect, value, length, type);
    if (!text) return std::nullopt;
    return ValueLiteral(dialect, type, *text, quoted || InSet(dialect.textKeptTypes, type));
}

// Appends a stored value as ValueLiteral writes it. Integers and texts, most of what rows
// hold, go straight into the statement; the other types through their text. False for a
// value the store has no text for.
bool AppendValue(Sql &sql, const SqlDialect &dialect, const void *value, int length,
                 unsigned char type, bool quoted) {
    quoted = quoted || InSet(dialect.textKeptTypes, type);
    if (integertype::IsInteger(type) &&
        !(type == VEL_SQL_UNSIGNED_LONG_INT && dialect.unsignedBigintAsText)) {
        if (length != 1 && length != 2 && length != 4 && length != 8) return false;
        const long long bits = ReadStoredInteger(value, length, type);
        char digits[24];
        const std::to_chars_result end = integertype::IsSigned(type)
                                             ? std::to_chars(digits, digits + sizeof digits, bits)
                                             : std::to_chars(digits, digits + sizeof digits,
                                                             static_cast<unsigned long long>(bits));
        sqltext::AppendLiteral(sql, dialect.escapesBackslash, type,
                               std::string_view(digits, size_t(end.ptr - digits)), quoted);
        return true;
    }
    if (type == VEL_SQL_CHAR || type == VEL_SQL_VARCHAR || type == VEL_SQL_TEXT) {
        if (length < 0) return false;
        sqltext::AppendLiteral(sql, dialect.escapesBackslash, type, BytesText(value, length),
                               quoted);
        return true;
    }
    std::optional<std::string> text = ValueLiteral(dialect, value, length, type, quoted);
    if (!text) return false;
    sql << *text;
    return true;
}

// Whether StoredText has a text for the value, without making it for the types AppendValue
// writes directly.
bool HasStoredText(const SqlDialect &dialect, const void *value, int length, unsigned char type) {
    if (integertype::IsInteger(type))
        return length == 1 || length == 2 || length == 4 || length == 8;
    if (type == VEL_SQL_CHAR || type == VEL_SQL_VARCHAR || type == VEL_SQL_TEXT) return length >= 0;
    return StoredText(dialect, value, length, type).has_value();
}

// ---- table definitions ----

std::vector<ColumnDefn *> Columns(const TableDefn *defn) {
    return defn ? Elements<ColumnDefn>(defn->columns) : std::vector<ColumnDefn *>();
}

bool IsKeyColumn(const TableDefn *defn, const char *columnName) {
    const TableConstraints *constraints = defn->constraints;
    if (constraints == nullptr || constraints->primaryKeyColumns == nullptr) return false;
    for (int i = 0; i < constraints->primaryKeyCount; ++i) {
        if (SameName(constraints->primaryKeyColumns[i], columnName)) return true;
    }
    return false;
}

int KeyCount(const TableDefn *defn) {
    const TableConstraints *constraints = defn->constraints;
    return constraints && constraints->primaryKeyColumns ? constraints->primaryKeyCount : 0;
}

// ---- select ----

class SelectWriter {
  public:
    SelectWriter(const SqlDialect &dialect, SelectQuery *query, Sql &out)
        : d_(dialect), q_(*query), out_(out) {}

    bool Write() {
        const bool hasColumns = q_.columns.count > 0;
        const bool hasJoins = q_.joins.count > 0;
        const bool hasTables = q_.tables.count > 0;
        if (!hasJoins && !hasTables) {
            LogError("\nNo Tables To Be Selected\n");
            return false;
        }
        out_ << "select ";
        if (d_.limitStyle == SQL_FIRST_SKIP_HEAD) {
            if (q_.first != 0) out_ << "first " << q_.first << " ";
            if (q_.skip != 0) out_ << "skip " << q_.skip << " ";
            if (!hasColumns) out_ << " ";
        }
        if (hasColumns) {
            if (!Columns()) return false;
            out_ << "from ";
        } else {
            out_ << "* from ";
        }
        if (hasJoins && !Joins()) return false;
        if (hasTables) {
            if (hasJoins) out_ << ",";
            if (!Tables()) return false;
        }
        if (q_.criteria != nullptr) {
            out_ << "where ";
            if (!Criteria(q_.criteria, 0)) return false;
        }
        if (q_.groupBy != nullptr && !GroupBy()) return false;
        if (q_.sort != nullptr && !Sort()) return false;
        if (d_.limitStyle == SQL_LIMIT_OFFSET && q_.first != 0) {
            out_ << "limit " << q_.first;
            if (q_.skip != 0) out_ << " offset " << q_.skip;
        } else if (d_.limitStyle == SQL_LIMIT_SKIP_FIRST && q_.first != 0) {
            out_ << "limit";
            if (q_.skip != 0) out_ << " " << q_.skip << " ,";
            out_ << " " << q_.first;
        }
        return true;
    }

  private:
    static bool Refuse(const char *what) {
        LogError("Incomplete select query: %s\n", what);
        return false;
    }

    static std::string Prefix(const SelectColumn *column) {
        if (column->tableAlias) return std::string(column->tableAlias) + ".";
        if (column->tableName) return std::string(column->tableName) + ".";
        return {};
    }

    static bool Named(const SelectColumn *column) {
        if (column != nullptr && column->columnName != nullptr) return true;
        LogError("\nColumn Name is NULL\n");
        return false;
    }

    static bool ValidAggregate(unsigned char aggregate) {
        if (aggregate <= AGGREGATE_AVG) return true;
        LogError("Invalid Aggregate\n");
        return false;
    }

    bool Columns() {
        std::vector<SelectColumn *> columns = Elements<SelectColumn>(&q_.columns);
        for (size_t i = 0; i < columns.size(); ++i) {
            const SelectColumn *c = columns[i];
            if (c == nullptr || !ValidAggregate(c->aggregate)) return false;
            if (c->aggregate == AGGREGATE_NONE) {
                if (!Named(c)) return false;
                out_ << Prefix(c) << Name(d_, c->columnName);
                if (c->columnAlias) out_ << " as " << c->columnAlias << " ";
            } else if (c->columnName == nullptr) {
                out_ << " " << gv_aggregateTexts[c->aggregate] << "(*)";
            } else {
                out_ << " " << gv_aggregateTexts[c->aggregate] << "(" << Prefix(c)
                     << Name(d_, c->columnName) << ")";
            }
            out_ << (i + 1 < columns.size() ? "," : " \n");
        }
        return true;
    }

    // A join column's table prefix: its own, else the join's alias or table on its side.
    static std::string JoinPrefix(const SelectColumn *column, const char *alias,
                                  const char *table) {
        std::string own = Prefix(column);
        if (!own.empty()) return own;
        return std::string(alias ? alias : table) + ".";
    }

    bool Joins() {
        std::vector<SelectJoin *> joins = Elements<SelectJoin>(&q_.joins);
        for (size_t i = 0; i < joins.size(); ++i) {
            const SelectJoin *join = joins[i];
            if (join == nullptr || join->baseTable == nullptr || join->refTable == nullptr) {
                return Refuse("a join without its tables");
            }
            if (i == 0) {
                out_ << " " << join->baseTable << " ";
                if (join->baseAlias) out_ << d_.joinAliasPrefix << join->baseAlias << " ";
            }
            if (join->joinType == INNER_JOIN) {
                out_ << " inner join ";
            } else if (join->joinType == LEFT_JOIN) {
                out_ << " left join ";
            } else {
                LogError("Invalid Join Type\n");
                return false;
            }
            out_ << " " << join->refTable << " ";
            if (join->refAlias) out_ << d_.joinAliasPrefix << join->refAlias << " ";
            if (join->baseColumns == nullptr || join->refColumns == nullptr) continue;
            std::vector<SelectColumn *> base = Elements<SelectColumn>(join->baseColumns);
            std::vector<SelectColumn *> ref = Elements<SelectColumn>(join->refColumns);
            if (base.empty() || base.size() != ref.size()) {
                return Refuse("join columns that do not pair up");
            }
            out_ << " on ";
            for (size_t k = 0; k < base.size(); ++k) {
                if (!Named(base[k]) || !Named(ref[k])) return false;
                out_ << JoinPrefix(base[k], join->baseAlias, join->baseTable)
                     << Name(d_, base[k]->columnName) << " = "
                     << JoinPrefix(ref[k], join->refAlias, join->refTable)
                     << Name(d_, ref[k]->columnName) << (k + 1 < base.size() ? " and " : " ");
            }
        }
        return true;
    }

    bool Tables() {
        std::vector<SelectTable *> tables = Elements<SelectTable>(&q_.tables);
        for (size_t i = 0; i < tables.size(); ++i) {
            const SelectTable *table = tables[i];
            if (table == nullptr || table->name == nullptr) return Refuse("a table without name");
            out_ << table->name;
            if (table->alias) out_ << d_.tableAliasPrefix << table->alias << " ";
            out_ << (i + 1 < tables.size() ? ", " : "\n");
        }
        return true;
    }

    // The value of a leaf or having condition as the statement writes it.
    std::optional<std::string> ValueText(const QueryCriterion *leaf, bool quoted) {
        const unsigned char type = leaf->column->dataType;
        const char *text = CriteriaValueToText(leaf->value, leaf->length, type, q_.pool);
        if (text == nullptr) {
            LogError(kUnsupportedType);
            return std::nullopt;
        }
        if (type == VEL_SQL_BOOLEAN && (d_.booleanWords || d_.booleanDigits)) {
            const bool truth = leaf->value && leaf->value[0] == 1;
            text = d_.booleanWords ? (truth ? "true" : "false") : (truth ? "1" : "0");
        }
        if ((type == VEL_SQL_FLOAT || type == VEL_SQL_REAL) && d_.singleCastType != nullptr) {
            std::optional<std::string> single =
                StoredRealText(leaf->value, leaf->length, type, false, d_.largestSingle);
            if (!single) {
                LogError(kUnsupportedType);
                return std::nullopt;
            }
            return "cast(" + *single + " as " + d_.singleCastType + ")";
        }
        return ValueLiteral(d_, type, text, quoted);
    }

    // "<literal> AND <literal>", each a number or a quoted text: the one shape a BETWEEN
    // value written as it stands may take without adding SQL of its own.
    bool IsBetweenRange(std::string_view text) const {
        size_t i = 0;
        const size_t n = text.size();
        auto blanks = [&] {
            size_t start = i;
            while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
            return i > start;
        };
        auto literal = [&] {
            if (i < n && text[i] == '\'') {
                for (++i; i < n; ++i) {
                    if (text[i] == '\\' && d_.escapesBackslash) return false;
                    if (text[i] != '\'') continue;
                    if (i + 1 < n && text[i + 1] == '\'') {
                        ++i;
                        continue;
                    }
                    ++i;
                    return true;
                }
                return false;
            }
            size_t start = i;
            while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
            return IsPlainNumber(text.substr(start, i - start));
        };
        blanks();
        if (!literal() || !blanks()) return false;
        auto upper = [&](size_t at) { return char(text[at] & ~0x20); };
        if (i + 3 > n || upper(i) != 'A' || upper(i + 1) != 'N' || upper(i + 2) != 'D')
            return false;
        i += 3;
        if (!blanks() || !literal()) return false;
        blanks();
        return i == n;
    }

    bool Criteria(const QueryCriterion *node, int depth) {
        if (node == nullptr) return true;
        if (depth > kMaxCriteriaDepth) {
            LogError("Criteria nested too deeply\n");
            return false;
        }
        if (node->column == nullptr) {
            if (node->op != OPERATOR_AND && node->op != OPERATOR_OR) {
                LogError("Invalid Operator\n");
                return false;
            }
            if (!Operand(node->left, node, depth)) return false;
            out_ << " " << gv_operatorTexts[node->op] << " ";
            return Operand(node->right, node, depth);
        }
        return Leaf(node);
    }

    // SQL binds AND before OR, so an OR below an AND is bracketed to keep the tree's
    // meaning; every other shape reads the same without brackets.
    bool Operand(const QueryCriterion *child, const QueryCriterion *parent, int depth) {
        const bool bracket = parent->op == OPERATOR_AND && child != nullptr &&
                             child->column == nullptr && child->op == OPERATOR_OR;
        if (bracket) out_ << "(";
        if (!Criteria(child, depth + 1)) return false;
        if (bracket) out_ << ")";
        return true;
    }

    bool Leaf(const QueryCriterion *leaf) {
        const SelectColumn *column = leaf->column;
        if (!Named(column)) return false;
        const unsigned char op = leaf->op;
        const bool comparison = (op >= OPERATOR_LESS && op <= OPERATOR_NOT_EQUAL) ||
                                op == OPERATOR_LIKE || op == OPERATOR_BETWEEN;
        if (!comparison) {
            LogError("Invalid Operator\n");
            return false;
        }
        const char *table = column->tableAlias ? column->tableAlias : column->tableName;
        const std::string name =
            (table ? std::string(table) + "." : "") + Name(d_, column->columnName);
        if (InSet(d_.textKeptTypes, column->dataType)) {
            // A number kept as text compares as the number it holds, not as text.
            out_ << " CAST(" << name << " AS NUMERIC)";
        } else {
            out_ << (table ? " " : "") << name;
        }
        out_ << " " << gv_operatorTexts[op] << " ";
        if (column->dataType == VEL_SQL_BOOLEAN) {
            const bool truth = leaf->value && leaf->length > 0 && leaf->value[0] == 1;
            out_ << " " << (truth ? d_.criteriaTrue : d_.criteriaFalse) << " ";
            return true;
        }
        if (op == OPERATOR_BETWEEN) {
            std::string_view range = BytesText(leaf->value, leaf->length);
            if (!IsBetweenRange(range)) {
                LogError("Invalid BETWEEN range: %.*s\n", int(range.size()), range.data());
                return false;
            }
            out_ << " " << range << " ";
            return true;
        }
        if (column->dataType == VEL_SQL_BLOB && leaf->value != nullptr && leaf->length >= 0) {
            out_ << " " << BlobLiteral(d_, leaf->value, leaf->length) << " ";
            return true;
        }
        std::optional<std::string> value = ValueText(leaf, InSet(kQ6, column->dataType));
        if (!value) return false;
        out_ << " " << *value << " ";
        return true;
    }

    bool GroupBy() {
        std::vector<SelectColumn *> columns = Elements<SelectColumn>(q_.groupBy->columns);
        if (columns.empty()) return Refuse("a group-by without columns");
        out_ << "group by ";
        for (size_t i = 0; i < columns.size(); ++i) {
            const SelectColumn *c = columns[i];
            if (c != nullptr && c->columnAlias) {
                out_ << c->columnAlias;
            } else {
                if (!Named(c)) return false;
                // A column without table is written alone rather than as "(null).name".
                if (c->tableName) out_ << c->tableName << ".";
                out_ << Name(d_, c->columnName);
            }
            out_ << (i + 1 < columns.size() ? "," : "\n");
        }
        const QueryCriterion *having = q_.groupBy->having;
        if (having == nullptr) return true;
        const SelectColumn *column = having->column;
        if (!Named(column)) return false;
        if (!ValidAggregate(column->aggregate)) return false;
        if (column->aggregate == AGGREGATE_NONE) {
            LogError("Invalid Aggregate\n");  // "having" compares an aggregate
            return false;
        }
        const unsigned char op = having->op;
        if (!((op >= OPERATOR_LESS && op <= OPERATOR_NOT_EQUAL) || op == OPERATOR_LIKE)) {
            LogError("Invalid Operator\n");
            return false;
        }
        std::optional<std::string> value = ValueText(having, false);
        if (!value) return false;
        out_ << "having "
             << " " << gv_aggregateTexts[column->aggregate] << "(" << Prefix(column)
             << Name(d_, column->columnName) << ") "
             << " " << gv_operatorTexts[op] << " "
             << " " << *value << " ";
        return true;
    }

    bool Sort() {
        std::vector<SelectColumn *> columns = Elements<SelectColumn>(q_.sort->columns);
        if (columns.empty()) return Refuse("an order-by without columns");
        out_ << "order by ";
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!Named(columns[i])) return false;
            out_ << Prefix(columns[i]) << Name(d_, columns[i]->columnName)
                 << (i + 1 < columns.size() ? "," : " ");
        }
        out_ << (q_.sort->direction == 0 ? " desc " : " asc ");
        return true;
    }

    const SqlDialect &d_;
    SelectQuery &q_;
    Sql &out_;
};

// ---- update, insert, delete ----

// Row statements start small and grow by the default step: most fit, and the default capacity
// would be allocated and zeroed (10,000 bytes) for every row a save writes.
constexpr uint32_t kRowStatementCapacity = 256;

void LogProduced(const char *kind, const char *text) {
    if (text != nullptr) LogTrace("\n%s Query constructed is\n%s\n", kind, text);
}

bool RefuseUnidentified(const char *tableName, const char *kind) {
    LogError("No primary key value to identify the row - Cannot generate %s query for %s.\n", kind,
             tableName);
    return false;
}

// Appends the where text naming the row by its whole primary key; false (logged) when a key
// column has no value or the table has no key, since the statement would then reach other
// rows (or, with no where text at all, every row).
bool AppendKeyCondition(Sql &sql, const SqlDialect &dialect, const TableDefn *defn, RowObject *row,
                        uint32_t quotedTypes, const char *kind) {
    int found = 0;
    int i = 0;
    for (const VectorNode *node = defn->columns->head; node != nullptr; node = node->next, ++i) {
        const ColumnDefn *column = static_cast<const ColumnDefn *>(node->element);
        if (!IsKeyColumn(defn, column->name)) continue;
        LogTrace("%s is a primary key column\n", column->name);
        if (row->values[i] == nullptr) return RefuseUnidentified(defn->name, kind);
        sql << (found++ > 0 ? " and " : " where ") << Name(dialect, column->name) << "=";
        if (!AppendValue(sql, dialect, row->values[i], row->lengths[i], column->dataType,
                         InSet(quotedTypes, column->dataType))) {
            LogError(kUnsupportedType);
            return false;
        }
    }
    if (found == 0) return RefuseUnidentified(defn->name, kind);
    return true;
}

// The table's definition when it has columns and the row has values; null otherwise.
const TableDefn *RowTable(const char *tableName, const RowObject *row) {
    if (tableName == nullptr || row == nullptr || row->values == nullptr ||
        row->lengths == nullptr) {
        return nullptr;
    }
    const TableDefn *defn = GetTableDefn(tableName);
    if (defn == nullptr || defn->columns == nullptr || defn->columns->count == 0) return nullptr;
    return defn;
}

// Row statements are written straight into their buffer, column by column, walking the
// table's own column list: a save writes one per row, and each copy or list made per row
// showed in its profile.

char *Update(const SqlDialect &dialect, const char *tableName, RowObject *row) {
    const TableDefn *defn = RowTable(tableName, row);
    if (defn == nullptr) return nullptr;
    Sql sql(kRowStatementCapacity, STRING_BUFFER_DEFAULT_STEP);
    if (!sql.ok()) {
        LogError("MEMORY_ALLOCATION_FAILURE - Cannot generate insert query.\n");
        return nullptr;
    }
    sql << "update " << tableName << " set ";
    int set = 0;
    int i = 0;
    for (const VectorNode *node = defn->columns->head; node != nullptr; node = node->next, ++i) {
        const ColumnDefn *column = static_cast<const ColumnDefn *>(node->element);
        if (IsKeyColumn(defn, column->name)) continue;
        sql << (set++ > 0 ? "," : "") << Name(dialect, column->name) << "=";
        // Absence is the missing value itself, not its text: a text value "NULL" is a value.
        if (row->values[i] == nullptr) {
            sql << "NULL";
        } else if (!AppendValue(sql, dialect, row->values[i], row->lengths[i], column->dataType,
                                InSet(kQ7, column->dataType))) {
            LogError(kUnsupportedType);
            return nullptr;
        }
    }
    if (set == 0) {
        LogError("No column to set - Cannot generate update query for %s.\n", defn->name);
        return nullptr;
    }
    if (!AppendKeyCondition(sql, dialect, defn, row, dialect.updateKeyQuotedTypes, "update")) {
        return nullptr;
    }
    return sql.Hand();
}

char *Insert(const SqlDialect &dialect, const char *tableName, RowObject *row) {
    const TableDefn *defn = RowTable(tableName, row);
    if (defn == nullptr) return nullptr;
    Sql sql(kRowStatementCapacity, STRING_BUFFER_DEFAULT_STEP);
    if (!sql.ok()) {
        LogError("MEMORY_ALLOCATION_FAILURE - Cannot generate insert query.\n");
        return nullptr;
    }
    sql << "insert into  " << tableName << " values(";
    int i = 0;
    for (const VectorNode *node = defn->columns->head; node != nullptr; node = node->next, ++i) {
        const unsigned char type = static_cast<const ColumnDefn *>(node->element)->dataType;
        if (i > 0) sql << ",";
        if (row->values[i] == nullptr) {
            sql << "NULL";
            continue;
        }
        // A value the store cannot write is refused, not stored as NULL in its place.
        if (type == VEL_SQL_BOOLEAN) {
            if (row->lengths[i] < 1) {
                LogError(kUnsupportedType);
                return nullptr;
            }
            bool truth = *static_cast<const unsigned char *>(row->values[i]) == 1;
            if (dialect.booleanWords) {
                sql << (truth ? "true" : "false");
            } else if (dialect.insertBooleanQuoted) {
                sql << (truth ? "'t'" : "'f'");
            } else {
                sql << (truth ? "1" : "0");
            }
            continue;
        }
        if (!AppendValue(sql, dialect, row->values[i], row->lengths[i], type, InSet(kQ7, type))) {
            LogError(kUnsupportedType);
            return nullptr;
        }
    }
    sql << dialect.insertEnd;
    return sql.Hand();
}

char *Delete(const SqlDialect &dialect, const char *tableName, RowObject *row) {
    const TableDefn *defn = RowTable(tableName, row);
    if (defn == nullptr) return nullptr;
    int i = 0;
    for (const VectorNode *node = defn->columns->head; node != nullptr; node = node->next, ++i) {
        if (row->values[i] == nullptr) continue;
        const unsigned char type = static_cast<const ColumnDefn *>(node->element)->dataType;
        if (!HasStoredText(dialect, row->values[i], row->lengths[i], type)) return nullptr;
    }
    Sql sql(kRowStatementCapacity, STRING_BUFFER_DEFAULT_STEP);
    sql << "delete from " << tableName << " ";
    if (!AppendKeyCondition(sql, dialect, defn, row, kDeleteKeyQuoted, "delete")) return nullptr;
    return sql.Hand();
}

// ---- row statements with parameter markers (bound_row.h) ----

// How a column's values are bound, or false for a type that is written as text only.
bool BindsAsItself(const SqlDialect &dialect, unsigned char type) {
    if (InSet(dialect.textKeptTypes, type)) return false;
    if (integertype::IsInteger(type)) return type != VEL_SQL_UNSIGNED_LONG_INT;
    return type == VEL_SQL_CHAR || type == VEL_SQL_VARCHAR || type == VEL_SQL_TEXT ||
           type == VEL_SQL_DOUBLE;
}

void AddMarker(BoundRowShape *shape, const char *separator, const SqlDialect &dialect,
               const ColumnDefn *column, int position) {
    shape->sql += separator;
    shape->sql += Name(dialect, column->name);
    shape->sql += "=?";
    shape->positions.push_back(position);
    shape->types.push_back(column->dataType);
}

// The where text of the row's whole key, as AppendKeyCondition writes it.
bool AddKeyMarkers(BoundRowShape *shape, const SqlDialect &dialect, const TableDefn *defn) {
    shape->firstKey = shape->positions.size();
    int found = 0, i = 0;
    for (const VectorNode *node = defn->columns->head; node != nullptr; node = node->next, ++i) {
        const ColumnDefn *column = static_cast<const ColumnDefn *>(node->element);
        if (IsKeyColumn(defn, column->name)) {
            AddMarker(shape, found++ > 0 ? " and " : " where ", dialect, column, i);
        }
    }
    return found > 0;
}

bool MakeShape(const char *tableName, RowStatement kind, BoundRowShape *shape) {
    const TableDefn *defn = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
    const QueryGenerator *generator = GetGeneratorForTable(tableName);
    const SqlDialect *dialect = generator != nullptr ? GetSqlDialect(generator->name) : nullptr;
    if (defn == nullptr || defn->columns == nullptr || defn->columns->count == 0 ||
        dialect == nullptr) {
        return false;
    }
    for (const VectorNode *node = defn->columns->head; node != nullptr; node = node->next) {
        if (!BindsAsItself(*dialect, static_cast<const ColumnDefn *>(node->element)->dataType)) {
            return false;
        }
    }
    *shape = BoundRowShape{};
    int i = 0;
    switch (kind) {
        case RowStatement::kInsert:
            shape->sql = std::string("insert into  ") + tableName + " values(";
            for (const VectorNode *node = defn->columns->head; node != nullptr;
                 node = node->next, ++i) {
                shape->sql += i > 0 ? ",?" : "?";
                shape->positions.push_back(i);
                shape->types.push_back(static_cast<const ColumnDefn *>(node->element)->dataType);
            }
            shape->sql += ")";
            shape->firstKey = shape->positions.size();
            return true;
        case RowStatement::kUpdate: {
            shape->sql = std::string("update ") + tableName + " set ";
            int set = 0;
            for (const VectorNode *node = defn->columns->head; node != nullptr;
                 node = node->next, ++i) {
                const ColumnDefn *column = static_cast<const ColumnDefn *>(node->element);
                if (!IsKeyColumn(defn, column->name)) {
                    AddMarker(shape, set++ > 0 ? "," : "", *dialect, column, i);
                }
            }
            return set > 0 && AddKeyMarkers(shape, *dialect, defn);
        }
        case RowStatement::kDelete:
            shape->sql = std::string("delete from ") + tableName + " ";
            return AddKeyMarkers(shape, *dialect, defn);
    }
    return false;
}

// One value as the text statement writes it; false where that statement would refuse it.
bool BindValue(const void *value, int length, unsigned char type, BoundValue *bound) {
    *bound = BoundValue{};
    bound->kind = integertype::IsInteger(type) ? BoundKind::kInteger
                  : type == VEL_SQL_DOUBLE     ? BoundKind::kReal
                  : type == VEL_SQL_TEXT       ? BoundKind::kLongText
                                               : BoundKind::kText;
    if (value == nullptr) return true;  // NULL
    bound->null = false;
    switch (bound->kind) {
        case BoundKind::kInteger:
            if (length != 1 && length != 2 && length != 4 && length != 8) return false;
            bound->integer = ReadStoredInteger(value, length, type);
            return true;
        case BoundKind::kReal:
            if (length != int(sizeof(double))) return false;
            memcpy(&bound->real, value, sizeof bound->real);
            return true;
        default: {
            if (length < 0) return false;
            const std::string_view text = BytesText(value, length);
            // Firebird's driver stores an empty long text bound as a value as NULL; the
            // statement text keeps it empty.
            if (text.empty() && bound->kind == BoundKind::kLongText) return false;
            bound->bytes = text.data();
            bound->length = long(text.size());
            return true;
        }
    }
}

// ---- create table ----

std::string DefaultPart(const SqlDialect &dialect, const ColumnDefn *column, unsigned char style) {
    if (column->defaultValue == nullptr || style == SQL_DEFAULT_NONE) return " ";
    const unsigned char type = column->dataType;
    switch (style) {
        case SQL_DEFAULT_INTEGER: {
            long long value = ReadStoredInteger(column->defaultValue, column->defaultLength, type);
            if (type != VEL_SQL_UNSIGNED_LONG_INT) return "DEFAULT " + std::to_string(value);
            return "DEFAULT " + ValueLiteral(dialect, type,
                                             std::to_string(static_cast<unsigned long long>(value)),
                                             false);
        }
        case SQL_DEFAULT_TEXT: {
            return "DEFAULT " + Quoted(dialect.escapesBackslash,
                                       BytesText(column->defaultValue, column->defaultLength));
        }
        case SQL_DEFAULT_NUMBER: {
            std::optional<std::string> text =
                ValueLiteral(dialect, column->defaultValue, column->defaultLength, type, false);
            return text ? "DEFAULT " + *text : " ";
        }
        case SQL_DEFAULT_BOOLEAN_QUOTED:
        case SQL_DEFAULT_BOOLEAN_DIGITS:
        case SQL_DEFAULT_BOOLEAN_WORDS: {
            const bool truth = *static_cast<const unsigned char *>(column->defaultValue) == 1;
            if (style == SQL_DEFAULT_BOOLEAN_DIGITS) return truth ? "DEFAULT 1" : "DEFAULT 0";
            if (style == SQL_DEFAULT_BOOLEAN_WORDS) return truth ? "DEFAULT true" : "DEFAULT false";
            return truth ? "DEFAULT 't'" : "DEFAULT 'f'";
        }
        default:
            return " ";
    }
}

std::string ColumnDefinition(const SqlDialect &dialect, const ColumnDefn *column) {
    if (column->dataType > VEL_SQL_LAST_TYPE) return {};
    const SqlColumnForm &form = dialect.columnForms[column->dataType];
    if (form.form == nullptr) return {};
    std::string out;
    for (const char *p = form.form; *p; ++p) {
        if (p[0] == '{' && p[1] != '\0' && p[2] == '}') {
            if (p[1] == 'n') out += Name(dialect, column->name);
            if (p[1] == 's') out += std::to_string(column->maxSize + dialect.varcharExtra);
            if (p[1] == 'd') out += DefaultPart(dialect, column, form.defaultStyle);
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

// Foreign keys grouped as the statement writes them: a key takes in the following keys to
// the same table (ignoring case) whose reference columns it does not hold yet.
std::vector<std::vector<const ForeignKeyDefn *>> ForeignKeyGroups(const TableDefn *defn) {
    std::vector<std::vector<const ForeignKeyDefn *>> groups;
    if (defn->constraints == nullptr) return groups;
    std::vector<ForeignKeyDefn *> keys = Elements<ForeignKeyDefn>(defn->constraints->foreignKeys);
    std::vector<bool> taken(keys.size(), false);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (taken[i]) continue;
        std::vector<const ForeignKeyDefn *> group{keys[i]};
        for (size_t j = i + 1; j < keys.size(); ++j) {
            if (taken[j] || !SameName(keys[j]->referenceTable, keys[i]->referenceTable)) continue;
            bool fresh = true;
            for (const ForeignKeyDefn *member : group) {
                if (SameName(member->referenceColumn, keys[j]->referenceColumn)) fresh = false;
            }
            if (!fresh) continue;
            group.push_back(keys[j]);
            taken[j] = true;
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

void LogTableDefn(const TableDefn *defn, const std::vector<ColumnDefn *> &columns) {
    LogTrace("Table %s : %s\n", defn->name, defn->description ? defn->description : "");
    for (const ColumnDefn *column : columns) {
        LogTrace("Column %s : type %d, max size %d, nullable %d, unique %d\n", column->name,
                 column->dataType, column->maxSize, column->nullable, column->unique);
    }
    for (int i = 0; i < KeyCount(defn); ++i) {
        LogTrace("Primary key : %s\n",
                 std::string(Text(defn->constraints->primaryKeyColumns[i])).c_str());
    }
}

char *Create(const SqlDialect &dialect, const char *tableName) {
    Sql sql(kStatementStep, kStatementStep);
    if (!sql.ok() || tableName == nullptr) return nullptr;
    const TableDefn *defn = GetTableDefn(tableName);
    if (defn == nullptr || defn->columns == nullptr || defn->columns->count == 0) return nullptr;
    std::vector<ColumnDefn *> columns = Columns(defn);
    LogTableDefn(defn, columns);
    const int keys = KeyCount(defn);
    std::vector<std::vector<const ForeignKeyDefn *>> groups = ForeignKeyGroups(defn);
    for (const auto &group : groups) {
        for (const ForeignKeyDefn *key : group) {
            if (!key->localColumn || !key->referenceColumn || !key->referenceTable) {
                LogError("Incomplete foreign key in table %s\n", defn->name);
                return nullptr;
            }
        }
    }

    for (const ColumnDefn *column : columns) {
        if (column->dataType > VEL_SQL_LAST_TYPE ||
            dialect.columnForms[column->dataType].form == nullptr) {
            LogError(
                "Column %s of table %s has a type (%d) that %s cannot hold - Cannot "
                "generate create table query.\n",
                column->name, defn->name, column->dataType, dialect.name);
            return nullptr;
        }
    }

    sql << "CREATE TABLE " << tableName << "(\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnDefn *column = columns[i];
        sql << ColumnDefinition(dialect, column);
        if (!column->nullable) sql << " NOT NULL";
        if (column->unique &&
            !(dialect.keyNotUnique && keys == 1 && IsKeyColumn(defn, column->name))) {
            sql << " UNIQUE";
        }
        sql << (i + 1 < columns.size() || keys > 0 ? ",\n" : "\n");
    }
    if (keys > 0) {
        sql << "\tPRIMARY KEY(";
        for (int i = 0; i < keys; ++i) {
            sql << (i > 0 ? ", " : "")
                << Name(dialect, Text(defn->constraints->primaryKeyColumns[i]));
        }
        sql << ")";
    }
    if (!groups.empty()) {
        sql << ",\n";
        for (size_t g = 0; g < groups.size(); ++g) {
            std::string local, reference;
            for (const ForeignKeyDefn *key : groups[g]) {
                if (!local.empty()) {
                    local += ",";
                    reference += ",";
                }
                local += Name(dialect, key->localColumn);
                reference += Name(dialect, key->referenceColumn);
            }
            sql << "\tFOREIGN KEY(" << local << ") REFERENCES " << groups[g][0]->referenceTable
                << " (" << reference << ") ON DELETE CASCADE";
            if (dialect.foreignKeyIndexes) {
                sql << ",\n\tINDEX " << tableName << "_IDX" << (long long)g << " (" << local << ")";
            }
            if (g + 1 < groups.size()) sql << ",\n";
        }
    }
    sql << dialect.createEnd;
    return sql.Release();
}

// ---- result rows ----

// Whether a value fetched as type `from` is stored as type `to` byte for byte (CastStoredValue
// would copy it as it is).
bool StoredAsFetched(unsigned char from, unsigned char to, int32_t length) {
    if (to >= VEL_SQL_DATE && to <= VEL_SQL_DATETIME) return false;
    if (to == VEL_SQL_DECIMAL || to == VEL_SQL_NUMERIC) return false;
    if (from == to) return true;
    return integertype::IsInteger(from) && integertype::IsInteger(to) &&
           length == integertype::Width(to);
}

// take: values stored as fetched leave their cells (see SqlTakeResultRow).
RowObject *ConvertRow(const SqlDialect &dialect, ResultSet *set, const char *tableName, bool take) {
    if (set == nullptr || set->cursor == nullptr || set->columnCount < 0) return nullptr;
    const TableDefn *defn = tableName ? GetTableDefn(tableName) : nullptr;
    // The table's columns are walked in step with the cells: a row is converted for every row a
    // load reads, and a list made per row showed in its profile.
    const size_t defined = defn && defn->columns ? size_t(defn->columns->count) : 0;
    const VectorNode *node = defined > 0 ? defn->columns->head : nullptr;
    if (dialect.readsDatesAsText && defined == 0) return nullptr;
    // Room for the table's columns too, so that an owner freeing the row by its table's
    // column count never reads past the arrays.
    const size_t count = std::max(size_t(set->columnCount), defined);
    void **values = static_cast<void **>(calloc(count ? count : 1, sizeof(void *)));
    int *lengths = static_cast<int *>(calloc(count ? count : 1, sizeof(int)));
    RowObject *row = values && lengths ? CreateNewRowObject(values, lengths) : nullptr;
    if (row == nullptr) {
        free(values);
        free(lengths);
        return nullptr;
    }
    row->state = ROW_STATE_STORED;
    ResultCell *cell = set->cursor->values;
    for (size_t i = 0; i < size_t(set->columnCount) && cell != nullptr;
         ++i, cell = cell->next, node = node != nullptr ? node->next : nullptr) {
        if (cell->bytes == nullptr) continue;
        const ColumnDefn *column =
            node != nullptr ? static_cast<const ColumnDefn *>(node->element) : nullptr;
        const unsigned char resultType = set->columns ? set->columns[i].dataType : 0;
        void *value = nullptr;
        int32_t length = 0;
        const unsigned char storedType = column != nullptr ? column->dataType : resultType;
        if (take && StoredAsFetched(resultType, storedType, cell->length)) {
            value = cell->bytes;
            length = cell->length;
            cell->bytes = nullptr;
            cell->length = 0;
        } else if (column != nullptr) {
            // The table's type decides the stored form, whatever type the driver reported.
            std::string why;
            value = storedcast::CastStoredValue(cell->bytes, cell->length, resultType,
                                                column->dataType, &length, &why);
            if (value == nullptr) {
                // A text value is shown (cut short); a binary or date record is not text.
                const bool text =
                    resultType == VEL_SQL_NOT_SUPPORTED_TYPE ||
                    (resultType >= VEL_SQL_DECIMAL && resultType <= VEL_SQL_VARCHAR) ||
                    resultType >= VEL_SQL_CLOB;
                const std::string shown =
                    text ? std::string(BytesText(cell->bytes, std::min<int32_t>(cell->length, 64)))
                         : "a value";
                LogError("Cannot read %s as a value of column %s of %s: %s\n", shown.c_str(),
                         column->name, defn->name, why.c_str());
                FreeRowObject(row, int(count));
                return nullptr;
            }
        } else {
            std::string why;
            value = storedcast::CastStoredValue(cell->bytes, cell->length, resultType, resultType,
                                                &length, &why);
            if (value == nullptr) {
                FreeRowObject(row, int(count));
                return nullptr;
            }
        }
        row->values[i] = value;
        row->lengths[i] = length;
    }
    return row;
}

// Runs one operation with its trace lines; nothing thrown gets past here.
template <typename F>
auto Traced(const SqlDialect &dialect, Operation operation, F &&body) -> decltype(body()) {
    LogTrace("@@@ Inside %s @@@\n", dialect.operationNames[operation]);
    try {
        return body();
    } catch (const std::bad_alloc &) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return nullptr;
    }
}

}  // namespace

extern "C" {

char *CriteriaValueToText(const unsigned char *value, int32_t length, unsigned char dataType,
                          apr_pool_t *pool) try {
    if (value == nullptr || pool == nullptr || length < 0) return nullptr;
    const char *bytes = reinterpret_cast<const char *>(value);
    switch (dataType) {
        case VEL_SQL_DATE:
            if (length == VEL_DATE_LENGTH) {
                const auto *date = reinterpret_cast<const VelDate *>(value);
                return apr_psprintf(pool, "%04d-%02d-%02d", date->year, date->month, date->day);
            }
            break;
        case VEL_SQL_TIME:
            if (length == VEL_TIME_LENGTH) {
                const auto *time = reinterpret_cast<const VelTime *>(value);
                return apr_psprintf(pool, "%02d:%02d:%02d", time->hour, time->minute, time->second);
            }
            break;
        case VEL_SQL_DATETIME:
            break;
        case VEL_SQL_FLOAT:
        case VEL_SQL_DOUBLE:
        case VEL_SQL_REAL: {
            std::optional<std::string> text = StoredRealText(value, length, dataType);
            return text ? apr_pstrmemdup(pool, text->data(), text->size()) : nullptr;
        }
        case VEL_SQL_BLOB:
        case VEL_SQL_CLOB:
        case VEL_SQL_TEXT:
            return apr_pstrndup(pool, bytes, size_t(length));
        default:
            return ConvertColumnValueToPoolString(value, length, dataType, pool);
    }
    // A date or time given as text. An 11-byte VelDateTime record is not readable here (see
    // sqlgen.h); its pointer bytes do not read as a date.
    std::string_view text = BytesText(value, length);
    if (!IsDateTimeText(text)) return nullptr;
    return apr_pstrmemdup(pool, text.data(), text.size());
}
KV_C_BOUNDARY(nullptr)

char *SqlGenSelect(const SqlDialect *dialect, SelectQuery *query) try {
    if (dialect == nullptr) return nullptr;
    return Traced(*dialect, kSelect, [&]() -> char * {
        if (query == nullptr) return nullptr;
        Sql sql(kStatementStep, kStatementStep);
        if (!sql.ok()) return nullptr;
        if (!SelectWriter(*dialect, query, sql).Write()) return nullptr;
        char *text = sql.Release();
        if (text) LogTrace("\nSelect Query constructed is\n%s\n", text);
        return text;
    });
}
KV_C_BOUNDARY(nullptr)

char *SqlGenUpdate(const SqlDialect *dialect, const char *tableName, RowObject *row) try {
    if (dialect == nullptr) return nullptr;
    return Traced(*dialect, kUpdate, [&] {
        char *text = Update(*dialect, tableName, row);
        LogProduced("Update", text);
        return text;
    });
}
KV_C_BOUNDARY(nullptr)

char *SqlGenInsert(const SqlDialect *dialect, const char *tableName, RowObject *row) try {
    if (dialect == nullptr) return nullptr;
    return Traced(*dialect, kInsert, [&] {
        char *text = Insert(*dialect, tableName, row);
        LogProduced("Insert", text);
        return text;
    });
}
KV_C_BOUNDARY(nullptr)

char *SqlGenDelete(const SqlDialect *dialect, const char *tableName, RowObject *row) try {
    if (dialect == nullptr) return nullptr;
    return Traced(*dialect, kDelete, [&] {
        char *text = Delete(*dialect, tableName, row);
        LogProduced("Delete", text);
        return text;
    });
}
KV_C_BOUNDARY(nullptr)

char *SqlGenCreate(const SqlDialect *dialect, const char *tableName) try {
    if (dialect == nullptr) return nullptr;
    return Traced(*dialect, kCreate, [&] {
        char *text = Create(*dialect, tableName);
        LogProduced("Create Table", text);
        return text;
    });
}
KV_C_BOUNDARY(nullptr)

RowObject *SqlConvResultRow(const SqlDialect *dialect, ResultSet *set, const char *tableName) try {
    if (dialect == nullptr) return nullptr;
    return Traced(*dialect, kConvert, [&] { return ConvertRow(*dialect, set, tableName, false); });
}
KV_C_BOUNDARY(nullptr)

RowObject *SqlTakeResultRow(const SqlDialect *dialect, ResultSet *set, const char *tableName) try {
    if (dialect == nullptr) return nullptr;
    return Traced(*dialect, kConvert, [&] { return ConvertRow(*dialect, set, tableName, true); });
}
KV_C_BOUNDARY(nullptr)

const SqlDialect *GetSqlDialect(const char *name) try {
    if (name == nullptr) return nullptr;
    for (const SqlDialect *dialect :
         {&gv_pgsqlDialect, &gv_mysqlDialect, &gv_firebirdDialect, &gv_sqliteDialect}) {
        if (StrCompareNoCase(dialect->name, name) == 0) return dialect;
    }
    return nullptr;
}
KV_C_BOUNDARY(nullptr)

char *QuoteSqlText(const char *dialectName, const char *text) try {
    const SqlDialect *dialect = GetSqlDialect(dialectName);
    if (dialect == nullptr || text == nullptr) return nullptr;
    return strdup(Quoted(dialect->escapesBackslash, text).c_str());
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"

bool MakeBoundRowShape(const char *tableName, RowStatement kind, BoundRowShape *shape) {
    try {
        return MakeShape(tableName, kind, shape);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool BindRowValues(const BoundRowShape &shape, const RowObject *row,
                   std::vector<BoundValue> *values) {
    if (row == nullptr || row->values == nullptr || row->lengths == nullptr) return false;
    try {
        values->resize(shape.positions.size());
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (size_t m = 0; m < shape.positions.size(); ++m) {
        const int at = shape.positions[m];
        // Without a key value the statement would reach other rows: the text refuses it.
        if (m >= shape.firstKey && row->values[at] == nullptr) return false;
        if (!BindValue(row->values[at], row->lengths[at], shape.types[m], &(*values)[m])) {
            return false;
        }
    }
    return true;
}
