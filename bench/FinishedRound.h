#pragma once

#include "bench/ChildOutputFiles.h"
#include "bench/InputSet.h"

#include <filesystem>
#include <string>

namespace lorvane::bench {

// What one extension run left behind, for the check that it handed
// everything over.
struct FinishedRound {
    const InputSet& set;
    const std::filesystem::path& appGroupRoot;
    const ChildOutputFiles& output;
    // "the share extension", for messages.
    const std::string& who;
    // The file system's clock just before the run: what the run wrote is newer.
    std::filesystem::file_time_type started;
};

} // namespace lorvane::bench
