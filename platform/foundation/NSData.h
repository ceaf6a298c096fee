#pragma once

#include "platform/foundation/DefaultInitAllocator.h"
#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace foundation {

class NSError;
class NSURL;

// An immutable byte buffer.
class NSData final : public runtime::NSObject {
    RUNTIME_OBJECT(NSData)
public:
    using Bytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

    static std::shared_ptr<NSData> create(Bytes bytes);
    explicit NSData(Bytes bytes)
        : m_bytes(std::move(bytes))
    {
    }

    // The whole contents of the resource at a file URL, read in one call; null
    // and an error (when error is given) when it can't be read. Only a
    // regular file (or a link to one) is read: a FIFO, a device or a socket
    // fails at once, saying what it is, and a file too large to hold in
    // memory fails too.
    static std::shared_ptr<NSData> dataWithContentsOfURL(const NSURL& url, std::shared_ptr<NSError>* error = nullptr);

    enum class WritingOptions {
        None,    // in place: the file is made or cut to nothing, then written
        Atomic,  // into a temporary file, then renamed over the target
    };
    // The whole buffer into the file at a file URL, through the default file
    // manager; false and an error (when error is given) when it fails. Only a
    // regular file or a new name is written: a link, a FIFO or a device at
    // the URL is refused, never followed or replaced.
    [[nodiscard]] bool writeToURL(const NSURL& url, WritingOptions options, std::shared_ptr<NSError>* error = nullptr) const;

    const Bytes& bytes() const { return m_bytes; }
    size_t length() const { return m_bytes.size(); }

private:
    Bytes m_bytes;
};

} // namespace foundation
