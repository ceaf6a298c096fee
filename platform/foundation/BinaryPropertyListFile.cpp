/*
 * Reads bytes of a binary property list from an open regular file at given offsets. Each read must
 * lie within the file size recorded when the file was opened, passes through the file manager's
 * fault injection, and fills the whole span with pread, retrying when a signal interrupts it. The
 * first failure is kept as its description, and every read after it fails.
 */
#include "platform/foundation/BinaryPropertyListFile.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace foundation {

BinaryPropertyListFile::BinaryPropertyListFile(std::filesystem::path path, OpenRegularFile file)
    : m_path(std::move(path))
    , m_file(std::move(file))
{
}

bool BinaryPropertyListFile::read(uint64_t offset, std::span<uint8_t> into) const
{
    // The subtraction form keeps offset + size from overflowing.
    if (offset > m_file.size || into.size() > m_file.size - offset)
        return false;
    if (!m_readFault.empty())
        return false;
    if (auto fault = NSFileManager::defaultManager()->injectedReadAtFault(m_path, offset, into.size())) {
        m_readFault = fault->localizedDescription();
        return false;
    }
    size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t count = ::pread(m_file.descriptor.get(), into.data() + filled, into.size() - filled, static_cast<off_t>(offset + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            m_readFault = std::generic_category().message(errno);
            return false;
        }
        // Zero bytes means the file ended sooner than its recorded size.
        if (count == 0) {
            m_readFault = "it was cut short while it was read";
            return false;
        }
        filled += static_cast<size_t>(count);
    }
    return true;
}

} // namespace foundation
