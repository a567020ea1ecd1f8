// Every column type on every engine: one table with a key and a column of each type that an
// engine can hold, taken through create, save, load, update, criteria in memory and in SQL,
// and delete. The values are the hard ones (type limits, floats below 1e-6, a BLOB with all
// 256 byte values, texts with quotes, backslashes, line breaks and non-ASCII). Each engine
// prints its matrix, one line per type, one mark per step; the test fails if any mark does.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection_pool.h"
#include "db/result_set.h"
#include "db/select_query.h"
#include "db/statements.h"
#include "persist/table_load.h"
#include "persist/table_save.h"
#include "persist/tamber_init.h"
#include "store/datetime.h"
#include "store/result_data.h"
#include "store/row_object.h"
#include "store/table_data.h"
#include "tests/persist/persist_fixture.h"

namespace {

// A value in the store's form, described by its parts: bytes for the byte-held types,
// fields for dates and times (whose stored record holds pointers).
struct Stored {
    std::string bytes;
    int date[3] = {0, 0, 0};
    int time[3] = {0, 0, 0};
};

template <typename T>
Stored Bits(T value) {
    Stored s;
    s.bytes.assign(reinterpret_cast<const char *>(&value), sizeof value);
    return s;
}
Stored Bytes(std::string bytes) {
    Stored s;
    s.bytes = std::move(bytes);
    return s;
}
Stored Day(int y, int m, int d) {
    Stored s;
    s.date[0] = y, s.date[1] = m, s.date[2] = d;
    return s;
}
Stored Clock(int h, int m, int sec) {
    Stored s;
    s.time[0] = h, s.time[1] = m, s.time[2] = sec;
    return s;
}
Stored Moment(int y, int mo, int d, int h, int mi, int sec) {
    Stored s = Day(y, mo, d);
    s.time[0] = h, s.time[1] = mi, s.time[2] = sec;
    return s;
}

std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    return bytes;
}

// One column: its type word, the values of row 1 (the limits), row 2 (ordinary, below row 1
// where the type is ordered) and row 1 after its update; the in-memory criteria that pick row
// 1; whether SQL orders the type (then "column > row 2's value" must pick row 1 too).
struct TypeCase {
    const char *column;
    unsigned char type;
    const char *word;
    int maxSize;
    Stored first, second, updated;
    const char *memoryCriteria;
    bool ordered;
};

const std::vector<TypeCase> &AllCases() {
    static const std::vector<TypeCase> cases = {
        {"TINY", VEL_SQL_TINYINT, "VEL_SQL_TINYINT", 0, Bits<int8_t>(127), Bits<int8_t>(-128),
         Bits<int8_t>(-1), "TINY = 127", true},
        {"UTINY", VEL_SQL_UNSIGNED_TINYINT, "VEL_SQL_UNSIGNED_TINYINT", 0, Bits<uint8_t>(255),
         Bits<uint8_t>(0), Bits<uint8_t>(200), "UTINY = 255", true},
        {"SMALL", VEL_SQL_SMALLINT, "VEL_SQL_SMALLINT", 0, Bits<int16_t>(32767),
         Bits<int16_t>(-32768), Bits<int16_t>(-2), "SMALL = 32767", true},
        {"USMALL", VEL_SQL_UNSIGNED_SMALLINT, "VEL_SQL_UNSIGNED_SMALLINT", 0, Bits<uint16_t>(65535),
         Bits<uint16_t>(0), Bits<uint16_t>(40000), "USMALL = 65535", true},
        {"NUM", VEL_SQL_INT, "INTEGER", 0, Bits<int32_t>(2147483647), Bits<int32_t>(INT32_MIN),
         Bits<int32_t>(-3), "NUM = 2147483647", true},
        {"UNUM", VEL_SQL_UNSIGNED_INT, "VEL_SQL_UNSIGNED_INT", 0, Bits<uint32_t>(4294967295u),
         Bits<uint32_t>(0), Bits<uint32_t>(3000000000u), "UNUM = 4294967295", true},
        {"BIG", VEL_SQL_BIGINT, "BIGINT", 0, Bits<int64_t>(INT64_MAX), Bits<int64_t>(INT64_MIN),
         Bits<int64_t>(-4), "BIG = 9223372036854775807", true},
        {"UBIG", VEL_SQL_UNSIGNED_LONG_INT, "VEL_SQL_UNSIGNED_LONG_INT", 0,
         Bits<uint64_t>(UINT64_MAX), Bits<uint64_t>(0), Bits<uint64_t>(1ull << 63),
         "UBIG = 18446744073709551615", true},
        {"FLT", VEL_SQL_FLOAT, "FLOAT", 0, Bits<float>(3.4028235e38f), Bits<float>(1e-7f),
         Bits<float>(-0.1f), "FLT > 1", true},
        {"DBL", VEL_SQL_DOUBLE, "VEL_SQL_DOUBLE", 0, Bits<double>(0.1), Bits<double>(1e-300),
         Bits<double>(0.1 + 0.2), "DBL > 0.01", true},
        {"RL", VEL_SQL_REAL, "VEL_SQL_REAL", 0, Bits<float>(1e-7f), Bits<float>(-3.4028235e38f),
         Bits<float>(2.5f), "RL > 0", true},
        {"AMOUNT", VEL_SQL_DECIMAL, "VEL_SQL_DECIMAL", 0, Bytes("12.50"), Bytes("-0.001"),
         Bytes("7"), "AMOUNT > 0", true},
        {"NUMR", VEL_SQL_NUMERIC, "VEL_SQL_NUMERIC", 0, Bytes("12345678901234567890.5"), Bytes("0"),
         Bytes("-1.25"), "NUMR > 1", true},
        {"CODE", VEL_SQL_CHAR, "VEL_SQL_CHAR", 12, Bytes("it's \\ x"), Bytes("plain"), Bytes("a'b"),
         "CODE != 'plain'", false},
        {"LABEL", VEL_SQL_VARCHAR, "CHAR", 60, Bytes("O'Brien \\ \n Z\xC3\xBCrich \xE6\x9D\xB1"),
         Bytes("plain"), Bytes("''\\\\"), "LABEL != 'plain'", false},
        {"DAY", VEL_SQL_DATE, "DATE", 0, Day(2026, 1, 31), Day(1999, 12, 31), Day(2000, 2, 29),
         "DAY = '2026-01-31'", true},
        {"AT", VEL_SQL_TIME, "TIME", 0, Clock(13, 5, 0), Clock(0, 0, 0), Clock(23, 59, 59),
         "AT = '13:05:00'", true},
        {"SEEN", VEL_SQL_DATETIME, "DATETIME", 0, Moment(2026, 1, 31, 13, 5, 0),
         Moment(1999, 12, 31, 23, 59, 59), Moment(2030, 6, 1, 0, 0, 1),
         "SEEN = '2026-01-31 13:05:00'", true},
        {"FLAG", VEL_SQL_BOOLEAN, "BOOLEAN", 0, Bits<uint8_t>(1), Bits<uint8_t>(0),
         Bits<uint8_t>(0), "FLAG = 1", false},
        {"DATA", VEL_SQL_BLOB, "BLOB", 0, Bytes(AllBytes()), Bytes("plain"),
         Bytes(std::string("\0\n'\\", 4)), "DATA != 'plain'", false},
        {"DOC", VEL_SQL_CLOB, "CLOB", 0, Bytes("line 1\r\nit's \\n \xC3\xA9t\xC3\xA9"),
         Bytes("plain"), Bytes("x"), "DOC != 'plain'", false},
        {"NOTE", VEL_SQL_TEXT, "TEXT", 0, Bytes("a\nb 'c' \\ \xE2\x82\xAC"), Bytes("plain"),
         Bytes(""), "NOTE != 'plain'", false},
    };
    return cases;
}

// The cases as an engine's own types hold them: Firebird 3's exact numbers stop at 18 digits,
// 14 of them before the point in the (18,4) its DECIMAL and NUMERIC columns are, so its
// largest NUMERIC is smaller than the others'.
const std::vector<TypeCase> &Cases(kvtest::EngineKind engine = kvtest::EngineKind::kSqlite) {
    static const std::vector<TypeCase> firebird = [] {
        std::vector<TypeCase> cases = AllCases();
        for (TypeCase &c : cases) {
            if (c.type == VEL_SQL_NUMERIC) c.first = Bytes("12345678901234.5");
        }
        return cases;
    }();
    return engine == kvtest::EngineKind::kFirebird ? firebird : AllCases();
}

std::string Dictionary() {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<data-dictionary>\n  <table name=\"Matrix\">\n    <columns>\n"
        "      <column name=\"ID\"><data-type>INTEGER</data-type>"
        "<nullable>false</nullable></column>\n";
    for (const TypeCase &c : Cases()) {
        xml += std::string("      <column name=\"") + c.column + "\"><data-type>" + c.word +
               "</data-type>";
        if (c.maxSize > 0) xml += "<max-size>" + std::to_string(c.maxSize) + "</max-size>";
        xml += "</column>\n";
    }
    return xml +
           "    </columns>\n    <primary-key><primary-key-column>ID</primary-key-column>"
           "</primary-key>\n  </table>\n</data-dictionary>\n";
}

// A new value in the stored form of the type (dates: DATE and TIME bare, as table-data XML
// makes them; DATETIME as the one-block record).
void *Make(const Stored &s, unsigned char type, int *length) {
    if (type == VEL_SQL_DATE || type == VEL_SQL_TIME) {
        *length = type == VEL_SQL_DATE ? VEL_DATE_LENGTH : VEL_TIME_LENGTH;
        VelDate date{int16_t(s.date[0]), uint8_t(s.date[1]), uint8_t(s.date[2])};
        VelTime time{uint8_t(s.time[0]), uint8_t(s.time[1]), uint8_t(s.time[2])};
        void *value = malloc(sizeof(VelDate) + 1);
        if (type == VEL_SQL_DATE) memcpy(value, &date, sizeof date);
        if (type == VEL_SQL_TIME) memcpy(value, &time, sizeof time);
        return value;
    }
    if (type == VEL_SQL_DATETIME) {
        VelDate date{int16_t(s.date[0]), uint8_t(s.date[1]), uint8_t(s.date[2])};
        VelTime time{uint8_t(s.time[0]), uint8_t(s.time[1]), uint8_t(s.time[2])};
        *length = VEL_DATETIME_LENGTH;
        return CreateDateTimeColumnValue(&date, &time);
    }
    *length = int(s.bytes.size());
    auto *value = static_cast<char *>(malloc(s.bytes.size() + 1));
    memcpy(value, s.bytes.data(), s.bytes.size());
    value[s.bytes.size()] = 0;
    return value;
}

// The date and time fields a value of the type holds, whichever of its forms it is in.
std::optional<std::vector<int>> Fields(const void *value, int length, unsigned char type) {
    const VelDate *date = nullptr;
    const VelTime *time = nullptr;
    if (length == VEL_DATETIME_LENGTH) {
        date = static_cast<const VelDateTime *>(value)->date;
        time = static_cast<const VelDateTime *>(value)->time;
    } else if (type == VEL_SQL_DATE && length == VEL_DATE_LENGTH) {
        date = static_cast<const VelDate *>(value);
    } else if (type == VEL_SQL_TIME && length == VEL_TIME_LENGTH) {
        time = static_cast<const VelTime *>(value);
    }
    std::vector<int> out;
    if (type != VEL_SQL_TIME) {
        if (date == nullptr) return std::nullopt;
        out.insert(out.end(), {date->year, date->month, date->day});
    }
    if (type != VEL_SQL_DATE) {
        if (time == nullptr) return std::nullopt;
        out.insert(out.end(), {time->hour, time->minute, time->second});
    }
    return out;
}

// A DECIMAL's text without the zeros a fixed scale adds ("12.500" and "12.5" are one number).
std::string WithoutScaleZeros(std::string text) {
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Whether a loaded value is the value saved: the same bytes (floats bit for bit), the same
// date and time fields. MariaDB's and Firebird's decimals have a fixed scale, so there the
// number is compared.
bool SameValue(const TypeCase &c, const Stored &expected, const void *value, int length,
               kvtest::EngineKind engine) {
    if (value == nullptr) return false;
    if (c.type >= VEL_SQL_DATE && c.type <= VEL_SQL_DATETIME) {
        int expectedLength = 0;
        void *made = Make(expected, c.type, &expectedLength);
        const bool same = Fields(made, expectedLength, c.type) == Fields(value, length, c.type);
        free(made);
        return same;
    }
    const std::string actual(static_cast<const char *>(value), size_t(length));
    if ((engine == kvtest::EngineKind::kMysql || engine == kvtest::EngineKind::kFirebird) &&
        (c.type == VEL_SQL_DECIMAL || c.type == VEL_SQL_NUMERIC)) {
        return WithoutScaleZeros(actual) == WithoutScaleZeros(expected.bytes);
    }
    return actual == expected.bytes;
}

enum Step { kCreate, kSave, kLoad, kMemory, kSql, kUpdate, kDelete, kSteps };
const char *const kStepNames[kSteps] = {"create", "save",   "load",  "memory",
                                        "sql",    "update", "delete"};

class TypeMatrix : public ::testing::TestWithParam<kvtest::PersistEngine> {
  protected:
    void SetUp() override {
        KV_SCRATCH_DATABASE(GetParam(), root_.data(), database_);
        root_.Write("datadictionary.txt", "matrix.xml\n");
        root_.Write("matrix.xml", Dictionary());
        root_.Write("dsn_table_map.txt", "Matrix main\n");
        root_.Write("connparams.txt", database_->ConnParamsLine());
        root_.Write("loadtablelist.txt", "");
        ASSERT_EQ(1, InitTamber(root_.root().c_str())) << root_.LogText();
        for (const TypeCase &c : Cases(GetParam().kind))
            marks_[c.column] = std::string(kSteps, '.');
    }
    void TearDown() override { DeInitTamber(); }

    void Mark(Step step, const char *column, bool ok) {
        char &mark = marks_[column][step];
        if (mark != 'x') mark = ok ? 'o' : 'x';
    }
    void MarkAll(Step step, bool ok) {
        for (const TypeCase &c : Cases(GetParam().kind)) Mark(step, c.column, ok);
    }

    // A new row of the table: the key, then each column's value of the variant.
    RowObject *NewRow(int id, const Stored TypeCase::*variant) {
        const size_t n = Cases(GetParam().kind).size() + 1;
        auto **values = static_cast<void **>(calloc(n, sizeof(void *)));
        auto *lengths = static_cast<int *>(calloc(n, sizeof(int)));
        values[0] = Make(Bits<int32_t>(id), VEL_SQL_INT, &lengths[0]);
        for (size_t i = 0; i < Cases(GetParam().kind).size(); ++i) {
            values[i + 1] = Make(Cases(GetParam().kind)[i].*variant, Cases(GetParam().kind)[i].type,
                                 &lengths[i + 1]);
        }
        return CreateNewRowObject(values, lengths);
    }

    // The loaded rows by key.
    std::map<int, RowObject *> Loaded() {
        std::map<int, RowObject *> rows;
        const TableData *data = GetTableDataByName("Matrix");
        for (RowObject *row = data ? data->firstRow : nullptr; row; row = row->next) {
            rows[int(ReadStoredInteger(row->values[0], row->lengths[0], VEL_SQL_INT))] = row;
        }
        return rows;
    }

    // Reloads the table and marks each column by whether its values are the expected ones.
    void Reload(Step step, const std::map<int, const Stored TypeCase::*> &expected) {
        const bool unloaded = UnLoadTable("Matrix") == 1 && LoadTable("Matrix") == 1;
        std::map<int, RowObject *> rows = Loaded();
        const bool keys = unloaded && rows.size() == expected.size();
        EXPECT_TRUE(keys) << kStepNames[step] << ": " << rows.size() << " rows loaded\n"
                          << root_.LogText();
        for (size_t i = 0; i < Cases(GetParam().kind).size(); ++i) {
            const TypeCase &c = Cases(GetParam().kind)[i];
            bool ok = keys;
            for (const auto &[id, variant] : expected) {
                RowObject *row = rows.count(id) ? rows[id] : nullptr;
                const bool same = row != nullptr && SameValue(c, c.*variant, row->values[i + 1],
                                                              row->lengths[i + 1], GetParam().kind);
                EXPECT_TRUE(same) << kStepNames[step] << ": " << c.column << " of row " << id;
                ok = ok && same;
            }
            Mark(step, c.column, ok);
        }
    }

    // The keys of the rows a generated select with one criterion returns.
    std::vector<int> SelectedKeys(const TypeCase &c, const Stored &value, unsigned char op) {
        SelectQuery *query = CreateSelectQuery();
        AddSelectTable(query, CreateSelectTable("Matrix", nullptr, query->pool));
        SelectColumn *column =
            CreateSelectColumn(nullptr, nullptr, c.column, nullptr, 0, c.type, 0, query->pool);
        // Dates and times go into criteria as text: their record holds pointers.
        std::string text = value.bytes;
        char buffer[40];
        if (c.type == VEL_SQL_DATE || c.type == VEL_SQL_DATETIME) {
            snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", value.date[0], value.date[1],
                     value.date[2]);
            text = buffer;
        }
        if (c.type == VEL_SQL_TIME || c.type == VEL_SQL_DATETIME) {
            snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", value.time[0], value.time[1],
                     value.time[2]);
            text = c.type == VEL_SQL_TIME ? buffer : text + " " + buffer;
        }
        SetCriteria(query,
                    CreateCriterion(column, text.data(), int32_t(text.size()), op, query->pool));
        char *sql = GenerateSelectQuery(query);
        FreeSelectQuery(query);
        lastSelect_ = sql != nullptr ? sql : "(no select)";
        std::vector<int> keys;
        if (sql == nullptr) return {-1};
        ResultSet *set = ExecuteQuery(GetConnectionHandle("main"), sql);
        ReleaseConnectionHandle("main");
        if (set == nullptr) {
            ADD_FAILURE() << sql << "\n" << root_.LogText();
            free(sql);
            return {-1};
        }
        free(sql);
        while (NextResultRow(set) != nullptr) {
            const ResultCell *cell = set->cursor->values;
            keys.push_back(int(ReadStoredInteger(cell->bytes, cell->length, VEL_SQL_INT)));
        }
        FreeResultSet(set);
        return keys;
    }

    void Print() const {
        std::string out = "type matrix on " + std::string(GetParam().name) + "\n  column ";
        for (const char *step : kStepNames) out += std::string(" ") + step;
        out += "\n";
        for (const TypeCase &c : Cases(GetParam().kind)) {
            std::string line = "  " + std::string(c.column);
            line.resize(10, ' ');
            for (int step = 0; step < kSteps; ++step) {
                std::string cell(strlen(kStepNames[step]), ' ');
                cell.back() = marks_.at(c.column)[size_t(step)];
                line += " " + cell;
            }
            out += line + "\n";
        }
        std::cout << out << "  (o passed, x failed, . not reached)\n";
    }

    kvtest::DataRoot root_;
    std::unique_ptr<kvtest::ScratchDatabase> database_;
    std::map<std::string, std::string> marks_;
    std::string lastSelect_;
};

TEST_P(TypeMatrix, EveryTypeGoesThroughEveryStep) {
    // create: InitTamber made the table in the empty database.
    ResultSet *set = ExecuteQuery(GetConnectionHandle("main"), "select * from Matrix");
    ReleaseConnectionHandle("main");
    MarkAll(kCreate, set != nullptr);
    FreeResultSet(set);
    EXPECT_NE(nullptr, set) << root_.LogText();

    // save: two new rows written by inserts.
    ASSERT_EQ(1, CreateTable("Matrix"));
    RowObject *first = NewRow(1, &TypeCase::first);
    RowObject *second = NewRow(2, &TypeCase::second);
    ASSERT_EQ(1, AddNewRow("Matrix", first));
    ASSERT_EQ(1, AddNewRow("Matrix", second));
    const bool saved = SaveTable("Matrix") == 1 && first->state == ROW_STATE_STORED &&
                       second->state == ROW_STATE_STORED;
    EXPECT_TRUE(saved) << root_.LogText();
    MarkAll(kSave, saved);

    // load: the values read back are the values saved.
    Reload(kLoad, {{1, &TypeCase::first}, {2, &TypeCase::second}});

    // criteria in memory and in SQL pick row 1 alone.
    for (const TypeCase &c : Cases(GetParam().kind)) {
        ResultData *result = SelectRows("Matrix", c.memoryCriteria);
        std::vector<int> keys;
        for (RowObject *row = result ? GotoNextRowObject(result) : nullptr; row != nullptr;
             row = GotoNextRowObject(result)) {
            keys.push_back(int(ReadStoredInteger(row->values[0], row->lengths[0], VEL_SQL_INT)));
        }
        FreeResultData(result);
        EXPECT_EQ(std::vector<int>{1}, keys) << "in memory: " << c.memoryCriteria;
        Mark(kMemory, c.column, keys == std::vector<int>{1});

        std::vector<int> equal = SelectedKeys(c, c.first, OPERATOR_EQUAL);
        EXPECT_EQ(std::vector<int>{1}, equal)
            << "in SQL: " << c.column << " = row 1's value: " << lastSelect_;
        Mark(kSql, c.column, equal == std::vector<int>{1});
        if (c.ordered) {
            std::vector<int> above = SelectedKeys(c, c.second, OPERATOR_GREATER);
            EXPECT_EQ(std::vector<int>{1}, above)
                << "in SQL: " << c.column << " > row 2's value: " << lastSelect_;
            Mark(kSql, c.column, above == std::vector<int>{1});
        }
    }

    // update: every column of row 1 changed and saved, then read back.
    std::map<int, RowObject *> rows = Loaded();
    ASSERT_EQ(1u, rows.count(1));
    for (const TypeCase &c : Cases(GetParam().kind)) {
        int length = 0;
        void *value = Make(c.updated, c.type, &length);
        EXPECT_EQ(1, UpdateRowObject("Matrix", rows[1], c.column, value, length)) << c.column;
        free(value);
    }
    EXPECT_EQ(1, SaveTable("Matrix"));
    Reload(kUpdate, {{1, &TypeCase::updated}, {2, &TypeCase::second}});

    // delete: row 2 leaves the database.
    rows = Loaded();
    const bool deleted =
        rows.count(2) == 1 && DeleteRowObject("Matrix", rows[2]) == 1 && SaveTable("Matrix") == 1;
    EXPECT_TRUE(deleted) << root_.LogText();
    Reload(kDelete, {{1, &TypeCase::updated}});
    if (!deleted) MarkAll(kDelete, false);

    Print();
}

INSTANTIATE_TEST_SUITE_P(Engines, TypeMatrix, ::testing::ValuesIn(kvtest::kPersistEngines),
                         kvtest::EngineName);

}  // namespace
