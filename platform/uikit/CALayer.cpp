/*
 * Registers CALayer as an allocatable NSObject subclass declaring no methods, properties or
 * instance variables.
 */
#include "platform/uikit/CALayer.h"

#include "platform/runtime/ClassBuilder.h"

namespace uikit {

const runtime::Class& CALayer::staticClass()
{
    // Asking NSObject for its class registers NSObject first.
    static const runtime::Class& cls = runtime::ClassBuilder<CALayer>("CALayer", &runtime::NSObject::staticClass())
                                           .allocator([] { return std::make_shared<CALayer>(); })
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(CALayer)

} // namespace uikit
