#include "platform/foundation/NSNumber.h"

#include "platform/runtime/ClassBuilder.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace foundation {

const runtime::Class& NSNumber::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSNumber>("NSNumber", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSNumber> NSNumber::create(Value value)
{
    return std::make_shared<NSNumber>(value);
}

bool NSNumber::boolValue() const
{
    return std::visit([](auto number) { return number != 0; }, m_value);
}

int64_t NSNumber::integerValue() const
{
    return std::visit([](auto number) -> int64_t {
        if constexpr (std::is_floating_point_v<decltype(number)>) {
            // Converting NaN or a real out of range is undefined: NaN gives 0,
            // and a real past either end the integer at that end.
            if (std::isnan(number))
                return 0;
            // 2^63: the first real past the largest integer; -2^63 itself fits.
            constexpr double limit = 9223372036854775808.0;
            if (number >= limit)
                return std::numeric_limits<int64_t>::max();
            if (number < -limit)
                return std::numeric_limits<int64_t>::min();
        }
        return static_cast<int64_t>(number);
    },
        m_value);
}

double NSNumber::doubleValue() const
{
    return std::visit([](auto number) { return static_cast<double>(number); }, m_value);
}

RUNTIME_REGISTER_CLASS(NSNumber)

} // namespace foundation
