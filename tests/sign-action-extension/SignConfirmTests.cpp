/*
 * Tests the sign controller's confirm tap, which stores sharedImageData in the app group's
 * user-defaults suite, opens the host app's sign URL and completes the request. storedSuite,
 * storedImages and writeSuite read and write the suite's property-list file directly at
 * signSuiteFile, as the host app would. SignConfirm shows the controller built from its interface
 * file and deletes that file first. The parameterized SignConfirmWithAFailingStore arranges a
 * failing write, a failing read or a blocked lock. It checks that a failed store prints one line,
 * opens nothing and leaves the request open, and that a second tap succeeds once the fault is
 * undone.
 */
#include "sign-action-extension/SignActionViewController.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/UTType.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "tests/sign-action-extension/SignSuiteEnvironment.h"
#include "tests/support/FileFaultInjector.h"
#include "tests/support/HeldLoads.h"
#include "tests/support/ShownControllerTest.h"
#include "tests/support/SignInterfaceFile.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using extension::NSExtensionContext;
using extension::NSExtensionItem;
using extension::NSItemProvider;
using RequestState = NSExtensionContext::RequestState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the view's bytes as they are, so a view built with an explicit length keeps its embedded
// NULs.
std::shared_ptr<foundation::NSData> data(std::string_view text)
{
    return foundation::NSData::create({ text.begin(), text.end() });
}

// What the suite's file holds, read as the host app would read it.
std::shared_ptr<foundation::NSDictionary> storedSuite()
{
    // EXPECT rather than ASSERT lets the helper return null on failure, which storedImages turns
    // into an absent result.
    std::shared_ptr<foundation::NSError> error;
    auto contents = std::dynamic_pointer_cast<foundation::NSDictionary>(
        foundation::NSPropertyListSerialization::propertyListWithContentsOfFile(testing::signSuiteFile(), &error));
    EXPECT_TRUE(contents) << (error ? error->localizedDescription() : "not a dictionary");
    return contents;
}

// The blobs stored under "sharedImageData" as texts; absent when the key
// holds no array of data.
std::optional<std::vector<std::string>> storedImages()
{
    auto contents = storedSuite();
    // A missing file or a non-dictionary gives null contents, which gives no array and so an
    // absent result.
    auto array = contents ? std::dynamic_pointer_cast<foundation::NSArray>(contents->objectForKey("sharedImageData")) : nullptr;
    if (!array)
        return std::nullopt;
    std::vector<std::string> images;
    for (const runtime::Id& element : array->objects()) {
        auto blob = std::dynamic_pointer_cast<foundation::NSData>(element);
        // A single element that is not data makes the whole result absent, so an Optional matcher
        // fails instead of skipping the element.
        if (!blob)
            return std::nullopt;
        images.emplace_back(blob->bytes().begin(), blob->bytes().end());
    }
    return images;
}

// Serializes the entries as a binary property list and writes the suite's file directly, bypassing
// NSUserDefaults, to stand for a value left by an earlier writer.
void writeSuite(foundation::NSDictionary::Entries entries)
{
    std::shared_ptr<foundation::NSError> error;
    foundation::NSData::Bytes bytes = foundation::NSPropertyListSerialization::dataWithPropertyList(
        foundation::NSDictionary::create(std::move(entries)), foundation::NSPropertyListFormat::Binary, &error);
    // An empty byte vector is how the serializer reports failure here.
    ASSERT_FALSE(bytes.empty()) << error->localizedDescription();
    testing::writeFile(testing::signSuiteFile(), std::string(bytes.begin(), bytes.end()));
}

// The sign action extension's card, shown; the suite starts out without a file.
class SignConfirm : public testing::ShownControllerTest<SignActionViewController, &testing::signActionViewControllerFromInterfaceFile> {
protected:
    // Every test starts with no stored value; the tests that need one write it with writeSuite
    // after this runs.
    void SetUp() override { fs::remove(testing::signSuiteFile()); }

    // The ASSERT ends only this helper, not the calling test, when the request is still open.
    void expectCompletedWithNoItems() const
    {
        ASSERT_EQ(m_context->requestState(), RequestState::Completed);
        // Completed with the returned items absent altogether, which is not the same as an empty
        // list.
        EXPECT_FALSE(m_context->returnedItems().has_value());
    }
};

TEST_F(SignConfirm, BeforeAnyLoadFinishedStoresAnEmptyArrayOpensTheHostAppAndCompletes)
{
    testing::HeldLoads loads;
    testing::TemporaryFolder folder("lorvane-sign");
    testing::writeFile(folder / "late.png", "late png");
    show({ loads.provider(foundation::kUTTypeJPEG, foundation::NSURL::fileURLWithPath(folder / "late.png")) });

    // The tap comes before the only load finishes, so the list stored is the one at that moment:
    // empty.
    tap();
    loads.finish(0);

    EXPECT_THAT(storedImages(), ::testing::Optional(IsEmpty()));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign"));
    expectCompletedWithNoItems();
    // The late load still reaches the list; only another confirm would hand it over.
    EXPECT_EQ(m_controller->sharedImageData.size(), 1u);
}

TEST_F(SignConfirm, StoresTheImagesInTheOrderTheirLoadsFinished)
{
    testing::HeldLoads loads;
    testing::TemporaryFolder folder("lorvane-sign");
    std::vector<std::shared_ptr<NSItemProvider>> providers;
    // All three are offered with the JPEG type whatever their extension; the file contents name
    // the file, so the order can be read back.
    for (const char* name : { "first.jpg", "second.png", "third.heic" }) {
        testing::writeFile(folder / name, std::string("bytes of ") + name);
        providers.push_back(loads.provider(foundation::kUTTypeJPEG, foundation::NSURL::fileURLWithPath(folder / name)));
    }
    show(std::move(providers));
    // Finishing 1, 2, 0 gives a stored order of second, third, first.
    for (size_t index : { 1, 2, 0 })
        loads.finish(index);

    tap();

    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("bytes of second.png", "bytes of third.heic", "bytes of first.jpg")));
    expectCompletedWithNoItems();
}

TEST_F(SignConfirm, ReplacesAnEarlierValueWholeAndKeepsTheHostAppsKeys)
{
    // Three old items plus an unrelated key that the confirm must leave alone.
    writeSuite({ { "sharedImageData", foundation::NSArray::create({ data("old 1"), data("old 2"), data("old 3") }) },
        { "lastSignedAt", foundation::NSString::create("yesterday") } });
    show();
    // Appends straight to the list, skipping loading. The 14-byte view keeps the zero byte inside
    // the stored blob.
    m_controller->sharedImageData.append(data(std::string_view("\x89PNG\r\n\x1a\n\0 new", 14)));

    tap();

    // The three old blobs are replaced by the one new blob, not added to.
    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre(std::string("\x89PNG\r\n\x1a\n\0 new", 14))));
    // The other key survives, so the store changes only "sharedImageData" in the file rather than
    // writing a file of its own key alone.
    auto kept = std::dynamic_pointer_cast<foundation::NSString>(storedSuite()->objectForKey("lastSignedAt"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->string(), "yesterday");
}

TEST_F(SignConfirm, ASecondTapRunsTheWholeSequenceAgain)
{
    show();
    // The confirm does not empty the list: the second tap stores "one" again together with "two",
    // and opens the URL a second time.
    m_controller->sharedImageData.append(data("one"));
    tap();
    m_controller->sharedImageData.append(data("two"));

    tap();

    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("one", "two")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign", "com.QuindleApp://sign"));
    expectCompletedWithNoItems();
}

TEST_F(SignConfirm, CompletesWhenTheHostAppDoesNotAnswer)
{
    // With no openable scheme the open goes unanswered, which openedURLs marks with a suffix;
    // storing and completing still happen.
    m_application->setOpenableSchemes({});
    show();
    m_controller->sharedImageData.append(data("image"));

    tap();

    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign (not answered)"));
    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("image")));
    expectCompletedWithNoItems();
}

TEST_F(SignConfirm, WithoutARequestStoresAndOpensAllTheSame)
{
    // The controller is shown without an extension context, so there is no request state to check
    // afterwards.
    show({}, /* servesARequest */ false);
    m_controller->sharedImageData.append(data("image"));

    tap();

    EXPECT_FALSE(m_controller->extensionContext());
    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("image")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign"));
}

// A way for the store to fail, undone when what it gives back goes.
struct FailedStore {
    const char* name;
    // Returns a handle whose deleter undoes the fault; the test resets the handle to restore
    // normal behaviour.
    std::function<std::shared_ptr<void>()> arrange;
    // What standard error says after "not saved: ".
    std::function<std::string()> reason;
};

std::string lockFile()
{
    // The lock file is the suite's file path with ".lock" appended.
    return testing::signSuiteFile().string() + ".lock";
}

std::shared_ptr<foundation::NSUserDefaults> suite()
{
    // The suite object the controller stores through, used here to change its lock timeout.
    return ExtensionUserDefaultsManager::shared()->userDefaults();
}

std::shared_ptr<void> failingFileOperation(foundation::FileOperation operation)
{
    // Makes the given operation fail on the suite's file only.
    testing::FileFaultInjector::install()->fail(operation, testing::signSuiteFile());
    // A shared_ptr built from nullptr with a deleter still owns it and calls the deleter when
    // released, which removes the injector.
    return std::shared_ptr<void>(nullptr, [](void*) { foundation::NSFileManager::defaultManager()->setFaultInjector(nullptr); });
}

const FailedStore failedStores[] = {
    { "the suite's file can't be replaced", [] { return failingFileOperation(foundation::FileOperation::WriteData); },
        [] { return "Injected failure of writeToURL:options:error: on \u201c" + testing::signSuiteFile().string() + "\u201d."; } },
    { "the suite's file can't be read this time", [] { return failingFileOperation(foundation::FileOperation::ReadData); },
        [] { return testing::signSuiteFile().string() + " can't be read"; } },
    { "the suite's lock can't be taken",
        [] {
            // A directory in the lock file's place makes taking the lock fail with EISDIR.
            // Removing an existing lock file first lets create_directory succeed.
            fs::remove(lockFile());
            fs::create_directory(lockFile());
            // Removes the now empty directory, so later stores can create the lock file.
            return std::shared_ptr<void>(nullptr, [](void*) { fs::remove(lockFile()); });
        },
        [] { return "cannot lock " + lockFile() + ": " + std::generic_category().message(EISDIR); } },
    { "another writer holds the suite's lock",
        [] {
            // A second descriptor takes the exclusive lock. LOCK_NB makes the test fail its EXPECT
            // instead of blocking if the lock is already held.
            int descriptor = ::open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
            // The 50 ms timeout makes the controller give up quickly, and it is also the number
            // the expected message quotes.
            suite()->setLockTimeout(std::chrono::milliseconds(50));
            // Closing the descriptor releases the lock, and the default timeout is put back for
            // later tests.
            return std::shared_ptr<void>(nullptr, [descriptor](void*) {
                ::close(descriptor);
                suite()->setLockTimeout(foundation::NSUserDefaults::defaultLockTimeout);
            });
        },
        [] { return "cannot lock " + lockFile() + ": another writer held it for longer than 50 ms"; } },
};

// GoogleTest prints the parameter by its name in failure messages instead of its raw bytes.
void PrintTo(const FailedStore& store, std::ostream* stream)
{
    *stream << store.name;
}

class SignConfirmWithAFailingStore : public SignConfirm, public ::testing::WithParamInterface<FailedStore> { };

// The host app would find an earlier confirm's images; so the card stays
// open, and the user may confirm again.
TEST_P(SignConfirmWithAFailingStore, LeavesTheCardOpenAndTheEarlierValue)
{
    // The earlier value that a failed store must leave in the file.
    writeSuite({ { "sharedImageData", foundation::NSArray::create({ data("earlier") }) } });
    show();
    m_controller->sharedImageData.append(data("image"));
    // The fault is arranged after show and append, so only the tap's store runs into it.
    std::shared_ptr<void> fault = GetParam().arrange();

    ::testing::internal::CaptureStderr();
    tap();
    const std::string messages = ::testing::internal::GetCapturedStderr();

    // Exactly one line: a fixed prefix naming the suite, followed by the case's reason.
    EXPECT_THAT(messages, ::testing::StartsWith("The images were not handed over: suite group.app.com.tarvesk not saved: " + GetParam().reason()));
    EXPECT_THAT(messages, ::testing::EndsWith("\n"));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    // A failed store opens nothing and leaves the request open.
    EXPECT_THAT(openedURLs(), IsEmpty());
    EXPECT_EQ(m_context->requestState(), RequestState::Open);
    // The fault is undone before reading the file back, since the read-failure case would
    // otherwise also break storedImages.
    fault.reset();
    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("earlier")));

    // The same card, tapped again with the fault gone, stores, opens and completes normally.
    tap();

    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("image")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign"));
    expectCompletedWithNoItems();
}

// The empty prefix leaves names bare. The generator turns each non-alphanumeric character into an
// underscore, so "the suite's lock can't be taken" becomes "the_suite_s_lock_can_t_be_taken". The
// cast to unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(, SignConfirmWithAFailingStore, ::testing::ValuesIn(failedStores),
    [](const ::testing::TestParamInfo<FailedStore>& info) {
        std::string name;
        for (char character : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(character)) ? character : '_';
        return name;
    });

} // namespace
} // namespace lorvane
