/*
 * Tests what a tap on the shown share card's confirm button does with the image and PDF data it
 * has collected. Each test shows the controller through the ShownControllerTest fixture, fills
 * sharedImageData or sharedPdfData directly or through item providers, and calls tap(). It then
 * inspects the shared directory through sharedFiles(), the URLs the application was asked to open,
 * and the extension context's request state. A confirm that hands over clears the directory,
 * writes numbered files, opens the host app's edit URL and completes the request. Faults injected
 * with FileFaultInjector must leave the request open with nothing opened. Each injector is removed
 * with setFaultInjector(nullptr) before the next step that should succeed.
 */
#include "share-extension/ShareViewController.h"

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
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "support/DocumentManagerAppGroup.h"
#include "tests/support/FileFaultInjector.h"
#include "tests/support/HeldLoads.h"
#include "tests/support/ShareInterfaceFile.h"
#include "tests/support/ShownControllerTest.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using extension::NSExtensionContext;
using extension::NSExtensionItem;
using extension::NSItemProvider;
using RequestState = NSExtensionContext::RequestState;
using ::testing::ElementsAre;
using ::testing::Pair;

// Wraps the bytes of a literal as one list item, so a test can append data as if it had been
// loaded; the string_view stops at the first NUL of a C string, so literals here carry none.
SharedDataList::Item data(std::string_view text)
{
    return foundation::NSData::create({ text.begin(), text.end() });
}

// The share extension's card, shown, with the shared directory at hand.
class ShareConfirm : public testing::ShownControllerTest<ShareViewController, &testing::shareViewControllerFromInterfaceFile> {
protected:
    // savedErrors belongs to a shared singleton, so it is emptied before each test; otherwise the
    // exact error list expected without a container would also hold errors from earlier tests.
    void SetUp() override { DocumentManagerAppGroup::shared()->savedErrors.clear(); }

    fs::path sharedDirectory() const { return m_environment.container() / "QuindleSharedFilesViaExtensions"; }

    // Name and contents of every entry of the shared directory.
    std::map<std::string, std::string> sharedFiles() const
    {
        std::map<std::string, std::string> files;
        // directory_iterator throws if the directory is missing, so callers only use this once the
        // directory exists; the map orders entries by name, which is the order ElementsAre checks.
        for (const auto& entry : fs::directory_iterator(sharedDirectory()))
            files[entry.path().filename().string()] = testing::readFile(entry.path());
        return files;
    }
};

TEST_F(ShareConfirm, NothingCollectedEmptiesTheSharedDirectoryAndLeavesTheCardOpen)
{
    testing::writeFile(sharedDirectory() / "QuindleSharedJPEG0.jpeg", "from an earlier share");
    testing::writeFile(sharedDirectory() / "folder" / "inside", "also earlier");
    show();

    // Nothing was collected, yet the clear still runs: even the nested folder from an earlier
    // share is gone afterwards.
    tap();

    EXPECT_TRUE(fs::is_directory(sharedDirectory()));
    EXPECT_TRUE(sharedFiles().empty());
    // With nothing to hand over, the request is neither completed nor is the host app opened.
    EXPECT_EQ(m_context->requestState(), RequestState::Open);
    EXPECT_TRUE(openedURLs().empty());
}

// Images take precedence: once any image is collected the PDFs are not written, the earlier PDF is
// cleared, and each image lands in a JPEG-named file whatever its bytes, numbered from 0 in append
// order.
TEST_F(ShareConfirm, CollectedImagesAreHandedOverAndThePDFsAreNot)
{
    testing::writeFile(sharedDirectory() / "QuindleSharedPDF0.pdf", "from an earlier share");
    show();
    m_controller->sharedImageData.append(data("\x89PNG\r\n\x1a\n png bytes"));
    m_controller->sharedImageData.append(data("\xff\xd8\xff jpeg bytes"));
    m_controller->sharedPdfData.append(data("%PDF-1.4"));

    tap();

    EXPECT_THAT(sharedFiles(), ElementsAre(Pair("QuindleSharedJPEG0.jpeg", "\x89PNG\r\n\x1a\n png bytes"),
                                   Pair("QuindleSharedJPEG1.jpeg", "\xff\xd8\xff jpeg bytes")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://edit"));
    ASSERT_EQ(m_context->requestState(), RequestState::Completed);
    // The request is completed without returning any items.
    EXPECT_FALSE(m_context->returnedItems().has_value());
}

// With no images collected, the PDFs get the PDF file names, again numbered from 0 in append
// order.
TEST_F(ShareConfirm, OnlyPDFsCollectedAreHandedOverAsPDFs)
{
    show();
    m_controller->sharedPdfData.append(data("first pdf"));
    m_controller->sharedPdfData.append(data("second pdf"));

    tap();

    EXPECT_THAT(sharedFiles(), ElementsAre(Pair("QuindleSharedPDF0.pdf", "first pdf"), Pair("QuindleSharedPDF1.pdf", "second pdf")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://edit"));
    EXPECT_EQ(m_context->requestState(), RequestState::Completed);
}

TEST_F(ShareConfirm, AFailedWriteLeavesTheCardOpenAndASecondTapWritesEverythingAgain)
{
    show();
    for (const char* image : { "one", "two", "three" })
        m_controller->sharedImageData.append(data(image));
    // Only the write of the second file is made to fail.
    testing::FileFaultInjector::install()->fail(foundation::FileOperation::WriteData, sharedDirectory() / "QuindleSharedJPEG1.jpeg");

    ::testing::internal::CaptureStdout();
    tap();
    std::string printed = ::testing::internal::GetCapturedStdout();

    // The first and third files are still written, so a failed write does not stop the loop; the
    // printed message names the file that failed.
    EXPECT_THAT(sharedFiles(), ElementsAre(Pair("QuindleSharedJPEG0.jpeg", "one"), Pair("QuindleSharedJPEG2.jpeg", "three")));
    EXPECT_THAT(printed, ::testing::HasSubstr("QuindleSharedJPEG1.jpeg"));
    EXPECT_TRUE(openedURLs().empty());
    EXPECT_EQ(m_context->requestState(), RequestState::Open);

    // With the injector removed, the second tap clears again and writes all three files.
    foundation::NSFileManager::defaultManager()->setFaultInjector(nullptr);
    tap();

    EXPECT_THAT(sharedFiles(), ElementsAre(Pair("QuindleSharedJPEG0.jpeg", "one"), Pair("QuindleSharedJPEG1.jpeg", "two"),
                                   Pair("QuindleSharedJPEG2.jpeg", "three")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://edit"));
    EXPECT_EQ(m_context->requestState(), RequestState::Completed);
}

// Entries of an earlier share that the clear can't take away would reach the
// host app beside this share's files as if they were part of it. Outside
// the container, precious files are read byte for byte afterwards.
TEST_F(ShareConfirm, AClearThatLeavesEntriesBehindHandsNothingOverAndSaysWhy)
{
    struct Case {
        const char* name;
        bool directoryIsALink;
        std::optional<foundation::FileOperation> failing;  // on every path
    };
    const Case cases[] = {
        { "the shared directory is a link to a folder outside", true, std::nullopt },
        { "an entry can't be removed, and a link to outside stays", false, foundation::FileOperation::RemoveItem },
        { "the existing directory can't be listed", false, foundation::FileOperation::ContentsOfDirectory },
    };
    // The cases share one fixture, so each rebuilds the shared directory and the precious folder
    // from nothing.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const fs::path precious = m_environment.folder() / "outside" / "precious";
        fs::remove_all(sharedDirectory());
        fs::remove_all(precious);
        // The explicit length keeps the leading NUL in the 8 bytes; readFile later compares them
        // byte for byte.
        testing::writeFile(precious / "first", std::string("\x00\xff first", 8));
        testing::writeFile(precious / "second", "second");
        if (testCase.directoryIsALink) {
            // The whole shared directory becomes a link; a clear that followed it would delete the
            // precious files.
            fs::create_directory_symlink(precious, sharedDirectory());
        } else {
            testing::writeFile(sharedDirectory() / "QuindleSharedPDF0.pdf", "from an earlier share");
            // An entry linking to a file outside; removing the link must not touch its target.
            fs::create_symlink(precious / "first", sharedDirectory() / "QuindleSharedJPEG0.jpeg");
        }
        show();
        m_controller->sharedImageData.append(data("new image"));
        m_controller->sharedImageData.append(data("another new image"));
        // A fault added without a path fails that operation on every path.
        auto faults = testing::FileFaultInjector::install();
        if (testCase.failing)
            faults->fail(*testCase.failing);

        ::testing::internal::CaptureStdout();
        tap();
        std::string printed = ::testing::internal::GetCapturedStdout();

        EXPECT_TRUE(openedURLs().empty());
        EXPECT_EQ(m_context->requestState(), RequestState::Open);
        EXPECT_EQ(testing::readFile(precious / "first"), std::string("\x00\xff first", 8));
        EXPECT_EQ(testing::readFile(precious / "second"), "second");
        if (testCase.directoryIsALink) {
            EXPECT_TRUE(fs::is_symlink(sharedDirectory()));
            EXPECT_THAT(printed, ::testing::HasSubstr(sharedDirectory().string()));
            EXPECT_THAT(printed, ::testing::HasSubstr("symbolic link"));
            // In the link case exactly one line is printed.
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        } else {
            ASSERT_FALSE(faults->faults().empty());
            // Otherwise the output is exactly the description of the last injected fault, and
            // nothing is written once the clear has failed.
            EXPECT_EQ(printed, faults->faults().back()->localizedDescription() + "\n");
            EXPECT_TRUE(fs::is_symlink(sharedDirectory() / "QuindleSharedJPEG0.jpeg"));
            EXPECT_FALSE(fs::exists(sharedDirectory() / "QuindleSharedJPEG1.jpeg"));
        }
        // The precious folder still holds exactly its two files.
        EXPECT_EQ(std::distance(fs::directory_iterator(precious), fs::directory_iterator()), 2);
        // Reset for each case, so the next case's setup and tap run without faults.
        foundation::NSFileManager::defaultManager()->setFaultInjector(nullptr);
    }
}

TEST_F(ShareConfirm, TheFirstShareMakesTheSharedDirectoryAndHandsOver)
{
    show();
    m_controller->sharedPdfData.append(data("first pdf"));
    // symlink_status makes even a dangling link count as existing, so the directory is truly
    // absent.
    ASSERT_FALSE(fs::exists(fs::symlink_status(sharedDirectory())));

    ::testing::internal::CaptureStdout();
    tap();
    std::string printed = ::testing::internal::GetCapturedStdout();

    // The one line is the existence test's, which finds the directory missing.
    EXPECT_THAT(printed, ::testing::HasSubstr(sharedDirectory().string()));
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_THAT(sharedFiles(), ElementsAre(Pair("QuindleSharedPDF0.pdf", "first pdf")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://edit"));
    EXPECT_EQ(m_context->requestState(), RequestState::Completed);
}

TEST_F(ShareConfirm, TheRequestIsCompletedEvenWhenTheHostAppDoesNotOpen)
{
    // With no openable schemes the open request goes unanswered.
    m_application->setOpenableSchemes({});
    show();
    m_controller->sharedImageData.append(data("image"));

    tap();

    ASSERT_EQ(m_application->openedURLs().size(), 1u);
    EXPECT_FALSE(m_application->openedURLs()[0].answered);
    // The request is completed whether or not the host app answered the open.
    EXPECT_EQ(m_context->requestState(), RequestState::Completed);
}

TEST_F(ShareConfirm, WithoutAContainerNothingIsWrittenOrOpened)
{
    show();
    m_controller->sharedImageData.append(data("one"));
    m_controller->sharedImageData.append(data("two"));
    // Getting the container URL fails, so no path to the shared directory exists at all.
    testing::FileFaultInjector::install()->fail(foundation::FileOperation::ContainerURL);

    ::testing::internal::CaptureStdout();
    tap();
    std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(openedURLs().empty());
    EXPECT_EQ(m_context->requestState(), RequestState::Open);
    // These failures are recorded in savedErrors; nothing is printed.
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(fs::exists(sharedDirectory()));
    // The clear's, the directory step's, and one for each item.
    using enum DocumentManagerAppGroupError;
    EXPECT_THAT(DocumentManagerAppGroup::shared()->savedErrors,
        ElementsAre(SavedError(sharedDirectoryNotFound), SavedError(sharedDirectoryNotFound), SavedError(sharedDirectoryNotFound),
            SavedError(sharedDirectoryNotFound)));
}

TEST_F(ShareConfirm, WithoutARequestTheHostAppIsStillOpened)
{
    // Shown without an extension request; the files are still written and the host app is opened.
    show({}, /* servesARequest */ false);
    m_controller->sharedImageData.append(data("image"));

    tap();

    EXPECT_THAT(sharedFiles(), ElementsAre(Pair("QuindleSharedJPEG0.jpeg", "image")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://edit"));
}

TEST_F(ShareConfirm, ATapHandsOverWhatHasArrivedAndLaterLoadsAreNotPartOfIt)
{
    // HeldLoads holds each provider's load until finish is called with its index.
    testing::HeldLoads loads;
    testing::writeFile(m_environment.folder() / "photo.jpg", "photo");
    testing::writeFile(m_environment.folder() / "document.pdf", "document");
    show({
        loads.provider(foundation::kUTTypeJPEG, foundation::NSURL::fileURLWithPath(m_environment.folder() / "photo.jpg")),
        loads.provider(foundation::kUTTypePDF, foundation::NSURL::fileURLWithPath(m_environment.folder() / "document.pdf")),
    });
    // Only the PDF, index 1, is delivered before the tap.
    loads.finish(1);

    tap();
    // The image arrives after the tap, so it is not written, and its absence lets the PDF be
    // handed over.
    loads.finish(0);

    EXPECT_THAT(sharedFiles(), ElementsAre(Pair("QuindleSharedPDF0.pdf", "document")));
    EXPECT_EQ(m_context->requestState(), RequestState::Completed);
    // The late image still joins the list, just not that confirm's files.
    EXPECT_EQ(m_controller->sharedImageData.size(), 1u);
}

// Many loads finish on the global queue's threads while the main thread
// confirms again and again: every confirm writes whole resources, and in the
// end each list holds every loaded resource exactly once.
TEST_F(ShareConfirm, ConfirmsWhileManyLoadsFinishOnOtherThreadsSeeEveryResourceWhole)
{
    constexpr int imageCount = 800;
    constexpr int pdfCount = 400;
    auto tracker = std::make_shared<extension::ItemProviderLoadTracker>();
    std::multiset<std::string> images;
    std::multiset<std::string> pdfs;
    std::vector<std::shared_ptr<NSItemProvider>> attachments;
    for (int index = 0; index < imageCount + pdfCount; ++index) {
        // Indexes with remainder 0 or 1 modulo 3 are images: 0 and 1 are images, 2 is a PDF, and
        // the 1200 indexes give exactly 800 images and 400 PDFs.
        const bool isImage = index % 3 != 2 && static_cast<int>(images.size()) < imageCount;
        // The index makes every resource unique, and index % 97 stars vary the lengths from 0 to
        // 96, so a partly written file matches no expected contents.
        const std::string contents = (isImage ? "image " : "pdf ") + std::to_string(index) + std::string(static_cast<size_t>(index % 97), '*');
        const fs::path path = m_environment.folder() / "offered" / (std::to_string(index) + (isImage ? ".jpg" : ".pdf"));
        testing::writeFile(path, contents);
        (isImage ? images : pdfs).insert(contents);
        attachments.push_back(NSItemProvider::create(foundation::NSURL::fileURLWithPath(path),
            isImage ? foundation::kUTTypeJPEG : foundation::kUTTypePDF, tracker));
    }
    show(attachments);

    const auto deadline = std::chrono::steady_clock::now() + testing::HeldLoads::patience;
    do {
        tap();
        // After every tap, each written file must equal one whole loaded resource.
        for (const auto& [name, contents] : sharedFiles())
            ASSERT_TRUE(images.contains(contents) || pdfs.contains(contents)) << name << " holds " << contents;
        // Bounds the loop in case some load is never delivered.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loads never all finished";
    } while (!tracker->allDelivered());

    auto collected = [](const SharedDataList& list) {
        std::multiset<std::string> contents;
        for (const SharedDataList::Item& item : list.snapshot())
            contents.emplace(item->bytes().begin(), item->bytes().end());
        return contents;
    };
    // Multiset equality proves that each resource was collected exactly once, with nothing lost or
    // duplicated.
    EXPECT_EQ(collected(m_controller->sharedImageData), images);
    EXPECT_EQ(collected(m_controller->sharedPdfData), pdfs);
    // Once every load is in, a last tap writes only the images, since images take precedence over
    // PDFs.
    tap();
    EXPECT_EQ(sharedFiles().size(), images.size());
}

} // namespace
} // namespace lorvane
