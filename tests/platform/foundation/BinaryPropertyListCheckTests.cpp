#include "platform/foundation/BinaryPropertyListCheck.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListLimits.h"
#include "tests/platform/foundation/BinaryPropertyListBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using foundation::binaryPropertyListFault;
using foundation::NSData;
using lorvane::testing::BinaryPropertyListBuilder;
using testing::HasSubstr;
using Bytes = NSData::Bytes;

namespace {

// The list with `size` bytes at `fromEnd` bytes before its end replaced by
// the value, big-endian; the trailer's fields sit at 26 (offset size), 25
// (reference size), 24 (object count), 16 (top object) and 8 (table offset).
Bytes patched(Bytes list, size_t fromEnd, uint64_t value, int size)
{
    Bytes field;
    BinaryPropertyListBuilder::append(field, value, size);
    std::copy(field.begin(), field.end(), list.end() - static_cast<ptrdiff_t>(fromEnd));
    return list;
}

Bytes oneArrayOfOneString()
{
    BinaryPropertyListBuilder list;
    list.add(BinaryPropertyListBuilder::array({ 1 }));
    list.add(BinaryPropertyListBuilder::ascii("text"));
    return list.build();
}

// A list of the given objects, object 0 on top.
Bytes listOf(std::vector<Bytes> objects)
{
    BinaryPropertyListBuilder list;
    for (Bytes& object : objects)
        list.add(std::move(object));
    return list.build();
}

// A date object: its marker and the seconds as a real of 8 bytes.
Bytes date(double seconds)
{
    Bytes object { 0x33 };
    BinaryPropertyListBuilder::append(object, std::bit_cast<uint64_t>(seconds), 8);
    return object;
}

TEST(BinaryPropertyListCheckTests, PassesWhatTheWriterWrites)
{
    using namespace foundation;
    const runtime::Id shared = NSString::create("shared \u65e5\U0001F600");
    const runtime::Id list = NSDictionary::create({
        { "items", NSArray::create({ shared, shared, NSNumber::create(int64_t { -1 }), NSNumber::create(0.5), NSData::create({ 0, 1 }) }) },
        { "nothing", NSDictionary::create({}) },
        { "flag", NSNumber::create(true) },
        { "when", NSDate::dateWithTimeIntervalSinceReferenceDate(-0.5) },
    });

    Bytes data = NSPropertyListSerialization::dataWithPropertyList(list, NSPropertyListFormat::Binary);

    ASSERT_FALSE(data.empty());
    EXPECT_EQ(binaryPropertyListFault(data), std::nullopt);
}

TEST(BinaryPropertyListCheckTests, RefusesAStructureLibplistWouldMisread)
{
    using B = BinaryPropertyListBuilder;
    const Bytes good = oneArrayOfOneString();
    const size_t tableOffset = good.size() - 32 - 2 * 4;
    struct Case {
        const char* name;
        Bytes data;
        const char* fault;
    };
    const Case cases[] = {
        { "header and a short trailer", Bytes(good.begin(), good.begin() + 39), "too short" },
        { "offsets of no bytes", patched(good, 26, 0, 1), "not 1 to 8" },
        { "references of nine bytes", patched(good, 25, 9, 1), "not 1 to 8" },
        { "no objects", patched(good, 24, 0, 8), "top object" },
        { "top object past the last", patched(good, 16, 2, 8), "top object 2" },
        { "offset table in the header", patched(good, 8, 4, 8), "offset table" },
        { "offset table running into the trailer", patched(good, 24, 3, 8), "offset table" },
        { "object inside the header", patched(good, 32 + 8, 2, 4), "object 0 starts outside" },
        { "object inside the offset table", patched(good, 32 + 4, tableOffset, 4), "object 1 starts outside" },
        { "reference past the last object", listOf({ B::array({ 7 }) }), "reference to object 7 of 1" },
        { "array longer than the objects", patched(good, good.size() - 8, 0xae, 1), "object 0 runs past" },
        { "text longer than the objects", patched(good, good.size() - 13, 0x5e, 1), "object 1 runs past" },
        { "length of 2^62 items", listOf({ { 0xaf, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0 } }), "object 0 runs past" },
        { "length that is not an integer", listOf({ { 0x5f, 0x51, 'x' } }), "malformed length" },
        { "integer cut short", listOf({ B::array({ 1 }), { 0x13, 0x01 } }), "object 1 runs past" },
        { "null", listOf({ B::array({ 1 }), { 0x00 } }), "unknown type (marker 0x00)" },
        { "fill byte", listOf({ B::array({ 1 }), { 0x0f } }), "unknown type (marker 0x0f)" },
        { "real of two bytes", listOf({ B::array({ 1 }), { 0x21, 0x3f, 0x80 } }), "unknown type (marker 0x21)" },
        { "date of four bytes", listOf({ B::array({ 1 }), { 0x32, 0x3f, 0x80, 0, 0 } }), "unknown type (marker 0x32)" },
        { "date cut short", listOf({ B::array({ 1 }), { 0x33, 0x41, 0xd0 } }), "object 1 runs past" },
        { "date that is NaN", listOf({ B::array({ 1 }), date(std::numeric_limits<double>::quiet_NaN()) }), "object 1 is a date that is not a finite number" },
        { "date at infinity", listOf({ B::array({ 1 }), date(std::numeric_limits<double>::infinity()) }), "object 1 is a date that is not a finite number" },
        { "date at minus infinity", listOf({ B::array({ 1 }), date(-std::numeric_limits<double>::infinity()) }), "object 1 is a date that is not a finite number" },
        { "UID of nine bytes", listOf({ B::array({ 1 }), { 0x88, 1, 2, 3, 4, 5, 6, 7, 8, 9 } }), "unknown type (marker 0x88)" },
        { "ordered set", listOf({ { 0xb0 } }), "unknown type (marker 0xb0)" },
        { "integer key", listOf({ B::dictionary({ 1 }, { 1 }), B::integer(3) }), "key that is not a string (object 1)" },
        { "array key", listOf({ B::dictionary({ 1 }, { 2 }), B::array({}), B::ascii("v") }), "key that is not a string (object 1)" },
        { "array holding itself", listOf({ B::array({ 1, 0 }), B::ascii("x") }), "object 0 contains itself" },
        { "two arrays holding each other", listOf({ B::array({ 1 }), B::array({ 0 }) }), "object 0 contains itself" },
        { "zero in an ASCII key", listOf({ B::dictionary({ 1 }, { 2 }), B::ascii(std::string_view("a\0b", 3)), B::ascii("v") }), "a key holding a zero" },
        { "zero in a UTF-16 key", listOf({ B::dictionary({ 1 }, { 2 }), B::utf16({ 'a', 0, 'b' }), B::ascii("v") }), "a key holding a zero" },
        { "zero in a UTF-16 value", listOf({ B::array({ 1 }), B::utf16({ 0 }) }), "a string holding a zero" },
        { "zero in an ASCII value", listOf({ B::array({ 1 }), B::ascii(std::string_view("\0", 1)) }), "a string holding a zero" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto fault = binaryPropertyListFault(test.data);

        ASSERT_TRUE(fault);
        EXPECT_THAT(*fault, HasSubstr(test.fault));
    }
}

// A list whose objects number `count` once shared objects are counted at
// each reference: `copies` references to one dictionary of `keys` keys, each
// a reference to one key string and one value string.
Bytes sharedDictionaries(uint32_t copies, uint32_t keys)
{
    BinaryPropertyListBuilder list;
    list.add(BinaryPropertyListBuilder::array(std::vector<uint32_t>(copies, 1)));
    list.add(BinaryPropertyListBuilder::dictionary(std::vector<uint32_t>(keys, 2), std::vector<uint32_t>(keys, 3)));
    list.add(BinaryPropertyListBuilder::ascii("key"));
    list.add(BinaryPropertyListBuilder::ascii("value"));
    return list.build();
}

// 63 references to one MiB of data, one to a MiB less seven bytes, and the text.
Bytes sixtyFourMiBLessSevenAnd(std::initializer_list<uint16_t> text)
{
    constexpr size_t oneMiB = size_t { 1 } << 20;
    BinaryPropertyListBuilder list;
    std::vector<uint32_t> items(63, 1);
    items.push_back(2);
    items.push_back(3);
    list.add(BinaryPropertyListBuilder::array(items));
    list.add(BinaryPropertyListBuilder::data(oneMiB));
    list.add(BinaryPropertyListBuilder::data(oneMiB - 7));
    list.add(BinaryPropertyListBuilder::utf16(text));
    return list.build();
}

// A top array holding a chain of `chain` arrays and, first, a shared
// array holding an empty one; the chain's last array holds the shared one
// too, so that the deepest path runs 1 + chain + 2 arrays deep.
Bytes sharedArrayReachedDeeper(uint32_t chain)
{
    using B = BinaryPropertyListBuilder;
    BinaryPropertyListBuilder list;
    list.add(B::array({ 1, 3 }));
    list.add(B::array({ 2 }));
    list.add(B::array({}));
    for (uint32_t link = 0; link < chain; ++link)
        list.add(B::array({ link + 1 < chain ? 4 + link : 1 }));
    return list.build();
}

TEST(BinaryPropertyListCheckTests, MeasuresTheTreeWithSharedObjectsCountedAtEachReference)
{
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* fault; // null: passed
    };
    const Case cases[] = {
        // 1 + 333,333 × (the dictionary, its key and its value)
        { "1,000,000 objects", [] { return sharedDictionaries(333'333, 1); }, nullptr },
        { "1,000,003 objects", [] { return sharedDictionaries(333'334, 1); }, "more than 1000000 objects" },
        { "1 + 1,000 × 1,001 objects", [] { return sharedDictionaries(1'000, 500); }, "more than 1000000 objects" },
        // The text "日😀" is seven bytes of UTF-8: three and four.
        { "64 MiB of data and text", [] { return sixtyFourMiBLessSevenAnd({ 0x65e5, 0xd83d, 0xde00 }); }, nullptr },
        { "one byte more", [] { return sixtyFourMiBLessSevenAnd({ 0x65e5, 0xd83d, 0xde00, 'a' }); }, "more than 64 MiB" },
        { "512 arrays deep through a shared one", [] { return sharedArrayReachedDeeper(509); }, nullptr },
        { "513 arrays deep through a shared one", [] { return sharedArrayReachedDeeper(510); }, "nested too deep" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes data = test.make();

        auto fault = binaryPropertyListFault(data);

        if (!test.fault) {
            EXPECT_EQ(fault, std::nullopt);
        } else {
            ASSERT_TRUE(fault);
            EXPECT_THAT(*fault, HasSubstr(test.fault));
        }
    }
}

// References to one MiB of data, and text of `extraBytes` letters.
Bytes sharedMebibytes(uint32_t references, size_t extraBytes)
{
    BinaryPropertyListBuilder list;
    std::vector<uint32_t> items(references, 1);
    items.push_back(2);
    list.add(BinaryPropertyListBuilder::array(items));
    list.add(BinaryPropertyListBuilder::data(size_t { 1 } << 20));
    list.add(BinaryPropertyListBuilder::ascii(std::string(extraBytes, 'a')));
    return list.build();
}

TEST(BinaryPropertyListCheckTests, MeasuresAgainstTheByteLimitItIsGiven)
{
    constexpr size_t twoGiB = foundation::PropertyListLimits::maximumSuiteBytes;
    struct Case {
        const char* name;
        size_t maximumBytes;
        size_t extraBytes;
        const char* fault; // null: passed
    };
    const Case cases[] = {
        { "2 GiB within a limit of 2 GiB", twoGiB, 0, nullptr },
        { "one byte more", twoGiB, 1, "more than 2048 MiB of text and data" },
        { "2 GiB within the default limit", foundation::PropertyListLimits::maximumBytes, 0, "more than 64 MiB of text and data" },
        { "a limit past what 32 bits count", ~size_t { 0 }, 0, nullptr },
    };
    const Bytes twoGiBOfData = sharedMebibytes(2048, 0);
    const Bytes oneByteMore = sharedMebibytes(2048, 1);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto fault = binaryPropertyListFault(test.extraBytes ? oneByteMore : twoGiBOfData, test.maximumBytes);

        if (!test.fault) {
            EXPECT_EQ(fault, std::nullopt);
        } else {
            ASSERT_TRUE(fault);
            EXPECT_THAT(*fault, HasSubstr(test.fault));
        }
    }
}

} // namespace
