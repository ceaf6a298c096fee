#include "bench/BenchmarkCommandLine.h"

#include <charconv>
#include <optional>

namespace lorvane::bench {

namespace {

constexpr int maximumRounds = 1000;

std::optional<int> parseRounds(std::string_view text)
{
    int rounds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rounds);
    if (error != std::errc() || end != text.data() + text.size() || rounds < 1 || rounds > maximumRounds)
        return std::nullopt;
    return rounds;
}

std::optional<BenchmarkOptions::Sets> parseSets(std::string_view text)
{
    if (text == "small")
        return BenchmarkOptions::Sets::small;
    if (text == "large")
        return BenchmarkOptions::Sets::large;
    if (text == "all")
        return BenchmarkOptions::Sets::all;
    return std::nullopt;
}

} // namespace

std::variant<BenchmarkOptions, std::string> parseBenchmarkCommandLine(std::span<const std::string> arguments)
{
    BenchmarkOptions options;
    std::optional<std::filesystem::path> extensionPath;

    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return options;
        }
        if (!argument.starts_with("--")) {
            if (extensionPath)
                return "more than one extension path: " + extensionPath->string() + " and " + argument;
            extensionPath = argument;
            continue;
        }

        std::string name = argument;
        std::optional<std::string> value;
        if (auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        } else if (index + 1 < arguments.size()) {
            value = arguments[++index];
        }

        if (name == "--rounds") {
            auto rounds = value ? parseRounds(*value) : std::nullopt;
            if (!rounds)
                return "--rounds needs a whole number from 1 to " + std::to_string(maximumRounds);
            options.rounds = *rounds;
        } else if (name == "--sets") {
            auto sets = value ? parseSets(*value) : std::nullopt;
            if (!sets)
                return "--sets needs small, large or all";
            options.sets = *sets;
        } else {
            return "unknown option " + name;
        }
    }

    if (!extensionPath)
        return "the share extension's path is missing";
    options.extensionPath = *extensionPath;
    return options;
}

std::string benchmarkUsage(std::string_view programName)
{
    return "Usage: " + std::string(programName) + " [--rounds N] [--sets small|large|all] EXTENSION\n"
        "\n"
        "Times `cp FILES... DEST/` against `EXTENSION --app-group-root ROOT --confirm --json FILES...`\n"
        "on generated files (200 × 1 MB and 20 × 50 MB), alternating, N rounds each (default 5),\n"
        "and prints the median times, the extension's peak memory and whether the goals are met.\n"
        "The files go in a temporary folder under $TMPDIR (else /tmp), removed at the end.\n";
}

} // namespace lorvane::bench
