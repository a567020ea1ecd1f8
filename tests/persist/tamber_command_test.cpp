// The tamber command run as a process on a copy of the example data folder, against each
// database, and its answers to bad command lines and failed start-ups.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/persist/persist_fixture.h"
#include "util/display_width.h"

namespace {

// The words of the first output line whose first word is first; empty when none.
std::vector<std::string> LineOf(const std::string &out, const std::string &first) {
    // Splits the output into lines and returns the whitespace-split words of the first line whose
    // first word matches, so runs of blanks between grid columns collapse and a later line with
    // the same first word is never seen.
    for (const std::string &line : kvtest::SplitLines(out)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;) tokens.push_back(word);
        // Comparing only the first word keeps a value that merely contains the name, deeper in a
        // line, from matching.
        if (!tokens.empty() && tokens[0] == first) return tokens;
    }
    return {};
}

using kvtest::ExampleFolder;
using kvtest::Shown;

using TamberCommand = kvtest::ExampleFolderTest;

TEST_P(TamberCommand, RunsEachCommandOnTheExampleFolder) {
    kvtest::CommandResult r = folder_.Run({"tables"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    // The example folder starts with three Device rows; the count here is the third word of the
    // tables line.
    EXPECT_EQ((std::vector<std::string>{"Device", "table", "3"}), LineOf(r.out, "Device"));
    EXPECT_EQ((std::vector<std::string>{"InstalledSoftware", "table", "5"}),
              LineOf(r.out, "InstalledSoftware"))
        << "loaded through the select of loadtablelist.txt";

    // The criteria travel as one argument, so the blanks inside them are not split by the shell or
    // the command line.
    r = folder_.Run({"select", "Device", "STATUS = 1"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.out, "(2 rows)")) << r.out;
    // A non-empty line starting DEVICE_ID shows the grid heading was printed.
    EXPECT_FALSE(LineOf(r.out, "DEVICE_ID").empty());
    EXPECT_TRUE(kvtest::Holds(r.out, "ws-berlin-01")) << r.out;
    EXPECT_TRUE(kvtest::Holds(r.out, "Reception desk; it's the visitors' machine")) << r.out;
    EXPECT_FALSE(kvtest::Holds(r.out, "lt-field-07")) << r.out;

    r = folder_.Run({"stored-queries"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    for (const char *text : {"Stored query 1: select", "Stored query 2: select",
                             "Stored query 3: select", "(4 rows)"}) {
        EXPECT_TRUE(kvtest::Holds(r.out, text)) << text << "\n" << r.out;
    }
    // LineOf collapses the grid's blanks, so this checks the three cells of the stored query's row
    // in order.
    EXPECT_EQ((std::vector<std::string>{"lt-field-07", "wlan0", "192.168.8.23"}),
              LineOf(r.out, "lt-field-07"));
    // Each driver names an aggregate column its own way; the heading is the expression.
    EXPECT_TRUE(kvtest::Holds(r.out, " COUNT(InstalledSoftware.PRODUCT)\n")) << r.out;

    const std::string added = folder_.root() + "/added.xml";
    kvtest::WriteFile(
        added,
        "<Rows>\n"
        "  <Device DEVICE_ID=\"Device:DEVICE_ID:n\" HOSTNAME=\"ws-new-02\" STATUS=\"2\"/>\n"
        "  <NetworkInterface DEVICE_ID=\"Device:DEVICE_ID:n\" IF_INDEX=\"1\" "
        "IF_NAME=\"eth9\"/>\n"
        "</Rows>\n");
    // load-xml reports, per table, how many rows it added; here one Device and one
    // NetworkInterface row, which share the same DEVICE_ID attribute value.
    r = folder_.Run({"load-xml", added});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_EQ((std::vector<std::string>{"Device", "1"}), LineOf(r.out, "Device"));
    EXPECT_EQ((std::vector<std::string>{"NetworkInterface", "1"}),
              LineOf(r.out, "NetworkInterface"));

    r = folder_.Run({"select", "NetworkInterface", "IF_NAME = 'eth9'"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.out, "(1 row)")) << r.out;
    r = folder_.Run({"tables"});
    // Four Device rows: the three of the example plus the loaded one, not duplicated by this later
    // run's start.
    EXPECT_EQ((std::vector<std::string>{"Device", "table", "4"}), LineOf(r.out, "Device"))
        << "a later start stores no default data again";

    // The same host name again: the database refuses the rows, and the command says so.
    r = folder_.Run({"load-xml", added});
    // Exit 1 marks a command that ran and failed, as against 2 for a bad command line and 3 for a
    // failed start.
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.err, "could not be saved")) << r.err;

    r = folder_.Run({"save", "Device", "NetworkInterface"});
    EXPECT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.out, "Saved Device")) << r.out;
    // With no table named, save works on the tables of savetableslist.txt.
    r = folder_.Run({"save"});
    EXPECT_EQ(0, r.exitCode) << Shown(r);

    r = folder_.Run({"select", "NoSuchTable"});
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.err, "table NoSuchTable is not loaded")) << r.err;
    // Criteria that stop after the operator give the parser's message inside the command's own.
    r = folder_.Run({"select", "Device", "STATUS ="});
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.err, "the criteria do not parse: syntax error at end of input"))
        << r.err;
    r = folder_.Run({"save", "NoSuchTable"});
    EXPECT_EQ(1, r.exitCode) << Shown(r);
}

// Values that do not read as their column's type, or that the dictionary does not allow, are
// named (table, column, line, value) and cost only their rows: the good rows of the same file
// are loaded and saved, and the command exits 1.
TEST_P(TamberCommand, LoadXmlRefusesBadValuesRowByRow) {
    const std::string added = folder_.root() + "/added.xml";
    kvtest::WriteFile(
        added,
        "<Rows>\n"
        "  <Device DEVICE_ID=\"Device:DEVICE_ID:a\" HOSTNAME=\"bad-cores\" CPU_CORES=\"abc\"/>\n"
        "  <Device DEVICE_ID=\"Device:DEVICE_ID:b\" HOSTNAME=\"bad-disk\" DISK_GB=\"40000\"/>\n"
        "  <Device DEVICE_ID=\"Device:DEVICE_ID:c\" HOSTNAME=\"bad-day\" "
        "PURCHASED=\"2026-02-30\"/>\n"
        "  <Device DEVICE_ID=\"Device:DEVICE_ID:d\" HOSTNAME=\"bad-type\" DEVICE_TYPE=\"phone\"/>\n"
        "  <Device DEVICE_ID=\"Device:DEVICE_ID:e\" HOSTNAME=\"good-one\" CPU_CORES=\"8\" "
        "STATUS=\"2\"/>\n"
        "</Rows>\n");
    kvtest::CommandResult r = folder_.Run({"load-xml", added});
    // One bad row among good ones still makes the whole run exit 1, while the good row is kept.
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    for (const char *message :
         {"tamber: table Device, column CPU_CORES, row at line 2: 'abc' is not a whole number",
          "tamber: table Device, column DISK_GB, row at line 3: '40000' does not fit SMALLINT",
          "tamber: table Device, column PURCHASED, row at line 4: '2026-02-30' is not a day of "
          "the calendar",
          "tamber: table Device, column DEVICE_TYPE, row at line 5: 'phone' is not one of the "
          "allowed values (workstation, laptop, server)",
          "tamber: 4 rows of "}) {
        EXPECT_TRUE(kvtest::Holds(r.err, message)) << message << "\n" << r.err;
    }
    EXPECT_EQ((std::vector<std::string>{"Device", "1"}), LineOf(r.out, "Device")) << r.out;
    // Every name starting with bad sorts between 'bad' and 'bae': 'bad-cores' > 'bad' and < 'bae',
    // so this finds any refused row that was stored.
    r = folder_.Run({"select", "Device", "HOSTNAME > 'bad' and HOSTNAME < 'bae'"});
    EXPECT_TRUE(kvtest::Holds(r.out, "(0 rows)")) << r.out;
    r = folder_.Run({"select", "Device", "HOSTNAME = 'good-one'"});
    EXPECT_TRUE(kvtest::Holds(r.out, "(1 row)")) << r.out << " saved, so a later start has it";
}

// Where each cell of a grid line starts, in display columns: cells are parted by two blanks.
std::vector<size_t> CellStarts(const std::string &line) {
    std::vector<size_t> starts = {0};
    // Each pass finds the next double blank, then skips to the first non-blank after it; for "A
    // BB  C" that gives starts {0, 3, 7}, and the next search begins at the cell just found.
    for (size_t at = line.find("  "); at != std::string::npos; at = line.find("  ", at)) {
        at = line.find_first_not_of(' ', at);
        // Trailing blanks after the last cell end the search instead of adding a start past the
        // line's end.
        if (at == std::string::npos) break;
        // The width of the bytes before the cell, not the byte offset, is kept, so multi-byte text
        // does not shift the starts.
        starts.push_back(DisplayWidth(line.data(), at));
    }
    return starts;
}

TEST_P(TamberCommand, SelectKeepsColumnsInLineForAnyTextAndOneRowALine) {
    const std::string added = folder_.root() + "/added.xml";
    // 11 bytes that take 8 columns, and a note of two lines.
    kvtest::WriteFile(added,
                      "<Rows>\n"
                      "  <Device DEVICE_ID=\"Device:DEVICE_ID:n\" HOSTNAME=\"\xE6\x9D\xB1\xE4\xBA"
                      "\xAC-\xC3\xBC"
                      "01\" SERIAL_NO=\"S-1\" STATUS=\"3\" "
                      "NOTES=\"line one&#10;line two\"/>\n"
                      "</Rows>\n");
    kvtest::CommandResult r = folder_.Run({"load-xml", added});
    ASSERT_EQ(0, r.exitCode) << Shown(r);

    r = folder_.Run({"select", "Device", "STATUS = 3"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    const std::vector<std::string> lines = kvtest::SplitLines(r.out);
    // Four lines: heading, rule, the one row and the row count.
    ASSERT_EQ(4u, lines.size()) << r.out;
    EXPECT_EQ("(1 row)", lines[3]);
    // The note's newline is shown as a backslash and n, so the row stays on one line.
    EXPECT_TRUE(kvtest::Holds(lines[2], "line one\\nline two")) << lines[2];
    const std::vector<size_t> rule = CellStarts(lines[1]);
    EXPECT_EQ(rule, CellStarts(lines[0])) << r.out;
    // The row's cells start under the rule's, up to the cell that may hold blanks (NOTES).
    const std::vector<size_t> row = CellStarts(lines[2]);
    // Only the first four cells are compared, since the NOTES cell may hold blanks that CellStarts
    // would read as further cells.
    ASSERT_GE(row.size(), 4u) << r.out;
    EXPECT_EQ(std::vector<size_t>(rule.begin(), rule.begin() + 4),
              std::vector<size_t>(row.begin(), row.begin() + 4))
        << r.out;
}

// Each TEST_P above runs once per engine in kPersistEngines, with EngineName naming each instance.
INSTANTIATE_TEST_SUITE_P(Databases, TamberCommand, ::testing::ValuesIn(kvtest::kPersistEngines),
                         kvtest::EngineName);

// A sequence run past the 32-bit range has no number to give: the row that needs one is
// refused, the load exits 1, and neither the row nor a batch end past the range is stored.
TEST(TamberLoadXml, ARowWithoutAGeneratedKeyFailsTheLoad) {
    ExampleFolder folder;
    std::unique_ptr<kvtest::ScratchDatabase> database;
    KV_SCRATCH_DATABASE(kvtest::kPersistEngines[0], folder.data(), database);  // SQLite
    // Points the folder's connection parameters at the scratch database, so the command and the
    // sqlite3 runs below share one file.
    kvtest::WriteFile(folder.data() + "/connparams.txt", database->ConnParamsLine());
    // This first run creates the tables and default rows the update below changes.
    kvtest::CommandResult r = folder.Run({"tables"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    // The sqlite3 tool is given the database file named by the connection's Database setting.
    const std::string file = kvtest::ConnectionSettings(database->connection())["Database"];
    const std::string sqlite = kvtest::OnPath("sqlite3");
    // Puts the batch end near the top of the 32-bit range; the last check expects this same value,
    // so the failed load must not move it.
    r = kvtest::RunCommand({sqlite, file, "update SeqGenState set CURRENTBATCHEND = 2147483547"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);

    const std::string added = folder.root() + "/added.xml";
    kvtest::WriteFile(added,
                      "<Rows><Device DEVICE_ID=\"Device:DEVICE_ID:n\" "
                      "HOSTNAME=\"ws-new-02\" STATUS=\"2\"/></Rows>\n");
    r = folder.Run({"load-xml", added});
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.err, "cannot load")) << r.err;
    r = folder.Run({"tables"});
    // Still three devices: the refused row was not stored.
    EXPECT_EQ((std::vector<std::string>{"Device", "table", "3"}), LineOf(r.out, "Device"));
    r = kvtest::RunCommand({sqlite, file, "select distinct CURRENTBATCHEND from SeqGenState"});
    EXPECT_EQ("2147483547\n", r.out) << Shown(r);
}

TEST(TamberCommandLine, AFailedStartNamesTheStepAndExitsWithThree) {
    struct Case {
        const char *what;
        const char *connparams;  // null: the file is removed
        const char *expected;
    } cases[] = {
        {"no connparams.txt", nullptr,
         "start-up failed at LoadConnParamsEntryFromFile: cannot open data/connparams.txt"},
        {"a server that is down",
         "ODBC 1 x x NULL 0 main ODBC PGSQL YES Driver=PostgreSQL Unicode;Server=127.0.0.1;"
         "Port=1;Database=x;Uid=x;Pwd=x\n",
         "start-up failed at EstablishDBConnections"},
    };
    for (const Case &c : cases) {
        ExampleFolder folder;
        // A null connparams removes the file instead of writing one.
        if (c.connparams) {
            kvtest::WriteFile(folder.data() + "/connparams.txt", c.connparams);
        } else {
            std::filesystem::remove(folder.data() + "/connparams.txt");
        }
        kvtest::CommandResult r = folder.Run({"tables"});
        EXPECT_EQ(3, r.exitCode) << c.what << Shown(r);
        EXPECT_TRUE(kvtest::Holds(r.err, c.expected)) << c.what << "\n" << r.err;
        // Even a failed start names the log file it wrote to.
        EXPECT_TRUE(kvtest::Holds(r.err, folder.root() + "/logs/tamber.log")) << r.err;
    }
}

TEST(TamberCommandLine, ALogThatCannotOpenIsNamedWithTheSystemsReason) {
    struct Case {
        const char *what;
        const char *folder;  // made where a folder or the file is expected
        const char *reason;
    } cases[] = {
        {"logs is a file", "", "The system cannot find the path specified."},
        {"the log is a folder", "/tamber.log", "Access is denied."},
    };
    for (const Case &c : cases) {
        ExampleFolder folder;
        const std::string logs = folder.root() + "/logs";
        // An empty folder string means the logs path itself is made a plain file; otherwise a
        // folder is made at the log file's path.
        if (*c.folder == '\0') {
            kvtest::WriteFile(logs, "");
        } else {
            std::filesystem::create_directories(logs + c.folder);
        }
        kvtest::CommandResult r = folder.Run({"tables"});
        // Failing to open the log is a start-up failure, so it exits 3 like the other start steps.
        EXPECT_EQ(3, r.exitCode) << c.what << Shown(r);
        EXPECT_TRUE(kvtest::Holds(r.err,
                                  "start-up failed at OpenLogAppend: cannot open the log "
                                  "file " +
                                      logs + "/tamber.log: " + c.reason + "\n"))
            << c.what << "\n"
            << r.err;
        // No DIR in the error shows the usage text was not printed for this failure.
        EXPECT_FALSE(kvtest::Holds(r.err, "DIR")) << c.what << "\n" << r.err;
        EXPECT_FALSE(kvtest::Holds(r.err, "(see")) << "no log to see\n" << r.err;
    }
}

TEST(TamberCommandLine, ACutDatabaseFileFailsTheLoadInsteadOfListingTablesItLacks) {
    ExampleFolder folder;
    kvtest::CommandResult r = folder.Run({"tables"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    const std::string file = folder.data() + "/tamber.db";
    // The file must be larger than the cut, or the resize would not remove anything.
    ASSERT_GT(std::filesystem::file_size(file), 32768u);
    // Truncating keeps the file's first 32768 bytes and drops the rest, so the tables can no
    // longer be read.
    std::filesystem::resize_file(file, 32768);

    r = folder.Run({"tables"});
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    // Each of the four tables must be named in its own error line and left out of the listing.
    for (const char *table : {"Device", "NetworkInterface", "InstalledSoftware", "QueryDetails"}) {
        EXPECT_TRUE(kvtest::Holds(r.err, std::string("table ") + table + " could not be loaded"))
            << table << "\n"
            << r.err;
        EXPECT_TRUE(LineOf(r.out, table).empty()) << table << "\n" << r.out;
    }
    // A later command on a table that failed to load reports that failure rather than an empty
    // result.
    r = folder.Run({"select", "InstalledSoftware"});
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.err, "table InstalledSoftware could not be loaded")) << r.err;
}

// A table whose load failed at start holds in memory nothing of what the database holds:
// save leaves it (and its database table) alone, names it and fails, and saves the others.
TEST(TamberSave, ATableThatCouldNotBeLoadedAtStartIsNotSavedAndFailsTheSave) {
    ExampleFolder folder;
    // Run first with the intact list, so the database holds InstalledSoftware rows for the final
    // check.
    kvtest::CommandResult r = folder.Run({"tables"});  // the database and its default rows
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    const std::string list = folder.data() + "/loadtablelist.txt";
    const std::string loadList = kvtest::ReadFile(list);
    // The database refuses the select: the table is loaded, empty, and its load failed.
    kvtest::WriteFile(list,
                      "Device\nNetworkInterface\nInstalledSoftware select * from Nowhere\n"
                      "QueryDetails\n");
    const std::string refused =
        "tamber: table InstalledSoftware is not saved: it could not be loaded from the database "
        "at start (see the log)\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> saved;
    } cases[] = {
        {{"save", "InstalledSoftware"}, {}},
        {{"save", "InstalledSoftware", "Device"}, {"Device"}},
        {{"save"}, {"Device", "NetworkInterface"}},  // those of savetableslist.txt
    };
    for (const Case &c : cases) {
        // Every case starts the command afresh on the same folder, so each one loads with the
        // broken list.
        r = folder.Run(c.args);
        EXPECT_EQ(1, r.exitCode) << Shown(r);
        // The error output is exactly this one line: the other tables save without any error.
        EXPECT_EQ(refused, r.err) << Shown(r);
        EXPECT_FALSE(kvtest::Holds(r.out, "Saved InstalledSoftware")) << r.out;
        for (const std::string &table : c.saved) {
            EXPECT_TRUE(kvtest::Holds(r.out, "Saved " + table + "\n")) << table << "\n" << r.out;
        }
    }
    // Restoring the list and finding five InstalledSoftware rows shows the refused saves left the
    // database table as it was.
    kvtest::WriteFile(list, loadList);
    r = folder.Run({"tables"});
    EXPECT_EQ((std::vector<std::string>{"InstalledSoftware", "table", "5"}),
              LineOf(r.out, "InstalledSoftware"))
        << Shown(r);
}

}  // namespace
