/*
 * Tests the responder chain and view ownership in UIKit. chainAfter follows nextResponder from a
 * responder until it reaches null, and the tests compare that list with the objects expected in
 * order. Other tests check that a controller does not keep its view's superview alive. They also
 * check that replacing a window's root controller swaps the shown view, and that moving or
 * removing subviews updates superviews and releases views held nowhere else.
 */
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using uikit::UIApplication;
using uikit::UIResponder;
using uikit::UIView;
using uikit::UIViewController;
using uikit::UIWindow;

namespace {

// Every responder after the given one, up to the end of the chain.
std::vector<UIResponder*> chainAfter(const UIResponder& responder)
{
    std::vector<UIResponder*> chain;
    // Collects raw pointers. The test's shared_ptrs keep the objects alive while they are
    // compared.
    for (auto next = responder.nextResponder(); next; next = next->nextResponder())
        chain.push_back(next.get());
    return chain;
}

TEST(UIResponderChainTests, LeadsFromASubviewThroughTheRootControllerAndWindowToTheApplication)
{
    auto application = UIApplication::create({});
    auto window = UIWindow::create(application);
    auto controller = std::make_shared<UIViewController>();
    auto button = UIView::create();
    controller->view()->addSubview(button);

    window->setRootViewController(controller);

    // The button's superview is the controller's view, whose next responder is its controller.
    // Next comes the window it is root of, then the application passed to UIWindow::create.
    EXPECT_THAT(chainAfter(*button),
        testing::ElementsAre(controller->view().get(), controller.get(), window.get(), application.get()));
}

TEST(UIResponderChainTests, LeadsFromAnEmbeddedControllerToItsViewsSuperview)
{
    auto application = UIApplication::create({});
    auto window = UIWindow::create(application);
    auto container = UIView::create();
    window->addSubview(container);
    auto controller = std::make_shared<UIViewController>();

    container->addSubview(controller->view());

    // A controller's next responder is its view's superview, not its own view, while the view's
    // next responder is the controller.
    EXPECT_THAT(chainAfter(*controller), testing::ElementsAre(container.get(), window.get(), application.get()));
    EXPECT_EQ(controller->view()->nextResponder().get(), controller.get());
}

TEST(UIResponderChainTests, EndsAtAViewOrControllerOutsideAnyWindow)
{
    auto controller = std::make_shared<UIViewController>();
    auto lone = UIView::create();

    EXPECT_EQ(controller->nextResponder(), nullptr);
    // Asking a controller for its next responder does not load its view.
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_EQ(lone->nextResponder(), nullptr);
    EXPECT_EQ(UIApplication::create({})->nextResponder(), nullptr);
}

TEST(UIResponderChainTests, ControllerDoesNotKeepItsViewsSuperviewAlive)
{
    auto controller = std::make_shared<UIViewController>();
    auto container = UIView::create();
    container->addSubview(controller->view());

    // The local was the container's only strong owner, so the view's link to its superview must
    // not keep it alive.
    container.reset();

    EXPECT_EQ(controller->view()->superview(), nullptr);
    EXPECT_EQ(controller->nextResponder(), nullptr);
}

TEST(UIWindowTests, ReplacingTheRootControllerSwapsTheShownView)
{
    auto window = UIWindow::create(UIApplication::create({}));
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    window->setRootViewController(first);

    window->setRootViewController(second);

    EXPECT_EQ(window->rootViewController(), second);
    // The first controller's view is removed, leaving only the second's as a subview.
    EXPECT_THAT(window->subviews(), testing::ElementsAre(second->view()));
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), window);
}

TEST(UIViewTests, AddingAViewToAnotherSuperviewMovesIt)
{
    auto from = UIView::create();
    auto to = UIView::create();
    auto child = UIView::create({ { 1, 2 }, { 30, 40 } });
    from->addSubview(child);

    to->addSubview(child);

    EXPECT_TRUE(from->subviews().empty());
    EXPECT_THAT(to->subviews(), testing::ElementsAre(child));
    EXPECT_EQ(child->superview(), to);
    // Bounds keep the frame's size but not its origin, (1, 2).
    EXPECT_EQ(child->bounds(), (uikit::CGRect { {}, { 30, 40 } }));
}

// Notes its destruction without holding a reference that would keep its memory.
class WatchedView final : public UIView {
public:
    explicit WatchedView(bool& destroyed)
        : m_destroyed(destroyed)
    {
    }
    // Writes through the reference, so the flag must outlive the view, as the test's local does.
    ~WatchedView() override { m_destroyed = true; }

private:
    bool& m_destroyed;
};

TEST(UIViewTests, RemovingAViewThatOnlyItsSuperviewHoldsReleasesIt)
{
    bool destroyed = false;
    auto parent = UIView::create();
    // The parent's subview list holds the only reference to the watched view.
    parent->addSubview(std::make_shared<WatchedView>(destroyed));
    // A child of its own shows that subviews do not keep their superview alive in return.
    parent->subviews().front()->addSubview(UIView::create());

    parent->subviews().front()->removeFromSuperview();

    EXPECT_TRUE(parent->subviews().empty());
    EXPECT_TRUE(destroyed);
}

} // namespace
