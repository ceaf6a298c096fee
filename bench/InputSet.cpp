/*
 * Writes a set's input files so that they come out the same on every run. One generator seeded
 * from set.seed feeds every file in turn, so a file's bytes depend on the files before it as well
 * as on its index. Each file is written in chunks of at most one megabyte through a single reused
 * buffer. The code checks for an interruption before each chunk. Any failure throws
 * BenchmarkStopped with the path and the system's reason.
 */
#include "bench/InputSet.h"

#include "bench/BenchmarkStopped.h"
#include "bench/Interruption.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace lorvane::bench {

namespace {

// 1048576 bytes per write, so memory stays bounded whatever fileSize is.
constexpr std::uint64_t chunkSize = bytesPerMB;

std::string fileName(const InputSet& set, std::size_t index)
{
    std::string digits = std::to_string(index);
    // Pads with zeros, never cuts: with indexDigits 3, index 7 gives image-007.jpg, while index
    // 1234 stays image-1234.jpg.
    if (digits.size() < static_cast<std::size_t>(set.indexDigits))
        digits.insert(0, set.indexDigits - digits.size(), '0');
    return "image-" + digits + ".jpg";
}

void fillRandom(std::vector<char>& chunk, std::mt19937_64& generator)
{
    for (std::size_t offset = 0; offset < chunk.size(); offset += sizeof(std::uint64_t)) {
        const std::uint64_t word = generator();
        // Each generator call gives eight bytes. A chunk of 10 bytes takes two words, the second
        // cut to its first 2 bytes, so the generator moves on by a whole word regardless.
        std::memcpy(chunk.data() + offset, &word, std::min(sizeof word, chunk.size() - offset));
    }
}

void writeFile(const std::filesystem::path& path, std::uint64_t size, std::vector<char>& chunk, std::mt19937_64& generator)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        throw BenchmarkStopped("cannot create " + path.string() + ": " + std::strerror(errno));
    // A 2.5 MB file goes out as 1 MB, 1 MB and 0.5 MB. A size of 0 skips the loop and leaves an
    // empty file.
    for (std::uint64_t written = 0; written < size;) {
        stopIfInterrupted();
        chunk.resize(std::min(chunkSize, size - written));
        fillRandom(chunk, generator);
        for (std::size_t done = 0; done < chunk.size();) {
            const ssize_t result = ::write(descriptor, chunk.data() + done, chunk.size() - done);
            // The handlers are installed without SA_RESTART, so a write can stop with EINTR. It is
            // retried here, and the interruption is seen before the next chunk.
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0) {
                // Saved before close, which may overwrite errno.
                const int error = errno;
                ::close(descriptor);
                throw BenchmarkStopped("cannot write " + path.string() + ": " + std::strerror(error));
            }
            done += static_cast<std::size_t>(result);
        }
        written += chunk.size();
    }
    // close can report a write error that write itself did not.
    if (::close(descriptor) != 0)
        throw BenchmarkStopped("cannot write " + path.string() + ": " + std::strerror(errno));
}

} // namespace

std::vector<std::filesystem::path> generateInputFiles(const InputSet& set, const std::filesystem::path& folder)
{
    std::mt19937_64 generator(set.seed);
    std::vector<char> chunk;
    std::vector<std::filesystem::path> paths;
    paths.reserve(set.fileCount);
    for (std::size_t index = 0; index < set.fileCount; ++index) {
        paths.push_back(folder / fileName(set, index));
        writeFile(paths.back(), set.fileSize, chunk, generator);
    }
    return paths;
}

} // namespace lorvane::bench
