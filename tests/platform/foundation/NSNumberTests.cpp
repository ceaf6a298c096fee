/*
 * Checks that integerValue turns every kind of number into an int64_t. A boolean gives 1 or 0,
 * integers come back unchanged, and reals are cut toward zero. NaN of either sign gives 0, and
 * anything beyond the int64_t range is clamped to the nearer end.
 */
#include "platform/foundation/NSNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using foundation::NSNumber;

TEST(NSNumberTests, IntegerValueIsDefinedForEveryNumber)
{
    constexpr int64_t smallest = std::numeric_limits<int64_t>::min();
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        NSNumber::Value value;
        int64_t expected;
    };
    // -2^63 is exactly a double, so it comes back as smallest. 2^63 is one past largest, so it
    // clamps to largest. 9223372036854774784 is the largest double below 2^63, so it converts with
    // no clamping.
    const Case cases[] = {
        { "true", true, 1 },
        { "smallest integer", smallest, smallest },
        { "largest integer", largest, largest },
        { "positive fraction", 3.9, 3 },
        { "negative fraction", -3.9, -3 },
        { "-2^63", -9223372036854775808.0, smallest },
        { "largest real below 2^63", 9223372036854774784.0, 9223372036854774784 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 0 },
        { "negative NaN", -std::numeric_limits<double>::quiet_NaN(), 0 },
        { "2^63", 9223372036854775808.0, largest },
        { "1e19", 1e19, largest },
        { "-1e19", -1e19, smallest },
        { "largest real", std::numeric_limits<double>::max(), largest },
        { "infinity", infinity, largest },
        { "minus infinity", -infinity, smallest },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // SCOPED_TRACE above adds the case name to any failure from this check.
        EXPECT_EQ(NSNumber::create(testCase.value)->integerValue(), testCase.expected);
    }
}

} // namespace
