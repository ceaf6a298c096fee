/*
 * Gives NSString its runtime class under NSObject, and factories wrapping a string, or
 * formatString's output, in a shared NSString.
 */
#include "platform/foundation/NSString.h"

#include "platform/foundation/StringFormatter.h"
#include "platform/runtime/ClassBuilder.h"

namespace foundation {

const runtime::Class& NSString::staticClass()
{
    // A function-local static: built and registered on the first call only, then shared.
    static const runtime::Class& cls = runtime::ClassBuilder<NSString>("NSString", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSString> NSString::create(std::string value)
{
    return std::make_shared<NSString>(std::move(value));
}

std::shared_ptr<NSString> NSString::initWithFormat(const std::string& format, std::span<const runtime::Id> arguments)
{
    return create(formatString(format, arguments));
}

RUNTIME_REGISTER_CLASS(NSString)

} // namespace foundation
