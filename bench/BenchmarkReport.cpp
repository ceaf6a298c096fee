#include "bench/BenchmarkReport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace lorvane::bench {

namespace {

// The extension may take at most this many times as long as cp, and should
// come close to the aim.
constexpr double timeGoalRatio = 1.5;
constexpr double timeAimRatio = 1.2;
// Beyond the offered bytes, which it must hold, the extension may use this much.
constexpr std::uint64_t memoryHeadroomBytes = 32 * bytesPerMB;

constexpr int labelWidth = 22;
constexpr int columnWidth = 14;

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
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// Pads by characters, not bytes: the labels hold "×" and "−".
std::string padded(std::string_view text, int width, bool alignRight)
{
    int characters = 0;
    for (char byte : text)
        characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    const std::string padding(static_cast<std::size_t>(std::max(0, width - characters)), ' ');
    return alignRight ? padding + std::string(text) : std::string(text) + padding;
}

void printRow(std::ostream& out, std::string_view label, std::string_view first, std::string_view second = {})
{
    out << "  " << padded(label, labelWidth, false) << padded(first, columnWidth, true);
    if (!second.empty())
        out << padded(second, columnWidth, true);
    out << '\n';
}

std::string eachRun(const std::vector<double>& seconds)
{
    std::string text;
    for (double value : seconds)
        text += format(" %.3f", value);
    return text + " s";
}

} // namespace

void printMachine(std::ostream& out, std::string_view buildType, const std::filesystem::path& extensionPath, const std::filesystem::path& workFolder, int rounds)
{
    out << "cores: " << std::thread::hardware_concurrency() << '\n'
        << "build type: " << (buildType.empty() ? "(none)" : buildType) << '\n'
        << "extension: " << extensionPath.string() << '\n'
        << "files in: " << workFolder.string() << '\n'
        << "rounds per set: " << rounds << " (cp and the extension alternating; peak memory is the highest over the rounds)\n"
        << "1 MB = 1,048,576 bytes\n";
}

void printSetReport(std::ostream& out, const SetMeasurements& measurements)
{
    const InputSet& set = *measurements.set;
    const double copyTime = median(measurements.copySeconds);
    const double extensionTime = median(measurements.extensionSeconds);
    const double ratio = extensionTime / copyTime;
    const std::uint64_t offered = set.offeredBytes();
    const double peak = megabytes(measurements.extensionPeakResidentBytes);
    const double overOffered = peak - megabytes(offered);

    out << '\n'
        << set.title << " (" << set.fileCount << " files)\n";
    printRow(out, "", "median time", "peak memory");
    printRow(out, "cp", format("%.3f s", copyTime), format("%.1f MB", megabytes(measurements.copyPeakResidentBytes)));
    printRow(out, "share extension", format("%.3f s", extensionTime), format("%.1f MB", peak));
    printRow(out, "extension / cp", format("%.2f ×", ratio));
    printRow(out, "offered", "", format("%.1f MB", megabytes(offered)));
    printRow(out, "peak − offered", "", format("%.1f MB", overOffered));
    out << "  each run, cp:       " << eachRun(measurements.copySeconds) << '\n'
        << "  each run, extension:" << eachRun(measurements.extensionSeconds) << '\n';

    out << "  time goal: ≤ " << format("%.1f", timeGoalRatio) << " × cp (aim " << format("%.1f", timeAimRatio) << " ×): "
        << (ratio <= timeGoalRatio ? "met" : "not met")
        << (ratio <= timeAimRatio ? ", aim met" : ", aim not met") << '\n'
        << "  memory goal: ≤ offered + " << format("%.0f", megabytes(memoryHeadroomBytes)) << " MB: "
        << (measurements.extensionPeakResidentBytes <= offered + memoryHeadroomBytes ? "met" : "not met") << '\n';
}

} // namespace lorvane::bench
