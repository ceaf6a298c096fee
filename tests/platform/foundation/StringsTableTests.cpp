/*
 * Tests the reader for .strings tables. StringsTable::parse takes raw bytes, which may be UTF-8 or
 * UTF-16 in either byte order with a byte-order mark, and returns a variant. That variant holds
 * either a StringsTable of key-value entries or a StringsTableFault carrying the file name, the
 * line and a message. StringsTable::readFile adds checks on the file before parsing, and can also
 * answer StringsTableAbsent. The first two tests run tables of byte inputs through parse and
 * compare the entries or the fault, with SCOPED_TRACE naming each case. The fixture tests write
 * real files into a TemporaryFolder to exercise readFile.
 */
#include "platform/foundation/StringsTable.h"

#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <variant>
#include <vector>

namespace {

using foundation::StringsTable;
using foundation::StringsTableAbsent;
using foundation::StringsTableFault;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;

using Entries = StringsTable::Entries;

// Copies every byte as written, so raw high bytes and embedded NULs reach the parser. A caller
// whose text holds a NUL must build the string_view with an explicit length, or the literal would
// stop at the NUL.
std::vector<uint8_t> bytesOf(std::string_view text)
{
    return { text.begin(), text.end() };
}

// The text in UTF-16 of the given order, with its byte-order mark.
std::vector<uint8_t> utf16(std::u16string_view text, bool bigEndian)
{
    std::vector<uint8_t> bytes;
    // Prefixing U+FEFF lets the parser detect UTF-16 and its order. Each unit is split into high
    // and low bytes, so the mark becomes FF FE little-endian or FE FF big-endian. Characters
    // beyond U+FFFF are already surrogate pairs in the u16string and come out as two units.
    for (char16_t unit : u"\uFEFF" + std::u16string(text)) {
        uint8_t high = static_cast<uint8_t>(unit >> 8);
        uint8_t low = static_cast<uint8_t>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// Used only as the assertion message, so a case that should parse but fails shows the fault's full
// description instead of a bare null pointer.
std::string describe(const foundation::StringsTableParseResult& result)
{
    if (auto* fault = std::get_if<StringsTableFault>(&result))
        return fault->description();
    return "a table";
}

TEST(StringsTableTest, ReadsWellFormedTables)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Entries expected;
    };
    // The "UTF-16 empty" case is a byte-order mark alone and must still give no entries, like the
    // truly empty input. In the duplicate case the later "k" wins, and "k" is listed only once in
    // the expected entries.
    const Case cases[] = {
        { "empty", {}, {} },
        { "only comments", bytesOf("/* nothing */\n// here\n"), {} },
        { "comments and spacing between every token",
            bytesOf("/* Title */\n\"a\"/**/=/* x */\"b\";// end\n\t\"c\"\r\n=\n\"d\"\v\f;\n// last line, no line feed"),
            { { "a", "b" }, { "c", "d" } } },
        { "comment marks inside strings are text", bytesOf("\"/* k */\" = \"// v\";"), { { "/* k */", "// v" } } },
        { "a comment with stars and slashes", bytesOf("/* a * / b ** */ \"k\" = \"v\"; /***/"), { { "k", "v" } } },
        { "escapes", bytesOf(R"("k" = "q\"b\\s\n\t\r e";)"), { { "k", "q\"b\\s\n\t\r e" } } },
        { "unit escapes, surrogate pairs combined",
            bytesOf(R"("\U00e9" = "\U00C9 \UD83D\UDE00 \Ud83d\Ude00.";)"),
            { { "\xC3\xA9", "\xC3\x89 \xF0\x9F\x98\x80 \xF0\x9F\x98\x80." } } },
        { "raw UTF-8 and line breaks inside strings", bytesOf("\"gr\xC3\xB6\xC3\x9F" "e\" = \"two\nlines\";"),
            { { "gr\xC3\xB6\xC3\x9F" "e", "two\nlines" } } },
        { "UTF-8 byte-order mark", bytesOf("\xEF\xBB\xBF\"k\" = \"v\";"), { { "k", "v" } } },
        { "UTF-16 little-endian", utf16(u"/* c */\r\n\"k\" = \"\u00E9\U0001F600\";\r\n\"\\U00e8\" = \"x\";", false),
            { { "k", "\xC3\xA9\xF0\x9F\x98\x80" }, { "\xC3\xA8", "x" } } },
        { "UTF-16 big-endian", utf16(u"\"k\" = \"\u4E2D\";", true), { { "k", "\xE4\xB8\xAD" } } },
        { "UTF-16 empty", utf16(u"", true), {} },
        { "a later duplicate replaces the earlier", bytesOf("\"k\" = \"first\";\n\"other\" = \"o\";\n\"k\" = \"second\";"),
            { { "k", "second" }, { "other", "o" } } },
        { "empty key and value", bytesOf("\"\" = \"\";"), { { "", "" } } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);

        // The file name only appears in fault descriptions, so any name serves for inputs expected
        // to parse.
        auto result = StringsTable::parse(testCase.bytes, "Test.strings");

        auto* table = std::get_if<StringsTable>(&result);
        // ASSERT returns from the whole test, so a case that fails to parse skips the remaining
        // cases and never dereferences a null table.
        ASSERT_NE(table, nullptr) << describe(result);
        EXPECT_EQ(table->entries(), testCase.expected);
    }
}

TEST(StringsTableTest, RefusesMalformedTablesWithTheLineAndTheFault)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t line;
        std::string message;
    };
    // Longer than the 60 characters a key keeps in a message; the last case expects it cut to 60
    // 'k's followed by "...".
    const std::string longKey(100, 'k');
    const Case cases[] = {
        { "unterminated string, at its start", bytesOf("\"a\" = \"b\";\n\"c\" = \"d\n\n"), 2, "unterminated string" },
        { "unterminated in an escape", bytesOf("\"a\" = \"b\\"), 1, "unterminated string" },
        { "unterminated comment, at its start", bytesOf("\"a\" = \"b\";\n/* open\n\n"), 2, "unterminated comment" },
        { "missing '='", bytesOf("\n\"a\" \"b\";"), 2, "missing '=' after the key \"a\"" },
        { "missing '=' at the end", bytesOf("\"a\"\n"), 1, "missing '=' after the key \"a\"" },
        // The line the value ends on, where the ';' belongs, not the next entry's.
        { "missing ';'", bytesOf("\n\n\n\n\n\n\"share-extension-title\" = \"Share\"\n\"next\" = \"x\";"), 7,
            "missing ';' after the value of \"share-extension-title\"" },
        { "missing ';' at the end", bytesOf("\"a\" = \"b\""), 1, "missing ';' after the value of \"a\"" },
        { "a key not in quotes", bytesOf("\"a\" = \"b\";\nkey = \"v\";"), 2, "expected a quoted key, found 'k'" },
        { "a lone slash", bytesOf("/ \"a\" = \"b\";"), 1, "expected a quoted key, found '/'" },
        { "a value not in quotes", bytesOf("\"a\" = b;"), 1, "expected a quoted value for \"a\", found 'b'" },
        { "no value", bytesOf("\"a\" =\n;"), 2, "expected a quoted value for \"a\", found ';'" },
        { "no value at the end", bytesOf("\"a\" =\n"), 2, "expected a quoted value for \"a\", found the end of the file" },
        { "non-ASCII where a key belongs", bytesOf("\xC3\xA9"), 1, "expected a quoted key, found U+00E9" },
        { "bad escape", bytesOf("\"a\" = \"b\";\n\n\"c\" = \"\\q\";"), 3, "bad escape '\\q'" },
        { "lower-case u escape", bytesOf(R"("c" = "\u00e9";)"), 1, "bad escape '\\u'" },
        { "bad escape of a control", bytesOf("\"c\" = \"\\\x01\";"), 1, "bad escape: '\\' followed by U+0001" },
        { "short unit escape", bytesOf(R"("c" = "\U12G4";)"), 1, "bad escape: '\\U' needs four hexadecimal digits" },
        { "unit escape cut by the end", bytesOf(R"("c" = "\U12)"), 1, "bad escape: '\\U' needs four hexadecimal digits" },
        { "lone high surrogate", bytesOf(R"("c" = "\UD83Dx";)"), 1, "lone surrogate in the escape '\\UD83D'" },
        { "high surrogate before another unit", bytesOf(R"("c" = "\UD83D\U0041";)"), 1,
            "lone surrogate in the escape '\\UD83D'" },
        { "lone low surrogate", bytesOf(R"("c" = "\UDE00";)"), 1, "lone surrogate in the escape '\\UDE00'" },
        { "invalid UTF-8", bytesOf("\"a\" = \"b\";\n\"c\" = \"\xC3\x28\";"), 2, "invalid UTF-8" },
        { "overlong UTF-8", bytesOf("\"\xC0\xAF\" = \"b\";"), 1, "invalid UTF-8" },
        { "UTF-8 of a surrogate", bytesOf("\"\xED\xA0\x80\" = \"b\";"), 1, "invalid UTF-8" },
        { "UTF-8 past U+10FFFF", bytesOf("\"\xF4\x90\x80\x80\" = \"b\";"), 1, "invalid UTF-8" },
        { "UTF-8 cut short", bytesOf("\"a\" = \"\xE2\x82"), 1, "invalid UTF-8" },
        { "NUL in a string", bytesOf(std::string_view("\"a\" = \"b\";\n\"c\0\" = \"d\";", 22)), 2, "NUL byte" },
        { "NUL escape", bytesOf(R"("a" = "x\U0000y";)"), 1, "NUL character in the escape '\\U0000'" },
        { "NUL between tokens", bytesOf(std::string_view("\"a\" = \"b\";\0", 11)), 1, "NUL byte" },
        { "UTF-16 of an odd length", [] {
             auto bytes = utf16(u"\"a\" = \"b\";\n", false);
             bytes.push_back('x');
             return bytes;
         }(),
            2, "invalid UTF-16: odd number of bytes" },
        { "UTF-16 lone surrogate", utf16(u"\"a\" = \"b\";\n\"\xD800\" = \"c\";", true), 2,
            "invalid UTF-16: lone surrogate D800" },
        { "UTF-16 NUL", utf16(std::u16string_view(u"\"a\"\0", 4), false), 1, "NUL character" },
        // Keys in messages stay on one line and are cut when long.
        { "a key with a line break", bytesOf("\"a\\nb\" \"x\""), 1, "missing '=' after the key \"a\\nb\"" },
        { "a long key", bytesOf("\"" + longKey + "\";"), 1,
            "missing '=' after the key \"" + std::string(60, 'k') + "...\"" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);

        // A path with a folder checks that fileName keeps exactly the string passed in.
        auto result = StringsTable::parse(testCase.bytes, "de.lproj/Test.strings");

        auto* fault = std::get_if<StringsTableFault>(&result);
        ASSERT_NE(fault, nullptr);
        EXPECT_EQ(fault->fileName, "de.lproj/Test.strings");
        EXPECT_EQ(fault->line, testCase.line);
        EXPECT_EQ(fault->message, testCase.message);
        // The description joins name, line and message with colons, for example
        // "de.lproj/Test.strings:3: bad escape '\q'" for the bad-escape case.
        EXPECT_EQ(fault->description(),
            "de.lproj/Test.strings:" + std::to_string(testCase.line) + ": " + testCase.message);
    }
}

// Each test gets its own folder, held as a member so that it lives as long as the test.
class StringsTableFileTest : public testing::Test {
protected:
    const TemporaryFolder m_folder { "lorvane-strings" };
};

TEST_F(StringsTableFileTest, ReadsARegularFileAndFindsNoTableWhereThereIsNoFile)
{
    writeFile(m_folder / "Localizable.strings", "\"k\" = \"v\";");

    auto table = StringsTable::readFile(m_folder / "Localizable.strings");
    auto missing = StringsTable::readFile(m_folder / "Missing.strings");
    // A path that continues beneath a regular file cannot exist. It is expected to count as
    // absent, like a missing file, rather than as a fault.
    auto underAFile = StringsTable::readFile(m_folder / "Localizable.strings" / "Inside.strings");

    ASSERT_TRUE(std::holds_alternative<StringsTable>(table));
    EXPECT_EQ(std::get<StringsTable>(table).entries(), (Entries { { "k", "v" } }));
    EXPECT_TRUE(std::holds_alternative<StringsTableAbsent>(missing));
    EXPECT_TRUE(std::holds_alternative<StringsTableAbsent>(underAFile));
}

TEST_F(StringsTableFileTest, RefusesWhatIsNotARegularFileWithoutWaitingOnIt)
{
    const std::filesystem::path fifo = m_folder / "Fifo.strings";
    // Creates a named pipe that only the owner may read and write. The assertion stops the test if
    // the pipe could not be made, since the loop below would then test nothing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(m_folder / "Folder.strings");

    // A FIFO and a directory must both give the same fault, even though both names end in
    // .strings.
    for (const std::filesystem::path& path : { fifo, m_folder / "Folder.strings" }) {
        SCOPED_TRACE(path.string());

        // With no writer on the FIFO, a blocking open would never return.
        auto result = StringsTable::readFile(path);

        auto* fault = std::get_if<StringsTableFault>(&result);
        ASSERT_NE(fault, nullptr);
        EXPECT_EQ(fault->description(), path.string() + ": not a regular file");
    }
}

TEST_F(StringsTableFileTest, ReadsUpToTheSizeLimitAndRefusesPastIt)
{
    // A valid table padded with a comment to exactly the limit.
    const std::string entry = "\"k\" = \"v\";";
    // The entry is 10 characters and the two comment marks take 4 more, so the padding is the
    // limit minus 14 and the total is exactly maximumFileSize, as the next line asserts.
    std::string atLimit = entry + "/*" + std::string(StringsTable::maximumFileSize - entry.size() - 4, ' ') + "*/";
    ASSERT_EQ(atLimit.size(), StringsTable::maximumFileSize);
    writeFile(m_folder / "AtLimit.strings", atLimit);
    // One extra line feed puts this file exactly one byte past the limit.
    writeFile(m_folder / "PastLimit.strings", atLimit + "\n");

    auto accepted = StringsTable::readFile(m_folder / "AtLimit.strings");
    auto refused = StringsTable::readFile(m_folder / "PastLimit.strings");

    ASSERT_TRUE(std::holds_alternative<StringsTable>(accepted));
    EXPECT_EQ(std::get<StringsTable>(accepted).entries(), (Entries { { "k", "v" } }));
    auto* fault = std::get_if<StringsTableFault>(&refused);
    ASSERT_NE(fault, nullptr);
    // The refusal names the full path and the limit in MiB, with no line number, because the file
    // is never parsed.
    EXPECT_EQ(fault->description(), (m_folder / "PastLimit.strings").string() + ": larger than 4 MiB");
}

TEST_F(StringsTableFileTest, NamesTheFileInAParseFault)
{
    writeFile(m_folder / "Bad.strings", "\"k\" = \"v\"\n");

    auto result = StringsTable::readFile(m_folder / "Bad.strings");

    auto* fault = std::get_if<StringsTableFault>(&result);
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(fault->description(), (m_folder / "Bad.strings").string() + ":1: missing ';' after the value of \"k\"");
}

} // namespace
