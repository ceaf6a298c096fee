/*
 * Turns the measurements into a plain-text report on an output stream. printMachine writes the
 * header once, then printSetReport writes one table per input set. Times are reduced to medians
 * and the extension's memory to its highest peak, and both are compared with the extension's
 * Goals. Every row is laid out in fixed-width columns by padded, which counts UTF-8 characters so
 * that labels holding "×" and "−" still line up.
 */
#include "bench/BenchmarkReport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace lorvane::bench {

namespace {

// Widths are in characters, as padded counts them; longer text is not cut, it only pushes the rest
// of the row to the right.
constexpr int labelWidth = 22;
constexpr int columnWidth = 14;

// Takes the vector by value, so sorting leaves the caller's order of rounds intact for the
// each-run rows. For the times 1.2, 0.9, 1.0 it gives 1.0; for 0.9, 1.0, 1.2, 1.4 it gives the
// mean of the middle two, 1.1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

double megabytes(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / static_cast<double>(bytesPerMB);
}

std::string format(const char* pattern, double value)
{
    char buffer[64];
    // snprintf cuts text that would overflow the 64-byte buffer and still ends it with a null.
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// Pads by characters, not bytes: the labels hold "×" and "−".
std::string padded(std::string_view text, int width, bool alignRight)
{
    int characters = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per
    // character: "×" is two bytes but counts once.
    for (char byte : text)
        characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    // Text already as wide as the column gets no padding rather than a negative count.
    const std::string padding(static_cast<std::size_t>(std::max(0, width - characters)), ' ');
    return alignRight ? padding + std::string(text) : std::string(text) + padding;
}

// With no second value, only one value column is printed. The header row passes an empty label,
// and rows that show only memory pass an empty first value so their figure lands in the second
// column.
void printRow(std::ostream& out, std::string_view label, std::string_view first, std::string_view second = {})
{
    out << "  " << padded(label, labelWidth, false) << padded(first, columnWidth, true);
    if (!second.empty())
        out << padded(second, columnWidth, true);
    out << '\n';
}

// Each value brings its own leading space through the pattern, such as " %.3f", and the unit
// follows once at the end of the row.
void printEachRun(std::ostream& out, std::string_view label, const std::vector<double>& values, const char* pattern, std::string_view unit)
{
    out << "  " << padded(label, labelWidth, false);
    for (double value : values)
        out << format(pattern, value);
    out << ' ' << unit << '\n';
}

std::vector<double> inMegabytes(const std::vector<std::uint64_t>& bytes)
{
    std::vector<double> values;
    for (std::uint64_t value : bytes)
        values.push_back(megabytes(value));
    return values;
}

// "offered + 32 MB" or "3 × images + 32 MB".
std::string memoryGoalText(const BenchmarkedExtension& extension)
{
    const BenchmarkedExtension::Goals& goals = extension.goals;
    // %g drops trailing zeros, so a factor of 3 prints as "3 × "; a factor of 1 leaves out the
    // product, giving "offered + 32 MB".
    std::string text = goals.offeredBytesFactor == 1 ? "" : format("%g × ", goals.offeredBytesFactor);
    return text + extension.offeredLabel + " + " + format("%.0f", megabytes(goals.memoryHeadroomBytes)) + " MB";
}

} // namespace

void printMachine(std::ostream& out, std::string_view buildType, std::span<const BenchmarkedExtension> extensions, const std::filesystem::path& floorProgram,
    const std::filesystem::path& workFolder, int rounds)
{
    out << "cores: " << std::thread::hardware_concurrency() << '\n'
        << "build type: " << (buildType.empty() ? "(none)" : buildType) << '\n';
    for (const BenchmarkedExtension& extension : extensions)
        out << extension.name << ": " << extension.executable.string() << '\n';
    out << "floor program: " << floorProgram.string() << " (reads every file whole into a buffer of its own, then writes each)\n"
        << "files in: " << workFolder.string() << '\n'
        << "rounds per set: " << rounds << " (cp, the floor program and the extension alternating; peak memory is the highest over the rounds)\n"
        << "1 MB = 1,048,576 bytes\n";
}

void printSetReport(std::ostream& out, const SetMeasurements& measurements)
{
    const BenchmarkedExtension& extension = *measurements.extension;
    const BenchmarkedExtension::Goals& goals = extension.goals;
    const InputSet& set = *measurements.set;
    // The vectors hold one time per round, and the parser allows no fewer than one round, so each
    // median has a value.
    const double copyTime = median(measurements.copySeconds);
    const double floorTime = median(measurements.floorSeconds);
    const double extensionTime = median(measurements.extensionSeconds);
    // Ratios above 1 mean the extension was slower: a cp median of 2.000 s against the extension's
    // 2.600 s gives 1.30 ×.
    const double ratio = extensionTime / copyTime;
    const double floorRatio = extensionTime / floorTime;
    const std::uint64_t offered = set.offeredBytes();
    // The highest peak over the rounds; cp's and the floor's are already stored as maxima.
    const std::uint64_t peakBytes = *std::max_element(measurements.extensionPeakResidentBytes.begin(), measurements.extensionPeakResidentBytes.end());
    const double peak = megabytes(peakBytes);
    // The limit is in bytes and the test below compares bytes, so the rounded megabytes printed
    // beside it do not decide the verdict.
    const std::uint64_t memoryLimit = goals.memoryLimit(offered);

    out << '\n'
        << extension.name << ", " << set.title << " (" << set.fileCount << " files)\n";
    if (extension.keepsAppGroupRoot)
        out << "  one app-group root for all rounds: every round after the first replaces the value an earlier round left in the suite\n";
    printRow(out, "", "median time", "peak memory");
    printRow(out, "cp", format("%.3f s", copyTime), format("%.1f MB", megabytes(measurements.copyPeakResidentBytes)));
    printRow(out, "floor program", format("%.3f s", floorTime), format("%.1f MB", megabytes(measurements.floorPeakResidentBytes)));
    printRow(out, extension.name, format("%.3f s", extensionTime), format("%.1f MB", peak));
    printRow(out, "extension / cp", format("%.2f ×", ratio));
    printRow(out, "extension / floor", format("%.2f ×", floorRatio));
    printRow(out, extension.offeredLabel, "", format("%.1f MB", megabytes(offered)));
    // How far the peak exceeds the offered bytes; negative if the extension stayed below them.
    printRow(out, "peak − " + extension.offeredLabel, "", format("%.1f MB", peak - megabytes(offered)));
    printRow(out, "peak / " + extension.offeredLabel, "", format("%.2f ×", peak / megabytes(offered)));
    printEachRun(out, "each run, cp:", measurements.copySeconds, " %.3f", "s");
    printEachRun(out, "each run, floor:", measurements.floorSeconds, " %.3f", "s");
    printEachRun(out, "each run, extension:", measurements.extensionSeconds, " %.3f", "s");
    printEachRun(out, "each run, peak memory:", inMegabytes(measurements.extensionPeakResidentBytes), " %.1f", "MB");

    out << "  time goal: ≤ " << format("%.1f", goals.timeRatio) << " × cp";
    if (goals.timeAimRatio)
        out << " (aim " << format("%.1f", *goals.timeAimRatio) << " ×)";
    // With the share extension's goals, a ratio of 1.30 is within 1.5 and so met, but it is over
    // the aim of 1.2, giving "aim not met".
    out << ": " << (ratio <= goals.timeRatio ? "met" : "not met");
    if (goals.timeAimRatio)
        out << (ratio <= *goals.timeAimRatio ? ", aim met" : ", aim not met");
    out << '\n';
    // Only extensions with a floor goal get this line, though the table shows the floor ratio for
    // every extension.
    if (goals.floorTimeRatio) {
        out << "  time goal: ≤ " << format("%.1f", *goals.floorTimeRatio) << " × the floor program: "
            << (floorRatio <= *goals.floorTimeRatio ? "met" : "not met") << '\n';
    }
    out << "  memory goal: ≤ " << memoryGoalText(extension) << " (" << format("%.1f", megabytes(memoryLimit)) << " MB): "
        << (peakBytes <= memoryLimit ? "met" : "not met") << '\n';
}

} // namespace lorvane::bench
