#pragma once

#include "bench/BenchmarkedExtension.h"
#include "bench/InputSet.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

namespace lorvane::bench {

// What the rounds on one input set measured.
struct SetMeasurements {
    const BenchmarkedExtension* extension = nullptr;
    const InputSet* set = nullptr;
    std::vector<double> copySeconds;
    std::vector<double> floorSeconds;
    std::vector<double> extensionSeconds;
    std::uint64_t copyPeakResidentBytes = 0;
    std::uint64_t floorPeakResidentBytes = 0;
    // One a round: with a kept app-group root the first round may differ.
    std::vector<std::uint64_t> extensionPeakResidentBytes;
};

void printMachine(std::ostream& out, std::string_view buildType, std::span<const BenchmarkedExtension> extensions, const std::filesystem::path& floorProgram,
    const std::filesystem::path& workFolder, int rounds);

// The set's table, then each goal with whether the figures meet it.
void printSetReport(std::ostream& out, const SetMeasurements& measurements);

} // namespace lorvane::bench
