// The least that any hand-over which must hold its files before it writes
// them has to do: read every file whole into a buffer of its own, all of them
// first, then write each one into the folder under its own name. One thread,
// no checks beyond the system calls' own, no flush: the benchmark times the
// extensions against it, so it must stay plainer than any of them.
//
//     lorvane-hand-over-floor FILE... FOLDER
//
// Exit status: 0 every file was written, 1 a read or a write failed (said on
// standard error), 64 a usage error.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

struct HeldFile {
    std::filesystem::path source;
    // Left uninitialised until the read fills it, so that every page is
    // touched once, by the copy in, as a hand-over's own buffer would be.
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

std::string failure(std::string_view what, const std::filesystem::path& path, int error)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// The file whole, or why it can't be had.
std::variant<HeldFile, std::string> readWhole(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return failure("cannot open", path, errno);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return failure("cannot read", path, error);
    }

    HeldFile file { path, std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(status.st_size)), static_cast<std::size_t>(status.st_size) };
    std::size_t done = 0;
    while (done < file.size) {
        const ssize_t result = ::read(descriptor, file.bytes.get() + done, file.size - done);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            std::string problem = result < 0 ? failure("cannot read", path, errno) : "cannot read " + path.string() + ": it was cut short while read";
            ::close(descriptor);
            return problem;
        }
        done += static_cast<std::size_t>(result);
    }
    ::close(descriptor);
    return file;
}

// Why the write failed, or nothing.
std::optional<std::string> writeWhole(const HeldFile& file, const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return failure("cannot create", path, errno);
    for (std::size_t done = 0; done < file.size;) {
        const ssize_t result = ::write(descriptor, file.bytes.get() + done, file.size - done);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0) {
            const int error = errno;
            ::close(descriptor);
            return failure("cannot write", path, error);
        }
        done += static_cast<std::size_t>(result);
    }
    if (::close(descriptor) != 0)
        return failure("cannot write", path, errno);
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "Usage: " << argv[0] << " FILE... FOLDER\n";
        return 64;
    }
    const std::filesystem::path folder = argv[argc - 1];

    std::vector<HeldFile> files;
    files.reserve(static_cast<std::size_t>(argc - 2));
    for (int index = 1; index < argc - 1; ++index) {
        auto file = readWhole(argv[index]);
        if (auto* problem = std::get_if<std::string>(&file)) {
            std::cerr << argv[0] << ": " << *problem << '\n';
            return 1;
        }
        files.push_back(std::move(std::get<HeldFile>(file)));
    }

    for (const HeldFile& file : files) {
        if (auto problem = writeWhole(file, folder / file.source.filename())) {
            std::cerr << argv[0] << ": " << *problem << '\n';
            return 1;
        }
    }
    return 0;
}
