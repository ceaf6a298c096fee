/*
 * Tests NSExtensionItem's optional attachment list and the request life cycle of
 * NSExtensionContext. A context starts Open with the input items it was given. The first call to
 * completeRequestReturningItems or cancelRequestWithError moves it to Completed or Cancelled, and
 * any later end call changes nothing. Completion handlers are queued on the main queue, not called
 * right away, so the tests drain that queue with NSRunLoop::drainMainQueue before checking what
 * the handlers recorded.
 */
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using extension::NSExtensionContext;
using extension::NSExtensionItem;
using extension::NSItemProvider;
using foundation::NSRunLoop;
using RequestState = NSExtensionContext::RequestState;

namespace {

TEST(NSExtensionItemTest, AttachmentListIsAbsentUntilSetAndDiffersFromAnEmptyOne)
{
    auto item = NSExtensionItem::create();
    // A new item's list is nullopt. Setting an empty list makes the list present but empty.
    EXPECT_FALSE(item->attachments().has_value());

    item->setAttachments(NSExtensionItem::Attachments {});
    ASSERT_TRUE(item->attachments().has_value());
    EXPECT_TRUE(item->attachments()->empty());

    auto photo = NSItemProvider::create(foundation::NSURL::fileURLWithPath("/tmp/a.jpg"), foundation::kUTTypeJPEG);
    auto notes = NSItemProvider::create(foundation::NSURL::fileURLWithPath("/tmp/b.txt"), foundation::kUTTypePlainText);
    item->setAttachments(NSExtensionItem::Attachments { photo, notes });
    ASSERT_TRUE(item->attachments().has_value());
    // Order is kept, and providers are compared by identity.
    EXPECT_THAT(*item->attachments(), ::testing::ElementsAre(photo, notes));

    // nullopt puts the list back to absent.
    item->setAttachments(std::nullopt);
    EXPECT_FALSE(item->attachments().has_value());
}

// Completion handlers run on the main queue and capture the test's locals.
class NSExtensionContextTest : public ::testing::Test {
protected:
    // Runs any handler a test left queued so that it does not run during a later test.
    void TearDown() override { NSRunLoop::drainMainQueue(); }

    static std::shared_ptr<foundation::NSError> userCancelled()
    {
        return foundation::NSError::create(foundation::NSCocoaErrorDomain, 3072);
    }
};

TEST_F(NSExtensionContextTest, ANewRequestIsOpenWithItsInputItemsOfAnyClass)
{
    // Input items are held as runtime::Id, so an object of another class, such as a string, is
    // kept as given.
    runtime::Id extensionItem = NSExtensionItem::create();
    runtime::Id text = foundation::NSString::create("not an extension item");
    auto context = NSExtensionContext::create({ extensionItem, text });

    EXPECT_THAT(context->inputItems(), ::testing::ElementsAre(extensionItem, text));
    EXPECT_EQ(context->requestState(), RequestState::Open);
    EXPECT_EQ(context->cancellationError(), nullptr);
    // Nothing is returned until the request completes.
    EXPECT_FALSE(context->returnedItems().has_value());
}

TEST_F(NSExtensionContextTest, CompletingKeepsTheItemsAndRunsTheHandlerLaterOnTheMainQueue)
{
    auto context = NSExtensionContext::create({});
    runtime::Id reply = NSExtensionItem::create();
    std::vector<bool> expiredValues;
    bool handlerOnMainThread = false;

    // The handler is queued, not called here, so expiredValues stays empty until the drain below.
    context->completeRequestReturningItems(std::vector { reply }, [&](bool expired) {
        expiredValues.push_back(expired);
        handlerOnMainThread = foundation::isMainThread();
    });

    EXPECT_EQ(context->requestState(), RequestState::Completed);
    ASSERT_TRUE(context->returnedItems().has_value());
    EXPECT_THAT(*context->returnedItems(), ::testing::ElementsAre(reply));
    EXPECT_TRUE(expiredValues.empty());

    NSRunLoop::drainMainQueue();
    // The handler ran exactly once and was passed false.
    EXPECT_THAT(expiredValues, ::testing::ElementsAre(false));
    EXPECT_TRUE(handlerOnMainThread);
}

TEST_F(NSExtensionContextTest, CompletingFirstIgnoresLaterEnds)
{
    auto context = NSExtensionContext::create({});
    runtime::Id firstReply = NSExtensionItem::create();
    runtime::Id secondReply = NSExtensionItem::create();
    int firstHandlerCalls = 0;
    int secondHandlerCalls = 0;

    context->completeRequestReturningItems(std::vector { firstReply }, [&](bool) { ++firstHandlerCalls; });
    // This cancel and the completion after it both come after the request has ended, so they are
    // ignored. No error is recorded, the first items stay, and the second handler is never queued.
    context->cancelRequestWithError(userCancelled());
    context->completeRequestReturningItems(std::vector { secondReply }, [&](bool) { ++secondHandlerCalls; });
    NSRunLoop::drainMainQueue();

    EXPECT_EQ(context->requestState(), RequestState::Completed);
    EXPECT_EQ(context->cancellationError(), nullptr);
    ASSERT_TRUE(context->returnedItems().has_value());
    EXPECT_THAT(*context->returnedItems(), ::testing::ElementsAre(firstReply));
    EXPECT_EQ(firstHandlerCalls, 1);
    EXPECT_EQ(secondHandlerCalls, 0);
}

TEST_F(NSExtensionContextTest, CancellingFirstIgnoresLaterEnds)
{
    auto context = NSExtensionContext::create({});
    auto firstError = userCancelled();
    int handlerCalls = 0;

    context->cancelRequestWithError(firstError);
    // Completing after a cancel leaves the state alone and never runs its handler.
    context->completeRequestReturningItems(std::vector<runtime::Id> {}, [&](bool) { ++handlerCalls; });
    context->cancelRequestWithError(userCancelled());
    NSRunLoop::drainMainQueue();

    EXPECT_EQ(context->requestState(), RequestState::Cancelled);
    // The error kept is the first one passed in, compared by pointer.
    EXPECT_EQ(context->cancellationError(), firstError);
    EXPECT_FALSE(context->returnedItems().has_value());
    EXPECT_EQ(handlerCalls, 0);
}

} // namespace
