#include "platform/foundation/RegularFileReading.h"

#include "platform/foundation/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace foundation {

namespace {

std::string kindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a file of an unknown kind";
}

RegularFileFault systemFault(int errorNumber)
{
    return { RegularFileFault::Kind::System, errorNumber, 0 };
}

} // namespace

std::string RegularFileFault::description(size_t maximumBytes) const
{
    switch (kind) {
    case Kind::NotRegular: return "is " + kindOfFile(mode) + ", not a regular file";
    case Kind::TooLarge: return "is larger than " + std::to_string(maximumBytes >> 20) + " MiB";
    case Kind::System: break;
    }
    return errorNumber == EISDIR ? "is a directory" : std::generic_category().message(errorNumber);
}

std::variant<NSData::Bytes, RegularFileFault> readRegularFile(const std::filesystem::path& path, size_t maximumBytes)
{
    // A "%00" in a URL decodes to a zero the system would stop the name at.
    if (path.native().find('\0') != std::string::npos)
        return systemFault(EINVAL);

    struct stat status {};
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        // A socket can't be opened at all; say what it is rather than why.
        const int openError = errno;
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            return RegularFileFault { RegularFileFault::Kind::NotRegular, 0, status.st_mode };
        return systemFault(openError);
    }
    if (::fstat(file.get(), &status) != 0)
        return systemFault(errno);
    if (S_ISDIR(status.st_mode))
        return systemFault(EISDIR);
    if (!S_ISREG(status.st_mode))
        return RegularFileFault { RegularFileFault::Kind::NotRegular, 0, status.st_mode };
    // Not waiting mattered for the open only; a regular file is read as usual.
    if (int flags = ::fcntl(file.get(), F_GETFL); flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (static_cast<uint64_t>(status.st_size) > maximumBytes)
        return RegularFileFault { RegularFileFault::Kind::TooLarge, 0, 0 };

    // One byte more than the size, so that the read meets the end.
    NSData::Bytes bytes(static_cast<size_t>(status.st_size) + 1);
    size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > maximumBytes)
                return RegularFileFault { RegularFileFault::Kind::TooLarge, 0, 0 };
            bytes.resize(std::min(bytes.size() * 2, maximumBytes + 1));
        }
        ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return systemFault(errno);
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace foundation
