/*
 * Each member holds the one mutex for its whole body, so appends never overlap a read.
 */
#include "support/SharedDataList.h"

namespace lorvane {

void SharedDataList::append(Item item)
{
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(item));
}

SharedDataList::Items SharedDataList::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

size_t SharedDataList::size() const
{
    std::lock_guard lock(m_mutex);
    // The answer can be stale as soon as the lock drops if loads keep appending.
    return m_items.size();
}

} // namespace lorvane
