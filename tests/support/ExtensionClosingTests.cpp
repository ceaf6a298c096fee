/*
 * Checks that closing an extension cancels its context's request with a one-entry error that has a
 * fixed domain, code zero and the description shown.
 */
#include "support/ExtensionClosing.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/UIViewController.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(ExtensionClosing, CancelsTheRequestWithTheCancellationError)
{
    auto controller = std::make_shared<uikit::UIViewController>();
    auto context = extension::NSExtensionContext::create({});
    // The controller holds the context, so closeExtension, which is given only the controller, can
    // reach the request to cancel it.
    controller->setExtensionContext(context);

    closeExtension(*controller);

    ASSERT_EQ(context->requestState(), extension::NSExtensionContext::RequestState::Cancelled);
    auto error = context->cancellationError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "com.tarvesk.quindle.Lorvane-Share-Extension");
    EXPECT_EQ(error->code(), 0);
    EXPECT_EQ(error->localizedDescription(), "App extension closed");
    EXPECT_EQ(error->userInfo().size(), 1u);
}

} // namespace
} // namespace lorvane
