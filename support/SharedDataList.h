#pragma once

#include "platform/foundation/NSData.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lorvane {

// The bytes of collected attachments, in the order they arrived. Loads append
// from background threads while the main thread reads, so every access takes
// the list's lock. A snapshot is the list at one moment; it shares the
// buffers, which nobody changes, rather than copying their bytes.
class SharedDataList {
public:
    using Item = std::shared_ptr<const foundation::NSData>;
    using Items = std::vector<Item>;

    void append(Item item);
    Items snapshot() const;
    size_t size() const;
    bool empty() const { return size() == 0; }

private:
    mutable std::mutex m_mutex;
    Items m_items;
};

} // namespace lorvane
