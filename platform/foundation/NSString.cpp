#include "platform/foundation/NSString.h"

#include "platform/runtime/ClassBuilder.h"

namespace foundation {

const runtime::Class& NSString::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSString>("NSString", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSString> NSString::create(std::string value)
{
    return std::make_shared<NSString>(std::move(value));
}

RUNTIME_REGISTER_CLASS(NSString)

} // namespace foundation
