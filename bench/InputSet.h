#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::bench {

inline constexpr std::uint64_t bytesPerMB = 1024 * 1024;

enum class SetSize { small, large };

// One set of offered files: fileCount files of fileSize random bytes each,
// named image-<index>.jpg with the index padded to indexDigits.
struct InputSet {
    SetSize size;
    std::string title;
    std::size_t fileCount;
    std::uint64_t fileSize;
    int indexDigits;
    // The same seed gives the same files on every machine and every run.
    std::uint64_t seed;

    std::uint64_t offeredBytes() const { return fileCount * fileSize; }
};

// Writes the set's files into folder (which must exist) and returns their paths.
std::vector<std::filesystem::path> generateInputFiles(const InputSet& set, const std::filesystem::path& folder);

} // namespace lorvane::bench
