/*
 * Keeps the view tree consistent: a view holds its subviews strongly and its superview weakly, and
 * addSubview and removeFromSuperview update both sides together. The responder chain goes from a
 * view to the controller whose root view it is, or else to its superview.
 */
#include "platform/uikit/UIView.h"

#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIViewController.h"

#include <algorithm>

namespace uikit {

const runtime::Class& UIView::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIView>("UIView", &UIResponder::staticClass())
                                           .allocator([] { return std::make_shared<UIView>(); })
                                           .registerClass();
    return cls;
}

std::shared_ptr<UIView> UIView::create(CGRect frame)
{
    auto view = std::make_shared<UIView>();
    view->setFrame(frame);
    return view;
}

UIView::UIView()
    : m_layer(CALayer::create())
{
}

void UIView::addSubview(const std::shared_ptr<UIView>& view)
{
    MAIN_THREAD_ONLY();
    // A null view or the view itself is ignored, so a view is never its own superview.
    if (!view || view.get() == this)
        return;
    // Detaching first keeps a view in at most one subviews list. Adding it again to the same
    // parent moves it to the end, where it is drawn last.
    view->removeFromSuperview();
    view->m_superview = std::static_pointer_cast<UIView>(shared_from_this());
    m_subviews.push_back(view);
}

void UIView::removeFromSuperview()
{
    MAIN_THREAD_ONLY();
    auto superview = m_superview.lock();
    if (!superview)
        return;
    // The superview may hold the last reference to this view: keep it alive
    // until the view has finished with its own members.
    auto self = weak_from_this().lock();
    m_superview.reset();
    // This removes every entry that points at this view.
    std::erase_if(superview->m_subviews, [this](const auto& subview) { return subview.get() == this; });
}

std::shared_ptr<UIResponder> UIView::nextResponder() const
{
    if (auto controller = m_viewController.lock())
        return controller;
    return m_superview.lock();
}

RUNTIME_REGISTER_CLASS(UIView)

} // namespace uikit
