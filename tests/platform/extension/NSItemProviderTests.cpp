/*
 * Tests NSItemProvider loads and the ItemProviderLoadTracker that counts them. A load picks the
 * first registration whose type conforms to the requested one, runs its load handler, and passes
 * what that handler gives to the caller's completion handler on a worker thread. A request no
 * registration conforms to fails with an error that names the types. The tracker counts a load as
 * started when it is asked for, as delivered only after the completion handler has returned, and
 * as failed when it ends with an error, keeping the error text. Tests wait by running the main run
 * loop until the tracker reports every started load delivered.
 */
#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"
#include "tests/support/FileFaultInjector.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using extension::ItemProviderLoadTracker;
using extension::NSItemProvider;
using foundation::NSError;
using foundation::NSRunLoop;
using testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

// Long enough never to pass on a working machine; it only turns a hang into a failure.
constexpr auto generousTimeout = std::chrono::milliseconds(20s);

// What one load's completion handler received. Written on a worker thread;
// read on the main thread once the tracker reports the load delivered.
struct Delivery {
    // Guards the other fields, which a worker thread writes and the test reads.
    std::mutex mutex;
    // Counts calls so that a second delivery of the same load would show.
    int calls = 0;
    runtime::Id item;
    std::shared_ptr<foundation::NSError> error;
    bool onMainThread = false;
    // Lets a test compare the delivering thread with the thread that called the completion
    // handler.
    std::thread::id thread;
};

// Holds handlers back until the test lets them go, so that it can look at a
// load while the handler is still running. Gives up rather than hang.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        // Sets the flag under the lock before notifying, so a waiter cannot miss the change.
        m_changed.notify_all();
    }
    void waitUntilOpen()
    {
        std::unique_lock lock(m_mutex);
        // The predicate form returns as soon as the gate is open, or after 5 seconds if it never
        // opens, so a failed test frees the worker instead of blocking it forever.
        m_changed.wait_for(lock, 5s, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class NSItemProviderTest : public ::testing::Test {
protected:
    // The handler shares ownership of what it writes, so a load that outlives a
    // failed test writes nowhere it shouldn't.
    static NSItemProvider::CompletionHandler recordInto(std::shared_ptr<Delivery> delivery)
    {
        // The Delivery is captured by shared_ptr by value, so the handler keeps it alive however
        // late it runs.
        return [delivery](runtime::Id item, std::shared_ptr<foundation::NSError> error) {
            std::lock_guard lock(delivery->mutex);
            ++delivery->calls;
            delivery->item = std::move(item);
            delivery->error = std::move(error);
            delivery->onMainThread = foundation::isMainThread();
            delivery->thread = std::this_thread::get_id();
        };
    }

    bool waitUntilAllDelivered()
    {
        // Returns false if the tracker is still waiting on a load when the timeout runs out, and
        // the callers' ASSERT turns that into a failure.
        return NSRunLoop::runMainUntil([this] { return m_tracker->allDelivered(); }, generousTimeout);
    }

    // Every provider created with this tracker reports its loads to it, so one wait covers all of
    // a test's loads.
    std::shared_ptr<ItemProviderLoadTracker> m_tracker = std::make_shared<ItemProviderLoadTracker>();
    std::shared_ptr<foundation::NSURL> m_photo = foundation::NSURL::fileURLWithPath("/tmp/Shared Photos/beach.jpg");
    std::shared_ptr<foundation::NSURL> m_notes = foundation::NSURL::fileURLWithPath("/tmp/Shared Photos/notes.txt");
};

TEST_F(NSItemProviderTest, ConformingLoadDeliversTheItemOnAWorkerThread)
{
    // JPEG conforms to the requested image type, so this load succeeds.
    auto provider = NSItemProvider::create(m_photo, foundation::kUTTypeJPEG, m_tracker);
    auto delivery = std::make_shared<Delivery>();

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(delivery));

    ASSERT_TRUE(waitUntilAllDelivered());
    std::lock_guard lock(delivery->mutex);
    EXPECT_EQ(delivery->calls, 1);
    // The delivered item is the URL object itself, compared by pointer.
    EXPECT_EQ(delivery->item, m_photo);
    EXPECT_EQ(delivery->error, nullptr);
    EXPECT_FALSE(delivery->onMainThread);
}

TEST_F(NSItemProviderTest, NonConformingLoadDeliversAnErrorNamingTheTypesOnAWorkerThread)
{
    struct Case {
        const char* name;
        std::vector<std::string> registered;
    };
    const Case cases[] = {
        { "one registration", { foundation::kUTTypePlainText } },
        { "two registrations", { foundation::kUTTypePlainText, foundation::kUTTypeURL } },
        { "no registration", {} },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The provider starts with no registrations, and the loop adds those of the case.
        auto provider = NSItemProvider::create(m_tracker);
        auto loads = std::make_shared<std::atomic<int>>(0);
        for (const std::string& type : testCase.registered) {
            // Each load handler counts its calls. The count must stay 0, because a request no
            // registration conforms to never asks any of them.
            provider->registerItemForTypeIdentifier(type, [loads, notes = m_notes](NSItemProvider::CompletionHandler done, auto) {
                ++*loads;
                done(notes, nullptr);
            });
        }
        auto delivery = std::make_shared<Delivery>();

        provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(delivery));

        // A failed load still counts as delivered, so the usual wait works here too.
        ASSERT_TRUE(waitUntilAllDelivered());
        EXPECT_EQ(loads->load(), 0);
        std::lock_guard lock(delivery->mutex);
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_EQ(delivery->item, nullptr);
        EXPECT_FALSE(delivery->onMainThread);
        ASSERT_NE(delivery->error, nullptr);
        EXPECT_EQ(delivery->error->domain(), extension::NSItemProviderErrorDomain);
        EXPECT_EQ(delivery->error->code(), extension::NSItemProviderItemUnavailableError);
        const std::string description = delivery->error->localizedDescription();
        // The description names the requested type and every registered one; with no registrations
        // it still names the requested type.
        EXPECT_THAT(description, HasSubstr(foundation::kUTTypeImage));
        for (const std::string& type : testCase.registered)
            EXPECT_THAT(description, HasSubstr(type));
    }
}

TEST_F(NSItemProviderTest, ReportsWhetherTheRegisteredTypeConformsToTheRequestedOne)
{
    struct Case {
        const char* registered;
        const char* requested;
        bool expected;
    };
    const Case cases[] = {
        { foundation::kUTTypeJPEG, foundation::kUTTypeJPEG, true },
        { foundation::kUTTypeJPEG, foundation::kUTTypeImage, true },
        { foundation::kUTTypeJPEG, foundation::kUTTypeItem, true },
        { foundation::kUTTypeJPEG, foundation::kUTTypePNG, false },
        // A general registration does not promise a particular kind.
        { foundation::kUTTypeImage, foundation::kUTTypeJPEG, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.registered) + " asked for " + testCase.requested);
        auto provider = NSItemProvider::create(m_photo, testCase.registered);
        // The two-argument create registers exactly the one type it is given.
        EXPECT_EQ(provider->registeredTypeIdentifiers(), std::vector<std::string> { testCase.registered });
        EXPECT_EQ(provider->hasItemConformingToTypeIdentifier(testCase.requested), testCase.expected);
    }
}

TEST_F(NSItemProviderTest, TrackerCountsALoadAsDeliveredOnlyOnceItsHandlerHasReturned)
{
    auto provider = NSItemProvider::create(m_photo, foundation::kUTTypeJPEG, m_tracker);
    auto gate = std::make_shared<Gate>();
    auto handlerEntered = std::make_shared<std::atomic<bool>>(false);
    // Starts at 99, so a 0 read later shows that the handler really wrote it.
    auto deliveredSeenByHandler = std::make_shared<std::atomic<size_t>>(99);

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr,
        [gate, handlerEntered, deliveredSeenByHandler, tracker = m_tracker](runtime::Id, std::shared_ptr<foundation::NSError>) {
            *deliveredSeenByHandler = tracker->delivered();
            *handlerEntered = true;
            // Holds the worker inside the completion handler until the test opens the gate.
            gate->waitUntilOpen();
        });
    // started is counted when the load is asked for, before any handler runs.
    EXPECT_EQ(m_tracker->started(), 1u);

    // Waits until the handler is running and held at the gate, then checks that the load is not
    // yet counted as delivered.
    ASSERT_TRUE(NSRunLoop::runMainUntil([&] { return handlerEntered->load(); }, generousTimeout));
    EXPECT_EQ(*deliveredSeenByHandler, 0u);
    EXPECT_EQ(m_tracker->delivered(), 0u);
    EXPECT_FALSE(m_tracker->allDelivered());

    gate->open();
    // Once the gate opens and the handler returns, the load is counted as delivered.
    ASSERT_TRUE(waitUntilAllDelivered());
    EXPECT_EQ(m_tracker->started(), 1u);
    EXPECT_EQ(m_tracker->delivered(), 1u);
}

TEST_F(NSItemProviderTest, TrackerCountsFailedLoadsAndLoadsOfSeveralProviders)
{
    auto photo = NSItemProvider::create(m_photo, foundation::kUTTypeJPEG, m_tracker);
    auto notes = NSItemProvider::create(m_notes, foundation::kUTTypePlainText, m_tracker);
    auto deliveries = std::vector { std::make_shared<Delivery>(), std::make_shared<Delivery>(), std::make_shared<Delivery>() };

    photo->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(deliveries[0]));
    // Plain text does not conform to image, so this load fails.
    notes->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(deliveries[1]));
    // Plain text conforms to text, so this load delivers the notes URL.
    notes->loadItemForTypeIdentifier(foundation::kUTTypeText, nullptr, recordInto(deliveries[2]));
    EXPECT_EQ(m_tracker->started(), 3u);

    ASSERT_TRUE(waitUntilAllDelivered());
    EXPECT_EQ(m_tracker->delivered(), 3u);
    EXPECT_EQ(m_tracker->failed(), 1u);
    auto photoLoads = m_tracker->loadsOf(*photo);
    auto notesLoads = m_tracker->loadsOf(*notes);
    EXPECT_EQ(photoLoads.started, 1u);
    EXPECT_EQ(photoLoads.delivered, 1u);
    EXPECT_TRUE(photoLoads.failures.empty());
    EXPECT_EQ(notesLoads.started, 2u);
    EXPECT_EQ(notesLoads.delivered, 2u);
    ASSERT_EQ(notesLoads.failures.size(), 1u);
    // The tracker's failure text says what the item can be loaded as, naming the requested type.
    EXPECT_THAT(notesLoads.failures[0], HasSubstr("can be loaded as " + std::string(foundation::kUTTypeImage)));
    // Expected items in the order of the loads, with nullptr for the failed one.
    const runtime::Id expectedItems[] = { m_photo, nullptr, m_notes };
    for (size_t index = 0; index < deliveries.size(); ++index) {
        SCOPED_TRACE("load " + std::to_string(index));
        std::lock_guard lock(deliveries[index]->mutex);
        EXPECT_EQ(deliveries[index]->calls, 1);
        EXPECT_EQ(deliveries[index]->item, expectedItems[index]);
    }
}

TEST_F(NSItemProviderTest, ProviderMayBeReleasedWhileALoadIsInFlight)
{
    auto provider = NSItemProvider::create(m_photo, foundation::kUTTypeJPEG, m_tracker);
    std::weak_ptr<NSItemProvider> weakProvider = provider;
    auto gate = std::make_shared<Gate>();
    auto delivery = std::make_shared<Delivery>();
    auto record = recordInto(delivery);

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr,
        [gate, record](runtime::Id item, std::shared_ptr<foundation::NSError> error) {
            gate->waitUntilOpen();
            record(std::move(item), std::move(error));
        });
    // This drops the test's only strong reference to the provider.
    provider.reset();
    // The handler is held at the gate, so the load is still in flight here.
    EXPECT_TRUE(weakProvider.expired());

    gate->open();
    ASSERT_TRUE(waitUntilAllDelivered());
    std::lock_guard lock(delivery->mutex);
    // The load still delivers after its provider is gone.
    EXPECT_EQ(delivery->item, m_photo);
}

TEST_F(NSItemProviderTest, TrackerReportsAllDeliveredOnlyWhenEveryStartedLoadHasDelivered)
{
    // The tracker is driven by hand here, with no load ever run.
    auto first = NSItemProvider::create();
    auto second = NSItemProvider::create();
    // With nothing started, everything counts as delivered.
    EXPECT_TRUE(m_tracker->allDelivered());

    m_tracker->loadStarted(first);
    m_tracker->loadStarted(second);
    EXPECT_FALSE(m_tracker->allDelivered());
    // An empty text means the load did not fail, as the failure counts below show.
    m_tracker->loadDelivered(second, "");
    EXPECT_FALSE(m_tracker->allDelivered());
    // A non-empty text counts as a failure and is kept in that provider's failures.
    m_tracker->loadDelivered(first, "The file is gone.");
    EXPECT_TRUE(m_tracker->allDelivered());
    EXPECT_EQ(m_tracker->started(), 2u);
    EXPECT_EQ(m_tracker->delivered(), 2u);
    EXPECT_EQ(m_tracker->failed(), 1u);
    EXPECT_EQ(m_tracker->loadsOf(*first).failures, std::vector<std::string> { "The file is gone." });
    EXPECT_TRUE(m_tracker->loadsOf(*second).failures.empty());
}

TEST_F(NSItemProviderTest, ProviderWithTwoRegistrationsLoadsTheFirstThatConforms)
{
    auto provider = NSItemProvider::create(m_tracker);
    auto textLoads = std::make_shared<std::atomic<int>>(0);
    auto photoLoads = std::make_shared<std::atomic<int>>(0);
    provider->registerItemForTypeIdentifier(foundation::kUTTypePlainText,
        [textLoads, notes = m_notes](NSItemProvider::CompletionHandler done, auto) {
            ++*textLoads;
            done(notes, nullptr);
        });
    provider->registerItemForTypeIdentifier(foundation::kUTTypeJPEG,
        [photoLoads, photo = m_photo](NSItemProvider::CompletionHandler done, auto) {
            ++*photoLoads;
            done(photo, nullptr);
        });
    struct Case {
        const char* requested;
        runtime::Id expected;
    };
    const Case cases[] = {
        { foundation::kUTTypeText, m_notes },
        { foundation::kUTTypeImage, m_photo },
        { foundation::kUTTypeJPEG, m_photo },
        // Both conform; the one registered first wins.
        { foundation::kUTTypeContent, m_notes },
    };

    // Registrations are listed in the order they were made.
    EXPECT_EQ(provider->registeredTypeIdentifiers(), (std::vector<std::string> { foundation::kUTTypePlainText, foundation::kUTTypeJPEG }));
    // Neither plain text nor JPEG conforms to PNG.
    EXPECT_FALSE(provider->hasItemConformingToTypeIdentifier(foundation::kUTTypePNG));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.requested);
        EXPECT_TRUE(provider->hasItemConformingToTypeIdentifier(testCase.requested));
        auto delivery = std::make_shared<Delivery>();

        provider->loadItemForTypeIdentifier(testCase.requested, nullptr, recordInto(delivery));

        // Each case waits for its own load, so the deliveries do not overlap.
        ASSERT_TRUE(waitUntilAllDelivered());
        std::lock_guard lock(delivery->mutex);
        EXPECT_EQ(delivery->item, testCase.expected);
        EXPECT_EQ(delivery->error, nullptr);
    }
    // Each load asked only the registration it delivered from: two each.
    EXPECT_EQ(textLoads->load(), 2);
    EXPECT_EQ(photoLoads->load(), 2);
}

TEST_F(NSItemProviderTest, LoadHandlerDeliversWhatItGives)
{
    // The item can be any object, and the provider passes it through without looking at it.
    const std::shared_ptr<foundation::NSData> raw = foundation::NSData::create({ 0x89, 'P', 'N', 'G', 0x00, 0xff });
    const std::shared_ptr<NSError> failure = NSError::create(foundation::NSCocoaErrorDomain, foundation::NSFileReadUnknownError);
    struct Case {
        const char* name;
        runtime::Id item;
        std::shared_ptr<NSError> error;
    };
    const Case cases[] = {
        { "raw data", raw, nullptr },
        { "another object", foundation::NSString::create("a shared note"), nullptr },
        { "nothing", nullptr, nullptr },
        { "an error beside an item", m_photo, failure },
        { "an error alone", nullptr, failure },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto provider = NSItemProvider::create(m_tracker);
        provider->registerItemForTypeIdentifier(foundation::kUTTypeData,
            [item = testCase.item, error = testCase.error](NSItemProvider::CompletionHandler done, auto) { done(item, error); });
        auto delivery = std::make_shared<Delivery>();

        provider->loadItemForTypeIdentifier(foundation::kUTTypeData, nullptr, recordInto(delivery));

        ASSERT_TRUE(waitUntilAllDelivered());
        std::lock_guard lock(delivery->mutex);
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_EQ(delivery->item, testCase.item);
        EXPECT_EQ(delivery->error, testCase.error);
        EXPECT_FALSE(delivery->onMainThread);
    }
}

TEST_F(NSItemProviderTest, LoadHandlerReceivesTheOptions)
{
    // Options are a dictionary passed along with the load request.
    auto options = foundation::NSDictionary::create({ { "size", foundation::NSString::create("thumbnail") } });
    auto received = std::make_shared<std::shared_ptr<foundation::NSDictionary>>();
    auto provider = NSItemProvider::create(m_tracker);
    provider->registerItemForTypeIdentifier(foundation::kUTTypeJPEG,
        [received, photo = m_photo](NSItemProvider::CompletionHandler done, std::shared_ptr<foundation::NSDictionary> options) {
            // Written before the completion handler runs, so read safely once the load is delivered.
            *received = std::move(options);
            done(photo, nullptr);
        });

    // The same dictionary, compared by pointer below, must reach the load handler.
    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, options, recordInto(std::make_shared<Delivery>()));

    ASSERT_TRUE(waitUntilAllDelivered());
    EXPECT_EQ(*received, options);
}

// A completion handler that a load handler kept to call later.
struct KeptHandler {
    std::mutex mutex;
    NSItemProvider::CompletionHandler handler;
};

TEST_F(NSItemProviderTest, HandlerCalledLaterFromAnotherThreadDeliversThen)
{
    auto kept = std::make_shared<KeptHandler>();
    auto provider = NSItemProvider::create(m_tracker);
    // Keeps the completion handler instead of calling it, so the load ends without delivering.
    provider->registerItemForTypeIdentifier(foundation::kUTTypeJPEG, [kept](NSItemProvider::CompletionHandler done, auto) {
        std::lock_guard lock(kept->mutex);
        kept->handler = std::move(done);
    });
    auto delivery = std::make_shared<Delivery>();

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(delivery));
    // With the provider gone, only the load task holds the load handler, and
    // with it the test's record; once the record is the test's alone, the load
    // handler has returned without delivering.
    provider.reset();
    // The load handler's closure owns a copy of kept. When kept's count falls back to 1, that
    // closure is gone, so the load handler has returned.
    ASSERT_TRUE(NSRunLoop::runMainUntil([&] { return kept.use_count() == 1; }, generousTimeout));
    {
        std::lock_guard lock(kept->mutex);
        ASSERT_TRUE(kept->handler);
    }

    // The load is started but, with done not yet called, not delivered.
    EXPECT_EQ(m_tracker->started(), 1u);
    EXPECT_EQ(m_tracker->delivered(), 0u);
    {
        std::lock_guard lock(delivery->mutex);
        EXPECT_EQ(delivery->calls, 0);
    }

    std::thread::id callingThread;
    size_t deliveredWhenTheCallReturned = 0;
    // done is called from a fresh thread well after the load handler returned.
    std::thread later([&] {
        callingThread = std::this_thread::get_id();
        kept->handler(m_photo, nullptr);
        // Read right after the call returns, this shows that delivery runs inside the call to
        // done, not later.
        deliveredWhenTheCallReturned = m_tracker->delivered();
    });
    later.join();

    EXPECT_EQ(deliveredWhenTheCallReturned, 1u);
    std::lock_guard lock(delivery->mutex);
    EXPECT_EQ(delivery->calls, 1);
    EXPECT_EQ(delivery->item, m_photo);
    // The completion handler ran on the thread that called done, not on a worker of the provider.
    EXPECT_EQ(delivery->thread, callingThread);
}

TEST_F(NSItemProviderTest, LaterCallsOfTheCompletionHandlerAreIgnored)
{
    auto kept = std::make_shared<KeptHandler>();
    auto provider = NSItemProvider::create(m_tracker);
    provider->registerItemForTypeIdentifier(foundation::kUTTypeJPEG,
        [kept, photo = m_photo, notes = m_notes](NSItemProvider::CompletionHandler done, auto) {
            // Only the first call delivers, and the second, with a different item and an error, is
            // ignored.
            done(photo, nullptr);
            done(notes, NSError::create(foundation::NSCocoaErrorDomain, foundation::NSFileReadUnknownError));
            std::lock_guard lock(kept->mutex);
            kept->handler = std::move(done);
        });
    auto delivery = std::make_shared<Delivery>();

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(delivery));
    ASSERT_TRUE(waitUntilAllDelivered());
    // done can be stored after the load is already delivered, so the test also waits for that.
    ASSERT_TRUE(NSRunLoop::runMainUntil(
        [&] {
            std::lock_guard lock(kept->mutex);
            return kept->handler != nullptr;
        },
        generousTimeout));
    // Once more, long after the load was delivered, from the main thread.
    kept->handler(m_notes, nullptr);

    // The extra call neither delivers again nor changes the count.
    EXPECT_EQ(m_tracker->delivered(), 1u);
    std::lock_guard lock(delivery->mutex);
    EXPECT_EQ(delivery->calls, 1);
    EXPECT_EQ(delivery->item, m_photo);
    EXPECT_EQ(delivery->error, nullptr);
}

TEST_F(NSItemProviderTest, LoadThatIsNeverCompletedStaysUndeliveredAndLetsTheHandlerGo)
{
    auto provider = NSItemProvider::create(m_tracker);
    // The load handler drops done without calling it.
    provider->registerItemForTypeIdentifier(foundation::kUTTypeJPEG, [](NSItemProvider::CompletionHandler, auto) {});
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> weakCaptured = captured;

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr,
        [captured](runtime::Id, std::shared_ptr<NSError>) { ++*captured; });
    captured.reset();

    // The weak pointer expires only once the dropped completion handler, and the int it captured,
    // have been released.
    ASSERT_TRUE(NSRunLoop::runMainUntil([&] { return weakCaptured.expired(); }, generousTimeout));
    EXPECT_EQ(m_tracker->started(), 1u);
    // The load stays started but undelivered. allDelivered() therefore never becomes true here,
    // which is why this test waits on the weak pointer instead.
    EXPECT_EQ(m_tracker->delivered(), 0u);
}

} // namespace

namespace {

// Only a regular file, or a link to one, that opens for reading is delivered;
// anything else fails at once, never waiting on the file (a FIFO without a
// writer would block an open) nor reading it (a device may never end).
TEST_F(NSItemProviderTest, FileProviderDeliversOnlyARegularFileAndFailsEverythingElseAtOnce)
{
    lorvane::testing::SavedAppGroupState saved;
    lorvane::testing::TemporaryFolder folder("NSItemProviderFiles");
    const std::filesystem::path photo = folder / "photo.jpg";
    lorvane::testing::writeFile(photo, "jpeg");
    std::filesystem::create_symlink(photo, folder / "link.jpg");
    std::filesystem::create_symlink(folder / "gone.jpg", folder / "dangling.jpg");
    std::filesystem::create_directory(folder / "folder.jpg");
    // mkfifo returns 0 on success. Opening the FIFO would block without a writer, which is the
    // case this test guards against.
    ASSERT_EQ(::mkfifo((folder / "fifo.jpg").c_str(), 0600), 0);
    const std::filesystem::path refused = folder / "refused.jpg";
    lorvane::testing::writeFile(refused, "jpeg");
    // The injector makes reading the data of refused fail, so that file exists and is regular but
    // cannot be read.
    auto injector = lorvane::testing::FileFaultInjector::install();
    injector->fail(foundation::FileOperation::ReadData, refused);
    // Sparse: larger than the machine's memory, yet it takes no disk.
    const std::filesystem::path huge = folder / "huge.jpg";
    lorvane::testing::writeFile(huge, "");
    // Physical pages times page size is the machine's memory in bytes, and one more byte makes the
    // file strictly larger. For example, 1048576 pages of 4096 bytes gives 4294967296 + 1.
    std::filesystem::resize_file(huge, static_cast<uintmax_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<uintmax_t>(::sysconf(_SC_PAGESIZE)) + 1);

    struct Case {
        std::filesystem::path path;
        const char* reason;  // empty when the URL is delivered
    };
    const Case cases[] = {
        { photo, "" },
        { folder / "link.jpg", "" },
        { folder / "missing.jpg", "No such file or directory" },
        { folder / "dangling.jpg", "No such file or directory" },
        { folder / "folder.jpg", "it is a directory, not a regular file" },
        { folder / "fifo.jpg", "it is a FIFO, not a regular file" },
        { "/dev/zero", "it is a character device, not a regular file" },
        { refused, "Injected failure" },
        { huge, "more than this process can hold in memory" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path.string());
        auto url = foundation::NSURL::fileURLWithPath(testCase.path);
        // A provider made from a file's contents checks that file when a load is asked for.
        auto provider = NSItemProvider::createWithContentsOfURL(url, foundation::kUTTypeJPEG, m_tracker);
        auto delivery = std::make_shared<Delivery>();

        provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(delivery));

        ASSERT_TRUE(waitUntilAllDelivered());
        std::lock_guard lock(delivery->mutex);
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_FALSE(delivery->onMainThread);
        auto loads = m_tracker->loadsOf(*provider);
        // An empty reason marks a case expected to deliver the URL.
        if (std::string(testCase.reason).empty()) {
            EXPECT_EQ(delivery->item, url);
            EXPECT_EQ(delivery->error, nullptr);
            EXPECT_TRUE(loads.failures.empty());
            // The static check gives the same verdict as a load: null for a file that delivers.
            EXPECT_EQ(NSItemProvider::fileItemError(testCase.path), nullptr);
            continue;
        }
        EXPECT_EQ(delivery->item, nullptr);
        ASSERT_NE(delivery->error, nullptr);
        EXPECT_THAT(delivery->error->localizedDescription(), HasSubstr(testCase.path.string()));
        EXPECT_THAT(delivery->error->localizedDescription(), HasSubstr(testCase.reason));
        // The tracker keeps the error's description, exactly, as the failure text.
        EXPECT_EQ(loads.failures, std::vector<std::string> { delivery->error->localizedDescription() });
        // Checking the path directly fails with the same reason as the load did.
        auto checked = NSItemProvider::fileItemError(testCase.path);
        ASSERT_NE(checked, nullptr);
        EXPECT_THAT(checked->localizedDescription(), HasSubstr(testCase.reason));
    }
}

} // namespace
