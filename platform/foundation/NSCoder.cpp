/*
 * Registers NSCoder with the runtime as a subclass of NSObject, building its class record once, on
 * first request.
 */
#include "platform/foundation/NSCoder.h"

#include "platform/runtime/ClassBuilder.h"

namespace foundation {

const runtime::Class& NSCoder::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSCoder>("NSCoder", &runtime::NSObject::staticClass()).registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(NSCoder)

} // namespace foundation
