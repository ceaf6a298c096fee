#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using extension::ItemProviderLoadTracker;
using extension::NSItemProvider;
using foundation::NSRunLoop;
using namespace std::chrono_literals;

namespace {

// Long enough never to pass on a working machine; it only turns a hang into a failure.
constexpr auto generousTimeout = std::chrono::milliseconds(20s);

// What one load's completion handler received. Written on a worker thread;
// read on the main thread once the tracker reports the load delivered.
struct Delivery {
    std::mutex mutex;
    int calls = 0;
    runtime::Id item;
    std::shared_ptr<foundation::NSError> error;
    bool onMainThread = false;
};

// Holds handlers back until the test lets them go, so that it can look at a
// load while the handler is still running. Gives up rather than hang.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void waitUntilOpen()
    {
        std::unique_lock lock(m_mutex);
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
        return [delivery](runtime::Id item, std::shared_ptr<foundation::NSError> error) {
            std::lock_guard lock(delivery->mutex);
            ++delivery->calls;
            delivery->item = std::move(item);
            delivery->error = std::move(error);
            delivery->onMainThread = foundation::isMainThread();
        };
    }

    bool waitUntilAllDelivered()
    {
        return NSRunLoop::runMainUntil([this] { return m_tracker->allDelivered(); }, generousTimeout);
    }

    std::shared_ptr<ItemProviderLoadTracker> m_tracker = std::make_shared<ItemProviderLoadTracker>();
    std::shared_ptr<foundation::NSURL> m_photo = foundation::NSURL::fileURLWithPath("/tmp/Shared Photos/beach.jpg");
    std::shared_ptr<foundation::NSURL> m_notes = foundation::NSURL::fileURLWithPath("/tmp/Shared Photos/notes.txt");
};

TEST_F(NSItemProviderTest, ConformingLoadDeliversTheItemOnAWorkerThread)
{
    auto provider = NSItemProvider::create(m_photo, foundation::kUTTypeJPEG, m_tracker);
    auto delivery = std::make_shared<Delivery>();

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(delivery));

    ASSERT_TRUE(waitUntilAllDelivered());
    std::lock_guard lock(delivery->mutex);
    EXPECT_EQ(delivery->calls, 1);
    EXPECT_EQ(delivery->item, m_photo);
    EXPECT_EQ(delivery->error, nullptr);
    EXPECT_FALSE(delivery->onMainThread);
}

TEST_F(NSItemProviderTest, NonConformingLoadDeliversAnErrorOnAWorkerThread)
{
    auto provider = NSItemProvider::create(m_notes, foundation::kUTTypePlainText, m_tracker);
    auto delivery = std::make_shared<Delivery>();

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(delivery));

    ASSERT_TRUE(waitUntilAllDelivered());
    std::lock_guard lock(delivery->mutex);
    EXPECT_EQ(delivery->calls, 1);
    EXPECT_EQ(delivery->item, nullptr);
    ASSERT_NE(delivery->error, nullptr);
    EXPECT_EQ(delivery->error->domain(), "NSItemProviderErrorDomain");
    EXPECT_EQ(delivery->error->code(), -1000);
    EXPECT_EQ(delivery->error->userInfo().count(foundation::NSLocalizedDescriptionKey), 1u);
    EXPECT_FALSE(delivery->onMainThread);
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
        EXPECT_EQ(provider->registeredTypeIdentifiers(), std::vector<std::string> { testCase.registered });
        EXPECT_EQ(provider->hasItemConformingToTypeIdentifier(testCase.requested), testCase.expected);
    }
}

TEST_F(NSItemProviderTest, TrackerCountsALoadAsDeliveredOnlyOnceItsHandlerHasReturned)
{
    auto provider = NSItemProvider::create(m_photo, foundation::kUTTypeJPEG, m_tracker);
    auto gate = std::make_shared<Gate>();
    auto handlerEntered = std::make_shared<std::atomic<bool>>(false);
    auto deliveredSeenByHandler = std::make_shared<std::atomic<size_t>>(99);

    provider->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr,
        [gate, handlerEntered, deliveredSeenByHandler, tracker = m_tracker](runtime::Id, std::shared_ptr<foundation::NSError>) {
            *deliveredSeenByHandler = tracker->delivered();
            *handlerEntered = true;
            gate->waitUntilOpen();
        });
    EXPECT_EQ(m_tracker->started(), 1u);

    ASSERT_TRUE(NSRunLoop::runMainUntil([&] { return handlerEntered->load(); }, generousTimeout));
    EXPECT_EQ(*deliveredSeenByHandler, 0u);
    EXPECT_EQ(m_tracker->delivered(), 0u);
    EXPECT_FALSE(m_tracker->allDelivered());

    gate->open();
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
    notes->loadItemForTypeIdentifier(foundation::kUTTypeImage, nullptr, recordInto(deliveries[1]));
    notes->loadItemForTypeIdentifier(foundation::kUTTypeText, nullptr, recordInto(deliveries[2]));
    EXPECT_EQ(m_tracker->started(), 3u);

    ASSERT_TRUE(waitUntilAllDelivered());
    EXPECT_EQ(m_tracker->delivered(), 3u);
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
    provider.reset();
    // The handler is held at the gate, so the load is still in flight here.
    EXPECT_TRUE(weakProvider.expired());

    gate->open();
    ASSERT_TRUE(waitUntilAllDelivered());
    std::lock_guard lock(delivery->mutex);
    EXPECT_EQ(delivery->item, m_photo);
}

TEST_F(NSItemProviderTest, TrackerReportsAllDeliveredOnlyWhenEveryStartedLoadHasDelivered)
{
    EXPECT_TRUE(m_tracker->allDelivered());

    m_tracker->loadStarted();
    m_tracker->loadStarted();
    EXPECT_FALSE(m_tracker->allDelivered());
    m_tracker->loadDelivered();
    EXPECT_FALSE(m_tracker->allDelivered());
    m_tracker->loadDelivered();
    EXPECT_TRUE(m_tracker->allDelivered());
    EXPECT_EQ(m_tracker->started(), 2u);
    EXPECT_EQ(m_tracker->delivered(), 2u);
}

} // namespace
