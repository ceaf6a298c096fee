#pragma once

#include "platform/uikit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace uikit {

enum class UIControlEvents : uint32_t {
    TouchDown = 1u << 0,
    TouchUpInside = 1u << 6,
    ValueChanged = 1u << 12,
    PrimaryActionTriggered = 1u << 13,
};

enum class UIControlState : uint32_t {
    Normal = 0,
    Highlighted = 1u << 0,
    Disabled = 1u << 1,
    Selected = 1u << 2,
};

// A view that sends action messages to targets when events happen to it.
// Targets are not retained: a target that has gone receives nothing.
class UIControl : public UIView {
    RUNTIME_OBJECT(UIControl)
public:
    void addTarget(const runtime::Id& target, std::string action, UIControlEvents events);
    // Sends each action registered for the events to its target, with this
    // control as the sender, in the order the actions were added.
    void sendActionsForControlEvents(UIControlEvents events);
    // Selectors registered for the events, in order.
    std::vector<std::string> actionsForControlEvents(UIControlEvents events) const;

private:
    struct TargetAction {
        std::weak_ptr<runtime::NSObject> target;
        std::string action;
        UIControlEvents events;
    };
    std::vector<TargetAction> m_targetActions;
};

} // namespace uikit
