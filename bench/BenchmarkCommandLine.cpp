/*
 * Turns the benchmark's arguments into BenchmarkOptions or an error message, and builds the usage
 * text. parseBenchmarkCommandLine walks the arguments once. It splits each option into a name and
 * a value, hands the value to a small parser for that option, and returns at the first problem.
 * Only after the loop does it check that every chosen extension and the floor program have paths.
 * The result is a variant, so a caller tests which alternative it holds before using it; help is
 * returned as soon as it is seen.
 */
#include "bench/BenchmarkCommandLine.h"

#include <charconv>
#include <optional>

namespace lorvane::bench {

namespace {

// Upper bound used both by parseRounds and by the --rounds error message, so the two stay in step.
constexpr int maximumRounds = 1000;

std::optional<int> parseRounds(std::string_view text)
{
    int rounds = 0;
    // from_chars takes no leading spaces or '+', so " 5" and "+5" fail; "-3" parses but fails the
    // range test below.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rounds);
    // The whole text must be consumed and the number must be in range: "5x" stops early, "0" and
    // "1001" are out of range, and a number too big for int sets error to result_out_of_range.
    if (error != std::errc() || end != text.data() + text.size() || rounds < 1 || rounds > maximumRounds)
        return std::nullopt;
    return rounds;
}

// Exact, case-sensitive match, as in parseSets; anything else, "Share" included, is rejected.
std::optional<BenchmarkOptions::Extensions> parseExtensions(std::string_view text)
{
    if (text == "share")
        return BenchmarkOptions::Extensions::share;
    if (text == "sign")
        return BenchmarkOptions::Extensions::sign;
    if (text == "all")
        return BenchmarkOptions::Extensions::all;
    return std::nullopt;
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

// True when the chosen extension is this one or when all were chosen, so choosing all requires
// both paths below.
bool uses(BenchmarkOptions::Extensions chosen, BenchmarkOptions::Extensions extension)
{
    return chosen == extension || chosen == BenchmarkOptions::Extensions::all;
}

} // namespace

std::variant<BenchmarkOptions, std::string> parseBenchmarkCommandLine(std::span<const std::string> arguments)
{
    BenchmarkOptions options;

    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Returns at once. Arguments after it are not read and the path checks below are skipped,
        // though an error in an earlier argument has already been returned.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return options;
        }
        // Every argument must be an option; a path is only ever the value of one.
        if (!argument.starts_with("--"))
            return "unexpected argument " + argument + " (the programs' paths go after --share-extension, --sign-extension and --floor)";

        std::string name = argument;
        std::optional<std::string> value;
        // "--rounds=7" splits into the name "--rounds" and the value "7"; "--floor=" gives an
        // empty value, which the path checks reject.
        if (auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        } else if (index + 1 < arguments.size()) {
            value = arguments[++index];
        }

        if (name == "--rounds") {
            // A missing value is treated like one that fails to parse, so both give the same
            // message.
            auto rounds = value ? parseRounds(*value) : std::nullopt;
            if (!rounds)
                return "--rounds needs a whole number from 1 to " + std::to_string(maximumRounds);
            options.rounds = *rounds;
        } else if (name == "--extensions") {
            auto extensions = value ? parseExtensions(*value) : std::nullopt;
            if (!extensions)
                return "--extensions needs share, sign or all";
            options.extensions = *extensions;
        } else if (name == "--sets") {
            auto sets = value ? parseSets(*value) : std::nullopt;
            if (!sets)
                return "--sets needs small, large or all";
            options.sets = *sets;
        } else if (name == "--share-extension" || name == "--sign-extension") {
            // An empty value counts as missing.
            if (!value || value->empty())
                return name + " needs the extension's path";
            (name == "--share-extension" ? options.shareExtensionPath : options.signExtensionPath) = *value;
        } else if (name == "--floor") {
            if (!value || value->empty())
                return "--floor needs the floor program's path";
            options.floorProgramPath = *value;
        } else {
            return "unknown option " + name;
        }
    }

    // Checked only after all arguments are read, so options may come in any order; a path given
    // for an extension that is not chosen is kept but not required.
    if (uses(options.extensions, BenchmarkOptions::Extensions::share) && options.shareExtensionPath.empty())
        return "the share extension's path is missing: --share-extension PATH";
    if (uses(options.extensions, BenchmarkOptions::Extensions::sign) && options.signExtensionPath.empty())
        return "the sign extension's path is missing: --sign-extension PATH";
    if (options.floorProgramPath.empty())
        return "the floor program's path is missing: --floor PATH";
    return options;
}

std::string benchmarkUsage(std::string_view programName)
{
    // Lines the second usage line up under the first option: "Usage: " is seven characters, plus
    // the name and a space, so a program named "bench" gets 13 spaces.
    const std::string indent(std::string("Usage: ").size() + programName.size() + 1, ' ');
    return "Usage: " + std::string(programName) + " [--rounds N] [--extensions share|sign|all] [--sets small|large|all]\n"
        + indent + "[--share-extension PATH] [--sign-extension PATH] --floor PATH\n"
        "\n"
        "Times `EXTENSION --app-group-root ROOT --confirm --json FILES...` against\n"
        "`cp FILES... DEST/` and `FLOOR FILES... DEST` on the same generated files, alternating,\n"
        "N rounds each (default 5), and prints the median times, the extension's against each,\n"
        "its peak memory and whether the goals are met.\n"
        "\n"
        "  --extensions share|sign|all  which extensions to time (default all); each needs its path\n"
        "  --sets small|large|all       which of each extension's input sets (default all)\n"
        "  --share-extension PATH       the share extension: 200 × 1 MB (small), 20 × 50 MB (large)\n"
        "  --sign-extension PATH        the sign action extension: 100 × 2 MB (small), 10 × 40 MB (large);\n"
        "                               its app-group root is kept over the rounds of a set, so that\n"
        "                               every round after the first replaces the images in the suite\n"
        "  --floor PATH                 a program that reads every file whole into a buffer of its own,\n"
        "                               all of them first, then writes each into DEST: the least any\n"
        "                               hand-over that must hold the files has to do\n"
        "\n"
        "The files go in a temporary folder under $TMPDIR (else /tmp), removed at the end.\n";
}

} // namespace lorvane::bench
