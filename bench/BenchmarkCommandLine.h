#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace lorvane::bench {

struct BenchmarkOptions {
    enum class Sets { small, large, all };

    std::filesystem::path extensionPath;
    int rounds = 5;
    Sets sets = Sets::all;
    bool help = false;
};

// The options, or what is wrong with the command line.
std::variant<BenchmarkOptions, std::string> parseBenchmarkCommandLine(std::span<const std::string> arguments);
std::string benchmarkUsage(std::string_view programName);

} // namespace lorvane::bench
