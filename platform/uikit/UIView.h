#pragma once

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIResponder.h"

#include <memory>
#include <string>
#include <vector>

namespace uikit {

class CALayer;
class UIColor;
class UIViewController;

// A rectangle on screen. A view owns its subviews and its layer; its
// superview and the controller whose root view it is are weak.
class UIView : public UIResponder {
    RUNTIME_OBJECT(UIView)
public:
    static std::shared_ptr<UIView> create(CGRect frame = {});
    UIView();

    const CGRect& frame() const { return m_frame; }
    void setFrame(const CGRect& frame) { m_frame = frame; }
    // The view's own coordinate space: origin zero, the frame's size.
    CGRect bounds() const { return { {}, m_frame.size }; }

    const std::shared_ptr<CALayer>& layer() const { return m_layer; }
    const std::shared_ptr<UIColor>& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::shared_ptr<UIColor> color) { m_backgroundColor = std::move(color); }

    // An identifier for tests and automation; never shown.
    const std::string& accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string identifier) { m_accessibilityIdentifier = std::move(identifier); }

    const std::vector<std::shared_ptr<UIView>>& subviews() const { return m_subviews; }
    std::shared_ptr<UIView> superview() const { return m_superview.lock(); }
    void addSubview(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();

    // The controller whose root view this is, else the superview.
    std::shared_ptr<UIResponder> nextResponder() const override;

private:
    friend class UIViewController;

    CGRect m_frame;
    std::shared_ptr<CALayer> m_layer;
    std::shared_ptr<UIColor> m_backgroundColor;
    std::string m_accessibilityIdentifier;
    std::vector<std::shared_ptr<UIView>> m_subviews;
    std::weak_ptr<UIView> m_superview;
    std::weak_ptr<UIViewController> m_viewController;
};

} // namespace uikit
