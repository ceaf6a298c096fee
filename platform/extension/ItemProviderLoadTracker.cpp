/*
 * Counts item-provider loads under one mutex, both in total and per provider, with each provider
 * keyed by a weak reference. Every reader takes the lock, so threads delivering loads and threads
 * reading the counts see consistent numbers. loadStarted must come before the matching
 * loadDelivered.
 */
#include "platform/extension/ItemProviderLoadTracker.h"

#include "platform/extension/NSItemProvider.h"
#include "platform/runtime/Fatal.h"

namespace extension {

size_t ItemProviderLoadTracker::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

size_t ItemProviderLoadTracker::delivered() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

size_t ItemProviderLoadTracker::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

bool ItemProviderLoadTracker::allDelivered() const
{
    // Both counts under one lock: read apart, a load could start between them.
    std::lock_guard lock(m_mutex);
    return m_delivered == m_started;
}

ItemProviderLoadTracker::ProviderLoads ItemProviderLoadTracker::loadsOf(const NSItemProvider& provider) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_providers.find(ProviderKey(provider.weak_from_this()));
    // An unknown provider reads as zero loads with no failures, and it is not added to the map.
    return found == m_providers.end() ? ProviderLoads {} : found->second;
}

void ItemProviderLoadTracker::loadStarted(const ProviderKey& provider)
{
    std::lock_guard lock(m_mutex);
    ++m_started;
    ++m_providers[provider].started;
}

void ItemProviderLoadTracker::loadDelivered(const ProviderKey& provider, std::string failure)
{
    std::lock_guard lock(m_mutex);
    ProviderLoads& loads = m_providers[provider];
    // Checked per provider before any count changes: after one load has started and one has
    // delivered, a second delivery is fatal.
    if (loads.delivered == loads.started)
        runtime::fatalError("ItemProviderLoadTracker: a load delivered that never started");
    ++m_delivered;
    ++loads.delivered;
    // An empty failure text means success; only non-empty texts count as failures, and they are
    // kept in the order they arrive.
    if (!failure.empty()) {
        ++m_failed;
        loads.failures.push_back(std::move(failure));
    }
}

} // namespace extension
