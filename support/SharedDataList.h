#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace lorvane {

// The bytes of collected attachments, in the order they arrived. Loads append
// from background threads while the main thread reads, so every access takes
// the list's lock; readers get a copy taken at one moment.
class SharedDataList {
public:
    using Bytes = std::vector<uint8_t>;

    void append(Bytes bytes);
    std::vector<Bytes> snapshot() const;
    size_t size() const;
    bool empty() const { return size() == 0; }

private:
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_items;
};

} // namespace lorvane
