#pragma once

#include <stdexcept>

namespace lorvane::bench {

// Every early end of the benchmark (a failed run, a full disk, Ctrl-C) is
// thrown as this, so that the temporary folder's destructor still removes the
// inputs and outputs on the way out to main.
class BenchmarkStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace lorvane::bench
