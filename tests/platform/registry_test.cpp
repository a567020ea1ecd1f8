// The file-backed registry: value round trips, names, errors, corrupt files, concurrent
// writers and interrupted writes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <tuple>

#include "platform/posix/case_fold.h"
#include "platform/posix/reg_store.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::ReadFile;
using kvtest::TempRegistry;

// Turns text into the bytes of a UTF-16 value. It first appends extraNulls zero code units, then
// copies the code units in host byte order, two bytes each. So Wide(u"abc") gives 8 bytes and
// Wide(u"abc", 0) gives 6.
std::vector<BYTE> Wide(std::u16string text, int extraNulls = 1) {
    text.append(size_t(extraNulls), u'\0');
    std::vector<BYTE> bytes(text.size() * 2);
    memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Creates or opens subkey under HKEY_LOCAL_MACHINE with full access, writes one value and closes
// the handle whether or not the write worked. It returns the create's code if that failed,
// otherwise the write's code, with 0 for success.
DWORD SetValue(const char *subkey, const char16_t *name, DWORD type,
               const std::vector<BYTE> &data) {
    PlatRegKey *key = nullptr;
    DWORD code = PlatRegCreateKey(HKEY_LOCAL_MACHINE, subkey, KEY_ALL_ACCESS, &key, nullptr);
    if (code != 0) return code;
    code = PlatRegSetValueW(key, name, type, data.data(), DWORD(data.size()));
    PlatRegCloseKey(key);
    return code;
}

// The raw stored bytes, read back by parsing the file again.
std::vector<uint8_t> StoredBytes(const char *subkey, const char *name, DWORD *type) {
    // A fresh Hive parsed from the file, so what comes back is what reached the disk, not anything
    // held by the handle that wrote it.
    regstore::Hive hive("HKEY_LOCAL_MACHINE");
    EXPECT_EQ(0u, regstore::LoadHive(hive));
    regstore::Key *key = hive.Find(subkey);
    // A missing key or value gives empty data and leaves *type untouched. Callers start type at 0,
    // so a missing value cannot pass for an empty value of a real type.
    if (!key) return {};
    regstore::Value *v = key->FindValue(name);
    if (!v) return {};
    *type = v->type;
    return v->data;
}

TEST(RegistryStore, EveryTypeOfValueSurvivesTheFileByteForByte) {
    // Every case goes into the one key Software\Types, so each later write must carry all earlier
    // values along when the file is rewritten.
    TempRegistry reg;
    struct Case {
        const char *name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {"plain", REG_SZ, Wide(u"C:\\Program Files\\KV\\")},
        {"quotes", REG_SZ, Wide(u"say \"hi\" \\ bye")},
        {"unicode", REG_SZ, Wide(u"Grüße 日本 \U0001F600")},
        {"line break", REG_SZ, Wide(u"two\r\nlines")},
        {"no terminator", REG_SZ, Wide(u"abc", 0)},
        {"odd length", REG_SZ, {0x41, 0x00, 0x42}},
        {"lone surrogate", REG_SZ, Wide(std::u16string(1, char16_t(0xD800)))},
        {"empty sz", REG_SZ, Wide(u"")},
        {"expand", REG_EXPAND_SZ, Wide(u"%SystemRoot%\\x")},
        {"multi", REG_MULTI_SZ, Wide(u"a\0b", 2)},
        {"dword", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {"short dword", REG_DWORD, {0x01, 0x02}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"binary long", REG_BINARY, std::vector<BYTE>(300, 0xAB)},
        {"empty binary", REG_BINARY, {}},
        {"type 0x1234", 0x1234, {9}},
    };
    // All sixteen values are written before any is read back, so the checks below also prove that
    // no write dropped or altered an earlier one.
    for (const Case &c : cases) {
        ASSERT_EQ(0u, SetValue("Software\\Types", Utf8ToUtf16(c.name).c_str(), c.type, c.data))
            << c.name;
    }
    for (const Case &c : cases) {
        DWORD type = 0;
        // An exact byte comparison: a REG_SZ with no terminator, an odd length or a lone surrogate
        // must come back as given, not repaired, and the unknown type number 0x1234 must keep its
        // number.
        EXPECT_EQ(c.data, StoredBytes("Software\\Types", c.name, &type)) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
    }
}

// kvreg, the tool and regedit all meet in this form, so the calls must not touch the bytes.
TEST(RegistryStore, AQwordPassesThroughAsEightLittleEndianBytes) {
    TempRegistry reg;
    // All eight bytes differ, so any reordering would show, both in the file text and in the bytes
    // read back.
    const std::vector<BYTE> bytes = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    ASSERT_EQ(0u, SetValue("Software\\Q", u"Q", REG_QWORD, bytes));
    // In the file the REG_QWORD appears as hex(b), with the bytes in the order given, lowest
    // first.
    EXPECT_NE(std::string::npos,
              ReadFile(reg.hiveFile()).find("\"Q\"=hex(b):88,77,66,55,44,33,22,11\n"));
    PlatRegKey *key = nullptr;
    ASSERT_EQ(0u, PlatRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Q", KEY_QUERY_VALUE, &key));
    // size starts as the buffer's 8 bytes, and the query overwrites it with the stored length.
    DWORD type = 0, size = 8;
    std::vector<BYTE> read(8);
    EXPECT_EQ(0u, PlatRegQueryValue(key, "Q", &type, read.data(), &size));
    PlatRegCloseKey(key);
    EXPECT_EQ(DWORD(REG_QWORD), type);
    EXPECT_EQ(8u, size);
    EXPECT_EQ(bytes, read);
}

TEST(RegistryStore, WritesTheRegExportLayout) {
    TempRegistry reg;
    // Three values in one key: a DWORD, the default value (empty name, written as @) whose text
    // holds a quote, and 48 bytes of binary, long enough to need a line break.
    ASSERT_EQ(0u, SetValue("Software\\Pol", u"On", REG_DWORD, {1, 0, 0, 0}));
    ASSERT_EQ(0u, SetValue("Software\\Pol", u"", REG_SZ, Wide(u"x\"y")));
    ASSERT_EQ(0u, SetValue("Software\\Pol", u"Bin", REG_BINARY, std::vector<BYTE>(48, 0xab)));
    // Long byte lists break where regedit breaks them: after the comma that reaches column 77.
    std::string bin = "\"Bin\"=hex:";
    // The 10-character prefix "Bin"=hex: plus 23 bytes of "ab," ends at column 79. Its last comma
    // is the first at or past column 77, so the backslash and break follow it.
    for (int i = 0; i < 23; ++i) bin += "ab,";
    bin += "\\\n  ";
    // The continuation line starts with two spaces and carries the other 25 bytes, 24 with commas
    // and the last without: 23 + 25 = 48.
    for (int i = 0; i < 24; ++i) bin += "ab,";
    bin += "ab\n";
    // The parent key Software gets its own empty section ahead of Software\Pol. The values follow
    // in the order they were set, and each section ends with a blank line.
    EXPECT_EQ(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\Software]\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Pol]\n"
        "\"On\"=dword:00000001\n"
        "@=\"x\\\"y\"\n" +
            bin + "\n",
        ReadFile(reg.hiveFile()));
}

// Regedit counts a line's width in characters: a name outside ASCII, longer in UTF-8 bytes,
// must not move the break. The expected line is what Wine's regedit /E wrote for this value.
TEST(RegistryStore, LongHexLinesBreakByCharactersNotBytes) {
    TempRegistry reg;
    // The name is 7 characters but 13 bytes of UTF-8 (ü and ß take two bytes each, 日 and 本 three
    // each), so a width counted in bytes would break earlier.
    ASSERT_EQ(0u, SetValue("Software\\U", u"Grüße日本", REG_BINARY, std::vector<BYTE>(40, 0xab)));
    std::string first = "\"Grüße日本\"=hex:", second = "  ";
    // The prefix "Grüße日本"=hex: is 14 characters, and 21 bytes bring the last comma to column 77,
    // where the break falls. The other 19 bytes go on the next line, 40 in all. Counted in bytes,
    // the prefix would be 20 wide and the break would come after only 19 values.
    for (int i = 0; i < 21; ++i) first += "ab,";
    for (int i = 0; i < 18; ++i) second += "ab,";
    EXPECT_NE(std::string::npos, ReadFile(reg.hiveFile()).find(first + "\\\n" + second + "ab\n"))
        << ReadFile(reg.hiveFile());
}

TEST(RegistryStore, NamesAreCaseInsensitiveAndKeepTheirFirstCase) {
    TempRegistry reg;
    // The second write spells key and value in capitals and ends the path with a backslash, yet it
    // must land on the same key and value.
    ASSERT_EQ(0u, SetValue("Software\\Velmora", u"InstallDir", REG_SZ, Wide(u"old")));
    ASSERT_EQ(0u, SetValue("SOFTWARE\\VELMORA\\", u"INSTALLDIR", REG_SZ, Wide(u"new")));
    std::string file = ReadFile(reg.hiveFile());
    // The file keeps the first spelling of both names and shows the new data; no capitalised copy
    // of the key is added.
    EXPECT_NE(std::string::npos, file.find("[HKEY_LOCAL_MACHINE\\Software\\Velmora]"));
    EXPECT_NE(std::string::npos, file.find("\"InstallDir\"=\"new\""));
    EXPECT_EQ(std::string::npos, file.find("VELMORA"));

    PlatRegKey *key = nullptr;
    // Lower-case names find the same key and value again.
    ASSERT_EQ(0u, PlatRegOpenKey(HKEY_LOCAL_MACHINE, "software\\velmora", KEY_QUERY_VALUE, &key));
    char buf[16];
    // buf holds 16 bytes, enough for "new" and its terminator.
    DWORD size = sizeof buf, type = 0;
    ASSERT_EQ(0u,
              PlatRegQueryValue(key, "installdir", &type, reinterpret_cast<BYTE *>(buf), &size));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(4u, size);  // UTF-8 text with its terminator
    EXPECT_STREQ("new", buf);
    PlatRegCloseKey(key);
}

TEST(RegistryStore, NamesFoldCaseAcrossUnicode) {
    const struct {
        const char *first, *second;
        bool same;
    } cases[] = {
        {"Ünï", "üNÏ", true},
        {"ÆØÅ", "æøå", true},
        {"Ďŕžă", "ďŔŽĂ", true},
        {"ΣΟΦΊΑ", "σοφία", true},
        {"Σοφς", "σΟΦΣ", true},
        {"Привет", "пРИВЕТ", true},
        {"Բարեւ", "բԱՐԵՒ", true},
        {"ǅ", "ǆ", true},
        {"\u1E9E", "ß", true},
        {"ß", "ss", false},
        {"İ", "i", false},
        {"K\u212A", "kk", true},             // Kelvin sign
        {"\U00010400", "\U00010428", true},  // Deseret, beyond the 16-bit range
    };
    // Each pair is checked twice: once through FoldCase directly, and once through the store,
    // where both spellings are written as a key under Software and as a value name in it, with
    // data 1 and then 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        // The table expects one-for-one folding. ẞ matches ß, but ß does not match ss, and İ does
        // not match plain i.
        EXPECT_EQ(c.same, FoldCase(c.first) == FoldCase(c.second));
        // A fresh registry per case, so keys left by one pair cannot meet another's.
        TempRegistry reg;
        std::string first = std::string("Software\\") + c.first;
        std::string second = std::string("Software\\") + c.second;
        ASSERT_EQ(0u,
                  SetValue(first.c_str(), Utf8ToUtf16(c.first).c_str(), REG_DWORD, {1, 0, 0, 0}));
        ASSERT_EQ(0u,
                  SetValue(second.c_str(), Utf8ToUtf16(c.second).c_str(), REG_DWORD, {2, 0, 0, 0}));
        regstore::Hive hive("HKEY_LOCAL_MACHINE");
        ASSERT_EQ(0u, regstore::LoadHive(hive));
        // Names that fold together share one key, and the second write replaces the first's data.
        // Otherwise two sibling keys result.
        EXPECT_EQ(c.same ? 1u : 2u, hive.Children("Software").size());
        regstore::Key *key = hive.Find(second);
        ASSERT_NE(nullptr, key);
        // When the names fold together, the key and its value keep the spelling of the pair's
        // first member even though the lookup used the second.
        EXPECT_EQ(c.same ? first : second, key->Path()) << "the spelling first written stays";
        ASSERT_EQ(1u, key->Values().size());
        EXPECT_EQ(c.same ? c.first : c.second, key->Values().front().name);
    }
    // Bytes that are not UTF-8 stay as they are rather than becoming one folded character.
    EXPECT_EQ(std::string("a\xC3\xFF"
                          "b\xE2\x82"),
              FoldCase("A\xC3\xFF"
                       "B\xE2\x82"));
}

TEST(RegistryStore, ReportsMissingKeysValuesAndShortBuffers) {
    TempRegistry reg;
    PlatRegKey *key = nullptr;
    // A missing key gives 2 and leaves the handle null.
    EXPECT_EQ(2u, PlatRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Nothing", KEY_QUERY_VALUE, &key));
    EXPECT_EQ(nullptr, key);
    ASSERT_EQ(0u, SetValue("Software\\K", u"Text", REG_SZ, Wide(u"Grüße")));
    ASSERT_EQ(0u, PlatRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\K", KEY_QUERY_VALUE, &key));
    DWORD size = 0;
    // A missing value in an existing key gives the same 2. With a null buffer the call only
    // reports the size.
    EXPECT_EQ(2u, PlatRegQueryValue(key, "Other", nullptr, nullptr, &size));
    EXPECT_EQ(0u, PlatRegQueryValue(key, "Text", nullptr, nullptr, &size));
    EXPECT_EQ(8u, size);  // "Grüße" is seven bytes of UTF-8 and a terminator
    BYTE small[4];
    size = sizeof small;
    // A 4-byte buffer cannot take 8 bytes. The call fails with 234 and still sets size to the
    // length needed, so a caller can retry with a large enough buffer.
    EXPECT_EQ(234u, PlatRegQueryValue(key, "Text", nullptr, small, &size));
    EXPECT_EQ(8u, size);
    // The handle was opened with KEY_QUERY_VALUE only, so a write through it gives 5, even with
    // zero bytes of data.
    EXPECT_EQ(5u, PlatRegSetValueW(key, u"x", REG_SZ, small, 0))
        << "a read-only handle must not write";
    PlatRegCloseKey(key);
    // Deleting a missing tree reports 2, just as opening one does.
    EXPECT_EQ(2u, PlatRegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\Nothing"));
}

TEST(RegistryStore, DeleteTreeRemovesTheKeyAndEverythingBelowIt) {
    TempRegistry reg;
    // Writing under A\B\C creates A and A\B on the way.
    ASSERT_EQ(0u, SetValue("A\\B\\C", u"v", REG_DWORD, {1, 0, 0, 0}));
    // A sibling whose name starts with "A" shows that deletion matches whole path components, not
    // a text prefix.
    ASSERT_EQ(0u, SetValue("A-sibling", u"v", REG_DWORD, {2, 0, 0, 0}));
    // The path is given in lower case, so deletion folds names like every other lookup.
    ASSERT_EQ(0u, PlatRegDeleteTree(HKEY_LOCAL_MACHINE, "a\\b"));
    regstore::Hive hive("HKEY_LOCAL_MACHINE");
    ASSERT_EQ(0u, regstore::LoadHive(hive));
    EXPECT_NE(nullptr, hive.Find("A"));
    EXPECT_EQ(nullptr, hive.Find("A\\B"));
    EXPECT_EQ(nullptr, hive.Find("A\\B\\C"));
    EXPECT_NE(nullptr, hive.Find("A-sibling"));
}

// regedit's export: UTF-16LE after a byte-order mark.
std::string Utf16LeFile(const std::string &utf8) {
    // FF FE is the little-endian byte-order mark. Each UTF-16 code unit follows low byte first, so
    // é becomes E9 00, and a character beyond 16 bits takes two units.
    std::string out = "\xFF\xFE";
    for (char16_t c : Utf8ToUtf16(utf8)) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

TEST(RegistryStore, ReadsFilesWrittenByHandOrOnWindows) {
    const std::string body =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\K]\r\n"
        "\"Bin\"=hex:01,02,\\\r\n  03,04\r\n"
        "\"N\"=dword:0000000a\r\n"
        "\"Text\"=\"Grüße\\r\\n\\\\n\\\"\"\r\n";
    // The same body is tried twice: once as UTF-8 after its byte-order mark, once as UTF-16LE.
    const std::string files[] = {"\xEF\xBB\xBF" + body, Utf16LeFile(body)};
    for (const std::string &file : files) {
        TempRegistry reg;
        PlatRegKey *key = nullptr;
        // Creating a key makes a first write, so the store folder exists. The hive file is then
        // replaced wholesale by the test's own text.
        ASSERT_EQ(0u, PlatRegCreateKey(HKEY_LOCAL_MACHINE, "X", KEY_ALL_ACCESS, &key, nullptr));
        PlatRegCloseKey(key);
        kvtest::WriteFile(reg.hiveFile(), file);
        DWORD type = 0;
        EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), StoredBytes("Software\\K", "Bin", &type));
        EXPECT_EQ((std::vector<uint8_t>{10, 0, 0, 0}), StoredBytes("Software\\K", "N", &type));
        // The expected text is the escapes decoded: CR, LF, a backslash followed by n, and a
        // quote.
        std::vector<BYTE> text = Wide(u"Grüße\r\n\\n\"");
        EXPECT_EQ(text, StoredBytes("Software\\K", "Text", &type));
    }
    TempRegistry reg;
    std::filesystem::create_directories(reg.dir());
    // One extra byte makes the byte count odd, leaving half a UTF-16 code unit. The file must be
    // refused as corrupt with 1009, not have the byte dropped.
    kvtest::WriteFile(reg.hiveFile(), Utf16LeFile(body) + "x");
    PlatRegKey *key = nullptr;
    EXPECT_EQ(1009u, PlatRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\K", KEY_QUERY_VALUE, &key))
        << "a UTF-16 file cut in the middle of a character";
}

// Value names holding the escaped line breaks and zero bytes that a file may carry: the next
// write of the hive must escape them again rather than leave a file that no longer parses.
TEST(RegistryStore, EscapedCharactersInNamesSurviveTheNextWrite) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const struct {
        std::string file;
        std::string name;  // as read
    } cases[] = {
        // Found by fuzzing the reader.
        {header + "[HKEY_LOCAL_MACHINE\\U]\n\"d\\n\"=hex:\n", "d\n"},
        {header + "[HKEY_LOCAL_MACHINE\\U]\n\"a\\rb\"=dword:00000002\n", "a\rb"},
        {header + "[HKEY_LOCAL_MACHINE\\U]\n\"z\\0\\\\0\"=\"t\"\n", std::string("z\0\\0", 4)},
    };
    // The value as the store file holds it now; null when the file or the value is missing.
    auto read = [](const std::string &name, regstore::Value *out) {
        regstore::Hive hive("HKEY_LOCAL_MACHINE");
        // Gives false when the load fails, when key U is missing or when the value is missing;
        // only a found value is copied out.
        regstore::Key *key = regstore::LoadHive(hive) == 0 ? hive.Find("U") : nullptr;
        regstore::Value *value = key != nullptr ? key->FindValue(name) : nullptr;
        if (value != nullptr) *out = *value;
        return value != nullptr;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        TempRegistry reg;
        std::filesystem::create_directories(reg.dir());
        kvtest::WriteFile(reg.hiveFile(), c.file);
        regstore::Value before, after;
        // The name must be found as the reader decoded it, with the escapes \n, \r and \0 turned
        // into real control bytes.
        ASSERT_TRUE(read(c.name, &before));
        // A write to an unrelated key rewrites the whole hive file. The file must then re-escape
        // these names so that it still parses and the value keeps its type and data.
        ASSERT_EQ(0u, SetValue("Other", u"v", REG_DWORD, {1, 0, 0, 0}));
        ASSERT_TRUE(read(c.name, &after)) << ReadFile(reg.hiveFile());
        EXPECT_EQ(before.type, after.type);
        EXPECT_EQ(before.data, after.data);
    }
}

TEST(RegistryStore, ACorruptFileIsReportedAndNeverRewritten) {
    const char *header = "Windows Registry Editor Version 5.00\n\n";
    const std::string cases[] = {
        "Windows Registry Editor Version 4.00\n",
        std::string(header) + "\"v\"=dword:00000001\n",                // value before any key
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v=\"x\"\n",  // broken name
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"unclosed\n",       // broken text
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=hex:0g,01\n",        // bad hex
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=dword:123456789\n",  // long dword
        std::string(header) + "[HKEY_CURRENT_USER\\K]\n",                          // another root
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K\n",                          // unclosed key
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\ngarbage\n",
        // An import's deletions mean nothing in the store's own file.
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=-\n",
        std::string(header) + "[-HKEY_LOCAL_MACHINE\\K]\n",
        // A name longer than Windows allows.
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K\\" + std::string(256, 'k') + "]\n",
        // Text that is not UTF-8 would be stored back as U+FFFD by the next write.
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"caf\xE9\"\n",       // Latin-1
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"\xED\xA0\x80\"\n",  // a surrogate
        std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"\xC0\xAF\"\n",      // overlong
        // regedit's UTF-16 whose text holds half a surrogate pair: the same fault in UTF-16.
        Utf16LeFile(std::string(header) + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"") +
            std::string("\x00\xD8\"\0\n\0", 6),
    };
    // Each text is written straight into a fresh store, bypassing the writer.
    for (const std::string &text : cases) {
        TempRegistry reg;
        std::filesystem::create_directories(reg.dir());
        kvtest::WriteFile(reg.hiveFile(), text);
        PlatRegKey *key = nullptr;
        // Both a read and a create must fail with 1009. The create must not replace the
        // unparseable file with a new one.
        EXPECT_EQ(1009u, PlatRegOpenKey(HKEY_LOCAL_MACHINE, "K", KEY_QUERY_VALUE, &key)) << text;
        EXPECT_EQ(1009u,
                  PlatRegCreateKey(HKEY_LOCAL_MACHINE, "Other", KEY_ALL_ACCESS, &key, nullptr))
            << text;
        // The file is byte-for-byte as written, so nothing was written over it.
        EXPECT_EQ(text, ReadFile(reg.hiveFile()));
    }
}

// "L\\L\\...": a path of the given number of levels.
std::string DeepPath(size_t levels) {
    // levels counts path components: DeepPath(3) is "L\L\L".
    std::string path = "L";
    for (size_t i = 1; i < levels; ++i) path += "\\L";
    return path;
}

TEST(RegistryStore, KeysDeeperThanWindowsAllowsAreRefused) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const struct {
        size_t levels;
        DWORD fromFile, fromCreate;
    } cases[] = {
        {512, 0, 0},
        {513, 1009, 87},
        // Deep enough that a store holding every parent's full path needs gigabytes.
        {20000, 1009, 87},
    };
    // 512 levels are accepted. 513 are refused with 1009 when read from a file and with 87 when
    // created, and 20000 levels must be refused the same way.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.levels);
        const std::string path = DeepPath(c.levels);
        TempRegistry reg;
        std::filesystem::create_directories(reg.dir());
        const std::string file =
            header + "[HKEY_LOCAL_MACHINE\\" + path + "]\n\"v\"=dword:00000001\n";
        kvtest::WriteFile(reg.hiveFile(), file);
        PlatRegKey *key = nullptr;
        // Opening the top key L makes the store parse the whole file, including the deep section.
        EXPECT_EQ(c.fromFile, PlatRegOpenKey(HKEY_LOCAL_MACHINE, "L", KEY_QUERY_VALUE, &key));
        PlatRegCloseKey(key);
        // A read never rewrites the file, even when it refuses it.
        EXPECT_EQ(file, ReadFile(reg.hiveFile()));

        // Removing the file lets the create start from an empty store.
        std::filesystem::remove(reg.hiveFile());
        key = nullptr;
        EXPECT_EQ(c.fromCreate, PlatRegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ALL_ACCESS,
                                                 &key, nullptr));
        PlatRegCloseKey(key);
        // A refused create leaves no hive file behind, which shows nothing was stored.
        EXPECT_EQ(c.fromCreate == 0, kvtest::FileExists(reg.hiveFile()));
    }
}

// What Windows refuses, the calls refuse too, before anything is stored: names longer than
// it allows, and names that have no faithful UTF-16 form (they would all become U+FFFD).
TEST(RegistryStore, NamesWindowsCannotHoldAreRefused) {
    // 255 characters for a key name and 16383 for a value name are the longest accepted; the
    // refused cases add one character to each.
    const std::string longKey(255, 'k');
    const std::u16string longValue(16383, u'v');
    const struct {
        std::string key;
        std::u16string value;
        DWORD code;
    } cases[] = {
        {"Software\\" + longKey, longValue, 0},
        {"Software\\" + longKey + "k", u"v", 87},
        {"Software\\n\xe4me", u"v", 87},
        {"Software\\K", longValue + u"v", 87},
        {"Software\\K", std::u16string(u"n\xD800me"), 87},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        TempRegistry reg;
        // A refused name must fail with 87 before anything is stored. The lone byte \xe4 is not
        // UTF-8 and the lone surrogate has no UTF-8 form, so both are refused rather than stored
        // as U+FFFD.
        EXPECT_EQ(c.code, SetValue(c.key.c_str(), c.value.c_str(), REG_DWORD, {1, 0, 0, 0}));
        regstore::Hive hive("HKEY_LOCAL_MACHINE");
        ASSERT_EQ(0u, regstore::LoadHive(hive));
        regstore::Key *key = hive.Find(c.key);
        // The value is found exactly when the write succeeded.
        EXPECT_EQ(c.code == 0, key != nullptr && key->FindValue(Utf16ToUtf8(c.value)) != nullptr);
    }
}

TEST(RegistryStore, AWriteLeavesOtherFilesBesideTheStoreAlone) {
    TempRegistry reg;
    // This first write creates the store file beside which the other files are placed.
    ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {1, 0, 0, 0}));
    // Names that the temporary files of a write once had the shape of.
    const std::string mine[] = {"HKEY_LOCAL_MACHINE.reg.backup", "HKEY_LOCAL_MACHINE.reg.Xy12Zq",
                                "HKEY_LOCAL_MACHINE.reg.kvreg-tmp.backup1"};
    // Each file holds its own name as content, so a change or a deletion by the next write would
    // show.
    for (const std::string &name : mine) kvtest::WriteFile(reg.dir() + "/" + name, name);
    ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {2, 0, 0, 0}));
    // The second write must leave all three files exactly as they were.
    for (const std::string &name : mine) EXPECT_EQ(name, ReadFile(reg.dir() + "/" + name));
}

// Masks to the permission bits plus set-user-ID, set-group-ID and sticky. A failed stat counts as
// a test failure and yields 0.
mode_t ModeOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

// A failed stat counts as a test failure and yields owner 0.
uid_t OwnerOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st.st_uid;
}

TEST(RegistryStore, AWriteKeepsTheStoreFilesModeOwnerAndLink) {
    // For each mode, the second write rewrites the file and must keep the mode chmod set, not the
    // mode a new file would get.
    for (mode_t mode : {0600, 0640, 0664}) {
        TempRegistry reg;
        ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {1, 0, 0, 0}));
        ASSERT_EQ(0, chmod(reg.hiveFile().c_str(), mode));
        ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {2, 0, 0, 0}));
        EXPECT_EQ(mode, ModeOf(reg.hiveFile()));
    }

    // A store file that links elsewhere stays a link, and the file it names changes.
    TempRegistry reg;
    kvtest::TempDir elsewhere;
    ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {1, 0, 0, 0}));
    const std::string target = elsewhere / "hklm.reg";
    // The real file moves to another folder, and the store path becomes a symbolic link to it.
    std::filesystem::rename(reg.hiveFile(), target);
    std::filesystem::create_symlink(target, reg.hiveFile());
    // The write must go through the link to the target and leave the link in place.
    ASSERT_EQ(0u, SetValue("Software\\K", u"w", REG_DWORD, {2, 0, 0, 0}));
    EXPECT_TRUE(std::filesystem::is_symlink(reg.hiveFile()));
    EXPECT_NE(std::string::npos, ReadFile(target).find("\"w\"=dword:00000002"));
    // Afterwards elsewhere holds only hklm.reg.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(elsewhere.path()),
                               std::filesystem::directory_iterator()))
        << "no temporary file left beside the target";

    // A link to nothing is a set-up to mend by hand, not a file to replace.
    std::filesystem::remove(target);
    // With the target gone, the write fails with 3. It neither replaces the link with a regular
    // file nor creates the target.
    EXPECT_EQ(3u, SetValue("Software\\K", u"w", REG_DWORD, {3, 0, 0, 0}));
    EXPECT_TRUE(std::filesystem::is_symlink(reg.hiveFile()));
    EXPECT_FALSE(kvtest::FileExists(target));
}

// A POSIX ACL as the kernel keeps it in system.posix_acl_access: a version 2 header, then
// {tag, permissions, id} entries sorted by tag.
std::string AclBytes(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
    // A 4-byte header holding version 2, then 8 bytes per entry: a 32-bit word with the tag in its
    // low half and the permissions in its high half, then the 32-bit id, both in host byte order.
    std::string bytes("\x02\0\0\0", 4);
    for (auto [tag, perm, id] : entries) {
        for (uint32_t part : {uint32_t(tag) | uint32_t(perm) << 16, id})
            bytes.append(reinterpret_cast<const char *>(&part), 4);
    }
    return bytes;
}

// Returns the attribute's bytes, or "(none)" when getxattr fails, which includes a value larger
// than the 1024-byte buffer.
std::string Attribute(const std::string &path, const char *name) {
    char buf[1024];
    ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? "(none)" : std::string(buf, size_t(n));
}

// A user given the store through an ACL keeps it, and the group does not gain the mask's
// rights; attributes of other programs stay too.
TEST(RegistryStore, AWriteKeepsTheStoreFilesAclAndAttributes) {
    TempRegistry reg;
    ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {1, 0, 0, 0}));
    // These are the kernel's ACL tags for owner, named user, owning group, mask and other. kNoId
    // marks the entries that carry no user or group id.
    constexpr uint16_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20;
    constexpr uint32_t kNoId = 0xFFFFFFFF, kDelegate = 4321;
    // Owner rw, user 4321 rw, group r, mask rw, other nothing. The mask, not the group entry, is
    // what the group mode bits show.
    const std::string acl = AclBytes({{kUserObj, 6, kNoId},
                                      {kUser, 6, kDelegate},
                                      {kGroupObj, 4, kNoId},
                                      {kMask, 6, kNoId},
                                      {kOther, 0, kNoId}});
    const std::string file = reg.hiveFile();
    // Setting the ACL fails where the file system has no ACL support, and the test is then
    // skipped.
    if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no POSIX ACLs on this file system: " << strerror(errno);
    // A user. attribute stands for data that another program keeps on the file.
    ASSERT_EQ(0, setxattr(file.c_str(), "user.kvtest", "kept", 4, 0)) << strerror(errno);
    const mode_t mode = ModeOf(file);
    EXPECT_EQ(0660u, mode) << "the mask shows as the group's bits";

    // Comparing the raw ACL bytes after the rewrite catches any entry changed, added or dropped,
    // not only a change the mode would show.
    ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {2, 0, 0, 0}));
    EXPECT_EQ(acl, Attribute(file, "system.posix_acl_access"));
    EXPECT_EQ(mode, ModeOf(file));
    EXPECT_EQ("kept", Attribute(file, "user.kvtest"));
    EXPECT_NE(std::string::npos, ReadFile(file).find("\"v\"=dword:00000002"));
}

// Only root can give a file away: a writer that is not root and cannot keep the store file's
// owner is refused and the file stays as it is; one that owns the file writes it.
TEST(RegistryStore, AWriterThatCannotKeepTheOwnerIsRefused) {
    if (!kvtest::RunningAsRoot()) GTEST_SKIP() << "needs root to run the writer as another user";
    struct passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    // With root as owner, the unprivileged write must fail with 5 and leave the file unchanged.
    // With nobody as owner, it must succeed and change the file.
    for (uid_t owner : {uid_t(0), nobody->pw_uid}) {
        SCOPED_TRACE(owner);
        TempRegistry reg;
        ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {1, 0, 0, 0}));
        const std::string lock = reg.hiveFile() + ".lock";
        // The folder and the lock file are opened to everyone, so neither can be why a write
        // fails; only the file's owner matters.
        ASSERT_EQ(0, chmod(reg.dir().c_str(), 0777));
        ASSERT_EQ(0, chmod(lock.c_str(), 0666));
        // Owner and mode 0660 are set after the first write, and both must be the same afterwards
        // whichever way the write went.
        ASSERT_EQ(0, chown(reg.hiveFile().c_str(), owner, nobody->pw_gid));
        ASSERT_EQ(0, chmod(reg.hiveFile().c_str(), 0660));
        const std::string before = ReadFile(reg.hiveFile());
        // RunUnprivileged's result is the lambda's return value, here the write's code.
        int status = kvtest::RunUnprivileged([] {
            return int(SetValue("Software\\K", u"v", REG_DWORD, {2, 0, 0, 0}));
        });
        EXPECT_EQ(owner == 0 ? 5 : 0, status);
        EXPECT_EQ(owner, OwnerOf(reg.hiveFile()));
        EXPECT_EQ(0660u, ModeOf(reg.hiveFile()));
        EXPECT_EQ(owner == 0, before == ReadFile(reg.hiveFile()));
    }
}

TEST(RegistryStore, AStoreThatCannotBeWrittenGivesAccessDeniedAndStaysReadable) {
    TempRegistry reg;
    ASSERT_EQ(0u, SetValue("Software\\K", u"v", REG_DWORD, {7, 0, 0, 0}));
    // The skip comes after the seed write, so without root only that write is checked.
    if (!kvtest::RunningAsRoot()) GTEST_SKIP() << "needs root to run the writer as another user";
    std::string before = ReadFile(reg.hiveFile());
    // Returns 0 only when every step behaves as expected; 1, 2 and 3 tell which step did not.
    int status = kvtest::RunUnprivileged([] {
        PlatRegKey *key = nullptr;
        // Creating a new key in a store that cannot be written must be refused with 5.
        if (PlatRegCreateKey(HKEY_LOCAL_MACHINE, "Software\\New", KEY_ALL_ACCESS, &key, nullptr) !=
            5)
            return 1;
        // Opening an existing key with full access still succeeds; the refusal comes at the write.
        if (PlatRegOpenKey(HKEY_LOCAL_MACHINE, "Software\\K", KEY_ALL_ACCESS, &key) != 0) return 2;
        BYTE one[4] = {1, 0, 0, 0};
        DWORD code = PlatRegSetValueW(key, u"v", REG_DWORD, one, 4);
        DWORD value = 0, size = 4;
        DWORD read = PlatRegQueryValue(key, "v", nullptr, reinterpret_cast<BYTE *>(&value), &size);
        PlatRegCloseKey(key);
        // The write must give 5, while a read through the same handle still returns the old 7.
        return code == 5 && read == 0 && value == 7 ? 0 : 3;
    });
    EXPECT_EQ(0, status);
    // The file is untouched by the refused writes.
    EXPECT_EQ(before, ReadFile(reg.hiveFile()));
}

TEST(RegistryStore, ConcurrentWritersInSeveralProcessesKeepEveryValue) {
    TempRegistry reg;
    // Four processes each write 25 values with distinct names into one key. Finding 100 values at
    // the end means no writer's rewrite dropped a value another had written.
    constexpr int kProcesses = 4, kValues = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // fork gives separate processes, so the store's exclusion is tested between processes, not
        // threads.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                std::u16string name =
                    Utf8ToUtf16("p" + std::to_string(p) + "v" + std::to_string(i));
                failures +=
                    SetValue("Software\\Shared", name.c_str(), REG_DWORD, {BYTE(i), 0, 0, 0}) != 0;
            }
            // The exit status is the number of failed writes. _exit skips atexit handlers and
            // static destructors in the child.
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    regstore::Hive hive("HKEY_LOCAL_MACHINE");
    ASSERT_EQ(0u, regstore::LoadHive(hive));
    ASSERT_NE(nullptr, hive.Find("Software\\Shared"));
    EXPECT_EQ(size_t(kProcesses * kValues), hive.Find("Software\\Shared")->Values().size());
}

TEST(RegistryStore, AWriterKilledMidWriteLeavesAWholeFile) {
    TempRegistry reg;
    // A 20000-byte value makes every rewrite of the file long, widening the window in which a kill
    // lands mid-write.
    ASSERT_EQ(0u, SetValue("Software\\K", u"seed", REG_BINARY, std::vector<BYTE>(20000, 1)));
    for (int round = 0; round < 20; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child writes until it is killed. Each write changes the churn value's length,
            // between 20000 and 20006 bytes, and its fill byte.
            for (int i = 0;; ++i)
                SetValue("Software\\K", u"churn", REG_BINARY,
                         std::vector<BYTE>(20000 + i % 7, BYTE(i)));
        }
        // The kill comes 1000 to 7000 microseconds after the fork: round % 5 steps through 1000,
        // 2500, 4000, 5500 and 7000.
        usleep(1000 + 1500 * (round % 5));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        regstore::Hive hive("HKEY_LOCAL_MACHINE");
        // After every one of the 20 kills the file must still parse and still hold the seed,
        // whatever moment the kill hit.
        ASSERT_EQ(0u, regstore::LoadHive(hive)) << "round " << round;
        ASSERT_NE(nullptr, hive.Find("Software\\K")->FindValue("seed"));
    }
    // The next writer clears away the temporary files that killed writers left behind.
    ASSERT_EQ(0u, SetValue("Software\\K", u"last", REG_DWORD, {1, 0, 0, 0}));
    size_t files = 0;
    // Counts every entry in the store folder; anything beyond the expected two is a leftover file.
    for (const auto &entry : std::filesystem::directory_iterator(reg.dir())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(2u, files) << "the hive and its lock file";
}

}  // namespace
