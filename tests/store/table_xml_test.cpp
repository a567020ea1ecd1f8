// Table data from XML: value text forms, grouping elements, references, key values from
// enclosing and nested elements, and bad documents.
#include "store/table_xml.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "store/row_progress.h"
#include "store/value_refusal.h"
#include "tests/store/store_fixture.h"

namespace {

using kvtest::StoreTest;

// Dictionary fragment of four tables. Workflow and Task take their keys from the generators wf_seq
// and task_seq, and Task's WORKFLOW_ID is a foreign key to Workflow.ID, which is how a reference
// written against Task reaches Workflow's generator. Workflow_Statements has a generated ID and a
// NEXT_STATEMENT_ID that defaults to -1. Policy has one column for each value type that
// ValueTextForms reads.
const char kWorkflowTables[] =
    "<table name=\"Workflow\"><columns>"
    "<column name=\"ID\"><data-type>INTEGER</data-type><uniquevalue-generation>"
    "<generator-name>wf_seq</generator-name></uniquevalue-generation></column>"
    "<column name=\"NAME\"><data-type>CHAR</data-type></column>"
    "</columns><primary-key><primary-key-column>ID</primary-key-column></primary-key></table>"
    "<table name=\"Task\"><columns>"
    "<column name=\"TASK_ID\"><data-type>INTEGER</data-type><uniquevalue-generation>"
    "<generator-name>task_seq</generator-name></uniquevalue-generation></column>"
    "<column name=\"WORKFLOW_ID\"><data-type>INTEGER</data-type></column>"
    "</columns><primary-key><primary-key-column>TASK_ID</primary-key-column></primary-key>"
    "<foreign-keys><foreign-key name=\"fk\" reference-table-name=\"Workflow\"><fk-columns>"
    "<fk-column><fk-local-column>WORKFLOW_ID</fk-local-column>"
    "<fk-reference-column>ID</fk-reference-column></fk-column></fk-columns></foreign-key>"
    "</foreign-keys></table>"
    "<table name=\"Workflow_Statements\"><columns>"
    "<column name=\"ID\"><data-type>INTEGER</data-type><uniquevalue-generation>"
    "<generator-name>stmt_seq</generator-name></uniquevalue-generation></column>"
    "<column name=\"NEXT_STATEMENT_ID\"><data-type>INTEGER</data-type>"
    "<default-value>-1</default-value></column>"
    "<column name=\"PREVIOUS_ID\"><data-type>INTEGER</data-type></column>"
    "</columns></table>"
    "<table name=\"Policy\"><columns>"
    "<column name=\"NAME\"><data-type>CHAR</data-type></column>"
    "<column name=\"t\"><data-type>VEL_SQL_TEXT</data-type></column>"
    "<column name=\"tm\"><data-type>TIME</data-type></column>"
    "<column name=\"d\"><data-type>DATE</data-type></column>"
    "<column name=\"dtm\"><data-type>DATETIME</data-type></column>"
    "<column name=\"b\"><data-type>BOOLEAN</data-type></column>"
    "<column name=\"i\"><data-type>INTEGER</data-type></column>"
    "<column name=\"ti\"><data-type>VEL_SQL_TINYINT</data-type></column>"
    "<column name=\"bi\"><data-type>BIGINT</data-type></column>"
    "<column name=\"f\"><data-type>FLOAT</data-type></column>"
    "<column name=\"db\"><data-type>VEL_SQL_DOUBLE</data-type></column>"
    "<column name=\"dec\"><data-type>VEL_SQL_DECIMAL</data-type></column>"
    "<column name=\"blob\"><data-type>BLOB</data-type></column>"
    "</columns></table>";

// Every test here starts from the fixture dictionary plus kWorkflowTables, with the sequence
// generator started, so generated columns have numbers to hand out unless a test takes them away.
class TableXml : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        LoadFixtureDictionary();
        LoadDictionary(kWorkflowTables);
        // A fatal failure in SetUp skips the test body, so no test runs against generators that
        // could not start.
        ASSERT_EQ(1, SequenceGenerator());
    }
    // Each call overwrites the same data.xml under tmp_, so progress reports for file loads always
    // carry that one path. It returns the loader's result: 1 when the load succeeded, 0 when
    // anything was refused or failed.
    int LoadFile(const std::string &body) {
        std::string path = tmp_ / "data.xml";
        kvtest::WriteFile(path, "<?xml version=\"1.0\"?>\n" + body);
        return ConstructTableDataFromXMLFile(path.c_str());
    }
    // Reads one column of every row in the order Rows gives, which in these tests is the order the
    // rows were added; a row with no value in the column reads as NULL.
    std::vector<std::string> Values(const char *table, const char *column) {
        std::vector<std::string> out;
        for (RowObject *row : Rows(table)) out.push_back(Value(table, row, column));
        return out;
    }
};

// Each case loads a single Policy row with one attribute and checks both the stored text and its
// stored byte length. A text or CHAR value with two or more colons keeps only what follows the
// second colon: a:b:c:d stores c:d (length 3), while a:b is kept whole. A time without seconds
// gains :00, and booleans written in any case or as 1/0 store a quoted 't' or 'f' of length 1.
TEST_F(TableXml, ValueTextForms) {
    const struct {
        const char *column;
        const char *text;
        const char *stored;
        int length;
    } cases[] = {
        {"t", "a:b:c", "c", 1},
        {"t", "a:b:c:d", "c:d", 3},
        {"t", "a:b", "a:b", 3},
        {"t", "a::c", "c", 1},
        {"NAME", "x:y:z", "z", 1},
        {"tm", "10:20:30", "10:20:30", VEL_TIME_LENGTH},
        {"tm", "10:20", "10:20:00", VEL_TIME_LENGTH},
        {"d", "2024-02-29", "2024-02-29", VEL_DATE_LENGTH},
        {"dtm", "2024-01-02 03:04:05", "2024-01-02 03:04:05", VEL_DATETIME_LENGTH},
        {"b", "TRUE", "'t'", 1},
        {"b", "t", "'t'", 1},
        {"b", "0", "'f'", 1},
        {"b", "FaLsE", "'f'", 1},
        {"i", "-7", "-7", 4},
        {"ti", "5", "5", 4},  // integers of codes 1 to 6 are stored in 4 bytes
        {"bi", "5000000000", "5000000000", 8},
        {"f", "1.5", "1.5", 4},
        {"db", "-2.25e-10", "-2.25e-10", 8},
        {"dec", "12.50", "12.50", 5},  // kept as written, not dropped
        {"blob", "raw", "raw", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.text);
        // Rows are cleared only when Policy table data already exists, so each case sees exactly
        // its own row at rows[0].
        if (GetTableDataByName("Policy") != nullptr) {
            ASSERT_EQ(1, DeleteAllTableRowObjects("Policy"));
        }
        // For the first case the document is <Data><Policy t="a:b:c"/></Data>. The text goes in
        // unescaped, so case texts must not contain quotes or ampersands.
        ASSERT_EQ(
            1, LoadFile(std::string("<Data><Policy ") + c.column + "=\"" + c.text + "\"/></Data>"));
        std::vector<RowObject *> rows = Rows("Policy");
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ(c.stored, Value("Policy", rows[0], c.column));
        // lengths is indexed by the column's position, so ColumnIndex maps the name first. For
        // example, bi holds 8 bytes, while ti, an integer code stored in 4 bytes, holds 4.
        EXPECT_EQ(c.length, rows[0]->lengths[ColumnIndex("Policy", c.column)]);
    }
}

const char kReadingTable[] =
    "<table name=\"Reading\"><columns>"
    "<column name=\"ID\"><data-type>INTEGER</data-type></column>"
    "<column name=\"LEVEL\"><data-type>VEL_SQL_TINYINT</data-type></column>"
    "<column name=\"COUNT\"><data-type>VEL_SQL_UNSIGNED_INT</data-type></column>"
    "<column name=\"DAY\"><data-type>DATE</data-type></column>"
    "<column name=\"OK\"><data-type>BOOLEAN</data-type></column>"
    "<column name=\"RATIO\"><data-type>VEL_SQL_DOUBLE</data-type></column>"
    "<column name=\"PCT\"><data-type>INTEGER</data-type>"
    "<allowed-values><from>0</from><to>100</to></allowed-values></column>"
    "<column name=\"KIND\"><data-type>CHAR</data-type>"
    "<allowed-values><value>disk</value><value>net</value></allowed-values></column>"
    "</columns></table>";

// Refusal hook that appends each message to the vector passed as context. It is installed just
// before the load below and removed right after it.
void CollectRefusal(const char *message, void *context) {
    static_cast<std::vector<std::string> *>(context)->push_back(message);
}

// A value that does not read as its column's type, or that the dictionary does not allow,
// refuses its row (and the rows nested in it) with a message naming table, column, line and
// value; every other row of the file is still added, and the load reports failure.
TEST_F(TableXml, BadValuesRefuseTheirRowOnly) {
    // Reading adds dictionary restrictions on top of the types: PCT allows only 0 to 100, and KIND
    // only disk or net.
    LoadDictionary(kReadingTable);
    const struct {
        const char *attribute;
        const char *message;
    } bad[] = {
        {"ID=\"abc\"", "column ID, row at line 4: 'abc' is not a whole number"},
        {"LEVEL=\"300\"", "column LEVEL, row at line 5: '300' does not fit TINYINT (-128 to 127)"},
        {"COUNT=\"-1\"",
         "column COUNT, row at line 6: '-1' does not fit UNSIGNED INT (0 to 4294967295)"},
        {"DAY=\"2026-02-30\"",
         "column DAY, row at line 7: '2026-02-30' is not a day of the calendar"},
        {"OK=\"maybe\"",
         "column OK, row at line 8: 'maybe' is not a boolean (true/false, t/f, 1/0)"},
        {"RATIO=\"1e999\"",
         "column RATIO, row at line 9: '1e999' lies outside what a DOUBLE can hold"},
        {"PCT=\"101\"",
         "column PCT, row at line 10: '101' lies outside the allowed range 0 to 100"},
        {"PCT=\"-1\"", "column PCT, row at line 11: '-1' lies outside the allowed range 0 to 100"},
        {"KIND=\"tape\"",
         "column KIND, row at line 12: 'tape' is not one of the allowed values (disk, net)"},
    };
    std::string body =
        "<Data>\n<Reading ID=\"1\" LEVEL=\"-128\" COUNT=\"4294967295\" "
        "DAY=\"2024-02-29\" OK=\"t\" RATIO=\"1e-300\" PCT=\"100\" KIND=\"net\"/>\n";
    std::vector<std::string> expected;
    for (const auto &c : bad) {
        body += std::string("<Reading ") + c.attribute + "/>\n";
        expected.push_back(std::string("table Reading, ") + c.message);
    }
    // The row nested in a refused row takes its keys from it, so it is left out too.
    body += "<Reading ID=\"x\">\n<Reading ID=\"3\"/>\n</Reading>\n";
    expected.push_back("table Reading, column ID, row at line 13: 'x' is not a whole number");
    // A last good row after all the refusals shows the load carries on past them; its PCT is the
    // bottom bound and its KIND the other listed value.
    body += "<Reading ID=\"2\" PCT=\"0\" KIND=\"disk\"/>\n</Data>";

    std::vector<std::string> refusals;
    SetValueRefusalHook(CollectRefusal, &refusals);
    kvtest::CapturedLog log(4);
    // The load reports 0 even though rows 1 and 2 are added.
    EXPECT_EQ(0, LoadFile(body));
    // Cleared at once so that no later load writes into refusals after this test returns.
    SetValueRefusalHook(nullptr, nullptr);
    EXPECT_EQ(expected, refusals);
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Values("Reading", "ID"));
    std::vector<std::string> errors = log.Tagged("ERROR");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(expected[0], errors[0]);  // each refusal is logged as well
    // 11 counts the nine bad rows, the refused parent and its nested child. The summary is the
    // second-to-last ERROR line.
    EXPECT_EQ("11 rows were refused for their values; the other rows were added.",
              errors[errors.size() - 2]);
}

TEST_F(TableXml, ConvertOneText) {
    // AllocateAndCopyColumnValue returns 1 when it stores a value and 0 when the text is null or
    // refused. value starts as a non-null pointer so each check shows that the call itself wrote
    // null.
    void *value = reinterpret_cast<void *>(1);
    int length = -1;
    EXPECT_EQ(0, AllocateAndCopyColumnValue(&value, &length, VEL_SQL_INT, nullptr));
    EXPECT_EQ(nullptr, value);
    EXPECT_EQ(1, AllocateAndCopyColumnValue(&value, &length, VEL_SQL_NOT_SUPPORTED_TYPE, "x"));
    EXPECT_EQ(nullptr, value);  // a type stored as nothing
    // A stored text is copied into memory the caller releases with free, and length gets its byte
    // count without a terminator: 3 for abc.
    EXPECT_EQ(1, AllocateAndCopyColumnValue(&value, &length, VEL_SQL_VARCHAR, "abc"));
    EXPECT_STREQ("abc", static_cast<char *>(value));
    EXPECT_EQ(3, length);
    free(value);
    value = reinterpret_cast<void *>(1);
    EXPECT_EQ(0, AllocateAndCopyColumnValue(&value, &length, VEL_SQL_INT, "abc"));
    EXPECT_EQ(nullptr, value);  // refused, not stored as 0
}

// An element named PolicyList creates no table of its own; its Policy children are added as if
// they stood directly under the root. The second row's lowercase name attribute still fills NAME,
// so attribute names are matched to columns without regard to case.
TEST_F(TableXml, ListElementsOnlyGroup) {
    ASSERT_EQ(1, LoadFile("<Root>\n  <PolicyList>\n    <Policy NAME=\"one\"/>\n"
                          "    <Policy name=\"two\"/>\n  </PolicyList>\n</Root>"));
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), Values("Policy", "NAME"));
    EXPECT_EQ(nullptr, GetTableDataByName("PolicyList"));
}

// Records each call as "step name done/total".
void Hear(RowProgressStep step, const char *name, long done, long total, void *context) {
    // The step is written as its int value, so the leading 1 in the expectations below is that
    // value, not a count.
    auto *heard = static_cast<std::vector<std::string> *>(context);
    heard->push_back(std::to_string(int(step)) + " " + name + " " + std::to_string(done) + "/" +
                     std::to_string(total));
}

// A file's elements (a grouping one too) are reported as they are added, from 0 to all of
// them, to the hook of the thread that loads; a load on another thread reports nothing here.
TEST_F(TableXml, ALoadReportsItsElementsToTheLoadingThreadsHook) {
    std::vector<std::string> heard;
    // The hook belongs to this thread, so the load run on other below never reports to it.
    SetRowProgressHook(Hear, &heard);
    ASSERT_EQ(1, LoadFile("<Root>\n  <PolicyList>\n    <Policy NAME=\"one\"/>\n"
                          "    <Policy NAME=\"two\"/>\n  </PolicyList>\n</Root>"));
    // Each expected entry starts with step 1 and the file path. The total 3 counts PolicyList and
    // both Policy elements but not Root, and done runs from 0, before any element, to 3 after the
    // last.
    const std::string file = "1 " + (tmp_ / "data.xml");
    EXPECT_EQ(
        (std::vector<std::string>{file + " 0/3", file + " 1/3", file + " 2/3", file + " 3/3"}),
        heard);

    heard.clear();
    // A load on a second thread, which has no hook set, adds three but must leave heard untouched.
    std::thread other([] {
        const char buffer[] = "<Root><Policy NAME=\"three\"/></Root>";
        EXPECT_EQ(1, ConstructTableDataFromXMLBuffer(buffer, int(sizeof buffer - 1)));
    });
    other.join();
    EXPECT_TRUE(heard.empty());
    const char buffer[] = "<Root><Policy NAME=\"four\"/></Root>";
    // sizeof buffer - 1 leaves out the array's terminating NUL. Back on this thread, a buffer load
    // reports under the name XML buffer, and its single Policy gives a total of 1.
    ASSERT_EQ(1, ConstructTableDataFromXMLBuffer(buffer, int(sizeof buffer - 1)));
    EXPECT_EQ((std::vector<std::string>{"1 XML buffer 0/1", "1 XML buffer 1/1"}), heard);

    // A refused row and the row nested in it count as done too, so the report still ends
    // at its total.
    heard.clear();
    // Three elements: six, the Policy refused for i="x", and seven nested inside it. The load
    // returns 0, yet done still reaches 3/3.
    ASSERT_EQ(0, LoadFile("<Root><Policy NAME=\"six\"/><Policy i=\"x\"><Policy NAME=\"seven\"/>"
                          "</Policy></Root>"));
    EXPECT_EQ(
        (std::vector<std::string>{file + " 0/3", file + " 1/3", file + " 2/3", file + " 3/3"}),
        heard);

    SetRowProgressHook(nullptr, nullptr);
    heard.clear();
    // With the hook cleared, this load reports nothing.
    ASSERT_EQ(1, LoadFile("<Root><Policy NAME=\"five\"/></Root>"));
    EXPECT_TRUE(heard.empty());
    // seven is absent because its parent was refused, while three, loaded on the other thread,
    // sits in the same Policy table.
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three", "four", "six", "five"}),
              Values("Policy", "NAME"));
}

// A reference names one number throughout a load, whichever row uses it first.
TEST_F(TableXml, ReferencesNameOneNumber) {
    // References take the form table:column:label. The labels w1, w2 and w3 take wf_seq's numbers
    // 1, 2 and 3 in the order they first appear, whether a Task uses one before its Workflow row
    // does or after. Nope:X:42 is stored as 42, and Workflow:NAME:x, whose column has no
    // generator, as 0.
    ASSERT_EQ(1, LoadFile("<Data>"
                          "<Task TASK_ID=\"5\" WORKFLOW_ID=\"Workflow:ID:w1\"/>"
                          "<Task TASK_ID=\"6\" WORKFLOW_ID=\"Workflow:ID:w1\"/>"
                          "<Workflow ID=\"Workflow:ID:w1\" NAME=\"first\"/>"
                          "<Workflow ID=\"Workflow:ID:w2\" NAME=\"second\"/>"
                          "<Task TASK_ID=\"7\" WORKFLOW_ID=\"Workflow:ID:w2\"/>"
                          "<Task TASK_ID=\"8\" WORKFLOW_ID=\"Task:WORKFLOW_ID:w3\"/>"
                          "<Workflow ID=\"Workflow:ID:w3\" NAME=\"third\"/>"
                          "<Task TASK_ID=\"9\" WORKFLOW_ID=\"Nope:X:42\"/>"
                          "<Task WORKFLOW_ID=\"Workflow:NAME:x\"/>"
                          "</Data>"));
    // Workflow rows store the numbers behind their labels, not the label text. The explicit
    // TASK_IDs 5 to 9 are stored as written, so only the Task without one takes task_seq's first
    // number, 1.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Values("Workflow", "ID"));
    // Task 8 reached the Workflow's generator through its foreign key.
    EXPECT_EQ((std::vector<std::string>{"1", "1", "2", "3", "42", "0"}),
              Values("Task", "WORKFLOW_ID"));
    // A missing generated value is filled in when the row is added.
    EXPECT_EQ((std::vector<std::string>{"5", "6", "7", "8", "9", "1"}), Values("Task", "TASK_ID"));
}

// A generator without a number (no batch: the database is down) refuses the row and fails
// the load, whether the row's own column or a reference reaches it: before, its -1 (or the
// reference's key part in its place) was stored as the key.
TEST_F(TableXml, AGeneratorWithoutANumberFailsTheLoad) {
    // All four cases share this state; nothing restores a batch between them.
    ASSERT_EQ(1, InitSeqGenTable());  // every batch gone
    const struct {
        const char *what;
        const char *document;
        const char *table;
    } cases[] = {
        {"the row's own generated column, referenced", "<Workflow ID=\"Workflow:ID:w1\"/>",
         "Workflow"},
        {"a reference followed to another table's generator",
         "<Task TASK_ID=\"5\" WORKFLOW_ID=\"Task:WORKFLOW_ID:w3\"/>", "Task"},
        {"a reference to another table's generator",
         "<Task TASK_ID=\"5\" WORKFLOW_ID=\"Workflow:ID:w1\"/>", "Task"},
        {"the row's own generated column, left empty", "<Workflow NAME=\"a\"/>", "Workflow"},
    };
    // All four cases expect the same three errors naming Workflow's ID, because even the Task
    // cases reach Workflow's generator, one directly and one through Task's foreign key.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::CapturedLog log(4);
        // Each case captures the log afresh, so only that load's ERROR lines are compared.
        EXPECT_EQ(0, LoadFile(std::string("<Data>") + c.document + "</Data>"));
        EXPECT_EQ((std::vector<std::string>{
                      "No number for the generated column ID of Workflow: the row is refused.",
                      "Cannot create and add a new row while constructing tabledata from XML "
                      "file.",
                      "Cannot construct table data from XML file."}),
                  log.Tagged("ERROR"));
        // The refused row is the only row in each document, so its table stays empty.
        EXPECT_TRUE(Rows(c.table).empty());
    }
}

TEST_F(TableXml, ReferenceMemoryOfANodeLoad) {
    const std::string text =
        "<Data><Workflow ID=\"Workflow:ID:w1\"/><Task WORKFLOW_ID=\"Task:WORKFLOW_ID:w9\"/>"
        "</Data>";
    xmlDoc *document = xmlParseMemory(text.data(), int(text.size()));
    ASSERT_NE(nullptr, document);
    // Returns the reference memory: a table from each reference text to the int number it was
    // given, which the caller releases with FreeXmlReferenceMemory.
    StringHashTable *memory =
        ConstructTableDataFromXMLNode(document, xmlDocGetRootElement(document));
    ASSERT_NE(nullptr, memory);
    const struct {
        const char *key;
        int number;
    } expected[] = {{"Workflow:ID:w1", 1}, {"Workflow:ID:w9", 2}, {"Task:WORKFLOW_ID:w9", 2}};
    // Task:WORKFLOW_ID:w9 resolves through the foreign key to Workflow:ID:w9, so both keys hold 2,
    // while w1 came first and holds 1.
    for (const auto &e : expected) {
        const int *number = static_cast<const int *>(GetHashValue(memory, e.key));
        ASSERT_NE(nullptr, number) << e.key;
        EXPECT_EQ(e.number, *number) << e.key;
    }
    FreeXmlReferenceMemory(memory);
    xmlFreeDoc(document);
    kvtest::CapturedLog log(2);
    // A null document gives null and a single ERROR line.
    EXPECT_EQ(nullptr, ConstructTableDataFromXMLNode(nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{"ERROR Cannot construct table data from buffer node."}),
              log.Lines());
}

// Key columns left out take their values from the enclosing elements, through the
// enclosing table's own foreign key when needed.
TEST_F(TableXml, ForeignKeysFromEnclosingElements) {
    // host_interface names no host_id, so it takes 77 from the host around it. interface_address
    // gets host_id through host_interface and takes its if_index of 1 from it. The host row's
    // HOST_ID attribute fills host_id, matched without regard to case.
    ASSERT_EQ(1, LoadFile("<Inventory>\n"
                          "  <host HOST_ID=\"77\" host_name=\"h1\">\n"
                          "    <host_interface if_index=\"1\">\n"
                          "      <interface_address address=\"10.0.0.1\"/>\n"
                          "    </host_interface>\n"
                          "  </host>\n"
                          "</Inventory>"));
    EXPECT_EQ((std::vector<std::string>{"77"}), Values("host", "host_id"));
    EXPECT_EQ((std::vector<std::string>{"77"}), Values("host_interface", "host_id"));
    EXPECT_EQ((std::vector<std::string>{"77"}), Values("interface_address", "host_id"));
    EXPECT_EQ((std::vector<std::string>{"1"}), Values("interface_address", "if_index"));
}

TEST_F(TableXml, PrimaryKeysFromEnclosingElements) {
    // The first row lacks address and takes it from the enclosing Inventory element's attribute;
    // the second row has its own address, which is kept.
    ASSERT_EQ(1, LoadFile("<Inventory address=\"192.168.1.1\">"
                          "<interface_address host_id=\"1\" if_index=\"2\"/>"
                          "<interface_address host_id=\"1\" if_index=\"3\" address=\"own\"/>"
                          "</Inventory>"));
    EXPECT_EQ((std::vector<std::string>{"192.168.1.1", "own"}),
              Values("interface_address", "address"));
}

// A value still missing is searched in the nested elements, indented or not.
TEST_F(TableXml, ForeignKeysFromNestedElements) {
    // The same document twice, once with whitespace between the elements and once without, so text
    // nodes between elements must not stop the search for host_id.
    for (const char *document :
         {"<Doc>\n  <host_interface if_index=\"3\">\n    <host host_id=\"55\"/>\n"
          "  </host_interface>\n</Doc>",
          "<Doc><host_interface if_index=\"3\"><host host_id=\"55\"/></host_interface></Doc>"}) {
        SCOPED_TRACE(document);
        ASSERT_EQ(1, LoadFile(document));
        // back() reads the row this load added, since the first iteration's row is still present.
        EXPECT_EQ("55", Values("host_interface", "host_id").back());
    }
}

TEST_F(TableXml, WorkflowStatementsNextZeroMeansNone) {
    // Both statement IDs are given as plain numbers, so stmt_seq is used only by references.
    // NEXT_STATEMENT_ID with label 0 takes the column default -1 and uses no number. PREVIOUS_ID
    // with the same text then takes stmt_seq's first number, 1, and label s2 in the next row takes
    // 2.
    ASSERT_EQ(
        1,
        LoadFile("<Data>"
                 "<Workflow_Statements ID=\"10\""
                 " NEXT_STATEMENT_ID=\"Workflow_Statements:ID:0\""
                 " PREVIOUS_ID=\"Workflow_Statements:ID:0\"/>"
                 "<Workflow_Statements ID=\"11\" NEXT_STATEMENT_ID=\"Workflow_Statements:ID:s2\"/>"
                 "</Data>"));
    // The "0" of NEXT_STATEMENT_ID is no reference (the default applies); other columns
    // resolve it as a reference like any other.
    EXPECT_EQ((std::vector<std::string>{"-1", "2"}),
              Values("Workflow_Statements", "NEXT_STATEMENT_ID"));
    EXPECT_EQ("1", Values("Workflow_Statements", "PREVIOUS_ID")[0]);
}

// Every load here fails and returns 0: an unclosed element, a missing file, a null path, an
// element naming no table, a cut-off buffer, and an unknown element after a Task whose reference
// cannot be split.
TEST_F(TableXml, BadDocuments) {
    kvtest::CapturedLog log(2);
    EXPECT_EQ(0, LoadFile("<Data><Policy NAME=\"x\"></Data>"));
    EXPECT_EQ(0, ConstructTableDataFromXMLFile((tmp_ / "missing.xml").c_str()));
    EXPECT_EQ(0, ConstructTableDataFromXMLFile(nullptr));
    const std::string bad = "<Data><Policy NAME=\"kept\"/><Bogus/><Policy NAME=\"never\"/></Data>";
    // This document parses, so Policy kept, added before Bogus fails, stays; the load stops at
    // Bogus and never is not added.
    EXPECT_EQ(0, ConstructTableDataFromXMLBuffer(bad.data(), int(bad.size())));
    EXPECT_EQ(0, ConstructTableDataFromXMLBuffer("<a", 2));
    // a:: cannot be split as a reference, yet the Task row is still added with WORKFLOW_ID empty
    // before Unknown fails the load.
    EXPECT_EQ(0, LoadFile("<Data><Task TASK_ID=\"1\" WORKFLOW_ID=\"a::\"/><Unknown/></Data>"));
    EXPECT_EQ((std::vector<std::string>{"kept"}), Values("Policy", "NAME"));  // rows before stay
    // The reference that cannot be split left its column empty.
    EXPECT_EQ((std::vector<std::string>{"NULL"}), Values("Task", "WORKFLOW_ID"));
    std::vector<std::string> errors;
    // rfind from position 0 matches only at the start, so this keeps just the lines that begin
    // with ERROR.
    for (const std::string &line : log.Lines()) {
        if (line.rfind("ERROR", 0) == 0) errors.push_back(line);
    }
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR error: could not parse file file.xml",
                  "ERROR error: could not parse file file.xml",
                  "ERROR error: could not parse file file.xml",
                  "ERROR Cannot create and add a new row while constructing tabledata from XML "
                  "file.",
                  "ERROR Cannot construct table data from XML buffer.",
                  "ERROR error: could not parse file file.xml",
                  "ERROR Unable to get Column details for AutoID generation ",
                  "ERROR Cannot create and add a new row while constructing tabledata from XML "
                  "file.",
                  "ERROR Cannot construct table data from XML file.",
              }),
              errors);
}

// A file is read as it streams in, but a fault anywhere in it keeps every row out: a file cut
// short or broken after thousands of good rows adds none of them.
TEST_F(TableXml, ADocumentWithAFaultAnywhereAddsNoRow) {
    // 3000 good rows put each fault far into the stream. The tails bring one fault each: an
    // element never closed, an end tag cut short, and an attribute given twice.
    std::string rows;
    for (int i = 0; i < 3000; ++i) rows += "<Policy NAME=\"p" + std::to_string(i) + "\"/>\n";
    kvtest::CapturedLog log(2);
    for (const std::string &tail : {std::string("<Policy NAME=\"last\">"), std::string("</Data"),
                                    std::string("<Policy NAME=\"x\" NAME=\"y\"/></Data>")}) {
        // The same text is tried both as a file and as a buffer, and both must report failure.
        EXPECT_EQ(0, LoadFile("<Data>\n" + rows + tail)) << tail;
        const std::string buffer = "<Data>\n" + rows + tail;
        EXPECT_EQ(0, ConstructTableDataFromXMLBuffer(buffer.data(), int(buffer.size()))) << tail;
        // Neither load left a row behind, so Policy is still empty before the next tail.
        EXPECT_TRUE(Values("Policy", "NAME").empty()) << tail;
    }
    // With a proper end the same 3000 rows all arrive, which shows the failures came from the
    // tails alone.
    EXPECT_EQ(1, LoadFile("<Data>\n" + rows + "</Data>"));
    EXPECT_EQ(3000u, Values("Policy", "NAME").size());
}

// Rows an entity of the document's own subset stands for are rows like any other, in place.
TEST_F(TableXml, RowsInAnEntityAreAddedWhereItIsUsed) {
    std::vector<std::string> heard;
    SetRowProgressHook(Hear, &heard);
    // The internal subset declares an entity that stands for two Policy rows.
    ASSERT_EQ(1,
              LoadFile("<!DOCTYPE Data [<!ENTITY two \"<Policy NAME='e1'/><Policy NAME='e2'/>\">]>"
                       "<Data><Policy NAME=\"p\"/>&two;<Policy NAME=\"q\"/></Data>"));
    SetRowProgressHook(nullptr, nullptr);
    // The entity's rows land between p and q, where &two; stands.
    EXPECT_EQ((std::vector<std::string>{"p", "e1", "e2", "q"}), Values("Policy", "NAME"));
    ASSERT_FALSE(heard.empty());
    // The last report counts the entity's two rows too, giving 4/4.
    EXPECT_EQ("1 " + (tmp_ / "data.xml") + " 4/4", heard.back());
}

TEST_F(TableXml, ReadXmlRowElement) {
    // The compact text makes Row the root's first child, with no whitespace node before it.
    const std::string text = "<Data><Row a=\"x&amp;y\" B=\"\"/></Data>";
    xmlDoc *document = xmlParseMemory(text.data(), int(text.size()));
    ASSERT_NE(nullptr, document);
    // ReadXmlRowElement copies the element's name and its attributes, in document order and with
    // entities decoded, into a list: x&amp;y reads as x&y, and an empty attribute stays an empty
    // string.
    XmlRowElement *row = ReadXmlRowElement(document, xmlDocGetRootElement(document)->children);
    ASSERT_NE(nullptr, row);
    EXPECT_STREQ("Row", row->name);
    ASSERT_EQ(2, row->attributes->count);
    XmlAttributePair *first = static_cast<XmlAttributePair *>(row->attributes->head->element);
    XmlAttributePair *second = static_cast<XmlAttributePair *>(row->attributes->tail->element);
    EXPECT_STREQ("a", first->name);
    EXPECT_STREQ("x&y", first->value);
    EXPECT_STREQ("B", second->name);
    EXPECT_STREQ("", second->value);
    // The row is released with FreeXmlRowElement before the document is freed; a null node gives
    // null.
    FreeXmlRowElement(row);
    EXPECT_EQ(nullptr, ReadXmlRowElement(document, nullptr));
    xmlFreeDoc(document);
}

// Entity references in attribute values are read through, also where a row's value comes
// from.
TEST_F(TableXml, AttributesWithEntities) {
    // &amp;, &lt; and &gt; are decoded before storing, so the row holds a&b and <x>.
    ASSERT_EQ(1, LoadFile("<Data><Policy NAME=\"a&amp;b\" t=\"&lt;x&gt;\"/></Data>"));
    EXPECT_EQ((std::vector<std::string>{"a&b"}), Values("Policy", "NAME"));
    EXPECT_EQ((std::vector<std::string>{"<x>"}), Values("Policy", "t"));
}

}  // namespace
