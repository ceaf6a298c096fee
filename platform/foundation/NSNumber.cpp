#include "platform/foundation/NSNumber.h"

#include "platform/runtime/ClassBuilder.h"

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
    return std::visit([](auto number) { return static_cast<int64_t>(number); }, m_value);
}

double NSNumber::doubleValue() const
{
    return std::visit([](auto number) { return static_cast<double>(number); }, m_value);
}

RUNTIME_REGISTER_CLASS(NSNumber)

} // namespace foundation
