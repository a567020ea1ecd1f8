// Regedit files as Windows' regedit reads them: a table of the forms it accepts with the
// values they give, a table of faults with the line they are reported on, and what a file
// costs to hold.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/posix/reg_import.h"
#include "platform/posix/reg_store.h"

namespace {

using regstore::ImportPlan;
using regstore::ImportStep;

// A type no set step in these cases yields; ValuesOf gives it to delete steps, so the expected
// tables can list deletions among the sets, in file order.
constexpr DWORD kDeleted = 0xFFFFFFFF;  // the value's line deletes it

struct Expected {
    std::string name;
    DWORD type;
    std::vector<uint8_t> data;
    // Comparing all three fields lets EXPECT_EQ on two vectors catch a wrong name, type or byte,
    // and also a wrong count or order of values.
    bool operator==(const Expected &o) const {
        return name == o.name && type == o.type && data == o.data;
    }
};

// Lets gtest print a failing value as its name, its type number and each byte in decimal, so a
// mismatch in the byte data can be read.
std::ostream &operator<<(std::ostream &out, const Expected &e) {
    out << "{\"" << e.name << "\", " << e.type << ",";
    for (uint8_t b : e.data) out << " " << int(b);
    return out << "}";
}

// Appends `nulls` zero units, then copies the UTF-16 units byte for byte in host order; Sz(u"v")
// is four bytes, 'v' then a zero unit, and Sz(text, 2) gives the double ending of a multi-string.
std::vector<uint8_t> Sz(std::u16string text, int nulls = 1) {
    text.append(size_t(nulls), u'\0');
    std::vector<uint8_t> bytes(text.size() * 2);
    memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> Dword(uint32_t n) {
    // Lowest byte first whatever the host, so Dword(2) is {2, 0, 0, 0} and Dword(0xabc) is {0xbc,
    // 0x0a, 0, 0}.
    return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

const std::string kKeyLine = "[HKEY_LOCAL_MACHINE\\K]";

// A file of the version 5 header, the key K and the given lines.
std::string V5(const std::string &lines) {
    return "Windows Registry Editor Version 5.00\n\n" + kKeyLine + "\n" + lines;
}

// Keeps only set and delete steps, in plan order; any other kind of step adds nothing here.
std::vector<Expected> ValuesOf(const ImportPlan &plan) {
    std::vector<Expected> out;
    for (const ImportStep &s : plan.steps) {
        if (s.kind == ImportStep::kSetValue)
            out.push_back({s.value.name, s.value.type, s.value.data});
        if (s.kind == ImportStep::kDeleteValue) out.push_back({s.value.name, kDeleted, {}});
    }
    return out;
}

// Exactly at the limits the fault messages name, 255 characters for a key and 16383 for a value;
// one more character is refused.
const std::string kLongKeyName(255, 'k');
const std::string kLongValueName(16383, 'v');

// n characters outside the Basic Multilingual Plane: two UTF-16 units each, as Windows counts.
std::string Faces(size_t n) {
    std::string out;
    // Faces(127) plus "k" is 254 + 1 = 255 UTF-16 units and is accepted; Faces(128) is 256 units
    // and is refused, though only 128 characters.
    for (size_t i = 0; i < n; ++i) out += "\xF0\x9F\x98\x80";
    return out;
}

// Each file goes through ParseImport, and, where `store` is set, through Hive::Parse as well, and
// both must give the same values in the same order.
TEST(RegReader, ReadsTheFormsWindowsReads) {
    const struct {
        const char *what;
        std::string file;
        std::vector<Expected> values;
        bool store;  // the store's own file reads it too (UTF-8, nothing deleted)
    } cases[] = {
        {"comment after the data",
         V5("\"a\"=\"v\" ;c\n\"d\"=dword:00000002;c\n\"h\"=hex:01 ; c\n"),
         {{"a", REG_SZ, Sz(u"v")}, {"d", REG_DWORD, Dword(2)}, {"h", REG_BINARY, {1}}},
         true},
        {"# comment lines", V5("# a note\n\"a\"=\"v\"\n#\n"), {{"a", REG_SZ, Sz(u"v")}}, true},
        {"indented lines",
         V5("  \"a\"=\"v\"\n\t" + kKeyLine + "\n\t@=\"d\"\n"),
         {{"a", REG_SZ, Sz(u"v")}, {"", REG_SZ, Sz(u"d")}},
         true},
        {"blanks around '=' and after the data",
         V5("\"a\" =  \"v\"  \t\n@\t= dword:1 \n\"h\" = hex:01 \n"),
         {{"a", REG_SZ, Sz(u"v")}, {"", REG_DWORD, Dword(1)}, {"h", REG_BINARY, {1}}},
         true},
        {"blanks and a comment after ']'",
         "Windows Registry Editor Version 5.00\n\n" + kKeyLine + "  \t\n\"a\"=\"v\"\n" + kKeyLine +
             " ; again\n\"b\"=\"w\"\n",
         {{"a", REG_SZ, Sz(u"v")}, {"b", REG_SZ, Sz(u"w")}},
         true},
        {"dword with fewer than 8 digits, in any case",
         V5("\"a\"=dword:1\n\"b\"=dword:aBc\n\"c\"=DWORD:FFFFFFFF\n"),
         {{"a", REG_DWORD, Dword(1)},
          {"b", REG_DWORD, Dword(0xabc)},
          {"c", REG_DWORD, Dword(0xffffffff)}},
         true},
        {"\"\" is the default value", V5("\"\"=\"x\"\n"), {{"", REG_SZ, Sz(u"x")}}, true},
        {"deletion with blanks",
         V5("\"x\"=  -\n\"y\" = - ;gone\n@=-\n"),
         {{"x", kDeleted, {}}, {"y", kDeleted, {}}, {"", kDeleted, {}}},
         false},
        {"one-digit bytes and a trailing comma",
         V5("\"h\"=hex:1,a,ff,\n\"g\"=HEX(2):41, 0 ,0,\n"),
         {{"h", REG_BINARY, {1, 10, 255}}, {"g", REG_EXPAND_SZ, {0x41, 0, 0}}},
         true},
        {"comments, blank lines and trailing blanks inside a continuation",
         V5("\"h\"=hex:01,\\  \n; c\n\n# d\n  02,\\\t\n\t03,\\ ;c\n  04\n\"n\"=\"next\"\n"),
         {{"h", REG_BINARY, {1, 2, 3, 4}}, {"n", REG_SZ, Sz(u"next")}},
         true},
        {"a continuation at the end of the file",
         V5("\"h\"=hex(7):61,00,\\"),
         {{"h", REG_MULTI_SZ, {0x61, 0}}},
         true},
        {"CR-only line ends",
         "Windows Registry Editor Version 5.00\r\r" + kKeyLine +
             "\r\"a\"=\"v\"\r\"h\"=hex:01,\\\r  02\r",
         {{"a", REG_SZ, Sz(u"v")}, {"h", REG_BINARY, {1, 2}}},
         true},
        {"blank lines and blanks before the header",
         "\r\n \r\n  Windows Registry Editor Version 5.00  \r\n" + kKeyLine + "\r\n\"a\"=\"v\"\r\n",
         {{"a", REG_SZ, Sz(u"v")}},
         true},
        {"REGEDIT4: ANSI strings in hex data, widened",
         "REGEDIT4\r\n\r\n" + kKeyLine +
             "\r\n\"e\"=hex(2):25,41,25,e9,00\r\n"
             "\"m\"=hex(7):61,00,80,00,00\r\n\"s\"=hex(1):41,00\r\n\"b\"=hex:e9\r\n\"t\"=\"x\"\r\n",
         {{"e", REG_EXPAND_SZ, Sz(u"%A%\u00e9")},
          {"m", REG_MULTI_SZ, Sz(std::u16string(u"a\0\u20ac", 3), 2)},
          {"s", REG_SZ, Sz(u"A")},
          {"b", REG_BINARY, {0xe9}},
          {"t", REG_SZ, Sz(u"x")}},
         true},
        {"REGEDIT4 in the ANSI code page",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"caf\xe9\"=\"\x80 \x9f\"\n",
         {{"caf\xc3\xa9", REG_SZ, Sz(u"\u20ac \u0178")}},
         false},
        {"version 5 without a byte-order mark that is not UTF-8 is ANSI",
         V5("\"n\xe4me\"=\"caf\xe9\"\n\"n\xf6me\"=\"x\"\n"),
         {{"n\xc3\xa4me", REG_SZ, Sz(u"caf\u00e9")}, {"n\xc3\xb6me", REG_SZ, Sz(u"x")}},
         false},
        {"names as long as Windows allows",
         "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K\\" + kLongKeyName +
             "]\n[HKEY_LOCAL_MACHINE\\K\\" + Faces(127) + "k]\n\"" + kLongValueName + "\"=\"v\"\n",
         {{kLongValueName, REG_SZ, Sz(u"v")}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ImportPlan plan;
        std::string why;
        // ParseImport returns 0 on success; otherwise `why` holds the reason, which the assertion
        // prints.
        ASSERT_EQ(0u, regstore::ParseImport(c.file, &plan, &why)) << why;
        EXPECT_EQ(c.values, ValuesOf(plan));
        // Cases with deletions or ANSI text stop here, since the store's own file does not take
        // them.
        if (!c.store) continue;
        regstore::Hive hive("HKEY_LOCAL_MACHINE");
        ASSERT_EQ(0u, hive.Parse(c.file, &why)) << why;
        // The store keeps one value a name, so a name set twice shows once.
        std::vector<Expected> stored;
        // Reads K back in the store's order; a match with c.values shows the store keeps the order
        // the file gave.
        for (const regstore::Value &v : hive.Find("K")->Values())
            stored.push_back({v.name, v.type, v.data});
        EXPECT_EQ(c.values, stored);
    }
}

// Every fault must give the same code, a message that starts with the right line, and an empty
// plan. A blank line before a bad line moves its number to 5, which checks that blank lines are
// counted.
TEST(RegReader, RefusesBrokenLinesWithTheirNumber) {
    const struct {
        const char *what;
        std::string file;
        std::string why;  // "line N: " and the start of what is wrong
    } cases[] = {
        {"text after the closing quote", V5("\"a\"=\"v\" junk\n"),
         "line 4: text after the closing quote"},
        {"an unclosed quote", V5("\"a\"=\"v\n"), "line 4: unterminated quoted text"},
        {"an unclosed quote after a sound line", V5("\"a\"=\"v\"\n\"b\"=\"w\n"),
         "line 5: unterminated quoted text"},
        {"a dword of 9 digits", V5("\"d\"=dword:123456789\n"), "line 4: malformed dword data"},
        {"a dword without digits", V5("\"d\"=dword:\n"), "line 4: malformed dword data"},
        {"a dword with a non-hex digit", V5("\"d\"=dword:12g\n"), "line 4: malformed dword data"},
        {"an unknown type word", V5("\"q\"=qword:1\n"), "line 4: malformed value data"},
        {"no data", V5("\"q\"=\n"), "line 4: malformed value data"},
        {"an empty byte", V5("\"h\"=hex:01,,02\n"), "line 4: malformed hex data"},
        {"a byte of three digits", V5("\"h\"=hex:001\n"), "line 4: malformed hex data"},
        {"a bad type number", V5("\"h\"=hex(x):01\n"), "line 4: malformed hex(type)"},
        {"a bad byte after a comment in a continuation", V5("\"h\"=hex:01,\\\n; c\n  zz\n"),
         "line 6: malformed hex data"},
        {"text after ']'", V5(kKeyLine + " x\n"), "line 4: text after the key's closing ']'"},
        {"a missing '='", V5("\n\"a\"\n"), "line 5: missing '='"},
        {"a key name longer than Windows allows",
         V5("[HKEY_LOCAL_MACHINE\\K\\" + kLongKeyName + "x]\n"),
         "line 4: key name longer than 255 characters"},
        {"a key name of characters that take two UTF-16 units",
         V5("[HKEY_LOCAL_MACHINE\\K\\" + Faces(128) + "]\n"),
         "line 4: key name longer than 255 characters"},
        {"a value name longer than Windows allows", V5("\n\"" + kLongValueName + "x\"=-\n"),
         "line 5: value name longer than 16383 characters"},
        {"UTF-8 after a byte-order mark that is not UTF-8",
         "\xEF\xBB\xBF" + V5("\"a\"=\"v\"\n\"b\"=\"caf\xe9\"\n"), "line 5: text that is not UTF-8"},
        {"no header after blank lines", "\n\nREGEDIT 4\n", "line 3: the first line is not"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ImportPlan plan;
        std::string why;
        // The same code, 1009, is expected for every kind of fault in the table.
        EXPECT_EQ(1009u, regstore::ParseImport(c.file, &plan, &why));
        // rfind with position 0 only finds c.why at the start, so this checks that `why` begins
        // with the expected text and lets the rest of the message vary.
        EXPECT_EQ(0u, why.rfind(c.why, 0)) << why;
        // Nothing from the sound lines before the fault may be left in the plan, as the case with
        // a good line before an unclosed quote shows.
        EXPECT_TRUE(plan.steps.empty());
    }
}

// A long key path followed by many value lines: each value must not hold its own copy of the
// path, which made such a file of 120 KB take half a gigabyte.
TEST(RegReader, AnImportHoldsMemoryInProportionToItsFile) {
    std::string path;
    // kMaxKeyDepth segments of 255 characters each, the longest path the limits allow, so the path
    // dwarfs each "@=-" line.
    for (size_t i = 0; i < regstore::kMaxKeyDepth; ++i) path += "\\" + kLongKeyName;
    std::string file = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE" + path + "]\n";
    // 200 deletions of the default value, each giving a step under the same key.
    for (int i = 0; i < 200; ++i) file += "@=-\n";
    ImportPlan plan;
    std::string why;
    ASSERT_EQ(0u, regstore::ParseImport(file, &plan, &why)) << why;
    size_t held = 0;
    // Counts the path and name bytes the steps hold; if each of the 200 steps carried the whole
    // path, the sum would be about 200 times the one copy in the file.
    for (const ImportStep &s : plan.steps) held += s.path.size() + s.value.name.size();
    // The file holds the path once, so staying below its size means the steps do not each hold a
    // full copy of the path.
    EXPECT_LT(held, file.size());
}

// The store file as the store wrote it: names set twice in a file written by hand keep the
// spelling they first had, as values set through the registry calls do.
TEST(RegReader, AStoreFileKeepsTheFirstSpellingOfAName) {
    // Parsing straight into a store, as its own file is read, not as an import plan.
    regstore::Hive hive("HKEY_LOCAL_MACHINE");
    std::string why;
    // "InstallDir" and "installdir" differ only in case, with "b" between them.
    ASSERT_EQ(0u,
              hive.Parse(V5("\"InstallDir\"=\"a\"\n\"b\"=\"b\"\n\"installdir\"=\"c\"\n"), &why));
    const auto &values = hive.Find("K")->Values();
    // Two values, not three, shows that names are matched without regard to case.
    ASSERT_EQ(2u, values.size());
    // The entry keeps the spelling the name first had, and stays first, ahead of "b".
    EXPECT_EQ("InstallDir", values.front().name);
    // The data comes from the last line that set the name, "c", not from the first.
    EXPECT_EQ(Sz(u"c"), values.front().data);
}

}  // namespace
