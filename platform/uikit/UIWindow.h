#pragma once

#include "platform/uikit/UIView.h"

#include <memory>

namespace uikit {

class UIApplication;
class UIViewController;

// The top of a view hierarchy. It shows its root controller's view and hands
// events on to the application object.
class UIWindow final : public UIView {
    RUNTIME_OBJECT(UIWindow)
public:
    static std::shared_ptr<UIWindow> create(const std::shared_ptr<UIApplication>& application, CGRect frame = { {}, { 390, 844 } });

    // Main thread only. Loads the controller's view and shows it in the window.
    void setRootViewController(std::shared_ptr<UIViewController> controller);
    const std::shared_ptr<UIViewController>& rootViewController() const { return m_rootViewController; }

    std::shared_ptr<UIResponder> nextResponder() const override;

private:
    std::weak_ptr<UIApplication> m_application;
    std::shared_ptr<UIViewController> m_rootViewController;
};

} // namespace uikit
