#include "platform/uikit/UILabel.h"

#include "platform/runtime/ClassBuilder.h"

namespace uikit {

const runtime::Class& UILabel::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UILabel>("UILabel", &UIView::staticClass())
                                           .allocator([] { return std::make_shared<UILabel>(); })
                                           .registerClass();
    return cls;
}

RUNTIME_REGISTER_CLASS(UILabel)

} // namespace uikit
