#include "platform/extension/ItemProviderLoadTracker.h"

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

bool ItemProviderLoadTracker::allDelivered() const
{
    // Both counts under one lock: read apart, a load could start between them.
    std::lock_guard lock(m_mutex);
    return m_delivered == m_started;
}

void ItemProviderLoadTracker::loadStarted()
{
    std::lock_guard lock(m_mutex);
    ++m_started;
}

void ItemProviderLoadTracker::loadDelivered()
{
    std::lock_guard lock(m_mutex);
    if (m_delivered == m_started)
        runtime::fatalError("ItemProviderLoadTracker: a load delivered that never started");
    ++m_delivered;
}

} // namespace extension
