#pragma once

#include <filesystem>

namespace lorvane::testing {

// The process's user-defaults suite is opened once, by the first controller
// made, and stays bound to that app group's container. This test program
// opens it before any test runs, in a container that lasts as long as the
// program, so that every test finds the suite in the same place.
std::filesystem::path signSuiteFile();

} // namespace lorvane::testing
