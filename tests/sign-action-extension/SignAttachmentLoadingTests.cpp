/*
 * Tests how SignActionViewController loads image attachments of its extension request into
 * sharedImageData. Each test builds a request with the fixture's file, offer and serve helpers, or
 * with HeldLoads providers. It then starts loading, either by calling loadSharedItems or by
 * showing the controller in a window. Next it either waits on the tracker or releases held
 * completions one at a time with finish, and checks which loads started, what the list holds and
 * in what order. The shared LoadingGuards typed suite is also instantiated here for this
 * controller.
 */
#include "sign-action-extension/SignActionViewController.h"

#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/FileManagerCallCounter.h"
#include "tests/support/AttachmentLoadingTest.h"
#include "tests/support/HeldLoads.h"
#include "tests/support/LoadingGuardTests.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/SignInterfaceFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using extension::NSExtensionContext;
using extension::NSExtensionItem;
using extension::NSItemProvider;
using RequestState = NSExtensionContext::RequestState;
using testing::HeldLoads;

// Wraps a path as a file URL, so a HeldLoads provider delivers the same kind of item that offer
// gives a file attachment.
runtime::Id fileURL(const fs::path& path)
{
    return foundation::NSURL::fileURLWithPath(path);
}

// Fixing the template argument makes the fixture's m_controller a default-constructed
// SignActionViewController, which some tests replace.
class SignAttachmentLoading : public testing::AttachmentLoadingTest<SignActionViewController> { };

} // namespace

namespace testing {
// Runs every test of the LoadingGuards typed pattern against the sign controller, with names
// prefixed "Sign".
INSTANTIATE_TYPED_TEST_SUITE_P(Sign, LoadingGuards, SignActionViewController);
}

namespace {

TEST_F(SignAttachmentLoading, AnImageOfferedAsAFileGivesExactlyItsBytes)
{
    // The length 14 is given explicitly because the text holds a zero byte that the C-string
    // constructor would stop at. The check then covers bytes after the NUL and the 0xff byte
    // surviving the load.
    const std::string bytes("\x89PNG\r\n\x1a\n\x00\xff end", 14);
    // The provider is counted in m_loads, which is the tracker waitForLoads polls and started()
    // reads.
    auto context = serve({ offer(file("photo.png", bytes), foundation::kUTTypePNG) });

    m_controller->loadSharedItems();
    // Runs the main loop until the tracker reports every started load delivered, and fails the
    // test if that takes longer than HeldLoads::patience.
    waitForLoads();

    EXPECT_EQ(m_loads->started(), 1u);
    EXPECT_THAT(testing::contentsOf(m_controller->sharedImageData), ::testing::ElementsAre(bytes));
    // Loading alone does not finish the request; only the confirm tests see it complete.
    EXPECT_EQ(context->requestState(), RequestState::Open);
}

TEST_F(SignAttachmentLoading, AnImageBesideAPDFIsTheOnlyOneLoadedWhileTheCardCountsBoth)
{
    const testing::SavedAppGroupState saved;
    std::shared_ptr<foundation::NSError> error;
    // The macro must be a string literal for ".appex" to join it. The main bundle is replaced
    // before the controller is built from its interface file on the next line.
    foundation::NSBundle::setMainBundle(foundation::NSBundle::bundleWithPath(LORVANE_EXTENSION_EXECUTABLE ".appex", &error));
    ASSERT_TRUE(foundation::NSBundle::mainBundle()) << error->localizedDescription();
    // Replaces the fixture's default controller with one built from the interface file, whose
    // label the last check reads.
    m_controller = testing::signActionViewControllerFromInterfaceFile();
    ASSERT_TRUE(m_controller);
    // serve must run after the replacement, because it sets the context on m_controller; served
    // earlier, the request would go to the discarded controller.
    serve({
        offer(file("scan.pdf", "%PDF-1.4 document"), foundation::kUTTypePDF),
        offer(file("photo.jpg", "jpeg bytes"), foundation::kUTTypeJPEG),
    });
    auto window = uikit::UIWindow::create(uikit::UIApplication::create({}));

    // No loadSharedItems call here: placing the controller in a window is what starts its loading.
    window->setRootViewController(m_controller);
    waitForLoads();

    // One start for two attachments: the PDF is not loaded.
    EXPECT_EQ(m_loads->started(), 1u);
    EXPECT_THAT(testing::contentsOf(m_controller->sharedImageData), ::testing::ElementsAre("jpeg bytes"));
    // The label counts every attachment, 2 here, not only the one image that loaded.
    EXPECT_EQ(m_controller->labelDescription->text(), "Quindle will receive 2 selected files for editing.");
}

TEST_F(SignAttachmentLoading, AttachmentsOfNoImageTypeStartNoLoadAndLeaveTheRequestOpen)
{
    // A PDF, a plain text file and a web URL of URL type: none of them is an image type.
    auto context = serve({
        offer(file("scan.pdf", "%PDF-1.4 document"), foundation::kUTTypePDF),
        offer(file("notes.txt", "notes"), foundation::kUTTypePlainText),
        NSItemProvider::create(foundation::NSURL::URLWithString("https://example.com/"), foundation::kUTTypeURL, m_loads),
    });

    m_controller->loadSharedItems();

    // Nothing is waited for, since with zero starts no completion is pending.
    EXPECT_EQ(m_loads->started(), 0u);
    EXPECT_EQ(context->requestState(), RequestState::Open);
    EXPECT_TRUE(m_controller->sharedImageData.empty());
}

TEST_F(SignAttachmentLoading, TheListHoldsTheImagesInTheOrderTheirLoadsFinished)
{
    // Each provider's completion is held until finish(index) releases it, so the test chooses the
    // order in which loads finish.
    HeldLoads loads;
    serve({
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("1.jpg", "first offered"))),
        loads.provider(foundation::kUTTypePNG, fileURL(file("2.png", "second offered"))),
    });
    m_controller->loadSharedItems();

    // The second-offered load finishes first, so the expected list is the reverse of the offering
    // order: items are appended as loads complete.
    loads.finish(1);
    loads.finish(0);

    EXPECT_THAT(testing::contentsOf(m_controller->sharedImageData), ::testing::ElementsAre("second offered", "first offered"));
}

TEST_F(SignAttachmentLoading, AnImageDeliveredAsAnythingButAURLAddsNothing)
{
    struct Case {
        const char* name;
        runtime::Id item;
    };
    // A plain object stands in for an image object: neither is a URL.
    const Case cases[] = {
        { "an image object", std::make_shared<runtime::NSObject>() },
        { "raw data", foundation::NSData::create({ 0x89, 'P', 'N', 'G' }) },
    };
    HeldLoads loads;
    std::vector<std::shared_ptr<NSItemProvider>> attachments;
    // Both are offered as PNG so that the type check passes, and the only difference is what each
    // load delivers.
    for (const Case& testCase : cases)
        attachments.push_back(loads.provider(foundation::kUTTypePNG, testCase.item));
    serve(attachments);
    m_controller->loadSharedItems();

    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);

        // Cases are released one by one: after the first, delivered() is 1, after the second it is
        // 2, and the list is checked empty after each.
        loads.finish(index);

        EXPECT_EQ(loads.tracker()->delivered(), index + 1);
        EXPECT_TRUE(m_controller->sharedImageData.empty());
    }
}

TEST_F(SignAttachmentLoading, LoadsFinishingAfterTheControllerIsGoneDropTheirBytesAndDidNotKeepItAlive)
{
    const testing::SavedAppGroupState saved;
    // Put in the file manager's fault-injector slot, where it counts ReadData calls. This shows
    // whether each late completion still read its file.
    auto reads = std::make_shared<testing::FileManagerCallCounter>(foundation::FileOperation::ReadData);
    foundation::NSFileManager::defaultManager()->setFaultInjector(reads);
    HeldLoads loads;
    serve({
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("a.jpg", "late"))),
        loads.provider(foundation::kUTTypePNG, fileURL(file("b.png", "later"))),
    });
    m_controller->loadSharedItems();
    // Watches the controller's lifetime without owning it.
    std::weak_ptr<SignActionViewController> weakController = m_controller;

    // Drops the test's only strong reference. Expiry right away shows that the two pending loads
    // hold no strong reference to the controller.
    m_controller.reset();
    ASSERT_TRUE(weakController.expired());
    // Both completions run after the controller is gone.
    loads.finish(0);
    loads.finish(1);

    // Each completion read its file before finding the controller gone.
    EXPECT_EQ(reads->count(), 2);
    EXPECT_EQ(loads.tracker()->delivered(), 2u);
}

} // namespace
} // namespace lorvane
