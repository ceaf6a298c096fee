/*
 * Keeps a control's target-action registrations in the order they were added and delivers them
 * when events are sent. A registration matches when its event mask shares any bit with the events
 * sent, so one registered for TouchDown|TouchUpInside fires on either event. Targets are held
 * weakly, and any whose object has gone is skipped.
 */
#include "platform/uikit/UIControl.h"

#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"

namespace uikit {

namespace {

// ANDs the raw masks: TouchDown (bit 0) against TouchDown|ValueChanged (bits 0 and 12) gives a
// nonzero result, so they match.
bool intersects(UIControlEvents registered, UIControlEvents sent)
{
    return (static_cast<uint32_t>(registered) & static_cast<uint32_t>(sent)) != 0;
}

} // namespace

const runtime::Class& UIControl::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIControl>("UIControl", &UIView::staticClass())
                                           .allocator([] { return std::make_shared<UIControl>(); })
                                           .registerClass();
    return cls;
}

void UIControl::addTarget(const runtime::Id& target, std::string action, UIControlEvents events)
{
    MAIN_THREAD_ONLY();
    // Duplicates are kept, so registering the same action twice sends it twice.
    m_targetActions.push_back({ target, std::move(action), events });
}

void UIControl::sendActionsForControlEvents(UIControlEvents events)
{
    MAIN_THREAD_ONLY();
    // An action may change the list, so send from a copy.
    auto targetActions = m_targetActions;
    for (const TargetAction& targetAction : targetActions) {
        if (!intersects(targetAction.events, events))
            continue;
        if (auto target = targetAction.target.lock())
            target->performSelector(targetAction.action, shared_from_this());
    }
}

std::vector<std::string> UIControl::actionsForControlEvents(UIControlEvents events) const
{
    std::vector<std::string> actions;
    for (const TargetAction& targetAction : m_targetActions) {
        if (intersects(targetAction.events, events))
            actions.push_back(targetAction.action);
    }
    return actions;
}

RUNTIME_REGISTER_CLASS(UIControl)

} // namespace uikit
