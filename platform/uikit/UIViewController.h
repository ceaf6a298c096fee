#pragma once

#include "platform/uikit/UIResponder.h"

#include <functional>
#include <memory>

namespace foundation {
class NSBundle;
class NSCoder;
class NSString;
}

namespace extension {
class NSExtensionContext;
}

namespace uikit {

class UIView;

// Manages one view hierarchy. The view is loaded on first use, from the
// interface file the controller was decoded from or as a plain view, and
// viewDidLoad follows.
class UIViewController : public UIResponder {
    RUNTIME_OBJECT(UIViewController)
public:
    // Makes the root view of a controller and connects its outlets and actions.
    using ViewLoader = std::function<std::shared_ptr<UIView>(UIViewController&)>;

    UIViewController() = default;

    // Main thread only. Both answer the initialised controller;
    // initWithCoder: answers null for a null archive.
    virtual runtime::Id initWithNibName(std::shared_ptr<foundation::NSString> nibName, std::shared_ptr<foundation::NSBundle> bundle);
    virtual runtime::Id initWithCoder(std::shared_ptr<foundation::NSCoder> coder);

    const std::shared_ptr<foundation::NSString>& nibName() const { return m_nibName; }
    const std::shared_ptr<foundation::NSBundle>& nibBundle() const { return m_nibBundle; }

    // Main thread only. Loads the view when it is not loaded yet.
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded();
    virtual void loadView();
    virtual void viewDidLoad();

    // The extension request this controller serves; null outside one.
    const std::shared_ptr<extension::NSExtensionContext>& extensionContext() const { return m_extensionContext; }
    void setExtensionContext(std::shared_ptr<extension::NSExtensionContext> context) { m_extensionContext = std::move(context); }

    // The superview of the controller's view, when it has one.
    std::shared_ptr<UIResponder> nextResponder() const override;

protected:
    void setView(std::shared_ptr<UIView> view);

private:
    std::shared_ptr<foundation::NSString> m_nibName;
    std::shared_ptr<foundation::NSBundle> m_nibBundle;
    ViewLoader m_viewLoader;
    std::shared_ptr<UIView> m_view;
    std::shared_ptr<extension::NSExtensionContext> m_extensionContext;
};

} // namespace uikit
