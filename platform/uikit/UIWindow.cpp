/*
 * Roots a view hierarchy in a window. Setting a root controller takes the old controller's view
 * out of the window and puts the new one's view in. Events move on from the window to the
 * application, which is held weakly.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

const runtime::Class& UIWindow::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIWindow>("UIWindow", &UIView::staticClass()).registerClass();
    return cls;
}

std::shared_ptr<UIWindow> UIWindow::create(const std::shared_ptr<UIApplication>& application, CGRect frame)
{
    auto window = std::make_shared<UIWindow>();
    window->m_application = application;
    window->setFrame(frame);
    return window;
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    MAIN_THREAD_ONLY();
    // Checking isViewLoaded first avoids loading an old controller's view only to remove it.
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->view()->removeFromSuperview();
    m_rootViewController = std::move(controller);
    if (m_rootViewController)
        addSubview(m_rootViewController->view());
}

std::shared_ptr<UIResponder> UIWindow::nextResponder() const
{
    return m_application.lock();
}

RUNTIME_REGISTER_CLASS(UIWindow)

} // namespace uikit
