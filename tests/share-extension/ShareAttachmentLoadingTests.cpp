/*
 * Checks how the share view controller loads the files offered to it: which attachment types start
 * a load, which list the image and PDF bytes go to, the order those lists keep, which load results
 * add bytes, and which files give none. HeldLoads providers keep each load pending until finish is
 * called, so a test decides when results arrive and in what order. Further tests check that
 * pending loads do not keep the controller alive and that the image type identifier is one shared
 * value across threads. The shared LoadingGuards suite also runs against this controller.
 */
#include "share-extension/ShareViewController.h"

#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"
#include "tests/support/AttachmentLoadingTest.h"
#include "tests/support/HeldLoads.h"
#include "tests/support/LoadingGuardTests.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/FileManagerCallCounter.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using extension::NSExtensionContext;
using extension::NSExtensionItem;
using extension::NSItemProvider;
using RequestState = NSExtensionContext::RequestState;
using testing::HeldLoads;

// Wraps a path as a file URL, the item a provider hands back for a file.
runtime::Id fileURL(const fs::path& path)
{
    return foundation::NSURL::fileURLWithPath(path);
}

class ShareAttachmentLoading : public testing::AttachmentLoadingTest<ShareViewController> { };

} // namespace

namespace testing {
// Runs every test of the LoadingGuards typed suite against ShareViewController under the Share
// prefix.
INSTANTIATE_TYPED_TEST_SUITE_P(Share, LoadingGuards, ShareViewController);
}

namespace {

TEST_F(ShareAttachmentLoading, ImagesAndPDFsGoToTheirListsAndOtherTypesAreSkipped)
{
    auto context = serve({
        offer(file("a.jpg", "first image"), foundation::kUTTypeJPEG),
        offer(file("notes.txt", "notes"), foundation::kUTTypePlainText),
        offer(file("c.pdf", "%PDF-1.4 document"), foundation::kUTTypePDF),
        NSItemProvider::create(foundation::NSURL::URLWithString("https://example.com/"), foundation::kUTTypeURL, m_loads),
        offer(file("b.png", "\x89PNG second image"), foundation::kUTTypePNG),
    });

    m_controller->loadSharedItems();
    waitForLoads(m_loads);

    // The plain-text file and the web URL are skipped without loading, so only the JPEG, PDF and
    // PNG start, 3 of the 5. Images are compared unordered because the two loads may finish in
    // either order, and loading leaves the request open.
    EXPECT_EQ(m_loads->started(), 3u);
    EXPECT_THAT(testing::contentsOf(m_controller->sharedImageData), ::testing::UnorderedElementsAre("first image", "\x89PNG second image"));
    EXPECT_THAT(testing::contentsOf(m_controller->sharedPdfData), ::testing::ElementsAre("%PDF-1.4 document"));
    EXPECT_EQ(context->requestState(), RequestState::Open);
}

TEST_F(ShareAttachmentLoading, AnAttachmentThatIsBothAnImageAndAPDFLoadsOnceAsAnImage)
{
    auto both = NSItemProvider::create(m_loads);
    auto deliver = [](std::string path) {
        // Hands the completion the file URL right away and ignores the options dictionary.
        return [path](NSItemProvider::CompletionHandler completion, std::shared_ptr<foundation::NSDictionary>) {
            completion(fileURL(path), nullptr);
        };
    };
    // The PDF is registered first, so only the order of the tests decides.
    both->registerItemForTypeIdentifier(foundation::kUTTypePDF, deliver(file("scan.pdf", "pdf bytes")));
    both->registerItemForTypeIdentifier(foundation::kUTTypePNG, deliver(file("scan.png", "png bytes")));
    serve({ both });

    m_controller->loadSharedItems();
    waitForLoads(m_loads);

    // Only one load runs: the image check wins over the PDF one, so the PNG bytes land among the
    // images and the PDF list stays empty.
    EXPECT_EQ(m_loads->started(), 1u);
    EXPECT_THAT(testing::contentsOf(m_controller->sharedImageData), ::testing::ElementsAre("png bytes"));
    EXPECT_TRUE(m_controller->sharedPdfData.empty());
}

TEST_F(ShareAttachmentLoading, OnlyAURLAddsBytesWhateverTheErrorBesideIt)
{
    auto loadError = foundation::NSError::create("NSItemProviderErrorDomain", -1);
    struct Case {
        const char* name;
        runtime::Id item;
        std::shared_ptr<foundation::NSError> error;
        bool adds;
    };
    // Only items that are file URLs add bytes, and an error beside them changes nothing; data, a
    // string, null or an error on its own add none.
    const Case cases[] = {
        { "a URL", fileURL(file("plain.jpg", "plain")), nullptr, true },
        { "a URL with an error", fileURL(file("with-error.jpg", "with error")), loadError, true },
        { "raw data", foundation::NSData::create({ 'r', 'a', 'w' }), nullptr, false },
        { "another object", foundation::NSString::create("/not/a/url.jpg"), nullptr, false },
        { "nothing", nullptr, nullptr, false },
        { "an error alone", nullptr, loadError, false },
    };
    HeldLoads loads;
    std::vector<std::shared_ptr<NSItemProvider>> attachments;
    for (const Case& testCase : cases)
        attachments.push_back(loads.provider(foundation::kUTTypeJPEG, testCase.item, testCase.error));
    serve(attachments);
    m_controller->loadSharedItems();

    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);
        size_t before = m_controller->sharedImageData.size();

        // Finishing one held load at a time lets each case's effect be measured on its own.
        loads.finish(index);

        EXPECT_EQ(m_controller->sharedImageData.size(), before + (cases[index].adds ? 1 : 0));
    }
    EXPECT_THAT(testing::contentsOf(m_controller->sharedImageData), ::testing::ElementsAre("plain", "with error"));
}

TEST_F(ShareAttachmentLoading, ListsHoldTheBytesInTheOrderTheLoadsFinished)
{
    HeldLoads loads;
    serve({
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("1.jpg", "first offered"))),
        loads.provider(foundation::kUTTypePDF, fileURL(file("2.pdf", "only pdf"))),
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("3.jpg", "second offered"))),
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("4.jpg", "third offered"))),
    });
    m_controller->loadSharedItems();

    // Finishing in the order 2, 3, 1, 0 adds images from 2, then 3, then 0, while 1 is the PDF, so
    // the image list reads second, third, first offered.
    for (size_t index : { 2, 3, 1, 0 })
        loads.finish(index);

    EXPECT_THAT(testing::contentsOf(m_controller->sharedImageData), ::testing::ElementsAre("second offered", "third offered", "first offered"));
    EXPECT_THAT(testing::contentsOf(m_controller->sharedPdfData), ::testing::ElementsAre("only pdf"));
}

TEST_F(ShareAttachmentLoading, OfferedFilesGiveTheirExactBytesOrNothing)
{
    // The length is given as 11 because the bytes contain zeros, which would end a C string early.
    const std::string binary("\x00\xff\xd8\x01\r\n\x00 end", 11);
    fs::path vanishing = file("vanishing.jpg", "gone before it is read");
    fs::create_directories(m_folder / "folder.jpg");
    // Neither ends: read whole, one would take all memory, the other wait for a writer.
    ASSERT_EQ(::mkfifo((m_folder / "pipe.jpg").c_str(), 0600), 0);
    HeldLoads loads;
    serve({
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("with space % and #.jpg", "odd name"))),
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("\xc3\xa9t\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.jpg", "non-ASCII name"))),
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("binary.jpg", binary))),
        loads.provider(foundation::kUTTypeJPEG, fileURL(file("empty.jpg", ""))),
        loads.provider(foundation::kUTTypeJPEG, fileURL(m_folder / "missing.jpg")),
        loads.provider(foundation::kUTTypeJPEG, fileURL(m_folder / "folder.jpg")),
        loads.provider(foundation::kUTTypeJPEG, fileURL(vanishing)),
        loads.provider(foundation::kUTTypeJPEG, fileURL("/dev/zero")),
        loads.provider(foundation::kUTTypeJPEG, fileURL(m_folder / "pipe.jpg")),
    });
    m_controller->loadSharedItems();
    // Removed after loading starts but before its load finishes, so the read finds no file.
    fs::remove(vanishing);

    for (size_t index = 0; index < 9; ++index)
        loads.finish(index);

    // Odd names, non-ASCII names, binary files and empty files give exactly their bytes, in
    // finishing order. The missing file, the folder, the removed file, /dev/zero and the pipe add
    // nothing.
    EXPECT_THAT(testing::contentsOf(m_controller->sharedImageData), ::testing::ElementsAre("odd name", "non-ASCII name", binary, ""));
}

TEST_F(ShareAttachmentLoading, AControllerGoneBeforeItsLoadFinishesGetsNothingButTheResourceIsRead)
{
    testing::SavedAppGroupState saved;
    // Counts ReadData operations on the default file manager, which shows the file is still read
    // after the controller is gone.
    auto reads = std::make_shared<testing::FileManagerCallCounter>(foundation::FileOperation::ReadData);
    foundation::NSFileManager::defaultManager()->setFaultInjector(reads);
    HeldLoads loads;
    serve({ loads.provider(foundation::kUTTypeJPEG, fileURL(file("late.jpg", "late"))) });
    m_controller->loadSharedItems();
    std::weak_ptr<ShareViewController> weakController = m_controller;

    // The controller's last strong reference is dropped before the held load finishes, so the
    // result has no controller to reach.
    m_controller.reset();
    ASSERT_TRUE(weakController.expired());
    loads.finish(0);

    EXPECT_EQ(reads->count(), 1);
}

TEST_F(ShareAttachmentLoading, PendingLoadsDoNotKeepTheControllerAlive)
{
    HeldLoads loads;
    serve({ loads.provider(foundation::kUTTypeJPEG, fileURL(file("held.jpg", "held"))) });
    m_controller->loadSharedItems();
    std::weak_ptr<ShareViewController> weakController = m_controller;

    m_controller.reset();

    // A load that is still pending holds no strong reference to the controller.
    EXPECT_TRUE(weakController.expired());
}

TEST(ImageTypeIdentifier, IsThePlatformImageTypeMadeOnceForEveryThread)
{
    // Eight threads ask for the image identifier at the same time, and each writes only its own
    // slot. A single distinct address across all of them shows that they share one string.
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (size_t index = 0; index < seen.size(); ++index)
        threads.emplace_back([&seen, index] { seen[index] = &imageTypeIdentifier(); });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(*seen[0], "public.image");
    EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(pdfTypeIdentifier(), "com.adobe.pdf");
}

} // namespace
} // namespace lorvane
