/*
 * Registers PropertyListUID with the runtime as a subclass of NSObject, and makes instances that
 * hold a keyed archive's object reference.
 */
#include "platform/foundation/PropertyListUID.h"

#include "platform/runtime/ClassBuilder.h"

namespace foundation {

const runtime::Class& PropertyListUID::staticClass()
{
    // A function-local static, so the class is built and registered only once, on the first call,
    // even when threads call at once.
    static const runtime::Class& cls = runtime::ClassBuilder<PropertyListUID>("PropertyListUID", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<PropertyListUID> PropertyListUID::create(uint64_t value)
{
    return std::make_shared<PropertyListUID>(value);
}

RUNTIME_REGISTER_CLASS(PropertyListUID)

} // namespace foundation
