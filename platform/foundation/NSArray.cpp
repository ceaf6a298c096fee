/*
 * Registers NSArray with the runtime as an NSObject subclass and builds instances through
 * make_shared.
 */
#include "platform/foundation/NSArray.h"

#include "platform/runtime/ClassBuilder.h"

namespace foundation {

const runtime::Class& NSArray::staticClass()
{
    // Built and registered once, on the first call, through a function-local static.
    static const runtime::Class& cls = runtime::ClassBuilder<NSArray>("NSArray", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSArray> NSArray::create(std::vector<runtime::Id> objects)
{
    return std::make_shared<NSArray>(std::move(objects));
}

RUNTIME_REGISTER_CLASS(NSArray)

} // namespace foundation
