/*
 * Creates RGBA colours and compares them component by component. Unlike most classes here, the
 * registration gives the runtime no allocator.
 */
#include "platform/uikit/UIColor.h"

#include "platform/runtime/ClassBuilder.h"

namespace uikit {

const runtime::Class& UIColor::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIColor>("UIColor", &runtime::NSObject::staticClass()).registerClass();
    return cls;
}

UIColor::UIColor(double red, double green, double blue, double alpha)
    : m_red(red)
    , m_green(green)
    , m_blue(blue)
    , m_alpha(alpha)
{
}

std::shared_ptr<UIColor> UIColor::initWithRed(double red, double green, double blue, double alpha)
{
    return std::make_shared<UIColor>(red, green, blue, alpha);
}

std::shared_ptr<UIColor> UIColor::whiteColor()
{
    return initWithRed(1, 1, 1, 1);
}

std::shared_ptr<UIColor> UIColor::clearColor()
{
    return initWithRed(0, 0, 0, 0);
}

bool UIColor::isEqual(const UIColor& other) const
{
    // Compares each component exactly, with no tolerance, so components that were computed
    // differently but meant to be equal can still compare unequal.
    return m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue && m_alpha == other.m_alpha;
}

RUNTIME_REGISTER_CLASS(UIColor)

} // namespace uikit
