#include "support/SharedDataList.h"

namespace lorvane {

void SharedDataList::append(Bytes bytes)
{
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(bytes));
}

std::vector<SharedDataList::Bytes> SharedDataList::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

size_t SharedDataList::size() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

} // namespace lorvane
