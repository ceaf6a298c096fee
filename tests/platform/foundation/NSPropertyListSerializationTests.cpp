/*
 * Tests NSPropertyListSerialization writing object graphs to XML or binary bytes, reading bytes or
 * files back, and the errors each direction reports. The parameterized suite runs each case once
 * per format. The plain tests feed hand-made inputs: literal XML, binary lists built byte by byte
 * or with BinaryPropertyListBuilder, fixture files, and special files made in a temporary folder.
 * Results are compared with sameObjects against a freshly built expected graph. Failures are
 * checked by NSCocoaErrorDomain, an error code and fragments of the localized description.
 * PropertyListLimits are given as nesting depth, object count and byte budget, in that order, so
 * edge cases stay small.
 */
#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListUID.h"
#include "platform/foundation/WideInteger.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/PropertyListLimits.h"
#include "tests/platform/foundation/BinaryPropertyListBuilder.h"
#include "tests/platform/foundation/SameObjects.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace foundation {

// Names the format in test listings; found by argument-dependent lookup.
void PrintTo(NSPropertyListFormat format, std::ostream* stream)
{
    *stream << (format == NSPropertyListFormat::XML ? "XML" : "binary");
}

} // namespace foundation

using foundation::NSArray;
using foundation::NSData;
using foundation::NSDate;
using foundation::NSDictionary;
using foundation::NSError;
using foundation::NSNumber;
using foundation::NSPropertyListFormat;
using foundation::NSPropertyListSerialization;
using foundation::NSString;
using foundation::PropertyListLimits;
using lorvane::testing::BinaryPropertyListBuilder;
using lorvane::testing::sameObjects;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;
using runtime::Id;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Every read and write failure in these tests reports one of these codes, apart from the file
// errors that carry NSFileRead codes.
constexpr long NSPropertyListReadCorruptError = 3840;
constexpr long NSPropertyListWriteInvalidError = 3852;

NSData::Bytes bytesOf(std::string_view text)
{
    // The bytes are copied one for one with no terminator added, so a zero byte inside a view
    // built with an explicit length is kept.
    return NSData::Bytes(text.begin(), text.end());
}

// A file of tests/fixtures/property-lists, whole.
NSData::Bytes fixture(const std::string& name)
{
    return bytesOf(lorvane::testing::readFile(std::filesystem::path(LORVANE_TEST_FIXTURES) / "property-lists" / name));
}

Id number(NSNumber::Value value)
{
    return NSNumber::create(value);
}

Id string(std::string value)
{
    return NSString::create(std::move(value));
}

Id date(double seconds)
{
    return NSDate::dateWithTimeIntervalSinceReferenceDate(seconds);
}

bool isXML(NSPropertyListFormat format)
{
    return format == NSPropertyListFormat::XML;
}

// Every kind of value and the limits where a codec tends to slip.
Id sampleList()
{
    // Each call builds new objects, so comparing a parsed result with a fresh sampleList can pass
    // only on equal content. 2.0 must come back as a real and the int64_t extremes as integers.
    // Both dates are whole seconds, so XML, which keeps dates only to the second, returns them
    // unchanged.
    return NSDictionary::create({
        { "name", string("Quindle \u00e9\u65e5 <&> \"quoted\"") },
        { "empty string", string("") },
        { "yes", number(true) },
        { "no", number(false) },
        { "zero", number(int64_t { 0 }) },
        { "negative", number(int64_t { -5 }) },
        { "smallest", number(std::numeric_limits<int64_t>::min()) },
        { "largest", number(std::numeric_limits<int64_t>::max()) },
        { "whole real", number(2.0) },
        { "tenth", number(0.1) },
        { "huge", number(-2.5e300) },
        { "bytes", NSData::create({ 0x00, 0xff, 0x10, 0x00 }) },
        { "no bytes", NSData::create({}) },
        { "2024-01-31T23:59:59Z", date(728438399.0) },
        { "1999-12-31T23:59:59Z", date(-31622401.0) },
        { "list", NSArray::create({ string("first"), NSDictionary::create({ { "inner", number(int64_t { 7 }) } }), NSArray::create({}) }) },
        { "nothing", NSDictionary::create({}) },
    });
}

// Arrays nested `depth` levels deep around a string.
Id nestedArrays(size_t depth, std::string innermost = "innermost")
{
    // Depth 0 returns the bare string. Depth 2 returns an array holding an array holding the
    // string, so the string sits inside depth containers.
    Id object = string(std::move(innermost));
    for (size_t level = 0; level < depth; ++level)
        object = NSArray::create({ object });
    return object;
}

// Each TEST_P below runs once for each format given to INSTANTIATE_TEST_SUITE_P, and GetParam()
// returns that format.
class NSPropertyListFormatTest : public testing::TestWithParam<NSPropertyListFormat> { };

TEST_P(NSPropertyListFormatTest, RoundTripKeepsEveryValueAndKind)
{
    // Stays null on success. The streamed messages dereference it only when an assertion fails,
    // which is when it has been set.
    std::shared_ptr<NSError> error;
    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(sampleList(), GetParam(), &error);
    // A refused write returns empty bytes rather than a partial encoding.
    ASSERT_FALSE(data.empty()) << error->debugDescription();
    std::string text(data.begin(), data.end());
    // Binary output starts with the bplist00 magic and XML with its declaration. The first 8 bytes
    // are printed on a mismatch.
    EXPECT_TRUE(text.starts_with(GetParam() == NSPropertyListFormat::Binary ? "bplist00" : "<?xml")) << text.substr(0, 8);

    // The reader is given no format. It tells XML from binary by the bytes themselves.
    Id parsed = NSPropertyListSerialization::propertyListWithData(data, &error);
    ASSERT_TRUE(parsed) << error->debugDescription();
    EXPECT_TRUE(sameObjects(sampleList(), parsed));
}

TEST_P(NSPropertyListFormatTest, TopLevelNeedNotBeADictionary)
{
    // A string, an array and a real, each standing alone at the top of a list.
    const Id lists[] = { string("just text"), NSArray::create({ number(int64_t { 1 }), number(true) }), number(1.5) };
    for (const Id& list : lists) {
        SCOPED_TRACE(list->objcClass().name());
        // Neither call is given an error pointer, which both accept. A failure in either step
        // surfaces only as a failed comparison.
        Id parsed = NSPropertyListSerialization::propertyListWithData(NSPropertyListSerialization::dataWithPropertyList(list, GetParam()));
        EXPECT_TRUE(sameObjects(list, parsed));
    }
}

TEST_P(NSPropertyListFormatTest, RefusesObjectsAPropertyListCannotHold)
{
    struct Case {
        const char* name;
        Id object;
        std::vector<std::string> descriptionParts;
    };
    // Each part must appear in the message: the refused class or fault, and the path to it. A path
    // is written as a key, as [index], or as key[index], and the top level is named as such. The
    // surrogate case uses bytes that encode a UTF-16 surrogate, which UTF-8 forbids. The key case
    // is a lead byte with no continuation.
    const Case cases[] = {
        { "URL", foundation::NSURL::URLWithString("https://example.com"), { "NSURL", "top level" } },
        { "nested error",
            NSDictionary::create({ { "items", NSArray::create({ string("fine"), NSError::create("Domain", 1) }) } }),
            { "NSError", "items[1]" } },
        { "null item", NSArray::create({ nullptr }), { "null", "[0]" } },
        { "null top level", nullptr, { "null" } },
        { "text not UTF-8", NSDictionary::create({ { "text", string("caf\xe9") } }), { "not UTF-8", "text" } },
        { "key not UTF-8", NSDictionary::create({ { "\xc3", string("v") } }), { "not UTF-8" } },
        { "surrogate in UTF-8", NSArray::create({ string("\xed\xa0\x80") }), { "not UTF-8", "[0]" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;
        EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(test.object, GetParam(), &error).empty());
        // ASSERT rather than EXPECT, so that a missing error stops the case before it is
        // dereferenced.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        for (const std::string& part : test.descriptionParts)
            EXPECT_NE(error->localizedDescription().find(part), std::string::npos) << error->localizedDescription();
    }
}

TEST_P(NSPropertyListFormatTest, KeepsDatesWholeInBinaryAndToTheSecondInXML)
{
    struct Case {
        const char* name;
        double seconds;
        double inXML;
    };
    // XML rounds dates down to the whole second, toward minus infinity. 728438399.75 becomes
    // 728438399, but -0.25 becomes -1 and -31622401.5 becomes -31622402. Binary keeps the double
    // exactly, fractions included.
    const Case cases[] = {
        { "a fraction after 2001", 728438399.75, 728438399.0 },
        { "a fraction before 2001, in the second before", -0.25, -1.0 },
        { "1999-12-31T23:59:58.5Z", -31622401.5, -31622402.0 },
        { "the earliest XML carries", -2147483647.0, -2147483647.0 },
        { "the latest XML carries", 2147483646.9, 2147483646.0 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;

        NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(NSArray::create({ date(test.seconds) }), GetParam(), &error);
        ASSERT_FALSE(data.empty()) << error->localizedDescription();
        Id parsed = NSPropertyListSerialization::propertyListWithData(data, &error);

        ASSERT_TRUE(parsed) << error->localizedDescription();
        // The expected value depends on the format: the rounded-down second in XML, the exact
        // seconds in binary.
        EXPECT_TRUE(sameObjects(NSArray::create({ date(isXML(GetParam()) ? test.inXML : test.seconds) }), parsed));
    }
}

TEST_P(NSPropertyListFormatTest, RefusesToWriteDatesThatWouldNotReadBack)
{
    struct Case {
        const char* name;
        double seconds;
        bool onlyInXML;
        const char* fault;
    };
    // The whole message is compared, including the path 'when', so these texts must match the
    // writer word for word.
    const char* const beyondXML = "a date before 1932-12-13T20:45:53Z or after 2069-01-19T03:14:06Z can't be written as XML (at when)";
    const char* const notFinite = "a date that is not a finite number can't be stored in a property list (at when)";
    // Non-finite dates are refused in both formats; the rest only in XML. 2147483647.0 is one past
    // the latest second XML takes, 2147483646. -2147483647.5 rounds down to -2147483648, one
    // before the earliest, -2147483647.
    const Case cases[] = {
        { "NaN", std::nan(""), false, notFinite },
        { "infinity", HUGE_VAL, false, notFinite },
        { "minus infinity", -HUGE_VAL, false, notFinite },
        { "2069-01-19T03:14:07Z", 2147483647.0, true, beyondXML },
        { "within the second before the earliest", -2147483647.5, true, beyondXML },
        { "4001-01-01T00:00:00Z", 63113904000.0, true, beyondXML },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Id list = NSDictionary::create({ { "when", date(test.seconds) } });
        std::shared_ptr<NSError> error;

        NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(list, GetParam(), &error);

        // Binary keeps dates outside the XML range, so here the write must succeed and read back
        // equal.
        if (test.onlyInXML && !isXML(GetParam())) {
            ASSERT_FALSE(data.empty()) << error->localizedDescription();
            EXPECT_TRUE(sameObjects(list, NSPropertyListSerialization::propertyListWithData(data)));
            continue;
        }
        EXPECT_TRUE(data.empty());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        EXPECT_EQ(error->localizedDescription(), test.fault);
    }
}

TEST_P(NSPropertyListFormatTest, WritesNoListNestedTooDeep)
{
    std::shared_ptr<NSError> error;
    // 512 containers is the deepest list the standard limits allow. It must round trip in both
    // formats.
    const Id deepest = nestedArrays(512);
    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(deepest, GetParam(), &error);
    ASSERT_FALSE(data.empty()) << error->debugDescription();
    Id parsed = NSPropertyListSerialization::propertyListWithData(data, &error);
    ASSERT_TRUE(parsed) << error->debugDescription();
    EXPECT_TRUE(sameObjects(deepest, parsed));

    // Wrapping the 512-deep list in a dictionary makes 513 containers, so a dictionary counts as a
    // level just as an array does.
    const Id tooDeep[] = { nestedArrays(513), NSDictionary::create({ { "list", deepest } }) };
    for (const Id& list : tooDeep) {
        // Reset so the assertion below sees only this write's error.
        error = nullptr;
        EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(list, GetParam(), &error).empty());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        EXPECT_NE(error->localizedDescription().find("too deep"), std::string::npos) << error->localizedDescription();
    }
}

// The limits hold what the reader builds: in binary an object met in
// several places is written and read once, so it counts once; XML repeats it.
TEST_P(NSPropertyListFormatTest, WritesNothingTheReaderWouldRefuse)
{
    // In the cases below, distinctNumbers(9) is the array plus 9 numbers, exactly 10 objects;
    // distinctNumbers(10) makes 11. "4 levels" is four arrays with the innermost empty; a fifth
    // array is refused. The two 600-byte NSData values in "1200 bytes of data" are separate
    // objects, so both formats count 1200 bytes. The same blob referenced twice counts 600 in
    // binary.
    constexpr PropertyListLimits limits { 4, 10, 1000 };
    const bool binary = GetParam() == NSPropertyListFormat::Binary;
    const Id one = number(int64_t { 1 });
    // One shared object: in binary it is stored once, in XML it is written out at every reference.
    const Id blob = NSData::create(NSData::Bytes(600, 0x2a));
    auto distinctNumbers = [](int64_t count) {
        std::vector<Id> items;
        for (int64_t item = 0; item < count; ++item)
            items.push_back(number(item));
        return NSArray::create(std::move(items));
    };
    struct Case {
        const char* name;
        Id list;
        const char* fault; // null: written and read back
    };
    // "20 references to one number" is 2 objects in binary, the array and the number, but 21 in
    // XML, past 10.
    const Case cases[] = {
        { "10 objects", distinctNumbers(9), nullptr },
        { "11 objects", distinctNumbers(10), "more than 10 objects" },
        { "4 levels", NSArray::create({ NSArray::create({ NSArray::create({ NSArray::create({}) }) }) }), nullptr },
        { "5 levels", NSArray::create({ NSArray::create({ NSArray::create({ NSArray::create({ NSArray::create({}) }) }) }) }), "more than 4 levels" },
        { "1200 bytes of data", NSArray::create({ NSData::create(NSData::Bytes(600)), NSData::create(NSData::Bytes(600)) }),
            "more than 1000 bytes of text and data" },
        { "two references to 600 bytes", NSArray::create({ blob, blob }), binary ? nullptr : "more than 1000 bytes of text and data" },
        { "20 references to one number", NSArray::create(std::vector<Id>(20, one)), binary ? nullptr : "more than 10 objects" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;

        // The same limits go to the writer here and to the reader below. The writer must refuse
        // exactly what that reader would refuse.
        NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(test.list, GetParam(), &error, limits);

        if (!test.fault) {
            ASSERT_FALSE(data.empty()) << error->localizedDescription();
            EXPECT_TRUE(sameObjects(test.list, NSPropertyListSerialization::propertyListWithData(data, &error, limits)));
            continue;
        }
        EXPECT_TRUE(data.empty());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.fault));
    }
}

TEST_P(NSPropertyListFormatTest, WritesNoEncodingLargerThanTheReaderTakes)
{
    // The writer checks the size of the encoding it produces, not only the payload. 50 KiB of data
    // passes the budget, but its XML text does not.
    constexpr PropertyListLimits limits { 512, 1000, 64 * 1024 };
    // 50 KiB of data is 67 KiB of XML once in Base64, but 50 KiB in binary.
    const Id list = NSData::create(NSData::Bytes(50 * 1024));
    std::shared_ptr<NSError> error;

    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(list, GetParam(), &error, limits);

    if (GetParam() == NSPropertyListFormat::Binary) {
        ASSERT_FALSE(data.empty()) << error->debugDescription();
        EXPECT_TRUE(sameObjects(list, NSPropertyListSerialization::propertyListWithData(data, nullptr, limits)));
    } else {
        EXPECT_TRUE(data.empty());
        ASSERT_TRUE(error);
        EXPECT_THAT(error->localizedDescription(), HasSubstr("too large (more than 64 KiB)"));
    }
}

// Dictionaries `depth` deep, each under a key of `keyLength` letters; the
// innermost holds a number.
Id deepDictionariesWithLongKeys(size_t depth, size_t keyLength)
{
    Id object = number(int64_t { 7 });
    for (size_t level = 0; level < depth; ++level)
        object = NSDictionary::create({ { std::string(keyLength, static_cast<char>('a' + level % 26)), object } });
    return object;
}

TEST_P(NSPropertyListFormatTest, KeepsDeepListsWithLongKeys)
{
    // The path to the innermost value is 2.5 MB of keys: naming every value
    // by its whole path as it is read or written took gigabytes at the
    // standard nesting limit, and a hundred times the path at this one.
    constexpr PropertyListLimits limits { 128, 1000, size_t { 64 } << 20 };
    // Depth equals the nesting limit, the deepest list still accepted. The 64 MiB budget leaves
    // room for the 128 keys of 20,000 letters each.
    constexpr size_t depth = limits.nesting;
    constexpr size_t keyLength = 20'000;
    std::shared_ptr<NSError> error;

    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(deepDictionariesWithLongKeys(depth, keyLength), GetParam(), &error, limits);
    // The message is trimmed to 200 characters so that one holding long keys stays readable.
    ASSERT_FALSE(data.empty()) << error->localizedDescription().substr(0, 200);
    Id parsed = NSPropertyListSerialization::propertyListWithData(data, &error, limits);
    ASSERT_TRUE(parsed) << error->localizedDescription().substr(0, 200);

    // Compared level by level: a recursive comparison would name paths too.
    for (size_t level = depth; level-- > 0;) {
        auto dictionary = std::dynamic_pointer_cast<NSDictionary>(parsed);
        ASSERT_TRUE(dictionary) << "level " << level;
        ASSERT_EQ(dictionary->entries().size(), 1u);
        EXPECT_EQ(dictionary->entries().begin()->first, std::string(keyLength, static_cast<char>('a' + level % 26)));
        // Steps one level inward. parsed ends at the number held by the innermost dictionary.
        parsed = dictionary->entries().begin()->second;
    }
    EXPECT_TRUE(sameObjects(number(int64_t { 7 }), parsed));
}

// The third argument names the instances XML and Binary in test listings.
INSTANTIATE_TEST_SUITE_P(NSPropertyListSerializationTests, NSPropertyListFormatTest,
    testing::Values(NSPropertyListFormat::XML, NSPropertyListFormat::Binary),
    [](const testing::TestParamInfo<NSPropertyListFormat>& info) { return info.param == NSPropertyListFormat::XML ? "XML" : "Binary"; });

TEST(NSPropertyListSerializationTests, ReadsHandWrittenXML)
{
    // Written by hand, so a writer and reader that share a mistake can't hide it.
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>NSExtensionPointIdentifier</key>
    <string>com.example.share &amp; more</string>
    <key>count</key>
    <integer>-3</integer>
    <key>ratio</key>
    <real>0.5</real>
    <key>enabled</key>
    <true/>
    <key>blob</key>
    <data>AAEC/w==</data>
    <key>types</key>
    <array><string>public.url</string><false/></array>
    <key>last sync</key>
    <date>2024-01-31T23:59:59Z</date>
    <key>dates</key>
    <array><date>2001-01-01T00:00:00Z</date><date>1999-12-31T23:59:59Z</date><date>1932-12-13T20:45:53Z</date><date>2069-01-19T03:14:06Z</date></array>
</dict>
</plist>)";
    // &amp; must decode to &, the Base64 data AAEC/w== to bytes 00 01 02 ff, <integer> to an
    // int64_t and <real> to a double. The last two dates are the earliest and latest seconds XML
    // carries, -2147483647 and 2146483646 is not used; the values are -2147483647 and 2147483646.
    Id expected = NSDictionary::create({
        { "NSExtensionPointIdentifier", string("com.example.share & more") },
        { "count", number(int64_t { -3 }) },
        { "ratio", number(0.5) },
        { "enabled", number(true) },
        { "blob", NSData::create({ 0x00, 0x01, 0x02, 0xff }) },
        { "types", NSArray::create({ string("public.url"), number(false) }) },
        { "last sync", date(728438399.0) },
        { "dates", NSArray::create({ date(0.0), date(-31622401.0), date(-2147483647.0), date(2147483646.0) }) },
    });
    std::shared_ptr<NSError> error;
    Id parsed = NSPropertyListSerialization::propertyListWithData(bytesOf(xml), &error);
    ASSERT_TRUE(parsed) << error->debugDescription();
    EXPECT_TRUE(sameObjects(expected, parsed));
}

TEST(NSPropertyListSerializationTests, WritesXMLDatesAsTheSecondTheyFallIn)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // 728438399.5 is written as the second it falls in. -0.25 lies in the second before the
    // reference instant, so it is written one second earlier than 0.0.
    const Case cases[] = {
        { 728438399.5, "<date>2024-01-31T23:59:59Z</date>" },
        { 0.0, "<date>2001-01-01T00:00:00Z</date>" },
        { -0.25, "<date>2000-12-31T23:59:59Z</date>" },
        { -31622401.0, "<date>1999-12-31T23:59:59Z</date>" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);

        NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(date(test.seconds), NSPropertyListFormat::XML);

        EXPECT_THAT(std::string(data.begin(), data.end()), HasSubstr(test.text));
    }
}

TEST(NSPropertyListSerializationTests, RejectsMalformedData)
{
    // A real binary list supplies the truncated case. The size check keeps the 40-byte cut inside
    // it.
    NSData::Bytes binary = NSPropertyListSerialization::dataWithPropertyList(sampleList(), NSPropertyListFormat::Binary);
    ASSERT_GT(binary.size(), 40u);
    struct Case {
        const char* name;
        NSData::Bytes data;
    };
    // Cutting at 40 bytes drops the trailer, which a binary list keeps at its end and which tells
    // the reader where the offset table is.
    const Case cases[] = {
        { "empty", {} },
        { "text", bytesOf("hello, this is not a property list") },
        { "truncated XML", bytesOf("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>unterminated") },
        { "unbalanced XML", bytesOf("<plist version=\"1.0\"><dict><key>a</key><array></dict></plist>") },
        { "binary header alone", bytesOf("bplist00") },
        { "truncated binary", NSData::Bytes(binary.begin(), binary.begin() + 40) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(test.data, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        // Every kind of malformed input reports the same fault under the read-corrupt code.
        EXPECT_NE(error->localizedDescription().find("not a property list"), std::string::npos) << error->localizedDescription();
    }
}

// A binary list holding one array whose only item is a keyed-archive UID,
// which has no XML form to write it by hand.
NSData::Bytes binaryListWithUID()
{
    // Offsets and references are one byte wide here. Object 1 is referenced by the single byte 01,
    // and the offset table holds 08 and 0a, that is 8 and 10.
    NSData::Bytes data = bytesOf("bplist00");
    data.insert(data.end(), { 0xa1, 0x01 });   // object 0, at 8: array of one, holding object 1
    data.insert(data.end(), { 0x80, 0x05 });   // object 1, at 10: UID 5
    data.insert(data.end(), { 0x08, 0x0a });   // offset table, at 12
    data.insert(data.end(), 6, 0x00);          // trailer: unused
    data.insert(data.end(), { 0x01, 0x01 });   // offset and reference sizes
    // Each trailer field is 8 bytes, big-endian: seven zero bytes, then the value.
    for (uint8_t value : { 2, 0, 12 }) {       // object count, top object, offset table offset
        data.insert(data.end(), 7, 0x00);
        data.push_back(value);
    }
    return data;
}

// The binary form keeps every value; XML, as written here, has no UIDs, no
// integers past 64 bits and no control characters but tab and line feed
// (a reader turns a carriage return into a line feed).
TEST(NSPropertyListSerializationTests, KeepsInBinaryWhatXMLCannotHold)
{
    struct Case {
        const char* name;
        Id list;
        const char* fault;
    };
    // The zero-byte key case expects no path in the message, so HasSubstr accepts whatever follows
    // the fault.
    const Case cases[] = {
        { "an integer past 64 bits", NSArray::create({ NSNumber::create(*foundation::WideInteger::fromText("18446744073709551615")) }),
            "an integer past 64 bits can't be written as XML (at [0])" },
        { "a UID", NSDictionary::create({ { "id", foundation::PropertyListUID::create(3) } }), "a keyed-archive UID can't be written as XML (at id)" },
        { "a zero character", NSDictionary::create({ { "text", string(std::string("a\0b", 3)) } }), "a string holding a zero byte can't be written as XML (at text)" },
        { "a zero character in a key", NSDictionary::create({ { std::string("k\0", 2), string("v") } }), "a key holding a zero byte can't be written as XML" },
        { "a carriage return", NSArray::create({ string("line\r\n") }), "a string holding a control character can't be written as XML (at [0])" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;

        NSData::Bytes xml = NSPropertyListSerialization::dataWithPropertyList(test.list, NSPropertyListFormat::XML, &error);
        // Each list is written both ways. Only XML must refuse it, and the binary bytes must read
        // back equal.
        NSData::Bytes binary = NSPropertyListSerialization::dataWithPropertyList(test.list, NSPropertyListFormat::Binary);

        EXPECT_TRUE(xml.empty());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.fault));
        EXPECT_TRUE(sameObjects(test.list, NSPropertyListSerialization::propertyListWithData(binary)));
    }
}

// libplist's calls carried dates from 1932 to 2069 only, and no UIDs.
TEST(NSPropertyListSerializationTests, ReadsValuesLibplistCouldNotCarry)
{
    struct Case {
        const char* name;
        NSData::Bytes data;
        Id expected;
    };
    // 63113904000 and -3187296000 seconds lie outside the range the XML writer takes, yet the
    // reader accepts them, so reading covers more dates than writing. The 1900 case also shows a
    // bare <plist> tag is accepted.
    const Case cases[] = {
        { "date in 4001", bytesOf("<plist version=\"1.0\"><dict><key>when</key><date>4001-01-01T00:00:00Z</date></dict></plist>"),
            NSDictionary::create({ { "when", NSDate::dateWithTimeIntervalSinceReferenceDate(63113904000.0) } }) },
        { "date a second before libplist's range", bytesOf("<plist version=\"1.0\"><array><date>1932-12-13T20:45:52Z</date></array></plist>"),
            NSArray::create({ NSDate::dateWithTimeIntervalSinceReferenceDate(-2147483648.0) }) },
        { "date in 1900", bytesOf("<plist><date>1900-01-01T00:00:00Z</date></plist>"), NSDate::dateWithTimeIntervalSinceReferenceDate(-3187296000.0) },
        { "UID", binaryListWithUID(), NSArray::create({ foundation::PropertyListUID::create(5) }) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;

        Id read = NSPropertyListSerialization::propertyListWithData(test.data, &error);

        ASSERT_TRUE(read) << error->localizedDescription();
        EXPECT_TRUE(sameObjects(test.expected, read));
    }
}

// An XML list of `depth` opening tags around `innermost`, closed again.
NSData::Bytes nestedXML(size_t depth, std::string_view open, std::string_view innermost, std::string_view close)
{
    // open is repeated depth times before innermost and close depth times after it. With depth 2
    // and array tags, the result is <array><array>innermost</array></array> inside the plist
    // element.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (size_t level = 0; level < depth; ++level)
        text += open;
    text += innermost;
    for (size_t level = 0; level < depth; ++level)
        text += close;
    return bytesOf(text + "</plist>");
}

// A binary list of `depth` arrays, each holding the next; the innermost is empty.
NSData::Bytes nestedBinaryList(uint32_t depth)
{
    // Object i is an array of one, holding a 4-byte reference to object i + 1; the last object is
    // empty. With depth 3 the objects are 5, 5 and 1 bytes long, at offsets 8, 13 and 18, and the
    // table starts at 19.
    NSData::Bytes data = bytesOf("bplist00");
    auto append = [&data](uint64_t value, int size) {
        // Writes the low size bytes of value, most significant first.
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            data.push_back(static_cast<uint8_t>(value >> shift));
    };
    std::vector<uint64_t> offsets;
    for (uint32_t object = 0; object < depth; ++object) {
        offsets.push_back(data.size());
        if (object + 1 < depth) {
            data.push_back(0xa1);        // array of one
            append(object + 1, 4);
        } else {
            data.push_back(0xa0);        // empty array
        }
    }
    // The offset table follows straight after the objects, and the trailer records where it
    // begins.
    uint64_t tableOffset = data.size();
    for (uint64_t offset : offsets)
        append(offset, 4);
    data.insert(data.end(), 6, 0x00);  // trailer: unused
    data.insert(data.end(), { 0x04, 0x04 }); // offset and reference sizes
    append(depth, 8);                  // object count
    append(0, 8);                      // top object
    append(tableOffset, 8);
    return data;
}

TEST(NSPropertyListSerializationTests, ReadsNoListNestedTooDeep)
{
    struct Case {
        const char* name;
        NSData::Bytes data;
        Id expected; // null: refused
    };
    // 512 arrays around a string pass. 513 arrays, or 512 around an empty array, are 513
    // containers and are refused. In the quoted case the CDATA text "<array>" becomes the
    // innermost string. The 300000 and 100000 cases must fail with the same "too deep" fault as
    // the small ones.
    const Case cases[] = {
        { "512 arrays", nestedXML(512, "<array>", "<string>innermost</string>", "</array>"), nestedArrays(512) },
        // Markup inside comments and character data opens nothing.
        { "512 arrays and quoted ones", nestedXML(512, "<array>", "<!-- <array> --><string><![CDATA[<array>]]></string>", "</array>"),
            nestedArrays(512, "<array>") },
        { "513 arrays", nestedXML(513, "<array>", "<string>innermost</string>", "</array>"), nullptr },
        { "512 arrays around an empty one", nestedXML(512, "<array>", "<array/>", "</array>"), nullptr },
        { "513 dictionaries", nestedXML(513, "<dict><key>k</key>", "<true/>", "</dict>"), nullptr },
        { "300000 arrays", nestedXML(300000, "<array>", "", "</array>"), nullptr },
        { "100000 binary arrays", nestedBinaryList(100000), nullptr },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;
        // Read with the standard limits, whose nesting limit is the 512 these cases sit on either
        // side of.
        Id parsed = NSPropertyListSerialization::propertyListWithData(test.data, &error);
        if (test.expected) {
            ASSERT_TRUE(parsed) << error->debugDescription();
            EXPECT_TRUE(sameObjects(test.expected, parsed));
            continue;
        }
        EXPECT_FALSE(parsed);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        EXPECT_NE(error->localizedDescription().find("too deep"), std::string::npos) << error->localizedDescription();
    }
}

// Arrays nested a million deep, far past what libplist's recursion survives
// (it overflows the stack at 200,000), behind markup that hid them from the
// depth count.
TEST(NSPropertyListSerializationTests, RefusesMarkupThatCouldHideNesting)
{
    auto repeated = [](std::string_view text, size_t count) {
        std::string result;
        result.reserve(text.size() * count);
        for (size_t index = 0; index < count; ++index)
            result += text;
        return result;
    };
    // Nesting is limited to 8, so each case below holds 100 arrays that would pass only if the
    // reader skipped over them or ended the nesting count early.
    constexpr PropertyListLimits limits { 8, 1'000, size_t { 1 } << 20 };
    const std::string opens = repeated("<array>", 100);
    const std::string closes = repeated("</array>", 100);
    // 20 times 5 arrays, each time followed by 5 closings that a reader
    // skipping quoted text would skip: the count never passed 5.
    auto hidingClosings = [&](std::string_view before, std::string_view after) {
        // 20 blocks of 5 opens give 100 if the 5 closings in each block go uncounted. Whether they
        // count depends on whether the quote inside the instruction or declaration is honored, so
        // the reader refuses a quoted '>' there outright.
        std::string block = repeated("<array>", 5) + std::string(before) + repeated("</array>", 5) + std::string(after);
        return "<plist>" + repeated(block, 20) + "</plist>";
    };
    struct Case {
        const char* name;
        std::string text;
        const char* fault;
    };
    // The reader refuses any internal subset by its '[', so the arrays after it are never counted.
    const Case cases[] = {
        // libplist ends the subset at the first "]>"; counting brackets ran to the end.
        { "unbalanced internal subset", "<!DOCTYPE plist [ [ ]><plist>" + opens + closes + "</plist>", "document type declaration holding '['" },
        { "internal subset", "<!DOCTYPE plist [ <!ENTITY e \"x\"> ]><plist>" + opens + closes + "</plist>", "document type declaration holding '['" },
        { "closings in a quoted instruction", hidingClosings("<?x \"?>", "\" ?>"), "processing instruction with a quoted '>'" },
        { "closings in a quoted document type", hidingClosings("<!DOCTYPE x \">", "\">"), "document type declaration with a quoted '>'" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;

        Id parsed = NSPropertyListSerialization::propertyListWithData(bytesOf(test.text), &error, limits);

        EXPECT_FALSE(parsed);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.fault));
    }
}

TEST(NSPropertyListSerializationTests, ReadsSharedObjectsAtEveryReference)
{
    using B = BinaryPropertyListBuilder;
    // Object 0 refers to object 1 twice and object 2 once, and object 1 refers to object 2 twice.
    // The string is reached 5 times and must appear at each place.
    BinaryPropertyListBuilder list;
    list.add(B::array({ 1, 1, 2 }));
    list.add(B::array({ 2, 2 }));
    list.add(B::ascii("x"));
    std::shared_ptr<NSError> error;

    Id parsed = NSPropertyListSerialization::propertyListWithData(list.build(), &error);

    ASSERT_TRUE(parsed) << error->debugDescription();
    const Id inner = NSArray::create({ string("x"), string("x") });
    EXPECT_TRUE(sameObjects(NSArray::create({ inner, inner, string("x") }), parsed));
}

TEST(NSPropertyListSerializationTests, ReadsBinaryListsLibplistCouldNotTake)
{
    std::shared_ptr<NSError> error;

    // Four arrays of a thousand references to the next: 8 KB that libplist
    // copied into 10^12 objects.
    Id shared = NSPropertyListSerialization::propertyListWithData(fixture("shared-arrays.bplist"), &error);
    // libplist asserted that a key is as long as its C string.
    Id zeroInKey = NSPropertyListSerialization::propertyListWithData(fixture("zero-in-key.bplist"), &error);

    // A thousand references to one array must come back as one object. EXPECT_EQ on the Ids
    // compares pointers, so a reader that copied each reference would fail.
    auto top = std::dynamic_pointer_cast<NSArray>(shared);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->count(), 1000u);
    EXPECT_EQ(top->objects().front(), top->objects().back());
    // A key may hold a zero byte; the expected key is built with an explicit length of 3.
    EXPECT_TRUE(sameObjects(NSDictionary::create({ { std::string("a\0b", 3), string("v") } }), zeroInKey));
}

TEST(NSPropertyListSerializationTests, RefusesABinaryListThatHoldsItself)
{
    using B = BinaryPropertyListBuilder;
    // Object 0 is an array holding object 1. Object 1 is a dictionary whose key is object 2 and
    // whose value is object 0, so the list contains itself.
    BinaryPropertyListBuilder cycle;
    cycle.add(B::array({ 1 }));
    cycle.add(B::dictionary({ 2 }, { 0 }));
    cycle.add(B::ascii("again"));
    std::shared_ptr<NSError> error;

    Id parsed = NSPropertyListSerialization::propertyListWithData(cycle.build(), &error);

    EXPECT_FALSE(parsed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("object 0 contains itself"));
}

// Text is read only when it can be written back unchanged: NSString holds
// UTF-8, and libplist passes other bytes through to a writer that mangles them.
TEST(NSPropertyListSerializationTests, ReadsTextOnlyAsUTF8)
{
    using B = BinaryPropertyListBuilder;
    // A one-entry dictionary built from raw key and value objects, so either can carry bytes that
    // no writer would produce.
    auto binary = [](B::Bytes key, B::Bytes value) {
        BinaryPropertyListBuilder list;
        list.add(B::dictionary({ 1 }, { 2 }));
        list.add(std::move(key));
        list.add(std::move(value));
        return list.build();
    };
    struct Case {
        const char* name;
        NSData::Bytes data;
        Id expected;        // null: refused
        const char* fault;
    };
    // B::ascii stores whatever bytes it is given. A lone 0xe9 byte is refused. Two bytes forming
    // valid UTF-8 are accepted and read as the character they encode. An overlong form, a
    // cut-short sequence and a character reference to a surrogate are refused.
    const Case cases[] = {
        // Found by the fuzzer: a mutated byte in a key of a binary list.
        { "binary key with a stray byte", fixture("not-utf8-key.bplist"), nullptr, "a key that is not UTF-8 text (at t\xa1nth)" },
        { "binary text with a stray byte", binary(B::ascii("k"), B::ascii("caf\xe9")), nullptr, "a string that is not UTF-8 text (at k)" },
        { "binary text in UTF-8 where ASCII belongs", binary(B::ascii("k"), B::ascii("caf\xc3\xa9")),
            NSDictionary::create({ { "k", string("caf\u00e9") } }), nullptr },
        { "XML text with a stray byte", bytesOf("<plist><array><string>caf\xe9</string></array></plist>"), nullptr, "a string that is not UTF-8 text (at [0])" },
        { "XML key cut short", bytesOf("<plist><dict><key>\xe6\x97</key><true/></dict></plist>"), nullptr, "a key that is not UTF-8 text" },
        { "XML text with an overlong slash", bytesOf("<plist><string>\xc0\xaf</string></plist>"), nullptr, "not UTF-8" },
        // libplist turns a reference to a lone surrogate into its three bytes.
        { "XML reference to a surrogate", bytesOf("<plist><string>&#xD800;</string></plist>"), nullptr, "a string that is not UTF-8 text" },
        { "XML text in UTF-8", bytesOf("<plist><string>\xe6\x97\xa5\xf0\x9f\x98\x80</string></plist>"), string("\u65e5\U0001F600"), nullptr },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;

        Id parsed = NSPropertyListSerialization::propertyListWithData(test.data, &error);

        // A null expected marks a case that must be refused. The fault is checked only then.
        if (test.expected) {
            ASSERT_TRUE(parsed) << error->debugDescription();
            EXPECT_TRUE(sameObjects(test.expected, parsed));
            continue;
        }
        EXPECT_FALSE(parsed);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.fault));
    }
}

TEST(NSPropertyListSerializationTests, RefusesDataLargerThanTheLimit)
{
    constexpr PropertyListLimits limits { 512, 1000, 1 << 20 };
    NSData::Bytes data = bytesOf("<plist><string>");
    // Padded with spaces to one byte past the limit. The fault names the size, not the
    // unterminated string.
    data.resize(limits.bytes + 1, ' ');
    std::shared_ptr<NSError> error;

    Id parsed = NSPropertyListSerialization::propertyListWithData(data, &error, limits);

    EXPECT_FALSE(parsed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("too large (more than 1 MiB)"));
}

TEST(NSPropertyListSerializationTests, TakesListsUpToTheByteLimitGiven)
{
    constexpr PropertyListLimits small { 512, 1000, 1 << 20 };
    constexpr PropertyListLimits larger { 512, 1000, 4 << 20 };
    // 1 MiB of data plus the 4 bytes of "over" is 1,048,580 bytes. That is 4 past the small budget
    // and well within the larger one.
    const Id list = NSArray::create({ NSData::create(NSData::Bytes(small.bytes)), string("over") });
    std::shared_ptr<NSError> error;

    EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(list, NSPropertyListFormat::Binary, &error, small).empty());
    ASSERT_TRUE(error);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("more than 1 MiB of text and data"));

    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(list, NSPropertyListFormat::Binary, &error, larger);
    ASSERT_FALSE(data.empty()) << error->localizedDescription();
    // Bytes written under the larger limit are refused by a reader given the smaller one, so
    // writer and reader must be given matching limits.
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(data, &error, small));
    EXPECT_THAT(error->localizedDescription(), HasSubstr("too large (more than 1 MiB)"));
    EXPECT_TRUE(sameObjects(list, NSPropertyListSerialization::propertyListWithData(data, &error, larger)));
}

// libplist's XML writer measures its output in 32 bits: XML keeps the
// standard byte limit whatever the limit given. XML repeats a shared blob
// at each place, so 65 references to one MiB pass it; the binary form
// holds the MiB once.
TEST(NSPropertyListSerializationTests, WritesNoXMLPastTheStandardLimit)
{
    // 65 references to one 1 MiB blob make 65 MiB of data in XML, past its 64 MiB budget. Binary
    // stores the blob once, well under 2 MiB.
    const Id list = NSArray::create(std::vector<Id>(65, NSData::create(NSData::Bytes(size_t { 1 } << 20))));
    std::shared_ptr<NSError> error;

    NSData::Bytes xml = NSPropertyListSerialization::dataWithPropertyList(list, NSPropertyListFormat::XML, &error, PropertyListLimits::suite());
    // Reading back below uses the default limits, which this binary output must also pass.
    NSData::Bytes binary = NSPropertyListSerialization::dataWithPropertyList(list, NSPropertyListFormat::Binary, nullptr, PropertyListLimits::suite());

    EXPECT_TRUE(xml.empty());
    ASSERT_TRUE(error);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("more than 64 MiB of text and data"));
    EXPECT_LT(binary.size(), size_t { 2 } << 20);
    EXPECT_TRUE(sameObjects(list, NSPropertyListSerialization::propertyListWithData(binary)));
}

TEST(NSPropertyListSerializationTests, DictionaryAccessorsCheckTheValueClass)
{
    Id parsed = NSPropertyListSerialization::propertyListWithData(bytesOf(
        "<plist version=\"1.0\"><dict><key>text</key><string>t</string><key>inner</key><dict/><key>count</key><integer>1</integer></dict></plist>"));
    // The typed accessors return null both for a missing key and for a value of another class.
    // objectForKey accepts any class.
    auto dictionary = std::dynamic_pointer_cast<NSDictionary>(parsed);
    ASSERT_TRUE(dictionary);

    ASSERT_TRUE(dictionary->stringForKey("text"));
    EXPECT_EQ(dictionary->stringForKey("text")->string(), "t");
    EXPECT_TRUE(dictionary->dictionaryForKey("inner"));
    EXPECT_TRUE(dictionary->objectForKey("count"));

    EXPECT_FALSE(dictionary->stringForKey("count"));
    EXPECT_FALSE(dictionary->dictionaryForKey("text"));
    EXPECT_FALSE(dictionary->objectForKey("missing"));
    EXPECT_FALSE(dictionary->stringForKey("missing"));
    EXPECT_FALSE(dictionary->dictionaryForKey("missing"));
}

class NSPropertyListFileTests : public testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const NSData::Bytes& bytes)
    {
        // Each path lies inside the temporary folder, which the fixture owns for the test's
        // lifetime.
        std::filesystem::path path = m_directory / name;
        writeFile(path, bytes);
        return path;
    }

    // A FIFO, or a socket that something listens on, for as long as the test.
    std::filesystem::path special(const std::string& name, mode_t type)
    {
        // Any type other than S_IFIFO makes a listening Unix socket. bind creates the socket file
        // at the path, and listen keeps it live while the reader meets it.
        std::filesystem::path path = m_directory / name;
        if (type == S_IFIFO) {
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
            return path;
        }
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // sun_path is a fixed array, so the path must fit with room for a terminator. The
        // value-initialized address keeps the last byte zero after the copy.
        EXPECT_LT(path.string().size(), sizeof address.sun_path);
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_socket, 1), 0);
        return path;
    }

    // A file of the size that takes no room: it holds only zeros.
    std::filesystem::path sized(const std::string& name, size_t size)
    {
        std::filesystem::path path = write(name, {});
        // resize_file extends the empty file with zero bytes.
        std::filesystem::resize_file(path, size);
        return path;
    }

    void TearDown() override
    {
        // Closes the socket that special opened, if any.
        if (m_socket >= 0)
            ::close(m_socket);
    }

    // -1 means no socket has been opened.
    int m_socket = -1;

    const TemporaryFolder m_directory { "NSPropertyListFileTests" };
};

TEST_F(NSPropertyListFileTests, ReadsAListFromAFile)
{
    for (NSPropertyListFormat format : { NSPropertyListFormat::XML, NSPropertyListFormat::Binary }) {
        // The name holds a space, a percent sign and a non-ASCII letter, so the path must reach
        // the file system unchanged.
        auto path = write("Info 100% \u00e9.plist", NSPropertyListSerialization::dataWithPropertyList(sampleList(), format));
        std::shared_ptr<NSError> error;
        Id parsed = NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error);
        ASSERT_TRUE(parsed) << error->debugDescription();
        EXPECT_TRUE(sameObjects(sampleList(), parsed));
    }
}

TEST_F(NSPropertyListFileTests, ErrorsNameTheFileAndTheFault)
{
    // With a budget of 4096 bytes, a file of exactly 4096 zeros passes the size check and is
    // refused for its first byte. 4097 bytes are refused by size alone. The FIFO, socket and
    // device are refused by their type, which the message names.
    static constexpr PropertyListLimits limits { 512, 1000, 4096 };
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> makePath;
        long code;
        const char* fault;
    };
    const Case cases[] = {
        { "missing", [this] { return m_directory / "Missing.plist"; }, foundation::NSFileReadNoSuchFileError, "no such file" },
        { "directory", [this] { std::filesystem::create_directory(m_directory / "Folder.plist"); return m_directory / "Folder.plist"; },
            foundation::NSFileReadUnknownError, "is a directory" },
        { "malformed", [this] { return write("Broken.plist", bytesOf("<plist><dict><key>a</key>")); }, NSPropertyListReadCorruptError, "not a property list" },
        { "empty", [this] { return write("Empty.plist", {}); }, NSPropertyListReadCorruptError, "not a property list" },
        { "date", [this] { return write("Dated.plist", bytesOf("<plist><date>1900-13-01T00:00:00Z</date></plist>")); }, NSPropertyListReadCorruptError, "a date that reads" },
        // Each of these hung or filled memory before a byte was checked.
        { "FIFO with no writer", [this] { return special("Pipe.plist", S_IFIFO); }, NSPropertyListReadCorruptError, "is a FIFO, not a regular file" },
        { "socket", [this] { return special("Socket.plist", S_IFSOCK); }, NSPropertyListReadCorruptError, "is a socket, not a regular file" },
        { "endless device", [] { return std::filesystem::path("/dev/zero"); }, NSPropertyListReadCorruptError, "is a character device, not a regular file" },
        { "the limit and a byte", [this] { return sized("Huge.plist", limits.bytes + 1); }, NSPropertyListReadCorruptError, "is larger than 4 KiB" },
        // Read whole, and refused for what it holds.
        { "the limit of zeros", [this] { return sized("Zeros.plist", limits.bytes); }, NSPropertyListReadCorruptError, "a zero byte at byte 0" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The path is made as the case runs, so each file exists only from its own case onward.
        std::filesystem::path path = test.makePath();
        std::shared_ptr<NSError> error;

        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error, limits));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), test.code);
        // Every file error starts with the path and ': ', keeps NSCocoaErrorDomain and stores the
        // path under NSFilePathErrorKey.
        EXPECT_THAT(error->localizedDescription(), StartsWith(path.string() + ": "));
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.fault));
        EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), path.string());
    }
}

TEST_F(NSPropertyListFileTests, RefusesHostileListsNamingTheFile)
{
    const char* const names[] = { "not-utf8-key.bplist" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Read straight from the fixtures folder, so the message must name that path.
        const std::filesystem::path path = std::filesystem::path(LORVANE_TEST_FIXTURES) / "property-lists" / name;
        std::shared_ptr<NSError> error;

        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        EXPECT_THAT(error->localizedDescription(), StartsWith(path.string() + ": "));
    }
}

} // namespace
