/*
 * Boxes a boolean, integer or real in a variant and converts it on request to a boolean, a 64-bit
 * integer or a double, choosing the conversion by the stored type through std::visit. The
 * constructor narrows a WideInteger that fits in 64 signed bits to int64_t, so each value has one
 * stored form. The conversions rely on this: any WideInteger still stored lies past the 64-bit
 * range.
 */
#include "platform/foundation/NSNumber.h"

#include "platform/runtime/ClassBuilder.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace foundation {

const runtime::Class& NSNumber::staticClass()
{
    // Registered once, on the first call, as a subclass of NSObject's class; the function-local
    // static keeps that first call thread-safe.
    static const runtime::Class& cls = runtime::ClassBuilder<NSNumber>("NSNumber", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSNumber> NSNumber::create(Value value)
{
    return std::make_shared<NSNumber>(std::move(value));
}

NSNumber::NSNumber(Value value)
    : m_value(std::move(value))
{
    if (const auto* wide = std::get_if<WideInteger>(&m_value)) {
        if (auto narrow = wide->int64Value())
            m_value = *narrow;
    }
}

bool NSNumber::boolValue() const
{
    return std::visit([](const auto& number) {
        if constexpr (std::is_same_v<std::decay_t<decltype(number)>, WideInteger>)
            return number != WideInteger();
        else
            return number != 0;
    },
        m_value);
}

int64_t NSNumber::integerValue() const
{
    return std::visit([](const auto& number) -> int64_t {
        using Number = std::decay_t<decltype(number)>;
        if constexpr (std::is_same_v<Number, WideInteger>) {
            // A stored WideInteger always lies past 64 bits, so it clamps by sign: 2^64 gives
            // INT64_MAX, and -2^64 gives INT64_MIN.
            return number.isNegative() ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        } else if constexpr (std::is_floating_point_v<Number>) {
            // Converting NaN or a real out of range is undefined: NaN gives 0,
            // and a real past either end the integer at that end.
            if (std::isnan(number))
                return 0;
            // 2^63: the first real past the largest integer; -2^63 itself fits.
            constexpr double limit = 9223372036854775808.0;
            if (number >= limit)
                return std::numeric_limits<int64_t>::max();
            // -2^63 itself is not caught here and converts exactly; -1e19 lies below it and gives
            // INT64_MIN.
            if (number < -limit)
                return std::numeric_limits<int64_t>::min();
            // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<int64_t>(number);
        } else {
            return static_cast<int64_t>(number);
        }
    },
        m_value);
}

double NSNumber::doubleValue() const
{
    return std::visit([](const auto& number) {
        if constexpr (std::is_same_v<std::decay_t<decltype(number)>, WideInteger>)
            return number.doubleValue();
        else
            return static_cast<double>(number);
    },
        m_value);
}

RUNTIME_REGISTER_CLASS(NSNumber)

} // namespace foundation
