// Times the share extension against cp on the same files, and reports its
// peak memory, so that the speed and memory goals are checked on real runs.

#include "bench/BenchmarkCommandLine.h"
#include "bench/BenchmarkReport.h"
#include "bench/BenchmarkStopped.h"
#include "bench/ChildRun.h"
#include "bench/InputSet.h"
#include "bench/Interruption.h"
#include "bench/TemporaryFolder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lorvane::bench {

namespace {

// Where the extension puts the files it shares, under its app-group root.
const std::filesystem::path sharedFolderInRoot = std::filesystem::path("group.app.com.tarvesk") / "QuindleSharedFilesViaExtensions";

// Room for the figures of a nearly full disk to stay meaningful.
constexpr std::uint64_t spareDiskBytes = 256 * bytesPerMB;

constexpr std::size_t shownOutputLimit = 4000;

// Reads the shared output file back for a failure message. A file that is missing or empty both
// give "(no output)".
std::string childOutput(const std::filesystem::path& outputPath)
{
    std::ifstream file(outputPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Keeps only the tail: 10000 bytes of output become bytes 6000 to 9999 behind the ellipsis.
    if (text.size() > shownOutputLimit)
        text = "…" + text.substr(text.size() - shownOutputLimit);
    return text.empty() ? "(no output)" : text;
}

void requireFreeSpace(const std::filesystem::path& folder, std::uint64_t neededBytes)
{
    struct statvfs stats {};
    if (::statvfs(folder.c_str(), &stats) != 0)
        throw BenchmarkStopped("cannot see the free space in " + folder.string() + ": " + std::strerror(errno));
    // Counts the blocks open to unprivileged users times the fragment size. For example, 1000000
    // blocks of 4096 bytes is 4096000000 bytes, shown as 3906 MB.
    const std::uint64_t freeBytes = static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
    if (freeBytes < neededBytes) {
        throw BenchmarkStopped("needs " + std::to_string(neededBytes / bytesPerMB) + " MB free in " + folder.string() + ", has "
            + std::to_string(freeBytes / bytesPerMB) + " MB; point TMPDIR at a folder with more room");
    }
}

// Every copy must hold all the offered bytes, or its time means nothing.
void requireAllFiles(const std::filesystem::path& folder, const InputSet& set, std::string_view who, const std::filesystem::path& outputPath)
{
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    std::error_code error;
    // The error_code overloads turn a missing or unreadable folder into a stopped loop rather than
    // an exception, and the check below counts that as a failure. Entries other than regular files
    // are ignored.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->is_regular_file()) {
            ++count;
            bytes += entry->file_size();
        }
    }
    // Both the count and the byte total must match. For 10 files of 1 MB, that means 10 files and
    // 10485760 bytes.
    if (error || count != set.fileCount || bytes != set.offeredBytes()) {
        throw BenchmarkStopped(std::string(who) + " left " + std::to_string(count) + " files (" + std::to_string(bytes) + " bytes) in "
            + folder.string() + ", expected " + std::to_string(set.fileCount) + " (" + std::to_string(set.offeredBytes()) + " bytes)"
            + (error ? " (" + error.message() + ")" : "") + "; its output:\n" + childOutput(outputPath));
    }
}

// Outputs of earlier runs are gone by now; sync() writes their dirty pages
// back here, outside the timed span, instead of during the next run.
ChildRun timedRun(const std::vector<std::string>& arguments, std::string_view who, const std::filesystem::path& outputPath)
{
    ::sync();
    // sync can take long, so an interruption during it is acted on before a child is started.
    stopIfInterrupted();
    // outputPath is handed to the child run and later read back by childOutput for messages.
    ChildRun run = runChild(arguments, outputPath);
    // An interruption during the run stops the benchmark as "interrupted" before the run's result
    // is judged.
    stopIfInterrupted();
    if (!run.succeeded())
        throw BenchmarkStopped(std::string(who) + " ended with " + run.endDescription() + "; its output:\n" + childOutput(outputPath));
    return run;
}

// Each round times cp and then the extension on the same inputs. Each output folder is made fresh
// before its run and removed after its check, so that every round starts empty. Per-round seconds
// are kept, but resident memory keeps only the peak over all rounds.
SetMeasurements measureSet(const InputSet& set, const std::vector<std::filesystem::path>& files, const BenchmarkOptions& options, const std::filesystem::path& workFolder)
{
    const std::filesystem::path copyFolder = workFolder / "cp-output";
    const std::filesystem::path appGroupRoot = workFolder / "app-group-root";
    const std::filesystem::path outputPath = workFolder / "child-output.txt";

    std::vector<std::string> copyArguments { "cp" };
    std::vector<std::string> extensionArguments { options.extensionPath.string(), "--app-group-root", appGroupRoot.string(), "--confirm", "--json" };
    for (const std::filesystem::path& file : files) {
        copyArguments.push_back(file.string());
        extensionArguments.push_back(file.string());
    }
    // The trailing slash makes cp treat the destination as a folder for all the files in its
    // single call.
    copyArguments.push_back(copyFolder.string() + "/");

    SetMeasurements measurements;
    measurements.set = &set;
    for (int round = 1; round <= options.rounds; ++round) {
        std::cerr << set.title << ": round " << round << " of " << options.rounds << '\n';

        // cp needs the destination to exist.
        std::filesystem::create_directory(copyFolder);
        ChildRun copy = timedRun(copyArguments, "cp", outputPath);
        requireAllFiles(copyFolder, set, "cp", outputPath);
        std::filesystem::remove_all(copyFolder);
        measurements.copySeconds.push_back(copy.wallSeconds);
        // Only the largest value over the rounds survives.
        measurements.copyPeakResidentBytes = std::max(measurements.copyPeakResidentBytes, copy.peakResidentBytes);

        // A fresh root each round, so files from an earlier round can't pass the check below.
        std::filesystem::create_directory(appGroupRoot);
        ChildRun extension = timedRun(extensionArguments, "the share extension", outputPath);
        requireAllFiles(appGroupRoot / sharedFolderInRoot, set, "the share extension", outputPath);
        std::filesystem::remove_all(appGroupRoot);
        measurements.extensionSeconds.push_back(extension.wallSeconds);
        measurements.extensionPeakResidentBytes = std::max(measurements.extensionPeakResidentBytes, extension.peakResidentBytes);
    }
    // The one output file serves every run of the set and goes once all rounds are done.
    std::filesystem::remove(outputPath);
    return measurements;
}

// Every enumerator returns inside the switch. The final return is reached only by a value outside
// the enumeration.
bool selected(const InputSet& set, BenchmarkOptions::Sets sets)
{
    switch (sets) {
    case BenchmarkOptions::Sets::small: return set.key == "small";
    case BenchmarkOptions::Sets::large: return set.key == "large";
    case BenchmarkOptions::Sets::all: return true;
    }
    return false;
}

void runBenchmark(const BenchmarkOptions& options)
{
    // Checked before any folder or input is made, so a bad path fails at once.
    if (::access(options.extensionPath.c_str(), X_OK) != 0)
        throw BenchmarkStopped("cannot run the share extension at " + options.extensionPath.string() + ": " + std::strerror(errno));

    // Lives until runBenchmark returns or throws, and its destructor then removes the inputs and
    // outputs with it.
    TemporaryFolder workFolder("lorvane-share-benchmark-");
    printMachine(std::cout, LORVANE_BENCHMARK_BUILD_TYPE, options.extensionPath, workFolder.path(), options.rounds);
    std::cout.flush();

    for (const InputSet& set : allInputSets()) {
        if (!selected(set, options.sets))
            continue;
        // One set's inputs at a time, and at most one copy of them beside.
        requireFreeSpace(workFolder.path(), 2 * set.offeredBytes() + spareDiskBytes);
        const std::filesystem::path inputFolder = workFolder.path() / ("inputs-" + set.key);
        std::filesystem::create_directory(inputFolder);
        std::cerr << set.title << ": writing the inputs\n";
        const std::vector<std::filesystem::path> files = generateInputFiles(set, inputFolder);

        const SetMeasurements measurements = measureSet(set, files, options, workFolder.path());
        // Inputs are removed before the next set's free-space check, so that check sees the freed
        // room.
        std::filesystem::remove_all(inputFolder);
        printSetReport(std::cout, measurements);
        std::cout.flush();
    }
}

} // namespace

} // namespace lorvane::bench

// Exits with 0 when every selected set was measured, 1 when the benchmark stopped, and 64 on a
// usage error.
int main(int argc, char** argv)
{
    using namespace lorvane::bench;

    // The arguments without the program's own name.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = parseBenchmarkCommandLine(arguments);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        std::cerr << argv[0] << ": " << *problem << "\n\n" << benchmarkUsage(argv[0]);
        // The problem and then the usage go to standard error.
        return 64;
    }
    const auto& options = std::get<BenchmarkOptions>(parsed);
    // Help goes to standard output and ends the program before any handler is installed or any
    // folder is made.
    if (options.help) {
        std::cout << benchmarkUsage(argv[0]);
        return 0;
    }

    // Until this point, a signal ends the process the default way, and nothing needs removing yet.
    installInterruptionHandlers();
    // The work folder is removed while the exception unwinds, before the message.
    try {
        runBenchmark(options);
    } catch (const BenchmarkStopped& stopped) {
        std::cerr << "benchmark stopped: " << stopped.what() << '\n';
        return 1;
    } catch (const std::exception& failure) {
        std::cerr << "benchmark stopped: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
