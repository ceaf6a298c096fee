/*
 * Loads a controller's root view lazily. view() calls loadViewIfNeeded, which runs loadView: that
 * uses the storyboard's loader when initWithCoder was given a UIStoryboardCoder, or else makes a
 * plain screen-sized view. If no view is set after that, it falls back to a plain view, then calls
 * viewDidLoad. setView keeps the view's weak pointer back to its controller in step, and the
 * view's nextResponder reads that pointer.
 */
#include "platform/uikit/UIViewController.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIStoryboardCoder.h"
#include "platform/uikit/UIView.h"

namespace uikit {

namespace {
// The size of the screen a view controller's plain view fills.
constexpr CGRect screenBounds { {}, { 390, 844 } };
}

const runtime::Class& UIViewController::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIViewController>("UIViewController", &UIResponder::staticClass())
                                           .allocator([] { return std::make_shared<UIViewController>(); })
                                           .method("viewDidLoad", &UIViewController::viewDidLoad)
                                           .method("initWithNibName:bundle:", &UIViewController::initWithNibName)
                                           .method("initWithCoder:", &UIViewController::initWithCoder)
                                           .registerClass();
    return cls;
}

runtime::Id UIViewController::initWithNibName(std::shared_ptr<foundation::NSString> nibName, std::shared_ptr<foundation::NSBundle> bundle)
{
    MAIN_THREAD_ONLY();
    m_nibName = std::move(nibName);
    m_nibBundle = std::move(bundle);
    return shared_from_this();
}

runtime::Id UIViewController::initWithCoder(std::shared_ptr<foundation::NSCoder> coder)
{
    MAIN_THREAD_ONLY();
    if (!coder)
        return nullptr;
    // Any other coder leaves the loader empty, so loadView makes a plain view.
    if (auto storyboardCoder = std::dynamic_pointer_cast<UIStoryboardCoder>(coder))
        m_viewLoader = storyboardCoder->viewLoader();
    return shared_from_this();
}

std::shared_ptr<UIView> UIViewController::view()
{
    loadViewIfNeeded();
    return m_view;
}

void UIViewController::loadViewIfNeeded()
{
    MAIN_THREAD_ONLY();
    // m_view is set before viewDidLoad runs, so a call to view() from inside viewDidLoad returns
    // at once and does not load again.
    if (m_view)
        return;
    loadView();
    // This covers a loader that returns null and a loadView override that sets nothing, so
    // viewDidLoad always sees a view.
    if (!m_view)
        setView(UIView::create(screenBounds));
    viewDidLoad();
}

void UIViewController::loadView()
{
    setView(m_viewLoader ? m_viewLoader(*this) : UIView::create(screenBounds));
}

void UIViewController::viewDidLoad()
{
    MAIN_THREAD_ONLY();
}

void UIViewController::setView(std::shared_ptr<UIView> view)
{
    // The old view's back pointer is cleared, so its nextResponder no longer leads to this
    // controller.
    if (m_view)
        m_view->m_viewController.reset();
    m_view = std::move(view);
    if (m_view)
        m_view->m_viewController = std::static_pointer_cast<UIViewController>(shared_from_this());
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const
{
    // The chain ends here when no view is loaded or the view has no superview.
    return m_view ? m_view->superview() : nullptr;
}

RUNTIME_REGISTER_CLASS(UIViewController)

} // namespace uikit
