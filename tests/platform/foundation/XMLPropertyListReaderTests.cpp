/*
 * Tests readXMLPropertyList, which turns property-list XML into a tree of runtime objects or a
 * message. The result is a variant: an Id on success, compared with a hand-built tree through
 * sameObjects, or a std::string fault matched with HasSubstr. The value cases check that nothing
 * is lost or narrowed. Integers wider than 64 bits stay WideIntegers, dates far from the reference
 * date are read, reals keep signs and infinities, base64 data may hold white space, and entities
 * and CDATA are joined into one string.
 */
#include "platform/foundation/XMLPropertyListReader.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/WideInteger.h"
#include "tests/platform/foundation/SameObjects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

using foundation::NSArray;
using foundation::NSData;
using foundation::NSDate;
using foundation::NSDictionary;
using foundation::NSNumber;
using foundation::NSString;
using foundation::readXMLPropertyList;
using foundation::WideInteger;
using lorvane::testing::sameObjects;
using runtime::Id;
using testing::HasSubstr;

namespace {

// Wraps a body in an XML declaration and a versioned <plist> root, as a written file would have.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// The seconds count from NSDate's reference date, so dates before it are negative.
Id date(double seconds)
{
    return NSDate::dateWithTimeIntervalSinceReferenceDate(seconds);
}

TEST(XMLPropertyListReaderTests, KeepsEveryValueAsWritten)
{
    struct Case {
        const char* name;
        std::string text;
        Id expected;
    };
    // The expected objects show the split between forms. Values that fit in int64_t become plain
    // integer NSNumbers, and hexadecimal 0x7f reads as 127. Wider values stay WideIntegers. One
    // date is given as a day with its zone and no time, and is still read.
    const Case cases[] = {
        { "integers past 64 bits, decimal and hexadecimal",
            plist("<array><integer>18446744073709551615</integer><integer> -9223372036854775808 </integer><integer>0x7f</integer>"
                  "<integer>-340282366920938463463374607431768211456</integer></array>"),
            NSArray::create({ NSNumber::create(*WideInteger::fromText("18446744073709551615")), NSNumber::create(std::numeric_limits<int64_t>::min()),
                NSNumber::create(int64_t { 127 }), NSNumber::create(*WideInteger::fromText("-340282366920938463463374607431768211456")) }) },
        { "dates of any year, and one given to the day",
            plist("<array><date>1900-01-01T00:00:00Z</date><date>2100-06-01T12:30:05Z</date><date>0001-01-01T00:00:00Z</date>"
                  "<date>2024-02-29Z</date></array>"),
            NSArray::create({ date(-3187296000.0), date(3137229005.0), date(-63113904000.0), date(730857600.0) }) },
        { "reals, infinity and a sign included",
            plist("<array><real>+1.5</real><real>-inf</real><real>1e300</real></array>"),
            NSArray::create({ NSNumber::create(1.5), NSNumber::create(-std::numeric_limits<double>::infinity()), NSNumber::create(1e300) }) },
        { "data with white space", plist("<data>\n\tAAEC\n\t/w==\n</data>"), NSData::create({ 0, 1, 2, 0xff }) },
        { "text with references, character data and white space",
            plist("<dict><key> a&amp;b </key><string>&lt;<![CDATA[<x>]]>&#x65e5; </string><key>empty</key><string/></dict>"),
            NSDictionary::create({ { " a&b ", NSString::create("<<x>\u65e5 ") }, { "empty", NSString::create("") } }) },
        { "a value without <plist>", "<array><true/><false/></array>", NSArray::create({ NSNumber::create(true), NSNumber::create(false) }) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto read = readXMLPropertyList(test.text);

        // The streamed std::get only runs when the assertion fails, which is exactly when the
        // result holds a string, so it does not throw on success.
        ASSERT_TRUE(std::holds_alternative<Id>(read)) << std::get<std::string>(read);
        EXPECT_TRUE(sameObjects(test.expected, std::get<Id>(read)));
    }
}

TEST(XMLPropertyListReaderTests, RefusesWhatIsNoPropertyList)
{
    struct Case {
        const char* name;
        std::string text;
        const char* fault;
    };
    // Faults name where the bad value sits: a dictionary key ("at n") or an array index ("at
    // [0]"). Text that is not well-formed XML gets only the general "not a property list".
    const Case cases[] = {
        { "an integer that is none", plist("<dict><key>n</key><integer>12a</integer></dict>"), "an integer that reads \"12a\", at n" },
        { "a day past the month's end", plist("<array><date>2023-02-29T00:00:00Z</date></array>"), "a date that reads \"2023-02-29T00:00:00Z\", at [0]" },
        { "a date without its zone", plist("<date>2023-01-01T00:00:00</date>"), "a date that reads" },
        { "a real that is none", plist("<real>one</real>"), "a real that reads \"one\"" },
        { "a key without a value", plist("<dict><key>a</key></dict>"), "a key with no value" },
        { "a value without a key", plist("<dict><string>a</string></dict>"), "a <string> where a key belongs" },
        { "an unknown element", plist("<array><set/></array>"), "an element <set>, at [0]" },
        { "an element inside text", plist("<string>a<b/></string>"), "an element inside <string>" },
        { "two values", plist("<true/><false/>"), "more than one value" },
        { "character zero", plist("<string>a&#0;b</string>"), "a reference to character zero" },
        { "unclosed", "<plist><array>", "not a property list" },
        { "text that is not UTF-8", plist("<string>caf\xe9</string>"), "a string that is not UTF-8 text" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto read = readXMLPropertyList(test.text);

        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_THAT(std::get<std::string>(read), HasSubstr(test.fault));
    }
}

} // namespace
