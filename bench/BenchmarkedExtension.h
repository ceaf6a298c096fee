#pragma once

#include "bench/FinishedRound.h"
#include "bench/InputSet.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lorvane::bench {

// What measuring one extension needs to know of it: how to run it, which
// sets to offer it, how to tell that a run handed everything over, and the
// goals its figures are held to. Everything else is the same for every
// extension.
struct BenchmarkedExtension {
    struct Goals {
        // At most this many times cp's median time; the aim, if any, is closer.
        double timeRatio;
        std::optional<double> timeAimRatio;
        // At most this many times the floor program's median time, if any.
        std::optional<double> floorTimeRatio;
        // Peak resident memory at most offeredBytesFactor × the offered bytes
        // plus memoryHeadroomBytes.
        double offeredBytesFactor;
        std::uint64_t memoryHeadroomBytes;

        std::uint64_t memoryLimit(std::uint64_t offeredBytes) const;
    };

    // As printed: "share extension".
    std::string name;
    // What the report calls the offered bytes: "offered", "images".
    std::string offeredLabel;
    std::filesystem::path executable;
    std::span<const InputSet> sets;
    Goals goals;
    // True: one app-group root serves every round of a set, so that each round
    // after the first replaces what an earlier one handed over. False: each
    // round starts from an empty root.
    bool keepsAppGroupRoot;
    // Disk space needed at once, in offered bytes, the inputs included.
    std::uint64_t diskSpaceInOfferedBytes;
    // Stops the benchmark, with the run's output, unless it handed everything over.
    void (*requireHandOver)(const FinishedRound&);

    std::vector<std::string> arguments(const std::filesystem::path& appGroupRoot, const std::vector<std::filesystem::path>& files) const;
};

BenchmarkedExtension shareExtension(std::filesystem::path executable);
BenchmarkedExtension signExtension(std::filesystem::path executable);

} // namespace lorvane::bench
