/*
 * Tests the share extension's view controller through the runtime class registry, its interface
 * file and a shown card. Both initializers are driven by selector on the class found under its
 * qualified name, and each must give distinct objects with nil outlets, empty data lists, an
 * unloaded view and the process-wide user defaults manager. A death test checks in a fresh process
 * that the first construction looks up the app-group container once. Card tests build a
 * ShownShareViewController, tap its buttons and read the extension context's request state and the
 * URLs the application was asked to open.
 */
#include "share-extension/ShareViewController.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/FileManagerCallCounter.h"
#include "tests/support/ShareInterfaceFile.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace lorvane {
namespace {

const runtime::Class& shareViewControllerClass()
{
    // Looking the class up by its qualified name checks how the runtime registers it; if the name
    // is missing, the failure is recorded without stopping the test, and the static class stands
    // in so the remaining checks still run.
    const runtime::Class* cls = runtime::ClassRegistry::shared().find("Lorvane_Share_Extension.ShareViewController");
    if (!cls)
        ADD_FAILURE() << "the share view controller is not registered under its qualified name";
    return cls ? *cls : ShareViewController::staticClass();
}

// A request offering nothing: the card stays open with nothing to load.
std::shared_ptr<extension::NSExtensionContext> requestOfferingNothing()
{
    // An item whose attachment list is empty, so the request is open but there is nothing to load.
    auto item = extension::NSExtensionItem::create();
    item->setAttachments(extension::NSExtensionItem::Attachments {});
    return extension::NSExtensionContext::create({ item });
}

// A controller from the interface file, serving a request and shown in a
// window of an application that can open the host app's URLs.
struct ShownShareViewController {
    // The application is declared before the window because the window is created from it; members
    // are initialised in declaration order.
    std::shared_ptr<uikit::UIApplication> application = uikit::UIApplication::create({ "com.QuindleApp" });
    // The context is made even when it is not handed to the controller, so a test can check that
    // it was left Open.
    std::shared_ptr<extension::NSExtensionContext> context = requestOfferingNothing();
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::create(application);
    std::shared_ptr<ShareViewController> controller = testing::shareViewControllerFromInterfaceFile();

    // Pass false to show the card with no extension context, as
    // CancelWithoutARequestEndsNothingAndOpensNothing does.
    explicit ShownShareViewController(bool servesARequest = true)
    {
        if (servesARequest)
            controller->setExtensionContext(context);
        window->setRootViewController(controller);
    }
};

// The ASSERT returns from this helper alone on a failed cast, so the field checks below never
// dereference a null controller.
void expectFreshState(const runtime::Id& initialised)
{
    auto controller = std::dynamic_pointer_cast<ShareViewController>(initialised);
    ASSERT_TRUE(controller);
    for (const std::string& outlet : testing::cardOutletNames())
        EXPECT_FALSE(controller->valueForKey(outlet)) << outlet;
    EXPECT_EQ(controller->userDefaults, ExtensionUserDefaultsManager::shared());
    EXPECT_TRUE(controller->sharedImageData.empty());
    EXPECT_TRUE(controller->sharedPdfData.empty());
    // Initialising must not load the view; only showing or touching it may.
    EXPECT_FALSE(controller->isViewLoaded());
}

TEST(ShareViewController, BothInitializersGiveTheSameFreshState)
{
    const runtime::Class& cls = shareViewControllerClass();

    // Both initializers go through performSelector on a freshly allocated instance, the way the
    // runtime itself creates the controller.
    runtime::Id fromNib = cls.allocate()->performSelector("initWithNibName:bundle:", nullptr, nullptr);
    runtime::Id fromCoder = cls.allocate()->performSelector("initWithCoder:", std::make_shared<foundation::NSCoder>());

    expectFreshState(fromNib);
    expectFreshState(fromCoder);
    // No nib name stays no name rather than becoming an empty one.
    EXPECT_FALSE(std::static_pointer_cast<ShareViewController>(fromNib)->nibName());
    // Each initialiser call must give its own object, not one cached controller.
    EXPECT_NE(fromNib, fromCoder);
}

TEST(ShareViewController, InitializerGivesNoControllerWhenTheBaseGivesNone)
{
    // A null coder must make initWithCoder: give no object rather than a half-built controller.
    EXPECT_FALSE(shareViewControllerClass().allocate()->performSelector("initWithCoder:", nullptr));
}

TEST(ShareViewController, TwoControllersHoldTheOneSharedManager)
{
    auto first = std::make_shared<ShareViewController>();
    auto second = std::make_shared<ShareViewController>();

    // Pointer equality, so both controllers hold the very same manager object.
    EXPECT_EQ(first->userDefaults, second->userDefaults);
    EXPECT_EQ(first->userDefaults, ExtensionUserDefaultsManager::shared());
}

TEST(ShareViewControllerDeathTest, FirstConstructionOpensTheSuiteOnceForEveryController)
{
    // Runs in a fresh process: the suite is opened by the first construction there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        bool entitledToAppGroup;
    };
    for (const Case& testCase : { Case { "suite to be had", true }, Case { "no suite to be had", false } }) {
        SCOPED_TRACE(testCase.name);
        // The inner block ends before std::exit, because std::exit does not unwind the stack;
        // leaving it destroys the environment and the call counter first. Any standard error
        // output is accepted, and the fprintf line is only there to show the values when the exit
        // code is 1.
        EXPECT_EXIT(
            {
                bool held = false;
                {
                    testing::TemporaryAppGroupEnvironment environment(testCase.entitledToAppGroup);
                    auto lookups = std::make_shared<testing::FileManagerCallCounter>(foundation::FileOperation::ContainerURL);
                    foundation::NSFileManager::defaultManager()->setFaultInjector(lookups);

                    auto first = shareViewControllerClass().allocate()->performSelector("initWithNibName:bundle:", nullptr, nullptr);
                    auto second = shareViewControllerClass().allocate()->performSelector("initWithCoder:", std::make_shared<foundation::NSCoder>());

                    auto firstController = std::dynamic_pointer_cast<ShareViewController>(first);
                    auto secondController = std::dynamic_pointer_cast<ShareViewController>(second);
                    bool made = firstController && secondController;
                    bool shared = made && firstController->userDefaults == secondController->userDefaults;
                    bool suite = made && firstController->userDefaults->userDefaults() != nullptr;
                    std::fprintf(stderr, "made=%d shared=%d suite=%d lookups=%d\n", made, shared, suite, lookups->count());
                    held = made && shared && suite == testCase.entitledToAppGroup && lookups->count() == 1;
                }
                std::exit(held ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(ShareViewController, RuntimeSeesItsMembersInDeclarationOrder)
{
    const runtime::Class& cls = shareViewControllerClass();
    // The list is the controller's own members in the order the runtime must report them.
    testing::expectPrincipalViewControllerMembers(cls, { "userDefaults", "sharedImageData", "sharedPdfData" });
}

TEST(ShareViewController, InterfaceFileConnectsTheEightOutletsAndTwoActions)
{
    auto controller = testing::shareViewControllerFromInterfaceFile();
    ASSERT_TRUE(controller);

    testing::expectInterfaceFileConnectsTheCard(*controller);
}

TEST(ShareViewController, TappingBackDoesNothing)
{
    ShownShareViewController shown;

    // The tap goes through the button's control events, so it also proves the action is wired to
    // the button.
    shown.controller->buttonBack->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);

    EXPECT_EQ(shown.context->requestState(), extension::NSExtensionContext::RequestState::Open);
    EXPECT_TRUE(shown.application->openedURLs().empty());
}

TEST(ShareViewController, TappingCancelEndsTheRequestWithTheCancellationError)
{
    ShownShareViewController shown;

    shown.controller->buttonCancel->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);

    // ASSERT here because the error checks below read cancellationError(), which only a cancelled
    // request is expected to carry.
    ASSERT_EQ(shown.context->requestState(), extension::NSExtensionContext::RequestState::Cancelled);
    EXPECT_EQ(shown.context->cancellationError()->domain(), "com.tarvesk.quindle.Lorvane-Share-Extension");
    EXPECT_EQ(shown.context->cancellationError()->code(), 0);
    EXPECT_EQ(shown.context->cancellationError()->localizedDescription(), "App extension closed");
    EXPECT_TRUE(shown.application->openedURLs().empty());
}

TEST(ShareViewController, CancelWithoutARequestEndsNothingAndOpensNothing)
{
    ShownShareViewController shown(/* servesARequest */ false);

    // Calling the action method directly with a null sender; without a context there is nothing to
    // cancel and the call must not fail.
    shown.controller->buttonCancelTapped(nullptr);

    EXPECT_FALSE(shown.controller->extensionContext());
    EXPECT_EQ(shown.context->requestState(), extension::NSExtensionContext::RequestState::Open);
    EXPECT_TRUE(shown.application->openedURLs().empty());
}

TEST(ShareViewController, OpenURLThroughTheRuntimeAnswersLikeTheMember)
{
    ShownShareViewController shown;
    const std::pair<const char*, bool> cases[] = { { "com.QuindleApp://edit", true }, { "elsewhere://edit", false } };

    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto url = foundation::NSURL::URLWithString(text);

        // Both calls run once per URL, so the two cases ask the application four times. That the
        // count is 4 while one URL answers false shows openedURLs records every attempt, not only
        // the answered ones.
        bool direct = shown.controller->openURL(url);
        bool throughRuntime = shown.controller->performSelector("openURL:", url) != nullptr;

        EXPECT_EQ(direct, expected);
        EXPECT_EQ(throughRuntime, expected);
    }
    EXPECT_EQ(shown.application->openedURLs().size(), 4u);
}

} // namespace
} // namespace lorvane
