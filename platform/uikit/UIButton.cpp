/*
 * Stores a button's titles and title colours in per-state maps and reads them back, falling back
 * to the normal state when the asked-for state has nothing. The setters must run on the main
 * thread; the runtime gets an allocator for the class.
 */
#include "platform/uikit/UIButton.h"

#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"

namespace uikit {

namespace {

// Looks up the exact state first, then Normal, and otherwise returns a default-constructed value
// (an empty string, or a null colour). For example, Selected with only Normal set gives Normal's
// value.
template<typename Value>
Value valueForState(const std::map<UIControlState, Value>& values, UIControlState state)
{
    if (auto value = values.find(state); value != values.end())
        return value->second;
    if (auto normal = values.find(UIControlState::Normal); normal != values.end())
        return normal->second;
    return {};
}

} // namespace

const runtime::Class& UIButton::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIButton>("UIButton", &UIControl::staticClass())
                                           .allocator([] { return std::make_shared<UIButton>(); })
                                           .registerClass();
    return cls;
}

void UIButton::setTitle(std::string title, UIControlState state)
{
    MAIN_THREAD_ONLY();
    // Setting the same state again overwrites the earlier value.
    m_titles[state] = std::move(title);
}

void UIButton::setTitleColor(std::shared_ptr<UIColor> color, UIControlState state)
{
    MAIN_THREAD_ONLY();
    m_titleColors[state] = std::move(color);
}

std::string UIButton::titleForState(UIControlState state) const
{
    return valueForState(m_titles, state);
}

std::shared_ptr<UIColor> UIButton::titleColorForState(UIControlState state) const
{
    return valueForState(m_titleColors, state);
}

RUNTIME_REGISTER_CLASS(UIButton)

} // namespace uikit
