#include "platform/foundation/RegularFileReading.h"

#include "platform/foundation/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace foundation {

namespace {

RegularFileFault systemFault(int errorNumber)
{
    return { RegularFileFault::Kind::System, errorNumber, 0 };
}

RegularFileFault tooLarge()
{
    return { RegularFileFault::Kind::TooLarge, 0, 0 };
}

// Reads the open regular file to its end, into a buffer sized from its
// status; the allocations may throw.
std::variant<NSData::Bytes, RegularFileFault> readToEnd(int descriptor, uint64_t reportedSize, size_t maximumBytes)
{
    // One byte more than the size, so that the read meets the end; never
    // more than one byte over the limit, which is enough to tell it passed.
    const size_t ceiling = maximumBytes == std::numeric_limits<size_t>::max() ? maximumBytes : maximumBytes + 1;
    NSData::Bytes bytes(static_cast<size_t>(std::min<uint64_t>(reportedSize + 1, ceiling)));
    size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > maximumBytes)
                return tooLarge();
            // Files that report no size (/proc) or grow meanwhile double the buffer.
            bytes.resize(bytes.size() > ceiling / 2 ? ceiling : std::max<size_t>(bytes.size() * 2, 4096));
        }
        ssize_t count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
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

} // namespace

std::string kindOfFile(mode_t mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISLNK(mode))
        return "a symbolic link";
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

std::string RegularFileFault::description(size_t maximumBytes) const
{
    switch (kind) {
    case Kind::NotRegular: return "is " + kindOfFile(mode) + ", not a regular file";
    case Kind::TooLarge: return "is larger than " + std::to_string(maximumBytes >> 20) + " MiB";
    case Kind::System: break;
    }
    return errorNumber == EISDIR ? "is a directory" : std::generic_category().message(errorNumber);
}

std::variant<OpenRegularFile, RegularFileFault> openRegularFile(const std::filesystem::path& path, size_t maximumBytes)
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
        return tooLarge();
    return OpenRegularFile { std::move(file), static_cast<uint64_t>(status.st_size) };
}

std::variant<NSData::Bytes, RegularFileFault> readRegularFile(const std::filesystem::path& path, size_t maximumBytes)
{
    auto opened = openRegularFile(path, maximumBytes);
    if (auto* fault = std::get_if<RegularFileFault>(&opened))
        return *fault;
    return readOpenRegularFile(std::get<OpenRegularFile>(opened), maximumBytes);
}

std::variant<NSData::Bytes, RegularFileFault> readOpenRegularFile(const OpenRegularFile& file, size_t maximumBytes)
{
    try {
        return readToEnd(file.descriptor.get(), file.size, maximumBytes);
    } catch (const std::bad_alloc&) {
        return systemFault(ENOMEM);
    } catch (const std::length_error&) {
        // More than a vector can hold at all.
        return systemFault(ENOMEM);
    }
}

} // namespace foundation
