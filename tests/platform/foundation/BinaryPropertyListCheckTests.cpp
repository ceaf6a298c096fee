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
#include <optional>
#include <span>
#include <string>
#include <variant>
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

TEST(BinaryPropertyListCheckTests, RefusesAMalformedStructure)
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
        { "UID past 64 bits", listOf({ B::array({ 1 }), { 0x88, 1, 2, 3, 4, 5, 6, 7, 8, 9 } }), "object 1 is a UID past 64 bits" },
        { "UID cut short", listOf({ B::array({ 1 }), { 0x83, 1, 2 } }), "object 1 runs past" },
        { "integer of 32 bytes cut short", listOf({ B::array({ 1 }), { 0x15, 1, 2, 3 } }), "object 1 runs past" },
        { "ordered set", listOf({ { 0xb0 } }), "unknown type (marker 0xb0)" },
        { "integer key", listOf({ B::dictionary({ 1 }, { 1 }), B::integer(3) }), "key that is not a string (object 1)" },
        { "array key", listOf({ B::dictionary({ 1 }, { 2 }), B::array({}), B::ascii("v") }), "key that is not a string (object 1)" },
        { "array holding itself", listOf({ B::array({ 1, 0 }), B::ascii("x") }), "object 0 contains itself" },
        { "two arrays holding each other", listOf({ B::array({ 1 }), B::array({ 0 }) }), "object 0 contains itself" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto fault = binaryPropertyListFault(test.data);

        ASSERT_TRUE(fault);
        EXPECT_THAT(*fault, HasSubstr(test.fault));
    }
}

// `copies` references to one dictionary of `keys` keys, each a reference
// to one key string and one value string: four objects in the file.
Bytes sharedDictionaries(uint32_t copies, uint32_t keys)
{
    BinaryPropertyListBuilder list;
    list.add(BinaryPropertyListBuilder::array(std::vector<uint32_t>(copies, 1)));
    list.add(BinaryPropertyListBuilder::dictionary(std::vector<uint32_t>(keys, 2), std::vector<uint32_t>(keys, 3)));
    list.add(BinaryPropertyListBuilder::ascii("key"));
    list.add(BinaryPropertyListBuilder::ascii("value"));
    return list.build();
}

// A chain of `levels` arrays, each holding the next twice: 2^levels paths
// to the text at its end.
Bytes doublingArrays(uint32_t levels)
{
    BinaryPropertyListBuilder list;
    for (uint32_t level = 0; level < levels; ++level)
        list.add(BinaryPropertyListBuilder::array({ level + 1, level + 1 }));
    list.add(BinaryPropertyListBuilder::ascii("x"));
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

// An array of `count` small integers: count + 1 objects.
Bytes integers(uint32_t count)
{
    BinaryPropertyListBuilder list;
    std::vector<uint32_t> items;
    for (uint32_t item = 1; item <= count; ++item)
        items.push_back(item);
    list.add(BinaryPropertyListBuilder::array(items));
    for (uint32_t item = 1; item <= count; ++item)
        list.add(BinaryPropertyListBuilder::integer(static_cast<uint8_t>(item)));
    return list.build();
}

// Shared objects are read once and shared, so they count once however many
// paths reach them; the limits hold the objects and the bytes of the file,
// and the nesting of the deepest path.
TEST(BinaryPropertyListCheckTests, CountsASharedObjectOnceAndItsDeepestPath)
{
    constexpr foundation::PropertyListLimits small { 8, 10, 1000 };
    struct Case {
        const char* name;
        Bytes data;
        foundation::PropertyListLimits limits;
        const char* fault; // null: passed
    };
    const Case cases[] = {
        { "1,000 references to 1,000 references", sharedDictionaries(1'000, 1'000), {}, nullptr },
        { "2^40 paths by doubling", doublingArrays(40), {}, nullptr },
        { "10 objects", integers(9), small, nullptr },
        { "11 objects", integers(10), small, "more than 10 objects" },
        { "8 arrays deep through a shared one", sharedArrayReachedDeeper(5), small, nullptr },
        { "9 arrays deep through a shared one", sharedArrayReachedDeeper(6), small, "more than 8 levels" },
        { "a file of 1000 bytes", listOf({ BinaryPropertyListBuilder::data(1000 - 8 - 10 - 4 - 32) }), small, nullptr },
        { "a file of 1001 bytes", listOf({ BinaryPropertyListBuilder::data(1001 - 8 - 10 - 4 - 32) }), small, "too large (more than 1000 bytes)" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);

        auto fault = binaryPropertyListFault(test.data, test.limits);

        if (!test.fault) {
            EXPECT_EQ(fault, std::nullopt);
        } else {
            ASSERT_TRUE(fault);
            EXPECT_THAT(*fault, HasSubstr(test.fault));
        }
    }
}

} // namespace

namespace {

// Counts the bytes read through it.
class CountingSource final : public foundation::BinaryPropertyListSource {
public:
    explicit CountingSource(const Bytes& bytes)
        : m_bytes(bytes)
    {
    }

    uint64_t size() const override { return m_bytes.size(); }
    [[nodiscard]] bool read(uint64_t offset, std::span<uint8_t> into) const override
    {
        m_bytesRead += into.size();
        return m_bytes.read(offset, into);
    }

    uint64_t bytesRead() const { return m_bytesRead; }

private:
    foundation::BinaryPropertyListBytes m_bytes;
    mutable uint64_t m_bytesRead = 0;
};

} // namespace

TEST(BinaryPropertyListCheckTests, FindsATopValueFromTheStructureAlone)
{
    using B = BinaryPropertyListBuilder;
    constexpr size_t blob = 100'000;
    // Objects: 0 the top, 1 "other", 2 its blob, 3 "images", 4 an array of
    // three blobs (5), then what each case adds.
    auto suite = [](std::vector<Bytes> top, std::vector<Bytes> more = {}) {
        std::vector<Bytes> objects = std::move(top);
        for (Bytes& object : std::vector<Bytes> { B::ascii("other"), B::data(blob), B::ascii("images"), B::array({ 5, 5, 5 }), B::data(blob) })
            objects.push_back(std::move(object));
        for (Bytes& object : more)
            objects.push_back(std::move(object));
        return listOf(std::move(objects));
    };
    foundation::PropertyListLimits fewObjects;
    fewObjects.objects = 5;
    struct Case {
        const char* name;
        Bytes data;
        foundation::PropertyListLimits limits;
        std::optional<uint64_t> length;  // of the array found
        const char* fault;               // null: no fault
    };
    const Case cases[] = {
        { "the key", suite({ B::dictionary({ 1, 3 }, { 2, 4 }) }), {}, 3, nullptr },
        { "no such key", suite({ B::dictionary({ 1 }, { 2 }) }), {}, std::nullopt, nullptr },
        { "a key given twice: the last wins", suite({ B::dictionary({ 3, 3 }, { 4, 6 }) }, { B::array({ 5 }) }), {}, 1, nullptr },
        { "the key in UTF-16", suite({ B::dictionary({ 6 }, { 4 }) }, { B::utf16({ 'i', 'm', 'a', 'g', 'e', 's' }) }), {}, 3, nullptr },
        { "a top that is no dictionary", suite({ B::array({ 4 }) }), {}, std::nullopt, "no dictionary" },
        { "a key that is no text", suite({ B::dictionary({ 2 }, { 4 }) }), {}, std::nullopt, "not a string" },
        { "the value is the top", suite({ B::dictionary({ 3 }, { 0 }) }), {}, std::nullopt, "object 0 contains itself" },
        { "the value past the objects", suite({ B::dictionary({ 3 }, { 60 }) }), {}, std::nullopt, "a reference to object 60" },
        { "an array past the objects", suite({ B::dictionary({ 3 }, { 6 }) }, { Bytes { 0xaf, 0x10, 0xff } }), {}, std::nullopt, "runs past" },
        { "more objects than the limit", suite({ B::dictionary({ 3 }, { 4 }) }), fewObjects, std::nullopt, "more than 5 objects" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CountingSource source(test.data);

        auto value = foundation::checkBinaryPropertyListTopValue(source, "images", test.limits);

        if (test.fault) {
            ASSERT_TRUE(std::holds_alternative<std::string>(value));
            EXPECT_THAT(std::get<std::string>(value), HasSubstr(test.fault));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::optional<foundation::BinaryPropertyListObject>>(value)) << std::get<std::string>(value);
        const auto& object = std::get<std::optional<foundation::BinaryPropertyListObject>>(value);
        ASSERT_EQ(object.has_value(), test.length.has_value());
        if (object) {
            EXPECT_EQ(object->type, 0xa);
            EXPECT_EQ(object->length, *test.length);
        }
        // The trailer, a few offsets, markers and references, and the keys' text.
        EXPECT_LT(source.bytesRead(), 200u);
    }
}
