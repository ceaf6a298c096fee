#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace lorvane::bench {

struct BenchmarkOptions {
    enum class Extensions { share, sign, all };
    enum class Sets { small, large, all };

    // Each needed only when its extension is chosen.
    std::filesystem::path shareExtensionPath;
    std::filesystem::path signExtensionPath;
    // Always needed: every set is timed against it.
    std::filesystem::path floorProgramPath;
    int rounds = 5;
    Extensions extensions = Extensions::all;
    Sets sets = Sets::all;
    bool help = false;
};

// The options, or what is wrong with the command line.
std::variant<BenchmarkOptions, std::string> parseBenchmarkCommandLine(std::span<const std::string> arguments);
std::string benchmarkUsage(std::string_view programName);

} // namespace lorvane::bench
