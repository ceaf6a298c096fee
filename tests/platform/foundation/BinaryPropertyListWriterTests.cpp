/*
 * Checks the binary property list writer from several sides: lists round-trip through the reader
 * unchanged, the trailer records the smallest offset and reference sizes, shared or equal objects
 * are written once, and a date is a marker followed by an eight-byte real. It also checks that a
 * sink receives the same bytes as the buffer, that writing stops when the sink refuses, and that
 * bad input is refused before the sink gets anything. Helpers build numbers, text,
 * position-dependent data and integer arrays, and read big-endian fields out of the 32-byte
 * trailer at the end of the output.
 */
#include "platform/foundation/BinaryPropertyListWriter.h"

#include "platform/foundation/BinaryPropertyListCheck.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/PropertyListUID.h"
#include "platform/foundation/WideInteger.h"
#include "tests/platform/foundation/SameObjects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using foundation::BinaryPropertyListWriter;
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
using lorvane::testing::sameObjects;
using runtime::Id;
using testing::HasSubstr;

namespace {

Id integer(int64_t value)
{
    return NSNumber::create(value);
}

Id text(std::string value)
{
    return NSString::create(std::move(value));
}

// Bytes that differ from one place to the next, so that a shift shows.
Id data(size_t length)
{
    // Each byte is index * 7 plus index / 251, cut to eight bits. The second term means the
    // pattern does not repeat every 256 bytes: index 0 gives 0, but index 256 gives 1792 % 256 + 1
    // = 1.
    NSData::Bytes bytes(length);
    for (size_t index = 0; index < length; ++index)
        bytes[index] = static_cast<uint8_t>(index * 7 + index / 251);
    return NSData::create(std::move(bytes));
}

// An array of `count` small integers.
Id integers(size_t count)
{
    std::vector<Id> items;
    for (size_t index = 0; index < count; ++index)
        items.push_back(integer(static_cast<int64_t>(index % 200)));
    return NSArray::create(std::move(items));
}

// Reads `count` bytes starting at `at`, most significant first; for example {0x01, 0x02} gives
// 0x0102. Nothing checks that at + count is within `bytes`, and a count above 8 pushes the first
// bytes out of the result.
uint64_t bigEndian(const NSData::Bytes& bytes, size_t at, size_t count)
{
    uint64_t value = 0;
    for (size_t index = 0; index < count; ++index)
        value = value << 8 | bytes[at + index];
    return value;
}

TEST(BinaryPropertyListWriterTests, WritesListsTheReaderReadsBackUnchanged)
{
    struct Case {
        const char* name;
        std::function<Id()> make;
        uint8_t offsetSize;     // the smallest that fit
        uint8_t referenceSize;
    };
    const Case cases[] = {
        { "empty dictionary", [] { return NSDictionary::create({}); }, 1, 1 },
        { "empty array", [] { return NSArray::create({}); }, 1, 1 },
        { "empty string", [] { return text(""); }, 1, 1 },
        { "empty data", [] { return data(0); }, 1, 1 },
        { "14 items", [] { return integers(14); }, 1, 1 },
        { "15 items: the count follows the marker", [] { return integers(15); }, 1, 1 },
        { "16 items", [] { return integers(16); }, 1, 1 },
        { "256 objects", [] { return integers(255); }, 2, 1 },
        { "257 objects: references of two bytes", [] { return integers(256); }, 2, 2 },
        { "65,537 objects: references of four bytes", [] { return integers(65'536); }, 4, 4 },
        { "ASCII and non-ASCII text", [] {
             // The non-ASCII text of 301 characters takes the later offsets past 255, so this case
             // expects two-byte offsets while the seven objects still need only one-byte
             // references.
             return NSArray::create({ text("plain"), text("caf\u00e9 \u65e5\u672c"), text("\U0001F600 and \U0001D11E, astral"),
                 text(std::string(15, 'a')), text("\u00e9" + std::string(14, 'b')), text("\u00e9" + std::string(300, 'c')) });
         }, 2, 1 },
        { "integers at each width", [] {
             // Values sit on each side of the 8-, 16- and 32-bit boundaries and at both ends of
             // int64_t, so every integer width and negatives are written.
             return NSArray::create({ integer(0), integer(255), integer(256), integer(65'535), integer(65'536), integer(0xffff'ffff),
                 integer(int64_t { 1 } << 32), integer(std::numeric_limits<int64_t>::max()), integer(-1),
                 integer(std::numeric_limits<int64_t>::min()) });
         }, 1, 1 },
        { "booleans and reals", [] {
             return NSArray::create({ NSNumber::create(true), NSNumber::create(false), NSNumber::create(0.0), NSNumber::create(-2.5e300),
                 NSNumber::create(0.1) });
         }, 1, 1 },
        { "dates before and after 2001, with fractions", [] {
             // Negative intervals are times before the reference date, and the last is far past
             // it. Fractional parts check that the real keeps its fraction.
             return NSArray::create({ NSDate::dateWithTimeIntervalSinceReferenceDate(728438399.0), NSDate::dateWithTimeIntervalSinceReferenceDate(-0.25),
                 NSDate::dateWithTimeIntervalSinceReferenceDate(-31622401.5), NSDate::dateWithTimeIntervalSinceReferenceDate(63113904000.0) });
         }, 1, 1 },
        { "data at each length width", [] { return NSArray::create({ data(14), data(15), data(300), data(70'000) }); }, 4, 1 },
        { "a megabyte of data", [] { return data(size_t { 1 } << 20); }, 1, 1 },
        { "integers past 64 bits, in 16 and 32 bytes", [] {
             // 18446744073709551615 is 2^64 − 1, just past the int64_t range. The negative value
             // is too large even for 16 bytes.
             return NSArray::create({ NSNumber::create(*foundation::WideInteger::fromText("18446744073709551615")),
                 NSNumber::create(*foundation::WideInteger::fromText("-1606938044258990275541962092341162602522202993782792835301376")) });
         }, 1, 1 },
        { "UIDs at each width", [] {
             // One UID at each width: zero, one needing two bytes, one needing four, and all 64
             // bits set.
             return NSArray::create({ foundation::PropertyListUID::create(0), foundation::PropertyListUID::create(0x1234),
                 foundation::PropertyListUID::create(0x12345678), foundation::PropertyListUID::create(~uint64_t { 0 }) });
         }, 1, 1 },
        { "zero characters in keys and text", [] {
             // The (pointer, length) string constructor keeps the embedded zero bytes. Built from
             // the literal alone, the string would stop at the first zero.
             return NSDictionary::create({ { std::string("\0", 1), text(std::string("a\0b", 3)) }, { "\u65e5", text(std::string("\u65e5\0", 4)) } });
         }, 1, 1 },
        { "nested, with keys that are not ASCII", [] {
             return NSDictionary::create({ { "\u65e5\u4ed8", NSDictionary::create({ { "list", NSArray::create({ NSArray::create({}), integer(-7) }) } }) },
                 { "plain", NSDictionary::create({}) } });
         }, 1, 1 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Id list = test.make();
        std::shared_ptr<NSError> error;

        NSData::Bytes written = NSPropertyListSerialization::dataWithPropertyList(list, NSPropertyListFormat::Binary, &error);

        ASSERT_FALSE(written.empty()) << error->localizedDescription();
        // size() must predict the exact length that serialization produces.
        EXPECT_EQ(written.size(), BinaryPropertyListWriter(list).size());
        // 8 header bytes plus the 32-byte trailer is the least any output can hold.
        ASSERT_GE(written.size(), 40u);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 8), "bplist00");
        // The offset size sits 26 bytes from the end and the reference size 25 bytes from the end.
        // Checking them proves the writer picked the smallest width that fits, not just one that
        // works.
        EXPECT_EQ(written[written.size() - 26], test.offsetSize);
        EXPECT_EQ(written[written.size() - 25], test.referenceSize);
        Id read = NSPropertyListSerialization::propertyListWithData(written, &error);
        ASSERT_TRUE(read) << error->localizedDescription();
        // Compares contents, so the read list may be made of new objects.
        EXPECT_TRUE(sameObjects(list, read));
    }
}

// An object met in many places is written once, as a list read with shared
// objects had it; equal texts, keys included, are written once.
TEST(BinaryPropertyListWriterTests, WritesASharedObjectOnce)
{
    const Id blob = data(10'000);
    // Each of the 40 levels points twice at the level below, which gives 2^40 paths to "end" but
    // only 41 objects: 40 arrays and the text. A writer that walked every path would never finish.
    Id doubling = text("end");
    for (int level = 0; level < 40; ++level)
        doubling = NSArray::create({ doubling, doubling });
    struct Case {
        const char* name;
        Id list;
        uint64_t objects;
    };
    // Expected counts: the array and the blob make 2. In the last case, the outer array, two
    // dictionaries, "key" (shared by a key and a value) and "value" make 5.
    const Case cases[] = {
        { "1,000 references to one blob", NSArray::create(std::vector<Id>(1000, blob)), 2 },
        { "2^40 paths by doubling", doubling, 41 },
        { "equal keys and texts in many dictionaries",
            NSArray::create({ NSDictionary::create({ { "key", text("key") } }), NSDictionary::create({ { "key", text("value") } }) }), 5 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::shared_ptr<NSError> error;

        NSData::Bytes written = NSPropertyListSerialization::dataWithPropertyList(test.list, NSPropertyListFormat::Binary, &error);

        ASSERT_FALSE(written.empty()) << error->localizedDescription();
        // The eight bytes 24 from the end hold the object count.
        EXPECT_EQ(bigEndian(written, written.size() - 24, 8), test.objects);
        // The 10,000-byte blob fits under this bound only once, so 1,000 copies would fail here.
        EXPECT_LT(written.size(), 14'000u);
        Id read = NSPropertyListSerialization::propertyListWithData(written, &error);
        ASSERT_TRUE(read) << error->localizedDescription();
        // The reader shares the objects that were shared in the input, so writing the read list
        // again dedupes the same way and gives identical bytes.
        EXPECT_EQ(NSPropertyListSerialization::dataWithPropertyList(read, NSPropertyListFormat::Binary), written);
    }
}

TEST(BinaryPropertyListWriterTests, WritesTheObjectsCountAndTopObjectInTheTrailer)
{
    // The dictionary, its two keys and its two values; the top comes last.
    const Id list = NSDictionary::create({ { "a", integer(1) }, { "b", text("x") } });

    NSData::Bytes written = NSPropertyListSerialization::dataWithPropertyList(list, NSPropertyListFormat::Binary);

    ASSERT_GE(written.size(), 40u);
    EXPECT_EQ(bigEndian(written, written.size() - 24, 8), 5u);
    // The top object's index follows the count. Index 4 is the last of the five objects.
    EXPECT_EQ(bigEndian(written, written.size() - 16, 8), 4u);
    const uint64_t tableOffset = bigEndian(written, written.size() - 8, 8);
    // With five objects and one-byte offsets, the offset table is the five bytes just before the
    // trailer. The entry at tableOffset + 4 belongs to the top object, and its first byte is 0xd2.
    EXPECT_EQ(tableOffset, written.size() - 32 - 5);
    // The top object's offset, the last in the table, points at a dictionary of two.
    EXPECT_EQ(written[written[tableOffset + 4]], 0xd2);
}

TEST(BinaryPropertyListWriterTests, WritesADateAsItsMarkerAndARealOfEightBytes)
{
    // 2024-01-31T23:59:59.5Z as a big-endian real, worked out by hand.
    const NSData::Bytes expected { 0x33, 0x41, 0xc5, 0xb5, 0x8b, 0x3f, 0xc0, 0x00, 0x00 };

    NSData::Bytes written = NSPropertyListSerialization::dataWithPropertyList(NSDate::dateWithTimeIntervalSinceReferenceDate(728438399.5),
        NSPropertyListFormat::Binary);

    // 8 header bytes, 9 for the date, 1 one-byte offset table entry and 32 trailer bytes make 50.
    ASSERT_EQ(written.size(), 8u + 9u + 1u + 32u);
    // Bytes 8 to 16 are the date object itself, right after the header.
    EXPECT_EQ(NSData::Bytes(written.begin() + 8, written.begin() + 17), expected);
}

TEST(BinaryPropertyListWriterTests, HandsTheSinkTheSameBytesAsTheBuffer)
{
    const Id list = NSArray::create({ data(100'000), text("\u00e9t\u00e9"), data(3), integers(20) });
    const NSData::Bytes buffer = NSPropertyListSerialization::dataWithPropertyList(list, NSPropertyListFormat::Binary);
    NSData::Bytes streamed;
    size_t pieces = 0;

    // The sink returns true to ask for more. It appends each piece so the joined result can be
    // compared with the buffer.
    bool written = NSPropertyListSerialization::writePropertyList(list, [&](std::span<const uint8_t> piece) {
        streamed.insert(streamed.end(), piece.begin(), piece.end());
        ++pieces;
        return true;
    });

    EXPECT_TRUE(written);
    EXPECT_EQ(streamed, buffer);
    // The 100,000-byte data is not handed over as a single piece.
    EXPECT_GT(pieces, 1u);
}

TEST(BinaryPropertyListWriterTests, StopsWhenTheSinkRefuses)
{
    const Id list = NSArray::create({ data(100'000), data(100'000), data(100'000) });
    size_t calls = 0;
    std::shared_ptr<NSError> error;

    // The sink refuses the very first piece it receives.
    bool written = NSPropertyListSerialization::writePropertyList(list, [&calls](std::span<const uint8_t>) {
        ++calls;
        return false;
    }, &error);

    EXPECT_FALSE(written);
    EXPECT_EQ(calls, 1u);
    // A refusing sink is not a fault in the list, so no error is reported. The false result is the
    // only sign.
    EXPECT_EQ(error, nullptr);
}

TEST(BinaryPropertyListWriterTests, RefusesBeforeTheSinkHasAnything)
{
    struct Case {
        const char* name;
        Id list;
        PropertyListLimits limits;
        const char* fault;
    };
    // The third field is the byte limit read as oneMiB.bytes.
    constexpr PropertyListLimits oneMiB { 512, 1000, size_t { 1 } << 20 };
    // The last case has 2^20 − 4 bytes of data. With the 8-byte header and the 32-byte trailer
    // alone, that is already 1,048,612 bytes, past the 1,048,576 limit.
    const Case cases[] = {
        { "an object no list can hold", NSArray::create({ NSError::create("Domain", 1) }), {}, "NSError" },
        { "a date that is no finite time", NSArray::create({ NSDate::dateWithTimeIntervalSinceReferenceDate(std::numeric_limits<double>::quiet_NaN()) }),
            {}, "a date that is not a finite number can't be stored in a property list (at [0])" },
        { "more data than the limit", data(oneMiB.bytes + 1), oneMiB, "more than 1 MiB of text and data" },
        // Within the limit as data, but not once written.
        { "an encoding larger than the limit", data(oneMiB.bytes - 4), oneMiB, "too large (more than 1 MiB)" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        bool sinkCalled = false;
        std::shared_ptr<NSError> error;

        bool written = NSPropertyListSerialization::writePropertyList(test.list, [&sinkCalled](std::span<const uint8_t>) {
            sinkCalled = true;
            return true;
        }, &error, test.limits);

        EXPECT_FALSE(written);
        // Every one of these faults must be found before the first byte goes out, so the sink
        // never sees a partial list.
        EXPECT_FALSE(sinkCalled);
        ASSERT_TRUE(error);
        // All four refusals share one error code. Only the description tells them apart.
        EXPECT_EQ(error->code(), foundation::NSPropertyListWriteInvalidError);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.fault));
    }
}

} // namespace
