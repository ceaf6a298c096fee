#pragma once

#include "platform/uikit/UIView.h"

#include <memory>
#include <string>

namespace uikit {

class UIColor;
class UIFont;

// A view that shows one text.
class UILabel : public UIView {
    RUNTIME_OBJECT(UILabel)
public:
    const std::string& text() const { return m_text; }
    // Main thread only, as every change to what is on screen.
    void setText(std::string text);
    const std::shared_ptr<UIColor>& textColor() const { return m_textColor; }
    void setTextColor(std::shared_ptr<UIColor> color) { m_textColor = std::move(color); }
    // Null until set: the label then draws with the system font at 17
    // points, found only when it is first drawn.
    const std::shared_ptr<UIFont>& font() const { return m_font; }
    // Main thread only.
    void setFont(std::shared_ptr<UIFont> font);

private:
    std::string m_text;
    std::shared_ptr<UIColor> m_textColor;
    std::shared_ptr<UIFont> m_font;
};

} // namespace uikit
