#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace runtime {
class NSObject;
}

namespace extension {

class NSItemProvider;

// Counts the item loads that attachments have started and delivered, so that
// a host can wait until every load it started has handed over its result, and
// keeps how each provider's loads went, so that it can say which attachments
// failed and why. A load counts as delivered once its completion handler has
// returned. Safe to use from any thread.
class ItemProviderLoadTracker {
public:
    // How the loads of one provider went so far.
    struct ProviderLoads {
        size_t started = 0;
        size_t delivered = 0;
        // The description of every delivery that came without an item, in
        // the order they came.
        std::vector<std::string> failures;
    };

    size_t started() const;
    size_t delivered() const;
    // Deliveries that came without an item.
    size_t failed() const;
    // True when every started load has delivered, including when none started.
    bool allDelivered() const;
    ProviderLoads loadsOf(const NSItemProvider& provider) const;

    // A provider as the tracker tells it from others: by its ownership, which
    // a later provider never shares, even at the same address. A load may
    // deliver after its provider has gone.
    using ProviderKey = std::weak_ptr<const runtime::NSObject>;
    void loadStarted(const ProviderKey& provider);
    // The failure is the description of what came in place of an item; empty
    // when an item came. Stops the process when the provider has no
    // undelivered load.
    void loadDelivered(const ProviderKey& provider, std::string failure);

private:
    mutable std::mutex m_mutex;  // guards everything below
    size_t m_started = 0;
    size_t m_delivered = 0;
    size_t m_failed = 0;
    std::map<ProviderKey, ProviderLoads, std::owner_less<>> m_providers;
};

} // namespace extension
