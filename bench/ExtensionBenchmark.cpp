// Times each extension against cp and against the floor program on the same
// files, and reports its peak memory, so that the speed and memory goals are
// checked on real runs.

#include "bench/BenchmarkCommandLine.h"
#include "bench/BenchmarkReport.h"
#include "bench/BenchmarkStopped.h"
#include "bench/BenchmarkedExtension.h"
#include "bench/ChildOutputFiles.h"
#include "bench/ChildRun.h"
#include "bench/FinishedRound.h"
#include "bench/InputSet.h"
#include "bench/Interruption.h"
#include "bench/RoundChecks.h"
#include "bench/TemporaryFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lorvane::bench {

namespace {

// Room for the figures of a nearly full disk to stay meaningful.
constexpr std::uint64_t spareDiskBytes = 256 * bytesPerMB;

// Checked before any file is written, so a wrong path stops the benchmark at once, with errno's
// reason.
void requireRunnable(const std::filesystem::path& program, std::string_view who)
{
    if (::access(program.c_str(), X_OK) != 0)
        throw BenchmarkStopped("cannot run " + std::string(who) + " at " + program.string() + ": " + std::strerror(errno));
}

void requireFreeSpace(const std::filesystem::path& folder, std::uint64_t neededBytes)
{
    struct statvfs stats {};
    if (::statvfs(folder.c_str(), &stats) != 0)
        throw BenchmarkStopped("cannot see the free space in " + folder.string() + ": " + std::strerror(errno));
    // f_bavail counts the blocks free to an unprivileged process, in units of f_frsize.
    const std::uint64_t freeBytes = static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
    if (freeBytes < neededBytes) {
        // Sizes are printed in whole megabytes, rounded down.
        throw BenchmarkStopped("needs " + std::to_string(neededBytes / bytesPerMB) + " MB free in " + folder.string() + ", has "
            + std::to_string(freeBytes / bytesPerMB) + " MB; point TMPDIR at a folder with more room");
    }
}

// Outputs of earlier runs are gone by now, or kept on purpose; sync() writes
// their dirty pages back here, outside the timed span, instead of during the
// next run.
ChildRun timedRun(const std::vector<std::string>& arguments, std::string_view who, const ChildOutputFiles& output)
{
    ::sync();
    stopIfInterrupted();
    ChildRun run = runChild(arguments, output);
    stopIfInterrupted();
    // Any non-zero exit status or any signal stops the benchmark, with the child's output
    // attached.
    if (!run.succeeded())
        throw BenchmarkStopped(std::string(who) + " ended with " + run.endDescription() + "; its output:\n" + output.shownText());
    return run;
}

// Runs a program that copies the files into a fresh folder (cp, the floor),
// requires the folder to hold every file whole, and removes it again.
ChildRun timedCopy(const std::vector<std::string>& arguments, const std::filesystem::path& folder, const InputSet& set, std::string_view who,
    const ChildOutputFiles& output)
{
    // The folder is removed after each successful copy, so every run copies into an empty folder;
    // create_directory does not throw when the folder already exists.
    std::filesystem::create_directory(folder);
    ChildRun run = timedRun(arguments, who, output);
    // Checked after the timed span, so the check's cost is not counted. If it throws, the folder
    // is left for the temporary folder to remove.
    requireAllFiles(folder, set, who, output);
    std::filesystem::remove_all(folder);
    return run;
}

// The destination goes last, after every file, as cp expects.
std::vector<std::string> copyArguments(std::string program, const std::vector<std::filesystem::path>& files, std::string destination)
{
    std::vector<std::string> arguments { std::move(program) };
    for (const std::filesystem::path& file : files)
        arguments.push_back(file.string());
    arguments.push_back(std::move(destination));
    return arguments;
}

SetMeasurements measureSet(const BenchmarkedExtension& extension, const std::filesystem::path& floorProgram, const InputSet& set,
    const std::vector<std::filesystem::path>& files, int rounds, const std::filesystem::path& workFolder)
{
    const std::filesystem::path copyFolder = workFolder / "cp-output";
    const std::filesystem::path floorFolder = workFolder / "floor-output";
    const std::filesystem::path appGroupRoot = workFolder / "app-group-root";
    const ChildOutputFiles output { workFolder / "child-stdout.txt", workFolder / "child-stderr.txt" };
    const std::string who = "the " + extension.name;

    // The trailing slash makes cp treat the destination as a folder; the floor program gets the
    // bare path.
    const std::vector<std::string> cpArguments = copyArguments("cp", files, copyFolder.string() + "/");
    const std::vector<std::string> floorArguments = copyArguments(floorProgram.string(), files, floorFolder.string());
    const std::vector<std::string> extensionArguments = extension.arguments(appGroupRoot, files);

    SetMeasurements measurements;
    measurements.extension = &extension;
    measurements.set = &set;
    // A kept root is made once, so that every round after the first replaces
    // the value an earlier round left in the suite, as a repeated hand-over does.
    if (extension.keepsAppGroupRoot)
        std::filesystem::create_directory(appGroupRoot);
    // Each round runs cp, the floor program and the extension in turn, so a slow stretch on the
    // machine affects all three rather than one.
    for (int round = 1; round <= rounds; ++round) {
        std::cerr << extension.name << ", " << set.title << ": round " << round << " of " << rounds << '\n';

        const ChildRun copy = timedCopy(cpArguments, copyFolder, set, "cp", output);
        measurements.copySeconds.push_back(copy.wallSeconds);
        // For cp and the floor program only the highest peak is kept, while the extension's peak
        // is kept for each round.
        measurements.copyPeakResidentBytes = std::max(measurements.copyPeakResidentBytes, copy.peakResidentBytes);

        const ChildRun floor = timedCopy(floorArguments, floorFolder, set, "the floor program", output);
        measurements.floorSeconds.push_back(floor.wallSeconds);
        measurements.floorPeakResidentBytes = std::max(measurements.floorPeakResidentBytes, floor.peakResidentBytes);

        if (!extension.keepsAppGroupRoot)
            std::filesystem::create_directory(appGroupRoot);
        // Taken before the extension runs, and passed with the set, root and output to the
        // extension's hand-over check.
        const auto started = std::filesystem::file_time_type::clock::now();
        const ChildRun run = timedRun(extensionArguments, who, output);
        // Checked before an unkept root is removed, while what the run handed over is still there;
        // a failed check throws.
        extension.requireHandOver(FinishedRound { set, appGroupRoot, output, who, started });
        if (!extension.keepsAppGroupRoot)
            std::filesystem::remove_all(appGroupRoot);
        measurements.extensionSeconds.push_back(run.wallSeconds);
        measurements.extensionPeakResidentBytes.push_back(run.peakResidentBytes);
    }
    // Removes a kept root after its last round; an unkept root is already gone by this point.
    std::filesystem::remove_all(appGroupRoot);
    output.remove();
    return measurements;
}

// Whether an input set's size is among the sets chosen on the command line.
bool selected(SetSize size, BenchmarkOptions::Sets sets)
{
    switch (sets) {
    case BenchmarkOptions::Sets::small: return size == SetSize::small;
    case BenchmarkOptions::Sets::large: return size == SetSize::large;
    case BenchmarkOptions::Sets::all: return true;
    }
    // Reached only for a value outside the enumeration; a set with such a value is skipped.
    return false;
}

// Share comes before sign, which is the order in which they are measured and printed.
std::vector<BenchmarkedExtension> selectedExtensions(const BenchmarkOptions& options)
{
    using Extensions = BenchmarkOptions::Extensions;
    std::vector<BenchmarkedExtension> extensions;
    if (options.extensions == Extensions::share || options.extensions == Extensions::all)
        extensions.push_back(shareExtension(options.shareExtensionPath));
    if (options.extensions == Extensions::sign || options.extensions == Extensions::all)
        extensions.push_back(signExtension(options.signExtensionPath));
    return extensions;
}

void runBenchmark(const BenchmarkOptions& options)
{
    const std::vector<BenchmarkedExtension> extensions = selectedExtensions(options);
    for (const BenchmarkedExtension& extension : extensions)
        requireRunnable(extension.executable, "the " + extension.name);
    requireRunnable(options.floorProgramPath, "the floor program");

    // Made only after every program is known to be runnable; its destructor removes it even when a
    // BenchmarkStopped unwinds past it.
    TemporaryFolder workFolder("lorvane-extension-benchmark-");
    printMachine(std::cout, LORVANE_BENCHMARK_BUILD_TYPE, extensions, options.floorProgramPath, workFolder.path(), options.rounds);
    // Flushed so that the header reaches a file or pipe before the long runs begin; each set's
    // report is flushed the same way below.
    std::cout.flush();

    for (const BenchmarkedExtension& extension : extensions) {
        for (const InputSet& set : extension.sets) {
            if (!selected(set.size, options.sets))
                continue;
            // One set's inputs at a time, beside what the runs on it leave.
            requireFreeSpace(workFolder.path(), extension.diskSpaceInOfferedBytes * set.offeredBytes() + spareDiskBytes);
            const std::filesystem::path inputFolder = workFolder.path() / "inputs";
            std::filesystem::create_directory(inputFolder);
            std::cerr << extension.name << ", " << set.title << ": writing the inputs\n";
            // The generated files' paths, handed unchanged to every program in every round.
            const std::vector<std::filesystem::path> files = generateInputFiles(set, inputFolder);

            const SetMeasurements measurements = measureSet(extension, options.floorProgramPath, set, files, options.rounds, workFolder.path());
            // The inputs are removed before the report prints, freeing their room for the next
            // set.
            std::filesystem::remove_all(inputFolder);
            printSetReport(std::cout, measurements);
            std::cout.flush();
        }
    }
}

} // namespace

} // namespace lorvane::bench

int main(int argc, char** argv)
{
    using namespace lorvane::bench;

    // Leaves out argv[0], the program's own name, which is used only in messages.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = parseBenchmarkCommandLine(arguments);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        std::cerr << argv[0] << ": " << *problem << "\n\n" << benchmarkUsage(argv[0]);
        // 64 is the usual exit status for a wrong command line, and it differs from the 1 used for
        // a stopped run.
        return 64;
    }
    const auto& options = std::get<BenchmarkOptions>(parsed);
    // Help goes to standard output with status 0, unlike the usage text printed after an error.
    if (options.help) {
        std::cout << benchmarkUsage(argv[0]);
        return 0;
    }

    // Installed only once the command line is accepted, just before any child can be started.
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
