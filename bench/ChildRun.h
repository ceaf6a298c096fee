#pragma once

#include "bench/ChildOutputFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lorvane::bench {

// How one child process ended and what it cost.
struct ChildRun {
    // The exit status, or minus the number of the signal that ended it.
    int status = 0;
    // From just before the spawn to just after the wait: what a person waits.
    double wallSeconds = 0;
    // The child's own peak resident set, as the kernel counted it.
    std::uint64_t peakResidentBytes = 0;

    bool succeeded() const { return status == 0; }
    std::string endDescription() const;
};

// Starts arguments[0] (looked up on PATH when it has no slash) with stdin
// from /dev/null and stdout and stderr into their files, and waits for it.
ChildRun runChild(const std::vector<std::string>& arguments, const ChildOutputFiles& output);

} // namespace lorvane::bench
