#pragma once

#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::testing {

// Item providers whose loads wait until the test lets each one finish, so that
// a test chooses the order in which loads complete. Every provider counts its
// loads in one tracker.
class HeldLoads {
public:
    // Long enough never to pass on a working machine; it only turns a hang into a failure.
    static constexpr std::chrono::seconds patience { 20 };

    HeldLoads() = default;
    HeldLoads(const HeldLoads&) = delete;
    HeldLoads& operator=(const HeldLoads&) = delete;

    // A provider whose load, once let go, delivers the item and the error.
    std::shared_ptr<extension::NSItemProvider> provider(const std::string& typeIdentifier, runtime::Id item,
        std::shared_ptr<foundation::NSError> error = nullptr)
    {
        auto state = m_state;
        size_t slot;
        {
            std::lock_guard lock(state->mutex);
            slot = state->deliveries.size();
            state->deliveries.emplace_back();
        }
        auto provider = extension::NSItemProvider::create(m_tracker);
        provider->registerItemForTypeIdentifier(typeIdentifier,
            [state, slot, item = std::move(item), error = std::move(error)](
                extension::NSItemProvider::CompletionHandler completion, std::shared_ptr<foundation::NSDictionary>) {
                std::lock_guard lock(state->mutex);
                state->deliveries[slot] = [completion = std::move(completion), item, error] { completion(item, error); };
                state->requested.notify_all();
            });
        return provider;
    }

    // Lets the load of the provider made index-th finish, on a thread of its
    // own, and waits until its completion has returned.
    void finish(size_t index)
    {
        std::function<void()> delivery;
        {
            std::unique_lock lock(m_state->mutex);
            bool requested = m_state->requested.wait_for(lock, patience,
                [&] { return index < m_state->deliveries.size() && m_state->deliveries[index]; });
            if (!requested) {
                ADD_FAILURE() << "load " << index << " was never started";
                return;
            }
            delivery = std::exchange(m_state->deliveries[index], [] { });
        }
        std::thread(std::move(delivery)).join();
    }

    const std::shared_ptr<extension::ItemProviderLoadTracker>& tracker() const { return m_tracker; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable requested;
        std::vector<std::function<void()>> deliveries;  // empty until its load handler ran
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::shared_ptr<extension::ItemProviderLoadTracker> m_tracker = std::make_shared<extension::ItemProviderLoadTracker>();
};

} // namespace lorvane::testing
