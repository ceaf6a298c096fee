#pragma once

#include <cstddef>
#include <mutex>

namespace extension {

// Counts the item loads that attachments have started and delivered, so that
// a host can wait until every load it started has handed over its result. A
// load counts as delivered once its completion handler has returned. Safe to
// use from any thread.
class ItemProviderLoadTracker {
public:
    size_t started() const;
    size_t delivered() const;
    // True when every started load has delivered, including when none started.
    bool allDelivered() const;

    void loadStarted();
    // Stops the process when no undelivered load remains.
    void loadDelivered();

private:
    mutable std::mutex m_mutex;
    size_t m_started = 0;
    size_t m_delivered = 0;
};

} // namespace extension
