/*
 * Tests WideInteger, an integer that can exceed 64 bits, read from text or from big-endian bytes.
 * Results from fromText are checked through decimal() and width(), and those from fromBigEndian
 * through bigEndian(), decimal() and int64Value(). The last test checks how NSNumber holds such a
 * value: as a plain int64_t when it fits, otherwise as the WideInteger.
 */
#include "platform/foundation/WideInteger.h"

#include "platform/foundation/NSNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using foundation::NSNumber;
using foundation::WideInteger;

namespace {

TEST(WideIntegerTests, ReadsTextAsPythonsIntDoesAndGivesItBackInDecimal)
{
    struct Case {
        const char* text;
        const char* decimal;   // null: not an integer
        size_t width;
    };
    // The widths match the fewest bytes of a two's-complement form. 127 and -128 fit in one byte,
    // while 128 needs two. 2^64-1 needs nine because of the sign bit, -2^63 fits in eight and
    // -2^63-1 needs nine. The value 0x1 followed by 24 zero digits is 2^96, which needs thirteen.
    const Case cases[] = {
        { "0", "0", 1 },
        { " -1\n", "-1", 1 },
        { "+127", "127", 1 },
        { "128", "128", 2 },
        { "-128", "-128", 1 },
        { "18446744073709551615", "18446744073709551615", 9 },
        { "-9223372036854775808", "-9223372036854775808", 8 },
        { "-9223372036854775809", "-9223372036854775809", 9 },
        { "0xFFFFFFFFFFFFFFFF", "18446744073709551615", 9 },
        { "0x1000000000000000000000000", "79228162514264337593543950336", 13 },
        { "-0x80", "-128", 1 },
        { "", nullptr, 0 },
        { "-", nullptr, 0 },
        { "0x", nullptr, 0 },
        { "12a", nullptr, 0 },
        { "1.5", nullptr, 0 },
        { "1 2", nullptr, 0 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);

        std::optional<WideInteger> value = WideInteger::fromText(test.text);

        // A null decimal marks text fromText must refuse: nothing at all, a sign or "0x" alone,
        // trailing letters, a decimal point or inner white space. Outer white space, a sign and a
        // hexadecimal prefix are accepted.
        if (!test.decimal) {
            EXPECT_FALSE(value);
            continue;
        }
        ASSERT_TRUE(value);
        EXPECT_EQ(value->decimal(), test.decimal);
        EXPECT_EQ(value->width(), test.width);
    }
}

TEST(WideIntegerTests, RefusesMoreDigitsThanAReaderTakes)
{
    // Exactly maximumDigits nines are read, and one more digit is refused.
    EXPECT_TRUE(WideInteger::fromText(std::string(WideInteger::maximumDigits, '9')));
    EXPECT_FALSE(WideInteger::fromText(std::string(WideInteger::maximumDigits + 1, '9')));
}

TEST(WideIntegerTests, ReadsBytesSignedOrUnsignedAndWritesThemAtAnyWidth)
{
    const std::vector<uint8_t> allOnes(16, 0xff);

    // The same sixteen 0xff bytes mean -1 when read as signed and 2^128-1 when read as unsigned.
    const WideInteger minusOne = WideInteger::fromBigEndian(allOnes, true);
    const WideInteger largest = WideInteger::fromBigEndian(allOnes, false);

    EXPECT_EQ(minusOne, WideInteger(int64_t { -1 }));
    // A negative value widens with 0xff bytes, so -1 at four bytes is four 0xff bytes. The
    // unsigned value at 32 bytes is sixteen zero bytes followed by its sixteen 0xff bytes.
    EXPECT_EQ(minusOne.bigEndian(4), std::vector<uint8_t>(4, 0xff));
    EXPECT_EQ(largest.decimal(), "340282366920938463463374607431768211455");
    std::vector<uint8_t> widened(32, 0);
    std::fill(widened.begin() + 16, widened.end(), 0xff);
    EXPECT_EQ(largest.bigEndian(32), widened);
    // int64Value is empty when the value does not fit. 0x80 followed by seven zero bytes, read as
    // signed, is exactly the int64_t minimum.
    EXPECT_FALSE(largest.int64Value());
    EXPECT_EQ(WideInteger::fromBigEndian(std::vector<uint8_t> { 0x80, 0, 0, 0, 0, 0, 0, 0 }, true).int64Value(),
        std::numeric_limits<int64_t>::min());
}

// Each value has one form, so that equal numbers compare equal.
TEST(WideIntegerTests, ANumberKeepsAValueThat64BitsHoldAsAnInteger)
{
    // 42 arrives as a WideInteger but is kept as an int64_t. 2^64-1 does not fit and stays a
    // WideInteger.
    const auto small = NSNumber::create(*WideInteger::fromText("42"));
    const auto big = NSNumber::create(*WideInteger::fromText("18446744073709551615"));

    EXPECT_EQ(small->value(), NSNumber::Value(int64_t { 42 }));
    ASSERT_TRUE(std::holds_alternative<WideInteger>(big->value()));
    // For the value too large for int64_t, integerValue answers the int64_t maximum, doubleValue
    // the nearest double, and boolValue true.
    EXPECT_EQ(big->integerValue(), std::numeric_limits<int64_t>::max());
    EXPECT_DOUBLE_EQ(big->doubleValue(), 18446744073709551615.0);
    EXPECT_TRUE(big->boolValue());
}

} // namespace
