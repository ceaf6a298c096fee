#include "bench/RoundChecks.h"

#include "bench/BenchmarkStopped.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

namespace lorvane::bench {

namespace {

const std::filesystem::path appGroupFolder = "group.app.com.tarvesk";
// Where the share extension puts the files it shares, under its app-group root.
const std::filesystem::path sharedFolderInRoot = appGroupFolder / "QuindleSharedFilesViaExtensions";
// The app group's user-defaults suite, under the app-group root.
const std::filesystem::path suiteFileInRoot = appGroupFolder / "Library" / "Preferences" / "group.app.com.tarvesk.plist";

// What is wrong with the sign extension's report and suite, or nothing.
std::optional<std::string> suiteHandOverProblem(const FinishedRound& round)
{
    const nlohmann::json report = nlohmann::json::parse(round.output.readStandardOutput(), nullptr, false);
    if (report.is_discarded() || !report.is_object())
        return "its standard output is not one JSON object";
    const auto request = report.find("request");
    if (request == report.end() || *request != "completed")
        return "its report does not say \"request\": \"completed\"";

    const auto userDefaults = report.find("userDefaults");
    if (userDefaults == report.end() || !userDefaults->is_object())
        return "its report has no \"userDefaults\" object";
    const auto count = userDefaults->find("sharedImageData");
    if (count == userDefaults->end() || !count->is_number_unsigned() || count->get<std::uint64_t>() != round.set.fileCount)
        return "its report's userDefaults.sharedImageData is "
            + (count == userDefaults->end() ? std::string("missing") : count->dump()) + ", not " + std::to_string(round.set.fileCount);
    const auto suiteFile = userDefaults->find("suiteFile");
    if (suiteFile == userDefaults->end() || !suiteFile->is_string())
        return "its report has no userDefaults.suiteFile";

    // Compared as files, not as spellings, which may differ in slashes.
    const std::filesystem::path reported = suiteFile->get<std::string>();
    const std::filesystem::path expected = round.appGroupRoot / suiteFileInRoot;
    std::error_code error;
    if (!std::filesystem::equivalent(reported, expected, error))
        return "its suite file " + reported.string() + " is not " + expected.string() + (error ? " (" + error.message() + ")" : "");
    // A kept root still holds the suite of the round before, which a failed
    // write would leave as it was.
    const auto written = std::filesystem::last_write_time(expected, error);
    if (error)
        return "cannot see when " + expected.string() + " was written: " + error.message();
    if (written < round.started)
        return "its suite file " + expected.string() + " was not written in this run";
    const std::uintmax_t suiteBytes = std::filesystem::file_size(expected, error);
    if (error)
        return "cannot see the size of " + expected.string() + ": " + error.message();
    if (suiteBytes < round.set.offeredBytes())
        return "its suite file holds " + std::to_string(suiteBytes) + " bytes, fewer than the " + std::to_string(round.set.offeredBytes())
            + " bytes of the images";
    return std::nullopt;
}

} // namespace

void requireAllFiles(const std::filesystem::path& folder, const InputSet& set, std::string_view who, const ChildOutputFiles& output)
{
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    // Every file of a set has the same size, so a total that matches can't
    // hide one file cut short behind another grown.
    std::optional<std::filesystem::path> wrongSize;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->is_regular_file()) {
            ++count;
            const std::uint64_t size = entry->file_size();
            bytes += size;
            if (size != set.fileSize && !wrongSize)
                wrongSize = entry->path();
        }
    }
    if (error || count != set.fileCount || bytes != set.offeredBytes() || wrongSize) {
        throw BenchmarkStopped(std::string(who) + " left " + std::to_string(count) + " files (" + std::to_string(bytes) + " bytes) in "
            + folder.string() + ", expected " + std::to_string(set.fileCount) + " of " + std::to_string(set.fileSize) + " bytes each"
            + (wrongSize ? "; " + wrongSize->filename().string() + " has another size" : "")
            + (error ? " (" + error.message() + ")" : "") + "; its output:\n" + output.shownText());
    }
}

void requireSharedFiles(const FinishedRound& round)
{
    requireAllFiles(round.appGroupRoot / sharedFolderInRoot, round.set, round.who, round.output);
}

void requireSuiteHandOver(const FinishedRound& round)
{
    if (auto problem = suiteHandOverProblem(round))
        throw BenchmarkStopped(round.who + " did not hand the images over: " + *problem + "; its output:\n" + round.output.shownText());
}

} // namespace lorvane::bench
