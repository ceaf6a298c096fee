/*
 * Tests xmlPropertyListFault, which scans property-list XML text and answers an optional message
 * when the text must be refused and nothing when it may be read. Three tables cover three areas.
 * The first covers markup whose end another reader could place elsewhere, and text that is not XML
 * at all. The second covers nesting depth counted the way the test names libplist as reading it.
 * The third covers the number of objects under explicit PropertyListLimits. Faults are matched
 * with HasSubstr, so only the distinguishing part of each message is pinned.
 */
#include "platform/foundation/XMLPropertyListCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using foundation::xmlPropertyListFault;
using testing::HasSubstr;

namespace {

// Reserves the exact final size up front. A count of zero gives an empty string.
std::string repeated(std::string_view text, size_t count)
{
    std::string result;
    result.reserve(text.size() * count);
    for (size_t index = 0; index < count; ++index)
        result += text;
    return result;
}

// `depth` copies of `open` around `innermost`, closed by as many of `close`.
std::string nested(size_t depth, std::string_view open, std::string_view innermost = "", std::string_view close = "</array>")
{
    // For example, nested(2, "<array>") gives "<plist><array><array></array></array></plist>". A
    // caller opening anything other than <array> must pass its own close.
    return "<plist>" + repeated(open, depth) + std::string(innermost) + repeated(close, depth) + "</plist>";
}

TEST(XMLPropertyListCheckTests, RefusesMarkupWhoseEndAReaderCouldPlaceElsewhere)
{
    struct Case {
        const char* name;
        std::string text;
        const char* fault;
    };
    // Byte positions in the messages count from 0. "<plist>" is 7 bytes, so the nameless tag
    // starts at byte 7 and the zero byte after "<plist><key>a" sits at byte 13. The UTF-8
    // byte-order mark is 3 bytes, so the brace is at byte 3.
    const Case cases[] = {
        { "internal subset", "<!DOCTYPE plist [ <!ENTITY a \"b\"> ]><plist><true/></plist>", "document type declaration holding '['" },
        { "unbalanced internal subset", "<!DOCTYPE plist [ [ ]><plist><true/></plist>", "document type declaration holding '['" },
        { "bracket in a quoted system name", "<!DOCTYPE plist SYSTEM \"a]b\"><plist/>", "holding ']'" },
        { "quoted '?>' in a processing instruction", "<?x \"?></array>\" ?><plist/>", "processing instruction with a quoted '>'" },
        { "quoted '>' in a document type", "<!DOCTYPE plist \">\"><plist/>", "document type declaration with a quoted '>'" },
        { "quoted '<' in an attribute", "<plist version=\"<array>\"><true/></plist>", "a tag with a quoted '<'" },
        { "'<' inside a tag", "<plist <array>><true/></plist>", "a tag holding a '<'" },
        { "quote holding the rest of a tag", "<plist version=\"1.0><true/></plist>", "a tag with a quoted '>'" },
        { "quote left open in a tag", "<plist version=\"1.0", "a tag that is not closed" },
        { "comment left open", "<plist><!-- <array>", "comment that is not closed" },
        { "character data left open", "<plist><string><![CDATA[ <array>", "character data that is not closed" },
        { "processing instruction left open", "<?xml version=\"1.0\"", "processing instruction that is not closed" },
        { "entity declaration", "<!ENTITY a \"b\"><plist/>", "unknown markup" },
        { "tag without a name", "<plist>< array></array></plist>", "a tag with no name at byte 7" },
        { "zero byte", std::string("<plist><key>a\0b</key></plist>", 29), "a zero byte at byte 13" },
        // A reader of other text formats would nest these without bound.
        { "bracketed text", "  [[[[[[[[", "text that is not XML at byte 2" },
        { "braced text after a byte-order mark", "\xEF\xBB\xBF{\"a\":{}}", "text that is not XML at byte 3" },
        { "white space alone", " \n", "text that is not XML" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto fault = xmlPropertyListFault(test.text);

        ASSERT_TRUE(fault);
        EXPECT_THAT(*fault, HasSubstr(test.fault));
    }
}

TEST(XMLPropertyListCheckTests, CountsNestingAsLibplistReadsIt)
{
    struct Case {
        const char* name;
        std::string text;
        bool tooDeep;
    };
    // 512 arrays below <plist> pass and 513 are too deep. A self-closing tag opens nothing, even
    // with an attribute or a space before "/>". An attribute value holding "/" does not make a tag
    // self-closing.
    const Case cases[] = {
        { "512 arrays", nested(512, "<array>"), false },
        { "513 arrays", nested(513, "<array>"), true },
        { "513 with one empty", nested(512, "<array>", "<array/>"), false },
        { "513 with one empty and spaced", nested(512, "<array>", "<array x=\"1\" />"), false },
        { "513 with attributes and spaces", nested(513, "<array x=\"a/\" >", "", "</array >"), true },
        { "513 dictionaries", nested(513, "<dict><key>k</key>", "", "</dict>"), true },
        // Only markup counts: comments, character data, instructions and quoted values open nothing.
        { "512 and markup in quotes and comments", nested(512, "<array>", "<!-- <array> --><string><![CDATA[<array>]]></string><?pi \"a/b\"?>"), false },
        { "512 and a declaration and a document type",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" \"https://example.com/PropertyList-1.0.dtd\">\n"
                + nested(512, "<array>"),
            false },
        // A name libplist might end elsewhere still counts as it opens.
        { "513 of which one named oddly", nested(512, "<array>", "<arrayx></arrayx>"), true },
        // Closing tags only close what they name exactly.
        { "513 with closings that close nothing", nested(256, "<array>", repeated("</arrayx>", 10) + nested(257, "<array>")), true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto fault = xmlPropertyListFault(test.text);

        if (test.tooDeep) {
            ASSERT_TRUE(fault);
            EXPECT_THAT(*fault, HasSubstr("nested too deep"));
        } else {
            EXPECT_EQ(fault, std::nullopt);
        }
    }
}

TEST(XMLPropertyListCheckTests, CountsEveryElementButTheRootAsAnObject)
{
    struct Case {
        const char* name;
        std::string text;
        bool tooLarge;
    };
    // Every element but <plist> counts, keys included. An array with 999 values is exactly 1,000
    // objects and passes, while 1,000 values make 1,001. A dict with 499 pairs is 1 + 998 = 999,
    // and 500 pairs make 1,001.
    const Case cases[] = {
        { "an array and 999 values", "<plist><array>" + repeated("<true/>", 999) + "</array></plist>", false },
        { "an array and 1,000 values", "<plist><array>" + repeated("<true/>", 1'000) + "</array></plist>", true },
        { "a dictionary and 499 keys and values", "<plist><dict>" + repeated("<key>k</key><true/>", 499) + "</dict></plist>", false },
        { "a dictionary and 500 keys and values", "<plist><dict>" + repeated("<key>k</key><true/>", 500) + "</dict></plist>", true },
    };
    // Limits are given explicitly so the object count under test is 1,000, matching the message
    // checked below.
    constexpr foundation::PropertyListLimits limits { 512, 1'000, size_t { 1 } << 20 };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto fault = xmlPropertyListFault(test.text, limits);

        if (test.tooLarge) {
            ASSERT_TRUE(fault);
            EXPECT_THAT(*fault, HasSubstr("more than 1000 objects"));
        } else {
            EXPECT_EQ(fault, std::nullopt);
        }
    }
}

} // namespace
