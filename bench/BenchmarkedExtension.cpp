#include "bench/BenchmarkedExtension.h"

#include "bench/RoundChecks.h"

#include <array>
#include <cmath>

namespace lorvane::bench {

namespace {

// Each set has a seed of its own, so that no two sets share files' contents.
const std::array<InputSet, 2> shareSets { {
    { SetSize::small, "200 × 1 MB", 200, 1 * bytesPerMB, 3, 0x6c6f7276616e6531 },
    { SetSize::large, "20 × 50 MB", 20, 50 * bytesPerMB, 2, 0x6c6f7276616e6532 },
} };

const std::array<InputSet, 2> signSets { {
    { SetSize::small, "100 × 2 MB", 100, 2 * bytesPerMB, 3, 0x6c6f7276616e6533 },
    { SetSize::large, "10 × 40 MB", 10, 40 * bytesPerMB, 2, 0x6c6f7276616e6534 },
} };

} // namespace

std::uint64_t BenchmarkedExtension::Goals::memoryLimit(std::uint64_t offeredBytes) const
{
    return static_cast<std::uint64_t>(std::llround(offeredBytesFactor * static_cast<double>(offeredBytes))) + memoryHeadroomBytes;
}

std::vector<std::string> BenchmarkedExtension::arguments(const std::filesystem::path& appGroupRoot, const std::vector<std::filesystem::path>& files) const
{
    std::vector<std::string> arguments { executable.string(), "--app-group-root", appGroupRoot.string(), "--confirm", "--json" };
    for (const std::filesystem::path& file : files)
        arguments.push_back(file.string());
    return arguments;
}

BenchmarkedExtension shareExtension(std::filesystem::path executable)
{
    return {
        .name = "share extension",
        .offeredLabel = "offered",
        .executable = std::move(executable),
        .sets = shareSets,
        // It must hold the offered files, and little else; it loads them on
        // several threads, so it can beat the floor's one.
        .goals = { .timeRatio = 1.5, .timeAimRatio = 1.2, .floorTimeRatio = 1, .offeredBytesFactor = 1, .memoryHeadroomBytes = 32 * bytesPerMB },
        .keepsAppGroupRoot = false,
        // The inputs and one copy of them, cp's or the extension's.
        .diskSpaceInOfferedBytes = 2,
        .requireHandOver = requireSharedFiles,
    };
}

BenchmarkedExtension signExtension(std::filesystem::path executable)
{
    return {
        .name = "sign extension",
        .offeredLabel = "images",
        .executable = std::move(executable),
        .sets = signSets,
        // It holds the images, the property list made of them, and in a
        // repeated hand-over the suite it read before replacing the value.
        .goals = { .timeRatio = 2, .timeAimRatio = std::nullopt, .floorTimeRatio = std::nullopt, .offeredBytesFactor = 3, .memoryHeadroomBytes = 32 * bytesPerMB },
        // A real hand-over lands in a suite that may hold an earlier one.
        .keepsAppGroupRoot = true,
        // The inputs, the kept suite, and beside it cp's copy or the suite's
        // replacement while it is written.
        .diskSpaceInOfferedBytes = 3,
        .requireHandOver = requireSuiteHandOver,
    };
}

} // namespace lorvane::bench
