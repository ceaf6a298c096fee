#pragma once

#include "platform/foundation/NSData.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <variant>

namespace foundation {

// Why a bounded read of a regular file failed.
struct RegularFileFault {
    enum class Kind {
        System,      // the system refused: errorNumber says why (EISDIR for a folder)
        NotRegular,  // a FIFO, a device, a socket: mode says which
        TooLarge,    // over the limit given
    };
    Kind kind = Kind::System;
    int errorNumber = 0;
    mode_t mode = 0;

    // "is a FIFO, not a regular file", "is larger than 4 MiB", or the system's reason.
    std::string description(size_t maximumBytes) const;
};

// The whole of a regular file of at most maximumBytes. It is opened without
// waiting (a FIFO would hold the open until a writer came) and looked at
// before any read, so a FIFO, a device or a huge file costs neither time
// nor memory; a file that grows meanwhile is followed up to the limit.
std::variant<NSData::Bytes, RegularFileFault> readRegularFile(const std::filesystem::path& path, size_t maximumBytes);

} // namespace foundation
