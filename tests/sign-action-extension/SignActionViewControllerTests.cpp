/*
 * Tests the sign action extension's view controller the way the share extension's is tested: both
 * initializers through the runtime must give distinct controllers in the same fresh state, with
 * one list of images and no PDF list. A fixture shows the card from the interface file with the
 * built extension bundle set as the main bundle, so its labels and button titles come from that
 * bundle. Tapping Cancel must cancel the request with the same cancellation error the share
 * extension uses and open no URL.
 */
#include "sign-action-extension/SignActionViewController.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/SignInterfaceFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lorvane {
namespace {

const runtime::Class& signActionViewControllerClass()
{
    // If the qualified name is not registered, a non-fatal failure is recorded and the static
    // class is used so the remaining checks still run.
    const runtime::Class* cls = runtime::ClassRegistry::shared().find("Lorvane_Action_Extension_Sign.SignActionViewController");
    if (!cls)
        ADD_FAILURE() << "the sign action view controller is not registered under its qualified name";
    return cls ? *cls : SignActionViewController::staticClass();
}

void expectFreshState(const runtime::Id& initialised)
{
    auto controller = std::dynamic_pointer_cast<SignActionViewController>(initialised);
    // A failed cast returns from this helper only, so the checks below never dereference a null
    // controller.
    ASSERT_TRUE(controller);
    for (const std::string& outlet : testing::cardOutletNames())
        EXPECT_FALSE(controller->valueForKey(outlet)) << outlet;
    EXPECT_EQ(controller->userDefaults, ExtensionUserDefaultsManager::shared());
    EXPECT_TRUE(controller->sharedImageData.empty());
    // Unlike the share controller there is no PDF list to check.
    EXPECT_FALSE(controller->isViewLoaded());
}

TEST(SignActionViewController, BothInitializersGiveTheSameFreshState)
{
    const runtime::Class& cls = signActionViewControllerClass();

    runtime::Id fromNib = cls.allocate()->performSelector("initWithNibName:bundle:", nullptr, nullptr);
    runtime::Id fromCoder = cls.allocate()->performSelector("initWithCoder:", std::make_shared<foundation::NSCoder>());

    expectFreshState(fromNib);
    expectFreshState(fromCoder);
    EXPECT_NE(fromNib, fromCoder);
}

TEST(SignActionViewController, InitializerGivesNoControllerWithoutACoder)
{
    // A null coder must give no object, not a half-built controller.
    EXPECT_FALSE(signActionViewControllerClass().allocate()->performSelector("initWithCoder:", nullptr));
}

TEST(SignActionViewController, RuntimeSeesItsMembersInDeclarationOrder)
{
    const runtime::Class& cls = signActionViewControllerClass();
    // The registered name must be exactly the qualified one that the lookup above uses.
    EXPECT_EQ(cls.name(), "Lorvane_Action_Extension_Sign.SignActionViewController");
    // One list of images; the sign extension keeps no PDF list.
    testing::expectPrincipalViewControllerMembers(cls, { "userDefaults", "sharedImageData" });
}

TEST(SignActionViewController, InterfaceFileConnectsTheEightOutletsAndTwoActions)
{
    auto controller = testing::signActionViewControllerFromInterfaceFile();
    ASSERT_TRUE(controller);

    testing::expectInterfaceFileConnectsTheCard(*controller);
}

// The card as the sign action extension shows it: its interface file, its
// bundle as the main one, serving a request that offers nothing, in a window
// of an application that can open the host app's URLs.
class ShownSignActionViewController : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::shared_ptr<foundation::NSError> error;
        // The bundle is loaded from the built .appex path; the error pointer is only filled when
        // that fails.
        auto bundle = foundation::NSBundle::bundleWithPath(LORVANE_EXTENSION_EXECUTABLE ".appex", &error);
        ASSERT_TRUE(bundle) << error->localizedDescription();
        // Making it the main bundle is what lets the interface file's texts come from the sign
        // bundle; it must happen before the controller is created.
        foundation::NSBundle::setMainBundle(bundle);
        m_controller = testing::signActionViewControllerFromInterfaceFile();
        ASSERT_TRUE(m_controller);
        auto item = extension::NSExtensionItem::create();
        item->setAttachments(extension::NSExtensionItem::Attachments {});
        m_context = extension::NSExtensionContext::create({ item });
        m_controller->setExtensionContext(m_context);

        // The context is attached before the controller becomes the window's root, so the card is
        // shown already serving a request.
        m_window->setRootViewController(m_controller);
    }

    // Declared first, so it is constructed before and destroyed after every other member of the
    // fixture.
    const testing::SavedAppGroupState m_saved;
    // The application is declared before the window because the window is created from it.
    const std::shared_ptr<uikit::UIApplication> m_application = uikit::UIApplication::create({ "com.QuindleApp" });
    const std::shared_ptr<uikit::UIWindow> m_window = uikit::UIWindow::create(m_application);
    std::shared_ptr<extension::NSExtensionContext> m_context;
    std::shared_ptr<SignActionViewController> m_controller;
};

TEST_F(ShownSignActionViewController, CardShowsTheTextsOfTheSignBundle)
{
    // These are the sign bundle's texts, which the main-bundle switch in SetUp makes the card use.
    EXPECT_EQ(m_controller->labelTitle->text(), "Share with Quindle");
    EXPECT_EQ(m_controller->labelDescription->text(), "Quindle will receive the selected file for editing.");
    EXPECT_EQ(m_controller->labelSupportedTypes->text(), "Images and PDF documents are supported");
    EXPECT_EQ(m_controller->buttonConfirm->titleForState(uikit::UIControlState::Normal), "Share");
    EXPECT_EQ(m_controller->buttonCancel->titleForState(uikit::UIControlState::Normal), "Cancel");
}

TEST_F(ShownSignActionViewController, TappingCancelEndsTheRequestWithTheCancellationErrorAndOpensNothing)
{
    // The tap goes through the button's control events, proving the Cancel action is wired to the
    // button.
    m_controller->buttonCancel->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);

    // ASSERT because the error checks below depend on the request having been cancelled.
    ASSERT_EQ(m_context->requestState(), extension::NSExtensionContext::RequestState::Cancelled);
    EXPECT_EQ(m_context->cancellationError()->domain(), "com.tarvesk.quindle.Lorvane-Share-Extension");
    EXPECT_EQ(m_context->cancellationError()->code(), 0);
    EXPECT_EQ(m_context->cancellationError()->localizedDescription(), "App extension closed");
    EXPECT_TRUE(m_application->openedURLs().empty());
}

} // namespace
} // namespace lorvane
