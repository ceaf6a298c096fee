/*
 * Registers UIStoryboardCoder with the runtime as a subclass of NSCoder.
 */
#include "platform/uikit/UIStoryboardCoder.h"

#include "platform/runtime/ClassBuilder.h"

namespace uikit {

const runtime::Class& UIStoryboardCoder::staticClass()
{
    // The function-local static builds and registers the class on the first call only; later calls
    // return that same class.
    static const runtime::Class& cls = runtime::ClassBuilder<UIStoryboardCoder>("UIStoryboardCoder", &foundation::NSCoder::staticClass())
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(UIStoryboardCoder)

} // namespace uikit
