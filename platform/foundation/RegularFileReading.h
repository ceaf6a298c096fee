#pragma once

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/NSData.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/types.h>
#include <variant>

namespace foundation {

// Why a read of a regular file failed.
struct RegularFileFault {
    enum class Kind {
        System,      // the system refused: errorNumber says why (EISDIR for a folder, ENOMEM when it can't be held)
        NotRegular,  // a FIFO, a device, a socket: mode says which
        TooLarge,    // over the limit given
    };
    Kind kind = Kind::System;
    int errorNumber = 0;
    mode_t mode = 0;

    // "is a FIFO, not a regular file", "is larger than 4 MiB", or the system's reason.
    std::string description(size_t maximumBytes) const;
};

// A regular file open for reading, and its size when opened.
struct OpenRegularFile {
    FileDescriptor descriptor;
    uint64_t size = 0;
};

// Opens a regular file (a link to one is followed) of at most maximumBytes
// to read it, without waiting (a FIFO would hold the open until a writer
// came), and looks at it before any read: a FIFO, a device or a file over
// the limit is refused here.
[[nodiscard]] std::variant<OpenRegularFile, RegularFileFault> openRegularFile(const std::filesystem::path& path,
    size_t maximumBytes = std::numeric_limits<size_t>::max());

// The rest of a file openRegularFile opened, from where it stands, up to
// maximumBytes (a file that grows meanwhile is followed up to the limit).
[[nodiscard]] std::variant<NSData::Bytes, RegularFileFault> readOpenRegularFile(const OpenRegularFile& file,
    size_t maximumBytes = std::numeric_limits<size_t>::max());

// The whole of a regular file (a link to one is followed) of at most
// maximumBytes: the platform's one reader of whole files. It is opened
// without waiting (a FIFO would hold the open until a writer came) and looked
// at before any read, so a FIFO, a device or a file over the limit costs
// neither time nor memory; a file that grows meanwhile is followed up to the
// limit. A file too large for the memory the process can get fails with
// ENOMEM rather than ending the process.
[[nodiscard]] std::variant<NSData::Bytes, RegularFileFault> readRegularFile(const std::filesystem::path& path,
    size_t maximumBytes = std::numeric_limits<size_t>::max());

// What a file of the mode is, for messages: "a FIFO", "a character device",
// "a symbolic link", "a directory", "a regular file"...
std::string kindOfFile(mode_t mode);

} // namespace foundation
