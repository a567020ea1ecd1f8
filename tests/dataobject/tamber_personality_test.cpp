// `tamber personality` run as a process on a copy of the example data folder: the example
// personalities read whole or by criteria on each database, and the answers to what cannot
// be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/persist/persist_fixture.h"

namespace {

using kvtest::ExampleFolder;
using kvtest::Shown;

// The listing's rows per table, sorted: the first two cells of each row ("1 ws-berlin-01").
std::map<std::string, std::vector<std::string>> Listed(const std::string &out) {
    // Builds a map from table name to the sorted "first second" cell pairs of the listing. A line
    // starting "Table Name: " opens a table, the line after it holds the column names and is
    // skipped, and each later nonempty line is a row; lines before the first table name are
    // ignored.
    std::map<std::string, std::vector<std::string>> tables;
    std::string table;
    bool header = false;
    for (const std::string &line : kvtest::SplitLines(out)) {
        // The prefix is 12 characters long, so substr(12) is the table name alone.
        if (line.rfind("Table Name: ", 0) == 0) {
            table = line.substr(12);
            // Creates the entry even if no row follows, so a table with no rows compares equal to
            // an empty vector, as the "DEVICE_ID > 5" case expects.
            tables[table];
            header = true;
            continue;
        }
        if (table.empty() || line.empty()) continue;
        if (header) {  // the column names
            header = false;
            continue;
        }
        // Each cell is printed as a space, the value and a tab. For " 1\t ws-berlin-01\t..." first
        // is 2 and second is 16, giving "1" (one character from 1) and the 12 characters from 4.
        const size_t first = line.find('\t'), second = line.find('\t', first + 1);
        tables[table].push_back(line.substr(1, first - 1) + " " +
                                line.substr(first + 2, second - first - 2));
    }
    // Sorting makes the comparison independent of the order in which the tool prints rows.
    for (auto &[name, rows] : tables) std::sort(rows.begin(), rows.end());
    return tables;
}

using Listing = std::map<std::string, std::vector<std::string>>;

using TamberPersonality = kvtest::ExampleFolderTest;

TEST_P(TamberPersonality, PrintsTheExamplePersonalities) {
    struct Case {
        std::vector<std::string> args;
        Listing listing;
    } cases[] = {
        {{"personality", "Device"},
         {{"Device", {"1 ws-berlin-01", "2 lt-field-07", "3 srv-files-01"}},
          {"NetworkInterface", {"1 1", "2 1", "3 1", "3 2"}},
          {"InstalledSoftware",
           {"1 Office Suite", "1 PDF Reader", "2 Office Suite", "2 VPN Client",
            "3 Backup Agent"}}}},
        // The criteria restrict the joined rows: the device of that interface, only that
        // interface, and all of the device's software.
        {{"personality", "Device", "NetworkInterface", "IF_NAME = 'eno2'"},
         {{"Device", {"3 srv-files-01"}},
          {"NetworkInterface", {"3 2"}},
          {"InstalledSoftware", {"3 Backup Agent"}}}},
        {{"personality", "DeviceNetwork", "device", "hostname = 'lt-field-07' or STATUS = 3"},
         {{"Device", {"2 lt-field-07"}}, {"NetworkInterface", {"2 1"}}}},
        {{"personality", "DeviceNetwork", "Device", "DEVICE_ID > 5"},
         {{"Device", {}}, {"NetworkInterface", {}}}},
    };
    // Each case must exit with 0, list exactly the expected tables and rows (a missing or extra
    // row in any table fails), and print the closing line that names the selected tables. The
    // third case writes the table and column names in lower case and still expects rows.
    for (const Case &c : cases) {
        kvtest::CommandResult r = folder_.Run(c.args);
        ASSERT_EQ(0, r.exitCode) << Shown(r);
        EXPECT_EQ(c.listing, Listed(r.out)) << r.out;
        EXPECT_TRUE(kvtest::Holds(r.out, "Tables selected in DataObject: ")) << r.out;
    }
}

// The records of a CSV text (RFC 4180); an unquoted empty field (NULL) reads as "NULL".
std::vector<std::vector<std::string>> CsvRecords(const std::string &text) {
    // Starts with one open record; a record closes only at a CR LF pair, so a lone LF stays inside
    // the field.
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        // An unquoted empty field becomes "NULL", while a quoted empty one ("") stays an empty
        // string, so NULLs and empty texts from select stay apart.
        records.back().push_back(field.empty() && !wasQuoted ? "NULL" : field);
        field.clear();
        wasQuoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote and its partner is skipped; a
            // single quote ends the quoted part.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // wasQuoted stays set after the quotes close, so endField can tell "" from nothing.
            quoted = wasQuoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endField();
            records.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    // After a closing CR LF the loop has already opened a record with no fields; dropping it keeps
    // the count to real rows.
    if (records.back().empty()) records.pop_back();
    return records;
}

// Column name -> cell, for every row of the listing's table, keyed by the row's first cell.
using Cells = std::map<std::string, std::map<std::string, std::string>>;

// Returns first cell, then column name, then cell, for the named table only. Each line is split at
// its tabs, and each part loses its leading space; text after the last tab is not taken. The first
// nonempty line of the table gives the column names.
Cells ListingCells(const std::string &out, const std::string &table) {
    Cells cells;
    std::vector<std::string> names;
    bool inTable = false;
    for (const std::string &line : kvtest::SplitLines(out)) {
        if (line.rfind("Table Name: ", 0) == 0) {
            inTable = line.substr(12) == table;
            // Names are reset at every table header, so the first line of a matching table is read
            // as names again.
            names.clear();
            continue;
        }
        if (!inTable || line.empty()) continue;
        std::vector<std::string> parts;  // " value\t" per column, then the row state
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            if (tab == std::string::npos) break;
            parts.push_back(line.substr(start + 1, tab - start - 1));
            start = tab + 1;
        }
        if (names.empty()) {
            names = parts;
            continue;
        }
        for (size_t i = 0; i < parts.size() && i < names.size(); ++i) {
            // Keyed by parts[0], the row's first cell, the same key the select side uses through
            // its first column.
            cells[parts[0]][names[i]] = parts[i];
        }
    }
    return cells;
}

// `tamber select` and the personality listing show every cell alike, whatever its type (the
// example's Device has integers of four widths, texts, a boolean, a date, a time, a date and
// time, and NULLs).
TEST_P(TamberPersonality, TheListingShowsEveryCellAsSelectDoes) {
    kvtest::CommandResult listing = folder_.Run({"personality", "Device"});
    ASSERT_EQ(0, listing.exitCode) << Shown(listing);
    // The CSV output's first record is the header, and the rows follow it.
    kvtest::CommandResult selected = folder_.Run({"--format=csv", "select", "Device"});
    ASSERT_EQ(0, selected.exitCode) << Shown(selected);
    std::vector<std::vector<std::string>> records = CsvRecords(selected.out);
    ASSERT_GT(records.size(), 1u) << selected.out;
    Cells fromSelect;
    // Row 0 is the header, so rows start at 1. Each cell is stored under its header name, keyed
    // like the listing by its first cell.
    for (size_t r = 1; r < records.size(); ++r) {
        for (size_t i = 0; i < records[r].size() && i < records[0].size(); ++i) {
            fromSelect[records[r][0]][records[0][i]] = records[r][i];
        }
    }
    const Cells fromListing = ListingCells(listing.out, "Device");
    // The row counts must match first. After that, each listed cell must exist in the select
    // output under the same row key and column, and must equal it.
    ASSERT_EQ(fromSelect.size(), fromListing.size()) << listing.out;
    int compared = 0;
    for (const auto &[key, row] : fromListing) {
        for (const auto &[column, cell] : row) {
            SCOPED_TRACE("Device " + key + " " + column);
            ASSERT_EQ(1u, fromSelect.count(key));
            ASSERT_EQ(1u, fromSelect.at(key).count(column));
            EXPECT_EQ(fromSelect.at(key).at(column), cell);
            ++compared;
        }
    }
    // Counts the compared cells, so a listing that drops columns fails even when every cell it
    // shows matches.
    EXPECT_GE(compared, 3 * 14);  // every column of every row, none left out of the listing
}

// Runs each TEST_P of the suite once per engine in kPersistEngines, with the test named by
// EngineName.
INSTANTIATE_TEST_SUITE_P(Databases, TamberPersonality, ::testing::ValuesIn(kvtest::kPersistEngines),
                         kvtest::EngineName);

// Needs only the SQLite driver. The cases share one folder, and each rewrites or removes
// personalities.txt before its run, so the case that removes the file has to stay last.
TEST(TamberPersonalityErrors, EachFailureSaysWhat) {
    std::string driver;
    KV_REQUIRE_DATABASE("KV_TEST_SQLITE_DRIVER", driver);
    ExampleFolder folder;
    // An unterminated XML file that only the eighth case's list names.
    kvtest::WriteFile(folder.data() + "/broken.xml", "<Personalities><PersonalityConfiguration");
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char *message;
        const char *list;  // personalities.txt for the case, or null to remove it
    } cases[] = {
        {{"personality", "Nobody"},
         1,
         "tamber: no personality Nobody in the files of data/personalities.txt",
         "inventory-personality.xml\n"},
        {{"personality", "Device", "Nope", "A = 1"},
         1,
         "tamber: table Nope is not a table of personality Device",
         "inventory-personality.xml\n"},
        {{"personality", "DeviceNetwork", "InstalledSoftware", "PRODUCT = 'x'"},
         1,
         "tamber: table InstalledSoftware is not a table of personality DeviceNetwork",
         "inventory-personality.xml\n"},
        {{"personality", "Device", "Device", "HOSTNAME ="},
         1,
         "tamber: cannot select from personality Device: the criteria do not parse: syntax "
         "error at end of input",
         "inventory-personality.xml\n"},
        {{"personality", "Device", "Device", "COLOR = 1"},
         1,
         "column COLOR is not a column of Device",
         "inventory-personality.xml\n"},
        {{"personality", "Device", "Device", "STATUS = 'busy'"},
         1,
         "'busy' is not a value of Device.STATUS, as it is not a whole number",
         "inventory-personality.xml\n"},
        {{"personality", "Device", "Device"},
         2,
         "tamber: wrong arguments for personality",
         "inventory-personality.xml\n"},
        {{"personality", "Device"},
         1,
         "tamber: cannot read the personality file data/broken.xml (see the log)",
         "# the example, then a broken file\n\ninventory-personality.xml\n  broken.xml  \n"},
        {{"personality", "Device"},
         1,
         "tamber: cannot open data/personalities.txt (the list of personality files)",
         nullptr},
    };
    // The eighth list has a comment line, a blank line and a name padded with spaces, and that
    // case still expects data/broken.xml in its message.
    for (const Case &c : cases) {
        if (c.list != nullptr) {
            kvtest::WriteFile(folder.data() + "/personalities.txt", c.list);
        } else {
            std::filesystem::remove(folder.data() + "/personalities.txt");
        }
        kvtest::CommandResult r = folder.Run(c.args);
        EXPECT_EQ(c.exit, r.exitCode) << Shown(r);
        EXPECT_TRUE(kvtest::Holds(r.err, c.message)) << c.message << "\n" << Shown(r);
        // A failing command puts its message on the error output and nothing on standard output.
        // Exit code 2 marks wrong arguments and 1 the other failures.
        EXPECT_EQ("", r.out) << Shown(r);
    }
}

}  // namespace
