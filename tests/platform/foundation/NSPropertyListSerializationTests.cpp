#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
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
using foundation::NSDictionary;
using foundation::NSError;
using foundation::NSNumber;
using foundation::NSPropertyListFormat;
using foundation::NSPropertyListSerialization;
using foundation::NSString;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;
using runtime::Id;

namespace {

constexpr long NSPropertyListReadCorruptError = 3840;
constexpr long NSPropertyListWriteInvalidError = 3852;

NSData::Bytes bytesOf(std::string_view text)
{
    return NSData::Bytes(text.begin(), text.end());
}

// Deep comparison that also tells a boolean, an integer and a real apart.
testing::AssertionResult sameObjects(const Id& expected, const Id& actual, const std::string& where = "top level")
{
    if (!expected || !actual)
        return expected == actual ? testing::AssertionSuccess() : testing::AssertionFailure() << where << ": one side is null";
    if (&expected->objcClass() != &actual->objcClass())
        return testing::AssertionFailure() << where << ": " << expected->objcClass().name() << " became " << actual->objcClass().name();

    if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(expected)) {
        const auto& actualEntries = std::static_pointer_cast<NSDictionary>(actual)->entries();
        if (dictionary->entries().size() != actualEntries.size())
            return testing::AssertionFailure() << where << ": " << actualEntries.size() << " entries, expected " << dictionary->entries().size();
        for (const auto& [key, value] : dictionary->entries()) {
            auto found = actualEntries.find(key);
            if (found == actualEntries.end())
                return testing::AssertionFailure() << where << ": no key " << key;
            if (auto result = sameObjects(value, found->second, where + "." + key); !result)
                return result;
        }
        return testing::AssertionSuccess();
    }
    if (auto array = std::dynamic_pointer_cast<NSArray>(expected)) {
        const auto& actualObjects = std::static_pointer_cast<NSArray>(actual)->objects();
        if (array->count() != actualObjects.size())
            return testing::AssertionFailure() << where << ": " << actualObjects.size() << " items, expected " << array->count();
        for (size_t index = 0; index < array->count(); ++index) {
            if (auto result = sameObjects(array->objects()[index], actualObjects[index], where + "[" + std::to_string(index) + "]"); !result)
                return result;
        }
        return testing::AssertionSuccess();
    }
    if (auto string = std::dynamic_pointer_cast<NSString>(expected)) {
        const std::string& other = std::static_pointer_cast<NSString>(actual)->string();
        if (string->string() == other)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << where << ": \"" << other << "\", expected \"" << string->string() << "\"";
    }
    if (auto number = std::dynamic_pointer_cast<NSNumber>(expected)) {
        const auto& other = std::static_pointer_cast<NSNumber>(actual)->value();
        if (number->value() == other)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << where << ": number of kind " << other.index() << " and value " << std::static_pointer_cast<NSNumber>(actual)->doubleValue()
                                           << ", expected kind " << number->value().index() << " and value " << number->doubleValue();
    }
    if (auto data = std::dynamic_pointer_cast<NSData>(expected)) {
        if (data->bytes() == std::static_pointer_cast<NSData>(actual)->bytes())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << where << ": data differs";
    }
    return testing::AssertionFailure() << where << ": cannot compare " << expected->objcClass().name();
}

Id number(NSNumber::Value value)
{
    return NSNumber::create(value);
}

Id string(std::string value)
{
    return NSString::create(std::move(value));
}

// Every kind of value and the limits where a codec tends to slip.
Id sampleList()
{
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
        { "list", NSArray::create({ string("first"), NSDictionary::create({ { "inner", number(int64_t { 7 }) } }), NSArray::create({}) }) },
        { "nothing", NSDictionary::create({}) },
    });
}

// Arrays nested `depth` levels deep around a string.
Id nestedArrays(size_t depth, std::string innermost = "innermost")
{
    Id object = string(std::move(innermost));
    for (size_t level = 0; level < depth; ++level)
        object = NSArray::create({ object });
    return object;
}

class NSPropertyListFormatTest : public testing::TestWithParam<NSPropertyListFormat> { };

TEST_P(NSPropertyListFormatTest, RoundTripKeepsEveryValueAndKind)
{
    std::shared_ptr<NSError> error;
    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(sampleList(), GetParam(), &error);
    ASSERT_FALSE(data.empty()) << error->debugDescription();
    std::string text(data.begin(), data.end());
    EXPECT_TRUE(text.starts_with(GetParam() == NSPropertyListFormat::Binary ? "bplist00" : "<?xml")) << text.substr(0, 8);

    Id parsed = NSPropertyListSerialization::propertyListWithData(data, &error);
    ASSERT_TRUE(parsed) << error->debugDescription();
    EXPECT_TRUE(sameObjects(sampleList(), parsed));
}

TEST_P(NSPropertyListFormatTest, TopLevelNeedNotBeADictionary)
{
    const Id lists[] = { string("just text"), NSArray::create({ number(int64_t { 1 }), number(true) }), number(1.5) };
    for (const Id& list : lists) {
        SCOPED_TRACE(list->objcClass().name());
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
    const Case cases[] = {
        { "URL", foundation::NSURL::URLWithString("https://example.com"), { "NSURL", "top level" } },
        { "nested error",
            NSDictionary::create({ { "items", NSArray::create({ string("fine"), NSError::create("Domain", 1) }) } }),
            { "NSError", "items[1]" } },
        { "null item", NSArray::create({ nullptr }), { "null", "[0]" } },
        { "null top level", nullptr, { "null" } },
        { "zero in string", NSDictionary::create({ { "text", string(std::string("a\0b", 3)) } }), { "zero byte", "text" } },
        { "zero in key", NSDictionary::create({ { std::string("k\0", 2), string("v") } }), { "zero byte" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;
        EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(test.object, GetParam(), &error).empty());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        for (const std::string& part : test.descriptionParts)
            EXPECT_NE(error->localizedDescription().find(part), std::string::npos) << error->localizedDescription();
    }
}

TEST_P(NSPropertyListFormatTest, WritesNoListNestedTooDeep)
{
    std::shared_ptr<NSError> error;
    const Id deepest = nestedArrays(512);
    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(deepest, GetParam(), &error);
    ASSERT_FALSE(data.empty()) << error->debugDescription();
    Id parsed = NSPropertyListSerialization::propertyListWithData(data, &error);
    ASSERT_TRUE(parsed) << error->debugDescription();
    EXPECT_TRUE(sameObjects(deepest, parsed));

    const Id tooDeep[] = { nestedArrays(513), NSDictionary::create({ { "list", deepest } }) };
    for (const Id& list : tooDeep) {
        error = nullptr;
        EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(list, GetParam(), &error).empty());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        EXPECT_NE(error->localizedDescription().find("too deep"), std::string::npos) << error->localizedDescription();
    }
}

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
</dict>
</plist>)";
    Id expected = NSDictionary::create({
        { "NSExtensionPointIdentifier", string("com.example.share & more") },
        { "count", number(int64_t { -3 }) },
        { "ratio", number(0.5) },
        { "enabled", number(true) },
        { "blob", NSData::create({ 0x00, 0x01, 0x02, 0xff }) },
        { "types", NSArray::create({ string("public.url"), number(false) }) },
    });
    std::shared_ptr<NSError> error;
    Id parsed = NSPropertyListSerialization::propertyListWithData(bytesOf(xml), &error);
    ASSERT_TRUE(parsed) << error->debugDescription();
    EXPECT_TRUE(sameObjects(expected, parsed));
}

TEST(NSPropertyListSerializationTests, RejectsMalformedData)
{
    NSData::Bytes binary = NSPropertyListSerialization::dataWithPropertyList(sampleList(), NSPropertyListFormat::Binary);
    ASSERT_GT(binary.size(), 40u);
    struct Case {
        const char* name;
        NSData::Bytes data;
    };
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
        EXPECT_NE(error->localizedDescription().find("not a property list"), std::string::npos) << error->localizedDescription();
    }
}

// A binary list holding one array whose only item is a keyed-archive UID,
// which has no XML form to write it by hand.
NSData::Bytes binaryListWithUID()
{
    NSData::Bytes data = bytesOf("bplist00");
    data.insert(data.end(), { 0xa1, 0x01 });   // object 0, at 8: array of one, holding object 1
    data.insert(data.end(), { 0x80, 0x05 });   // object 1, at 10: UID 5
    data.insert(data.end(), { 0x08, 0x0a });   // offset table, at 12
    data.insert(data.end(), 6, 0x00);          // trailer: unused
    data.insert(data.end(), { 0x01, 0x01 });   // offset and reference sizes
    for (uint8_t value : { 2, 0, 12 }) {       // object count, top object, offset table offset
        data.insert(data.end(), 7, 0x00);
        data.push_back(value);
    }
    return data;
}

TEST(NSPropertyListSerializationTests, RejectsValuesWithNoObjectForm)
{
    struct Case {
        const char* name;
        NSData::Bytes data;
        std::vector<std::string> descriptionParts;
    };
    const Case cases[] = {
        { "date", bytesOf("<plist version=\"1.0\"><dict><key>settings</key><dict><key>when</key><date>2024-01-01T00:00:00Z</date></dict></dict></plist>"),
            { "date", "settings.when" } },
        { "UID", binaryListWithUID(), { "UID", "[0]" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(test.data, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);
        for (const std::string& part : test.descriptionParts)
            EXPECT_NE(error->localizedDescription().find(part), std::string::npos) << error->localizedDescription();
    }
}

// An XML list of `depth` opening tags around `innermost`, closed again.
NSData::Bytes nestedXML(size_t depth, std::string_view open, std::string_view innermost, std::string_view close)
{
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
    NSData::Bytes data = bytesOf("bplist00");
    auto append = [&data](uint64_t value, int size) {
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

TEST(NSPropertyListSerializationTests, DictionaryAccessorsCheckTheValueClass)
{
    Id parsed = NSPropertyListSerialization::propertyListWithData(bytesOf(
        "<plist version=\"1.0\"><dict><key>text</key><string>t</string><key>inner</key><dict/><key>count</key><integer>1</integer></dict></plist>"));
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
        std::filesystem::path path = m_directory / name;
        writeFile(path, bytes);
        return path;
    }

    const TemporaryFolder m_directory { "NSPropertyListFileTests" };
};

TEST_F(NSPropertyListFileTests, ReadsAListFromAFile)
{
    for (NSPropertyListFormat format : { NSPropertyListFormat::XML, NSPropertyListFormat::Binary }) {
        auto path = write("Info 100% \u00e9.plist", NSPropertyListSerialization::dataWithPropertyList(sampleList(), format));
        std::shared_ptr<NSError> error;
        Id parsed = NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error);
        ASSERT_TRUE(parsed) << error->debugDescription();
        EXPECT_TRUE(sameObjects(sampleList(), parsed));
    }
}

TEST_F(NSPropertyListFileTests, ErrorsNameTheFileAndTheFault)
{
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> makePath;
        const char* fault;
    };
    const Case cases[] = {
        { "missing", [this] { return m_directory / "Missing.plist"; }, "no such file" },
        { "directory", [this] { std::filesystem::create_directory(m_directory / "Folder.plist"); return m_directory / "Folder.plist"; }, "is a directory" },
        { "malformed", [this] { return write("Broken.plist", bytesOf("<plist><dict><key>a</key>")); }, "not a property list" },
        { "empty", [this] { return write("Empty.plist", {}); }, "not a property list" },
        { "date", [this] { return write("Dated.plist", bytesOf("<plist><date>2024-01-01T00:00:00Z</date></plist>")); }, "date" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::path path = test.makePath();
        std::shared_ptr<NSError> error;
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        std::string description = error->localizedDescription();
        EXPECT_TRUE(description.starts_with(path.string() + ": ")) << description;
        EXPECT_NE(description.find(test.fault), std::string::npos) << description;
        EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), path.string());
    }
}

} // namespace
