#pragma once

#include "bench/ChildOutputFiles.h"
#include "bench/FinishedRound.h"
#include "bench/InputSet.h"

#include <filesystem>
#include <string_view>

namespace lorvane::bench {

// A run's time means nothing unless it did the whole job; each check stops
// the benchmark with the run's output when it did not.

// folder holds exactly the set's files, by count and each file's bytes.
void requireAllFiles(const std::filesystem::path& folder, const InputSet& set, std::string_view who, const ChildOutputFiles& output);

// The share extension put every offered file in the app group's shared folder.
void requireSharedFiles(const FinishedRound& round);

// The sign extension's report says the request completed with every image in
// the suite, and the suite file is where it should be and holds their bytes.
void requireSuiteHandOver(const FinishedRound& round);

} // namespace lorvane::bench
