/*
 * Checks the base view controller's view lifecycle. The first request for the view runs loadView
 * and then viewDidLoad once, and later requests and loadViewIfNeeded reuse that view. A default
 * view gets a 390 by 844 frame and has the controller as its next responder, and a view set in
 * loadView is kept. It also checks what the two initialiser selectors answer through
 * performSelector.
 */
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

#include <gtest/gtest.h>

#include <memory>

using uikit::UIView;
using uikit::UIViewController;

namespace {

// Counts the hook calls and records whether the view already counts as loaded while viewDidLoad
// runs, so the test can tell that the view is in place before that hook.
class CountingController final : public UIViewController {
public:
    int loadViewCalls = 0;
    int viewDidLoadCalls = 0;
    bool viewWasLoadedInViewDidLoad = false;

    void loadView() override
    {
        ++loadViewCalls;
        UIViewController::loadView();
    }

    void viewDidLoad() override
    {
        ++viewDidLoadCalls;
        viewWasLoadedInViewDidLoad = isViewLoaded();
        // Asking for the view again from here must not load it a second time.
        view();
    }
};

// Sets a view of its own, the way a controller that builds its view in code does.
class CustomViewController final : public UIViewController {
public:
    std::shared_ptr<UIView> custom = UIView::create({ {}, { 320, 200 } });

    void loadView() override { setView(custom); }
};

TEST(UIViewControllerTests, LoadsItsViewOnceOnFirstUse)
{
    auto controller = std::make_shared<CountingController>();
    ASSERT_FALSE(controller->isViewLoaded());

    auto first = controller->view();
    auto second = controller->view();
    controller->loadViewIfNeeded();

    EXPECT_TRUE(first);
    EXPECT_EQ(first, second);
    // Three requests for the view, one of them made from inside viewDidLoad, still give a single
    // load.
    EXPECT_EQ(controller->loadViewCalls, 1);
    EXPECT_EQ(controller->viewDidLoadCalls, 1);
    EXPECT_TRUE(controller->viewWasLoadedInViewDidLoad);
}

TEST(UIViewControllerTests, PlainViewFillsTheScreenAndLeadsToTheController)
{
    auto controller = std::make_shared<UIViewController>();

    auto view = controller->view();

    EXPECT_EQ(view->frame(), (uikit::CGRect { {}, { 390, 844 } }));
    EXPECT_EQ(view->nextResponder(), controller);
}

TEST(UIViewControllerTests, KeepsTheViewItsLoadViewSets)
{
    auto controller = std::make_shared<CustomViewController>();

    auto view = controller->view();

    EXPECT_EQ(view, controller->custom);
    EXPECT_EQ(view->nextResponder(), controller);
}

TEST(UIViewControllerTests, InitialisersAnswerTheControllerItself)
{
    auto controller = std::make_shared<UIViewController>();

    EXPECT_EQ(controller->performSelector("initWithNibName:bundle:", nullptr, nullptr), controller);
    // The coder initialiser answers null here, while the nib initialiser answers the controller
    // itself.
    EXPECT_EQ(controller->performSelector("initWithCoder:", nullptr), nullptr);
}

} // namespace
