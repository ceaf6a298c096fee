#pragma once

#include "platform/foundation/BinaryPropertyListSource.h"
#include "platform/foundation/RegularFileReading.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace foundation {

// A binary property list read from an open regular file a piece at a time,
// each piece with a positioned read, so that only the pieces the check and
// the reader ask for are read. The file is never mapped: another program
// may cut it short meanwhile, which makes a read fail here, where a mapping
// would end the process. Each read asks the file manager's fault seam
// first. Used by one thread at a time.
class BinaryPropertyListFile final : public BinaryPropertyListSource {
public:
    BinaryPropertyListFile(std::filesystem::path path, OpenRegularFile file);

    // The size the file had when it was opened.
    uint64_t size() const override { return m_file.size; }
    [[nodiscard]] bool read(uint64_t offset, std::span<uint8_t> into) const override;

    // Why a read of bytes inside the list failed ("Input/output error",
    // "it was cut short while it was read"); empty while none has. A list
    // refused after such a failure was not read, rather than malformed.
    const std::string& readFault() const { return m_readFault; }

    const OpenRegularFile& file() const { return m_file; }

private:
    std::filesystem::path m_path;
    OpenRegularFile m_file;
    mutable std::string m_readFault;
};

} // namespace foundation
