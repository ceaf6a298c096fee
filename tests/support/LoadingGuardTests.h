/*
 * Typed test cases, shared by both principal view controllers, for how loadSharedItems guards the
 * extension request before it loads anything. The suite derives from AttachmentLoadingTest, and
 * each case uses that fixture's serveItems, offer, file, m_controller and m_loads; loads started
 * are counted through m_loads. Three cases are registered. Requests with nothing to load from are
 * cancelled with a fixed error. An empty first attachment list leaves the request open. A
 * controller with no request touches nothing.
 */
#pragma once

// Tests of the loading's guards, which both principal view controllers share.
// Include in one file of a test program, then instantiate for its controller:
//     INSTANTIATE_TYPED_TEST_SUITE_P(Share, LoadingGuards, ShareViewController);

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/UTType.h"
#include "tests/support/AttachmentLoadingTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace lorvane::testing {

// The body is empty because all fixture state and helpers come from AttachmentLoadingTest for the
// given Controller.
template<typename Controller>
class LoadingGuards : public AttachmentLoadingTest<Controller> { };

TYPED_TEST_SUITE_P(LoadingGuards);

TYPED_TEST_P(LoadingGuards, RequestsWithNothingToLoadFromAreCancelledBeforeAnyLoad)
{
    using extension::NSExtensionItem;
    auto withoutList = NSExtensionItem::create();
    auto withList = NSExtensionItem::create();
    withList->setAttachments(NSExtensionItem::Attachments { this->offer(this->file("photo.jpg", "jpeg"), foundation::kUTTypeJPEG) });
    struct Case {
        const char* name;
        std::vector<runtime::Id> inputItems;
    };
    // Where a case has a second item, that item is loadable, so a cancellation shows that only the
    // first input item is looked at.
    const Case cases[] = {
        { "no input item", {} },
        { "first item not an extension item", { foundation::NSString::create("text"), withList } },
        { "first item without an attachment list", { withoutList, withList } },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto context = this->serveItems(testCase.inputItems);

        this->m_controller->loadSharedItems();

        // This is an ASSERT so that a case which did not cancel stops before cancellationError()
        // is dereferenced below.
        ASSERT_EQ(context->requestState(), extension::NSExtensionContext::RequestState::Cancelled);
        EXPECT_EQ(context->cancellationError()->domain(), "com.tarvesk.quindle.Lorvane-Share-Extension");
        EXPECT_EQ(context->cancellationError()->code(), 0);
        EXPECT_EQ(context->cancellationError()->localizedDescription(), "App extension closed");
        EXPECT_EQ(this->m_loads->started(), 0u);
    }
}

TYPED_TEST_P(LoadingGuards, AnEmptyFirstAttachmentListLoadsNothingAndLeavesTheRequestOpen)
{
    using extension::NSExtensionItem;
    auto empty = NSExtensionItem::create();
    // This list exists but is empty, unlike withoutList in the previous test, which has none; that
    // case cancels and this one must not.
    empty->setAttachments(NSExtensionItem::Attachments {});
    auto later = NSExtensionItem::create();
    later->setAttachments(NSExtensionItem::Attachments { this->offer(this->file("photo.jpg", "jpeg"), foundation::kUTTypeJPEG) });
    auto context = this->serveItems({ empty, later });

    this->m_controller->loadSharedItems();

    EXPECT_EQ(context->requestState(), extension::NSExtensionContext::RequestState::Open);
    EXPECT_EQ(this->m_loads->started(), 0u);
}

TYPED_TEST_P(LoadingGuards, WithoutARequestNothingIsLoadedOrEnded)
{
    auto item = extension::NSExtensionItem::create();
    item->setAttachments(extension::NSExtensionItem::Attachments { this->offer(this->file("photo.jpg", "jpeg"), foundation::kUTTypeJPEG) });
    // A request the controller does not serve.
    auto elsewhere = extension::NSExtensionContext::create({ item });

    this->m_controller->loadSharedItems();

    // The controller was never given a context, and the context built above must stay open with no
    // load started.
    EXPECT_FALSE(this->m_controller->extensionContext());
    EXPECT_EQ(elsewhere->requestState(), extension::NSExtensionContext::RequestState::Open);
    EXPECT_EQ(this->m_loads->started(), 0u);
}

// Each TYPED_TEST_P must be named here before the suite can be instantiated for a controller.
REGISTER_TYPED_TEST_SUITE_P(LoadingGuards, RequestsWithNothingToLoadFromAreCancelledBeforeAnyLoad,
    AnEmptyFirstAttachmentListLoadsNothingAndLeavesTheRequestOpen, WithoutARequestNothingIsLoadedOrEnded);

} // namespace lorvane::testing
