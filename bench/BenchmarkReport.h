#pragma once

#include "bench/InputSet.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <vector>

namespace lorvane::bench {

// What the rounds on one input set measured.
struct SetMeasurements {
    const InputSet* set = nullptr;
    std::vector<double> copySeconds;
    std::vector<double> extensionSeconds;
    std::uint64_t copyPeakResidentBytes = 0;
    std::uint64_t extensionPeakResidentBytes = 0;
};

void printMachine(std::ostream& out, std::string_view buildType, const std::filesystem::path& extensionPath, const std::filesystem::path& workFolder, int rounds);

// The set's table, then each goal with whether the figures meet it.
void printSetReport(std::ostream& out, const SetMeasurements& measurements);

} // namespace lorvane::bench
