/*
 * Registers CAShapeLayer with the runtime as a subclass of CALayer, with an allocator so the
 * runtime can make instances of it.
 */
#include "platform/uikit/CAShapeLayer.h"

#include "platform/runtime/ClassBuilder.h"

namespace uikit {

const runtime::Class& CAShapeLayer::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<CAShapeLayer>("CAShapeLayer", &CALayer::staticClass())
                                           .allocator([] { return std::make_shared<CAShapeLayer>(); })
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(CAShapeLayer)

} // namespace uikit
