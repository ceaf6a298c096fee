#include "platform/foundation/BinaryPropertyListReader.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/PropertyListReadOptions.h"
#include "platform/foundation/PropertyListUID.h"
#include "platform/foundation/WideInteger.h"
#include "tests/platform/foundation/BinaryPropertyListBuilder.h"
#include "tests/platform/foundation/LibplistReferenceReader.h"
#include "tests/platform/foundation/SameObjects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using foundation::NSArray;
using foundation::NSData;
using foundation::NSDate;
using foundation::NSDictionary;
using foundation::NSError;
using foundation::NSNumber;
using foundation::NSPropertyListFormat;
using foundation::NSPropertyListSerialization;
using foundation::NSString;
using foundation::PropertyListReadOptions;
using foundation::readBinaryPropertyList;
using lorvane::testing::readWithLibplist;
using lorvane::testing::sameObjects;
using runtime::Id;
using testing::HasSubstr;
using B = lorvane::testing::BinaryPropertyListBuilder;

namespace {

Id number(NSNumber::Value value)
{
    return NSNumber::create(value);
}

Id string(std::string value)
{
    return NSString::create(std::move(value));
}

Id data(size_t length, uint8_t fill = 0x2a)
{
    return NSData::create(NSData::Bytes(length, fill));
}

// A list whose top object is the first given; the rest are what it refers to.
B::Bytes list(std::vector<B::Bytes> objects)
{
    B builder;
    for (B::Bytes& object : objects)
        builder.add(std::move(object));
    return builder.build();
}

// A list of one array holding the given objects, each once.
B::Bytes arrayOf(std::vector<B::Bytes> items)
{
    std::vector<uint32_t> references;
    for (uint32_t index = 1; index <= items.size(); ++index)
        references.push_back(index);
    items.insert(items.begin(), B::array(references));
    return list(std::move(items));
}

// A list of one dictionary from `key` to the value.
B::Bytes entry(B::Bytes key, B::Bytes value)
{
    return list({ B::dictionary({ 1 }, { 2 }), std::move(key), std::move(value) });
}

B::Bytes bigEndian(uint8_t marker, uint64_t value, int size)
{
    B::Bytes object { marker };
    B::append(object, value, size);
    return object;
}

B::Bytes dateObject(double seconds)
{
    return bigEndian(0x33, std::bit_cast<uint64_t>(seconds), 8);
}

Id date(double seconds)
{
    return NSDate::dateWithTimeIntervalSinceReferenceDate(seconds);
}

// One dictionary holding a string and an array that share one data object,
// with references and offsets of the given sizes.
B::Bytes withSizes(uint8_t offsetSize, uint8_t referenceSize)
{
    B builder;
    builder.add(B::dictionary({ 1, 2 }, { 3, 4 }, referenceSize));
    builder.add(B::ascii("list"));
    builder.add(B::ascii("name"));
    builder.add(B::array({ 5, 5 }, referenceSize));
    builder.add(B::utf16({ 0x65e5 }));
    builder.add(B::data(3));
    return builder.build(0, offsetSize, referenceSize);
}

// What a binary list reads as: its objects, or the text of its refusal.
using Reading = std::variant<Id, std::string>;

struct Case {
    const char* name;
    B::Bytes data;
    Id expected;            // null: refused
    std::string fault;      // the refusal, or its start, when refused
};

std::vector<Case> libplistCases()
{
    const Id withSizesExpected = NSDictionary::create({ { "list", NSArray::create({ data(3), data(3) }) }, { "name", string("\u65e5") } });
    return {
        { "booleans", arrayOf({ { 0x08 }, { 0x09 } }), NSArray::create({ number(false), number(true) }), {} },
        { "integers of 1, 2, 4 and 8 bytes, unsigned below 8",
            arrayOf({ bigEndian(0x10, 0xfe, 1), bigEndian(0x11, 0xfffe, 2), bigEndian(0x12, 0xfffffffe, 4),
                bigEndian(0x13, 0xfffffffffffffffe, 8), bigEndian(0x13, 0x7fffffffffffffff, 8) }),
            NSArray::create({ number(int64_t { 254 }), number(int64_t { 65534 }), number(int64_t { 4294967294 }), number(int64_t { -2 }),
                number(std::numeric_limits<int64_t>::max()) }),
            {} },
        { "integers of 16 bytes that 64 bits hold",
            arrayOf({ { 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 },
                { 0x14, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe } }),
            NSArray::create({ number(int64_t { 2 }), number(int64_t { -2 }) }), {} },
        { "reals of 4 and 8 bytes", arrayOf({ bigEndian(0x22, std::bit_cast<uint32_t>(1.5f), 4), bigEndian(0x23, std::bit_cast<uint64_t>(0.1), 8) }),
            NSArray::create({ number(1.5), number(0.1) }), {} },
        { "data around the inline length and large",
            arrayOf({ B::data(0), B::data(14), B::data(15), B::data(16), B::data(70'000, 0x07), { 0x4f, 0x10, 0x0f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } }),
            NSArray::create({ data(0), data(14), data(15), data(16), data(70'000, 0x07),
                NSData::create({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }) }),
            {} },
        { "ASCII-marked text, UTF-8 included", arrayOf({ B::ascii(""), B::ascii("fifteen letters"), B::ascii("caf\xc3\xa9") }),
            NSArray::create({ string(""), string("fifteen letters"), string("caf\u00e9") }), {} },
        { "UTF-16 text with a surrogate pair", arrayOf({ B::utf16({ 0xe9, 0x65e5, 0xfffd }), B::utf16({ 0x61, 0xd83d, 0xde00, 0x62 }) }),
            NSArray::create({ string("\u00e9\u65e5\ufffd"), string("a\U0001F600b") }), {} },
        { "empty containers, a set as an array", arrayOf({ B::array({}), { 0xd0 }, { 0xc0 } }),
            NSArray::create({ NSArray::create({}), NSDictionary::create({}), NSArray::create({}) }), {} },
        { "a set with items", list({ { 0xc2, 0, 0, 0, 1, 0, 0, 0, 1 }, B::ascii("x") }), NSArray::create({ string("x"), string("x") }), {} },
        { "a key given twice keeps its last value", list({ B::dictionary({ 1, 1 }, { 2, 3 }), B::ascii("k"), B::integer(1), B::integer(2) }),
            NSDictionary::create({ { "k", number(int64_t { 2 }) } }), {} },
        { "a UTF-16 key", entry(B::utf16({ 0x65e5 }), B::integer(1)), NSDictionary::create({ { "\u65e5", number(int64_t { 1 }) } }), {} },
        { "shared containers", list({ B::array({ 1, 1, 2 }), B::dictionary({ 2 }, { 2 }), B::ascii("x") }),
            NSArray::create({ NSDictionary::create({ { "x", string("x") } }), NSDictionary::create({ { "x", string("x") } }), string("x") }), {} },
        { "references and offsets of 1 byte", withSizes(1, 1), withSizesExpected, {} },
        { "references and offsets of 2 bytes", withSizes(2, 2), withSizesExpected, {} },
        { "references and offsets of 8 bytes", withSizes(8, 8), withSizesExpected, {} },
        { "references of 1 byte, offsets of 8", withSizes(8, 1), withSizesExpected, {} },
        { "a date", list({ B::dictionary({ 1 }, { 2 }), B::ascii("when"), dateObject(1.0) }), NSDictionary::create({ { "when", date(1.0) } }), {} },
        // 2024-01-31T23:59:59Z, fractions, times before 2001 and far from it.
        { "dates to the last bit",
            arrayOf({ dateObject(728438399.0), dateObject(0.125), dateObject(-0.25), dateObject(-31622401.5), dateObject(-0.0),
                dateObject(63113904000.0), dateObject(-1e300), dateObject(std::numeric_limits<double>::denorm_min()) }),
            NSArray::create({ date(728438399.0), date(0.125), date(-0.25), date(-31622401.5), date(-0.0), date(63113904000.0), date(-1e300),
                date(std::numeric_limits<double>::denorm_min()) }),
            {} },
        { "a date among other values",
            list({ B::dictionary({ 1, 2, 3 }, { 4, 5, 6 }), B::ascii("name"), B::ascii("last sync"), B::ascii("count"), B::ascii("suite"),
                dateObject(728438399.5), B::integer(3) }),
            NSDictionary::create({ { "name", string("suite") }, { "last sync", date(728438399.5) }, { "count", number(int64_t { 3 }) } }), {} },
        { "a date that is NaN", entry(B::ascii("when"), dateObject(std::numeric_limits<double>::quiet_NaN())), nullptr,
            "not a property list (object 2 is a date that is not a finite number)" },
        { "ASCII-marked text that is not UTF-8", entry(B::ascii("k"), B::ascii("caf\xe9")), nullptr, "a string that is not UTF-8 text (at k)" },
        { "a key that is not UTF-8", entry(B::ascii("t\xa1"), B::integer(1)), nullptr, "a key that is not UTF-8 text (at t\xa1)" },
        { "the first fault in order", arrayOf({ B::integer(1), B::ascii("t\xa1"), B::ascii("caf\xe9") }), nullptr,
            "a string that is not UTF-8 text (at [1])" },
        { "null", arrayOf({ { 0x00 } }), nullptr, "not a property list (object 1 has an unknown type (marker 0x00))" },
        { "fill", arrayOf({ { 0x0f } }), nullptr, "not a property list (object 1 has an unknown type (marker 0x0f))" },
        { "the UTF-8 marker", arrayOf({ { 0x71, 0x61 } }), nullptr, "not a property list (object 1 has an unknown type (marker 0x71))" },
        { "a key that is a number", entry(B::integer(1), B::integer(2)), nullptr, "not a property list (a dictionary key that is not a string (object 1))" },
        { "a cycle", list({ B::array({ 1 }), B::array({ 0 }) }), nullptr, "not a property list (object 0 contains itself)" },
    };
}

void expectReading(const Case& test, const Reading& reading, const char* reader)
{
    SCOPED_TRACE(reader);
    if (test.expected) {
        ASSERT_TRUE(std::holds_alternative<Id>(reading)) << std::get<std::string>(reading);
        EXPECT_TRUE(sameObjects(test.expected, std::get<Id>(reading)));
        return;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(reading));
    EXPECT_THAT(std::get<std::string>(reading), HasSubstr(test.fault));
}

} // namespace

TEST(BinaryPropertyListReaderTests, ReadsWhatLibplistReadsAndRefusesWhatItRefuses)
{
    for (const Case& test : libplistCases()) {
        SCOPED_TRACE(test.name);

        const Reading reading = readBinaryPropertyList(test.data);
        const Reading reference = readWithLibplist(test.data);

        expectReading(test, reading, "reader");
        expectReading(test, reference, "libplist");
    }
}

// libplist dropped a surrogate without its other half, and sometimes the
// characters around it; no UTF-8 can carry one, so the text is refused.
TEST(BinaryPropertyListReaderTests, RefusesUTF16TextWithAnUnpairedSurrogate)
{
    const Case cases[] = {
        { "a high surrogate before a letter", entry(B::ascii("k"), B::utf16({ 0x61, 0xd800, 0x62 })), nullptr,
            "a string holding an unpaired UTF-16 surrogate (at k)" },
        { "a high surrogate at the end", entry(B::ascii("k"), B::utf16({ 0x61, 0xd800 })), nullptr,
            "a string holding an unpaired UTF-16 surrogate (at k)" },
        { "a low surrogate first", arrayOf({ B::utf16({ 0xdc00, 0x61 }) }), nullptr, "a string holding an unpaired UTF-16 surrogate (at [0])" },
        { "two high surrogates before a low one", arrayOf({ B::utf16({ 0xd83d, 0xd83d, 0xde00 }) }), nullptr,
            "a string holding an unpaired UTF-16 surrogate (at [0])" },
        { "in a key", list({ B::dictionary({ 1 }, { 2 }), B::ascii("outer"), B::dictionary({ 3 }, { 4 }), B::utf16({ 0xdfff }), B::integer(1) }),
            nullptr, "a key holding an unpaired UTF-16 surrogate (at outer)" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        const Reading reading = readBinaryPropertyList(test.data);

        expectReading(test, reading, "reader");
    }
}

B::Bytes integerObject(uint8_t marker, std::vector<uint8_t> bytes)
{
    bytes.insert(bytes.begin(), marker);
    return B::Bytes(bytes.begin(), bytes.end());
}

Id wide(const char* decimal)
{
    return NSNumber::create(*foundation::WideInteger::fromText(decimal));
}

// libplist kept the low 8 bytes of a 16-byte integer, refused wider ones,
// UIDs and empty UTF-16 text, and cut text at a zero character; the reader
// keeps each value whole.
TEST(BinaryPropertyListReaderTests, KeepsWhatLibplistChangedOrRefused)
{
    std::vector<uint8_t> max64(16, 0);
    std::fill(max64.begin() + 8, max64.end(), 0xff);
    std::vector<uint8_t> minus2To100(16, 0xff);
    std::fill(minus2To100.begin() + 3, minus2To100.end(), 0x00);
    minus2To100[3] = 0xf0;
    std::vector<uint8_t> twoTo200(32, 0);
    twoTo200[6] = 0x01;
    std::vector<uint8_t> minusThree(32, 0xff);
    minusThree.back() = 0xfd;
    const Case cases[] = {
        { "16-byte integers", arrayOf({ integerObject(0x14, max64), integerObject(0x14, minus2To100) }),
            NSArray::create({ wide("18446744073709551615"), wide("-1267650600228229401496703205376") }), {} },
        { "32-byte integers", arrayOf({ integerObject(0x15, twoTo200), integerObject(0x15, minusThree) }),
            NSArray::create({ wide("1606938044258990275541962092341162602522202993782792835301376"), number(int64_t { -3 }) }), {} },
        { "UIDs of 1, 8 and 16 bytes",
            arrayOf({ { 0x80, 0x05 }, { 0x87, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe }, { 0x8f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2 } }),
            NSArray::create({ foundation::PropertyListUID::create(5), foundation::PropertyListUID::create(0xffff'ffff'ffff'fffe),
                foundation::PropertyListUID::create(0x102) }),
            {} },
        { "empty UTF-16 text", arrayOf({ B::utf16({}) }), NSArray::create({ string("") }), {} },
        { "zero characters in keys and text",
            list({ B::dictionary({ 1, 2 }, { 3, 4 }), B::ascii(std::string_view("a\0", 2)), B::utf16({ 0, 0x65e5 }), B::utf16({ 'x', 0 }),
                B::ascii(std::string_view("\0", 1)) }),
            NSDictionary::create({ { std::string("a\0", 2), string(std::string("x\0", 2)) }, { std::string("\0\u65e5", 4), string(std::string("\0", 1)) } }),
            {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        const Reading reading = readBinaryPropertyList(test.data);

        expectReading(test, reading, "reader");
    }
}

TEST(BinaryPropertyListReaderTests, BuildsASharedObjectOnce)
{
    const B::Bytes bytes = list({ B::array({ 1, 1 }), B::data(1000) });

    const Reading reading = readBinaryPropertyList(bytes);

    ASSERT_TRUE(std::holds_alternative<Id>(reading));
    const auto array = std::dynamic_pointer_cast<NSArray>(std::get<Id>(reading));
    ASSERT_TRUE(array);
    ASSERT_EQ(array->count(), 2u);
    EXPECT_EQ(array->objects()[0], array->objects()[1]);
}

TEST(BinaryPropertyListReaderTests, TakesTheByteLimitItIsGiven)
{
    const B::Bytes bytes = arrayOf({ B::data(2000) });

    const Reading limited = readBinaryPropertyList(bytes, { 512, 1000, 1000 });
    const Reading taken = readBinaryPropertyList(bytes, { 512, 1000, 4000 });

    ASSERT_TRUE(std::holds_alternative<std::string>(limited));
    EXPECT_THAT(std::get<std::string>(limited), HasSubstr("too large (more than 1000 bytes)"));
    ASSERT_TRUE(std::holds_alternative<Id>(taken)) << std::get<std::string>(taken);
    EXPECT_TRUE(sameObjects(NSArray::create({ data(2000) }), std::get<Id>(taken)));
}

namespace {

// A top-level dictionary: "keep" an integer, "big" a blob, "other" a string
// that is also the blob's neighbour in a nested dictionary with a "big" key.
B::Bytes suiteLike(B::Bytes big)
{
    return list({ B::dictionary({ 1, 2, 3 }, { 4, 5, 6 }), B::ascii("keep"), B::ascii("big"), B::ascii("nested"), B::integer(7), std::move(big),
        B::dictionary({ 2 }, { 4 }) });
}

const Id suiteLikeWithoutBig = NSDictionary::create(
    { { "keep", number(int64_t { 7 }) }, { "nested", NSDictionary::create({ { "big", number(int64_t { 7 }) } }) } });

} // namespace

TEST(BinaryPropertyListReaderTests, LeavesSkippedTopLevelKeysOut)
{
    struct SkipCase {
        const char* name;
        B::Bytes big;
        PropertyListReadOptions::Keys skipped;
        Id expected;
        PropertyListReadOptions::Keys found;
    };
    const SkipCase cases[] = {
        { "a blob", B::data(100'000), { "big" }, suiteLikeWithoutBig, { "big" } },
        { "a UID", { 0x80, 0x05 }, { "big" }, suiteLikeWithoutBig, { "big" } },
        { "text that is not UTF-8", B::ascii("caf\xe9"), { "big" }, suiteLikeWithoutBig, { "big" } },
        { "an unpaired surrogate", B::utf16({ 0xd800 }), { "big" }, suiteLikeWithoutBig, { "big" } },
        { "a key the list lacks", B::integer(1), { "absent" },
            NSDictionary::create({ { "keep", number(int64_t { 7 }) }, { "big", number(int64_t { 1 }) },
                { "nested", NSDictionary::create({ { "big", number(int64_t { 7 }) } }) } }),
            {} },
        { "two keys", B::integer(1), { "big", "keep" }, NSDictionary::create({ { "nested", NSDictionary::create({ { "big", number(int64_t { 7 }) } }) } }),
            { "big", "keep" } },
    };
    for (const SkipCase& test : cases) {
        SCOPED_TRACE(test.name);
        PropertyListReadOptions::Keys found;
        const PropertyListReadOptions options { test.skipped, &found };
        std::shared_ptr<NSError> error;

        Id read = NSPropertyListSerialization::propertyListWithData(suiteLike(test.big), &error, foundation::PropertyListLimits::standard(), options);

        ASSERT_TRUE(read) << error->localizedDescription();
        EXPECT_TRUE(sameObjects(test.expected, read));
        EXPECT_EQ(found, test.found);
    }
}

TEST(BinaryPropertyListReaderTests, SkippingAKeyStillChecksTheStructureUnderIt)
{
    struct FaultCase {
        const char* name;
        B::Bytes big;
        const char* fault;
    };
    const FaultCase cases[] = {
        { "a UID past 64 bits", { 0x88, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, "a UID past 64 bits" },
        { "an unknown marker", { 0x70 }, "unknown type (marker 0x70)" },
        { "a reference past the objects", B::array({ 99 }), "a reference to object 99" },
    };
    for (const FaultCase& test : cases) {
        SCOPED_TRACE(test.name);
        const PropertyListReadOptions options { { "big" } };
        std::shared_ptr<NSError> error;

        Id read = NSPropertyListSerialization::propertyListWithData(suiteLike(test.big), &error, foundation::PropertyListLimits::standard(), options);

        EXPECT_FALSE(read);
        ASSERT_TRUE(error);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.fault));
    }
}

// XML goes through libplist still; the option means the same there.
TEST(BinaryPropertyListReaderTests, SkipsTheSameKeysInBothForms)
{
    const Id suite = NSDictionary::create({ { "keep", number(int64_t { 7 }) }, { "big", data(20) },
        { "nested", NSDictionary::create({ { "big", number(int64_t { 7 }) } }) } });
    for (NSPropertyListFormat format : { NSPropertyListFormat::XML, NSPropertyListFormat::Binary }) {
        SCOPED_TRACE(format == NSPropertyListFormat::XML ? "XML" : "binary");
        const NSData::Bytes bytes = NSPropertyListSerialization::dataWithPropertyList(suite, format);
        PropertyListReadOptions::Keys found;
        const PropertyListReadOptions options { { "big" }, &found };

        Id read = NSPropertyListSerialization::propertyListWithData(bytes, nullptr, foundation::PropertyListLimits::standard(), options);

        EXPECT_TRUE(sameObjects(suiteLikeWithoutBig, read));
        EXPECT_EQ(found, PropertyListReadOptions::Keys { "big" });
    }
}
