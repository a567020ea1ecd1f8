// What the tamber command prints, run as a process: the csv and json formats read back by
// python3's own parsers, --quiet, and the progress line that only a terminal gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/persist/persist_fixture.h"

namespace {

using kvtest::ExampleFolder;
using kvtest::Shown;

// Parses a command's output with python3's csv or json module and checks a Python expression
// on what it read ("data"): "json" as it is; "csv" as a list of dicts keyed by the header;
// "csv-queries" as stored-queries writes it, a list of {"id", "sql", "rows"} read from the
// blocks between empty records. The result's err shows what was read when the check fails.
const char kReadBack[] = R"(
import csv, json, sys
kind, path, check = sys.argv[1:4]
def records(f):
    return list(csv.reader(f, strict=True))
def dicts(recs):
    return [dict(zip(recs[0], r)) for r in recs[1:]]
with open(path, newline='', encoding='utf-8') as f:
    if kind == 'json':
        data = json.load(f)
    elif kind == 'csv':
        data = dicts(records(f))
    else:
        data, block = [], []
        for r in records(f) + [[]]:
            if r:
                block.append(r)
            elif block:
                data.append({'id': int(block[0][0]), 'sql': block[0][1], 'rows': dicts(block[1:])})
                block = []
ok = eval(check)
if not ok:
    print(repr(data), file=sys.stderr)
sys.exit(0 if ok else 1)
)";

kvtest::CommandResult ReadBack(const std::string &kind, const std::string &text,
                               const std::string &check) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "out", text);
    return kvtest::RunCommand(
        {kvtest::OnPath("python3"), "-c", kReadBack, kind, dir / "out", check});
}

// A device with text that each format must carry whole: a comma, quotes, a line break, a
// tab, letters beyond ASCII and a value left NULL (SERIAL_NO).
const char kAwkwardDevice[] =
    "<Rows><Device DEVICE_ID=\"Device:DEVICE_ID:a\" HOSTNAME=\"ws-\xC3\xBC\xE6\x9D\xB1\" "
    "STATUS=\"3\" CPU_CORES=\"12\" NOTES=\"say &quot;hi&quot;, then&#10;bye&#9;now\"/></Rows>\n";

class TamberFormats : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string file = folder_.root() + "/awkward.xml";
        kvtest::WriteFile(file, kAwkwardDevice);
        kvtest::CommandResult r = folder_.Run({"load-xml", file});
        ASSERT_EQ(0, r.exitCode) << Shown(r);
    }

    ExampleFolder folder_;  // on the example's own SQLite file
};

TEST_F(TamberFormats, SelectAsCsvAndJsonReadsBackToTheStoredValues) {
    const std::string notes = "'say \"hi\", then\\nbye\\tnow'";
    struct Case {
        const char *format;
        const char *kind;
        std::string check;
    } cases[] = {
        {"csv", "csv",
         "len(data) == 1 and data[0]['HOSTNAME'] == 'ws-\\u00fc\\u6771' and data[0]['NOTES'] == " +
             notes + " and data[0]['CPU_CORES'] == '12' and data[0]['SERIAL_NO'] == ''"},
        {"json", "json",
         "len(data) == 1 and data[0]['HOSTNAME'] == 'ws-\\u00fc\\u6771' and data[0]['NOTES'] == " +
             notes +
             " and data[0]['CPU_CORES'] == 12 and data[0]['SERIAL_NO'] is None"
             " and data[0]['MANAGED'] in (True, False) and data[0]['PURCHASED'] is None"
             " and list(data[0])[0] == 'DEVICE_ID' and type(data[0]['DEVICE_ID']) is int"},
    };
    for (const Case &c : cases) {
        kvtest::CommandResult r =
            folder_.Run({"select", "Device", "STATUS = 3", "--format", c.format});
        ASSERT_EQ(0, r.exitCode) << c.format << Shown(r);
        EXPECT_EQ("", r.err) << c.format;
        kvtest::CommandResult read = ReadBack(c.kind, r.out, c.check);
        EXPECT_EQ(0, read.exitCode) << c.format << "\n" << r.out << read.err;
    }
    // What a parser forgives: CR LF ends every record, the field with a quote is quoted and
    // its quotes doubled, and NULL is an empty field where an empty text would be "".
    kvtest::CommandResult r = folder_.Run({"--format=csv", "select", "Device", "STATUS = 3"});
    EXPECT_EQ(2u, kvtest::Occurrences(r.out, "\r\n")) << r.out;  // the header and the row
    EXPECT_TRUE(kvtest::Holds(r.out, ",ws-\xC3\xBC\xE6\x9D\xB1,,")) << r.out;
    EXPECT_TRUE(kvtest::Holds(r.out, ",\"say \"\"hi\"\", then\nbye\tnow\",,,,,\r\n")) << r.out;
}

// Bytes no XML file can carry, put into the database file directly: a control character and
// a byte that is no UTF-8. JSON must stay valid: \uXXXX, and U+FFFD for the stray byte.
TEST_F(TamberFormats, JsonEscapesControlCharactersAndReplacesBytesThatAreNoUtf8) {
    const std::string sqlite = kvtest::OnPath("sqlite3");
    kvtest::CommandResult r = kvtest::RunCommand(
        {sqlite, folder_.data() + "/tamber.db",
         "update Device set NOTES = 'a' || char(1) || cast(x'ff' as text) || 'b' || char(127) "
         "where STATUS = 3"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    r = folder_.Run({"select", "Device", "STATUS = 3", "--format=json"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.out, "\"NOTES\":\"a\\u0001\\ufffdb\\u007f\"")) << r.out;
    kvtest::CommandResult read =
        ReadBack("json", r.out, "data[0]['NOTES'] == 'a\\x01\\ufffdb\\x7f'");
    EXPECT_EQ(0, read.exitCode) << r.out << read.err;
}

TEST_F(TamberFormats, QuietDropsReportsAndRowCountsButNotResultsOrErrors) {
    const std::string file = folder_.root() + "/more.xml";
    kvtest::WriteFile(file,
                      "<Rows><Device DEVICE_ID=\"Device:DEVICE_ID:b\" HOSTNAME=\"ws-quiet\" "
                      "STATUS=\"4\"/></Rows>\n");
    kvtest::CommandResult r = folder_.Run({"--quiet", "load-xml", file});
    EXPECT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_EQ("", r.out + r.err);
    r = folder_.Run({"save", "Device", "--quiet"});
    EXPECT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_EQ("", r.out + r.err);
    r = folder_.Run({"--quiet", "select", "Device", "STATUS = 4"});
    EXPECT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.out, "ws-quiet")) << r.out;
    EXPECT_FALSE(kvtest::Holds(r.out, "(1 row)")) << r.out;
    r = folder_.Run({"--quiet", "save", "NoSuchTable"});
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    EXPECT_EQ("tamber: table NoSuchTable is not loaded\n", r.err);
}

// Runs the command with standard error on a new pseudo-terminal (standard output stays a
// pipe) and returns what the terminal received as out.
const char kOnTerminal[] = R"(
import os, pty, subprocess, sys
master, slave = pty.openpty()
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=slave)
os.close(slave)
seen = b''
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:  # EIO: the child closed its end
        break
    if not chunk:
        break
    seen += chunk
sys.stdout.buffer.write(seen)
sys.exit(child.wait())
)";

kvtest::CommandResult OnTerminal(const ExampleFolder &folder, std::vector<std::string> args) {
    std::vector<std::string> argv = {kvtest::OnPath("python3"), "-c",     kOnTerminal,
                                     kvtest::kTamber,           "--root", folder.root()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::RunCommand(argv);
}

// The terminal's line discipline turns each "\n" into "\r\n".
TEST(TamberProgress, LoadXmlAndSaveShowProgressOnATerminalOnly) {
    ExampleFolder folder;
    const std::string file = folder.root() + "/three.xml";
    kvtest::WriteFile(file,
                      "<Rows>\n"
                      "  <Device DEVICE_ID=\"Device:DEVICE_ID:1\" HOSTNAME=\"p-1\" STATUS=\"2\"/>\n"
                      "  <Device DEVICE_ID=\"Device:DEVICE_ID:2\" HOSTNAME=\"p-2\" STATUS=\"2\"/>\n"
                      "  <Device DEVICE_ID=\"Device:DEVICE_ID:3\" HOSTNAME=\"p-3\" STATUS=\"2\"/>\n"
                      "</Rows>\n");
    kvtest::CommandResult r = OnTerminal(folder, {"load-xml", file});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    for (const char *shown :
         {"\rReading three.xml: 0 of 3 rows", "\rReading three.xml: 3 of 3 rows",
          "\rSaving Device: 0 of 3 rows", "\rSaving Device: 3 of 3 rows"}) {
        EXPECT_TRUE(kvtest::Holds(r.out, shown)) << shown << "\n" << r.out;
    }
    // Each line ends once, when its rows are done.
    EXPECT_EQ(2u, kvtest::Occurrences(r.out, "\r\n")) << r.out;

    // A load that stops at a row it cannot add ends its line before the error's.
    const std::string bad = folder.root() + "/bad.xml";
    kvtest::WriteFile(bad,
                      "<Rows><Device DEVICE_ID=\"Device:DEVICE_ID:1\" HOSTNAME=\"p-9\" "
                      "STATUS=\"2\"/><Nowhere A=\"1\"/></Rows>\n");
    r = OnTerminal(folder, {"load-xml", bad});
    EXPECT_EQ(1, r.exitCode) << Shown(r);
    EXPECT_TRUE(kvtest::Holds(r.out, "\rReading bad.xml: 0 of 2 rows")) << r.out;
    EXPECT_TRUE(kvtest::Holds(r.out, "\r\ntamber: cannot load " + bad)) << r.out;

    // A new start holds no pending rows: save has nothing to write and shows no line.
    r = OnTerminal(folder, {"save", "Device"});
    EXPECT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_FALSE(kvtest::Holds(r.out, "\r")) << r.out;

    const std::string other = folder.root() + "/other.xml";
    kvtest::WriteFile(other,
                      "<Rows><Device DEVICE_ID=\"Device:DEVICE_ID:1\" HOSTNAME=\"p-4\" "
                      "STATUS=\"2\"/></Rows>\n");
    r = OnTerminal(folder, {"--quiet", "load-xml", other});
    EXPECT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_EQ("", r.out) << "quiet: no progress";

    // A pipe gets no progress at all.
    kvtest::WriteFile(other,
                      "<Rows><Device DEVICE_ID=\"Device:DEVICE_ID:1\" HOSTNAME=\"p-5\" "
                      "STATUS=\"2\"/></Rows>\n");
    r = folder.Run({"load-xml", other});
    EXPECT_EQ(0, r.exitCode) << Shown(r);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(kvtest::Holds(r.out, "Loaded ")) << r.out;
}

// Stored queries come from each database with its driver's own types: the shapes that
// scripts read must hold on every engine.
using TamberStoredQueryFormats = kvtest::ExampleFolderTest;

TEST_P(TamberStoredQueryFormats, ReadBackAsCsvBlocksAndAsJson) {
    const std::string ids = "[q['id'] for q in data] == [1, 2, 3]";
    const std::string sql = "data[1]['sql'].startswith('select Device.HOSTNAME,')";
    const std::string rows =
        "data[1]['rows'][0] == {'HOSTNAME': 'lt-field-07', 'IF_NAME': "
        "'wlan0', 'IP_ADDRESS': '192.168.8.23'} and len(data[1]['rows']) == 4";
    const std::string count = "data[2]['rows'][0]['COUNT(InstalledSoftware.PRODUCT)']";
    struct Case {
        const char *format;
        const char *kind;
        std::string check;
    } cases[] = {
        {"csv", "csv-queries", ids + " and " + sql + " and " + rows + " and " + count + " == '2'"},
        {"json", "json",
         ids + " and " + sql + " and " + rows + " and " + count + " == 2" +
             " and type(data[0]['rows'][0]['RAM_MB']) is int"},
    };
    for (const Case &c : cases) {
        kvtest::CommandResult r = folder_.Run({"stored-queries", "--format", c.format});
        ASSERT_EQ(0, r.exitCode) << c.format << Shown(r);
        kvtest::CommandResult read = ReadBack(c.kind, r.out, c.check);
        EXPECT_EQ(0, read.exitCode) << c.format << "\n" << r.out << read.err;
    }
}

// Two joined tables' DEVICE_ID: each keeps a key of its own in JSON, headed by its table.
TEST_P(TamberStoredQueryFormats, ColumnsOfTheSameNameKeepAKeyEach) {
    const std::string file = folder_.root() + "/query4.xml";
    kvtest::WriteFile(
        file,
        "<StoredQueries>\n"
        "  <QueryDetails QUERY_ID=\"4\" QUERYNAME=\"ids\" DESCRIPTION=\"Both ids\"/>\n"
        "  <ColumnDetails COLUMN_ID=\"41\" COLUMNNAME=\"DEVICE_ID\" TABLENAME=\"Device\"/>\n"
        "  <ColumnDetails COLUMN_ID=\"42\" COLUMNNAME=\"DEVICE_ID\" "
        "TABLENAME=\"NetworkInterface\"/>\n"
        "  <ColumnDetails COLUMN_ID=\"43\" COLUMNNAME=\"IF_NAME\" "
        "TABLENAME=\"NetworkInterface\"/>\n"
        "  <QueryvsColumns QUERY_ID=\"4\" COLUMN_ID=\"41\"/>\n"
        "  <QueryvsColumns QUERY_ID=\"4\" COLUMN_ID=\"42\"/>\n"
        "  <QueryvsColumns QUERY_ID=\"4\" COLUMN_ID=\"43\"/>\n"
        "  <QueryvsJoins QUERY_ID=\"4\" JOIN_ID=\"1\"/>\n"
        "</StoredQueries>\n");
    kvtest::CommandResult r = folder_.Run({"load-xml", file});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    r = folder_.Run({"stored-queries", "--format=json"});
    ASSERT_EQ(0, r.exitCode) << Shown(r);
    kvtest::CommandResult read =
        ReadBack("json", r.out,
                 "data[3]['id'] == 4 and len(data[3]['rows']) == 4 and all(list(row) == "
                 "['Device.DEVICE_ID', 'NetworkInterface.DEVICE_ID', 'IF_NAME'] and "
                 "row['Device.DEVICE_ID'] == row['NetworkInterface.DEVICE_ID'] for row in "
                 "data[3]['rows'])");
    EXPECT_EQ(0, read.exitCode) << r.out << read.err;
}

INSTANTIATE_TEST_SUITE_P(Databases, TamberStoredQueryFormats,
                         ::testing::ValuesIn(kvtest::kPersistEngines), kvtest::EngineName);

}  // namespace
