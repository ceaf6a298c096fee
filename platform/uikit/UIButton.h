#pragma once

#include "platform/uikit/UIControl.h"

#include <map>
#include <memory>
#include <string>

namespace uikit {

class UIColor;

// A control with a title and title colour per control state.
class UIButton : public UIControl {
    RUNTIME_OBJECT(UIButton)
public:
    void setTitle(std::string title, UIControlState state);
    void setTitleColor(std::shared_ptr<UIColor> color, UIControlState state);
    // The state's own title, else the normal state's; empty when neither is set.
    std::string titleForState(UIControlState state) const;
    std::shared_ptr<UIColor> titleColorForState(UIControlState state) const;

private:
    std::map<UIControlState, std::string> m_titles;
    std::map<UIControlState, std::shared_ptr<UIColor>> m_titleColors;
};

} // namespace uikit
