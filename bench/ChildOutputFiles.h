#pragma once

#include <filesystem>
#include <string>

namespace lorvane::bench {

// Where a child's standard output and standard error go. They are kept apart
// so that a report on standard output can be read on its own.
struct ChildOutputFiles {
    std::filesystem::path standardOutput;
    std::filesystem::path standardError;

    std::string readStandardOutput() const;
    // Both, each cut to its last few thousand characters, for a failure message.
    std::string shownText() const;
    void remove() const;
};

} // namespace lorvane::bench
