/*
 * Registers UIResponder with the runtime as a subclass of NSObject, with an allocator;
 * UIApplication registers as its subclass.
 */
#include "platform/uikit/UIResponder.h"

#include "platform/runtime/ClassBuilder.h"

namespace uikit {

const runtime::Class& UIResponder::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIResponder>("UIResponder", &runtime::NSObject::staticClass())
                                           .allocator([] { return std::make_shared<UIResponder>(); })
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(UIResponder)

} // namespace uikit
