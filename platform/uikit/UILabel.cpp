/*
 * Registers UILabel with the runtime and implements its two main-thread-only setters, which
 * replace the text and the font. Setting a null font returns the label to drawing with its default
 * font.
 */
#include "platform/uikit/UILabel.h"

#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIFont.h"

namespace uikit {

const runtime::Class& UILabel::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UILabel>("UILabel", &UIView::staticClass())
                                           .allocator([] { return std::make_shared<UILabel>(); })
                                           .registerClass();
    return cls;
}

void UILabel::setText(std::string text)
{
    MAIN_THREAD_ONLY();
    m_text = std::move(text);
}

void UILabel::setFont(std::shared_ptr<UIFont> font)
{
    MAIN_THREAD_ONLY();
    m_font = std::move(font);
}

RUNTIME_REGISTER_CLASS(UILabel)

} // namespace uikit
