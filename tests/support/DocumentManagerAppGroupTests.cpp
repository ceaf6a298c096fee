/*
 * Tests DocumentManagerAppGroup: finding the shared directory in the app group container, listing
 * it, checking and creating it, clearing it, and saving files into it. Each test uses a fresh
 * TemporaryAppGroupEnvironment, with a chosen Place where the directory goes. Errors are compared
 * through describe, which turns the manager's own errors into their case names and NSErrors into
 * "domain/code". FileFaultInjector makes chosen file-system operations fail. Tests set savedErrors
 * on the shared instance before acting, to see whether a call appends to, keeps or clears earlier
 * errors. A death test checks that concurrent first calls of shared() get one instance.
 */
#include "support/DocumentManagerAppGroup.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "tests/support/DocumentManagerAppGroupTesting.h"
#include "tests/support/FileFaultInjector.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lorvane {
namespace {

using foundation::FileOperation;
using foundation::NSError;
using testing::arrange;
using testing::CompletionRecorder;
using testing::dataItems;
using testing::describe;
using testing::entryNames;
using testing::FileFaultInjector;
using testing::listingErrorLine;
using testing::Place;
using testing::printedBy;
using testing::readFile;
using testing::SaveErrors;
using testing::sharedDirectory;
using testing::TemporaryAppGroupEnvironment;
using testing::writeFile;
using namespace std::string_literals;

constexpr auto notFound = DocumentManagerAppGroupError::sharedDirectoryNotFound;
constexpr auto failedToSave = DocumentManagerAppGroupError::failedToSaveData;
// The text describe gives for the file manager's no-such-file read error, as "domain/code".
const std::string noSuchFolder = std::string(foundation::NSCocoaErrorDomain) + "/" + std::to_string(foundation::NSFileReadNoSuchFileError);

// Where the shared directory can't be listed, and the error that says so.
struct ListingFailure {
    const char* name;
    // Whether the environment grants the app group, and so provides a container.
    bool entitled;
    Place place;
    std::string error;
    // Whether the error's userInfo carries the shared directory's path under NSFilePathErrorKey.
    bool namesTheDirectory;
};

const std::vector<ListingFailure>& listingFailures()
{
    // A missing directory and a plain file in its place both give the same no-such-file error;
    // without a container the manager answers with its own case.
    static const std::vector<ListingFailure> cases = {
        { "directory missing", true, Place::nothing, noSuchFolder, true },
        { "plain file in its place", true, Place::plainFile, noSuchFolder, true },
        { "no container", false, Place::nothing, "sharedDirectoryNotFound", false },
    };
    return cases;
}

// Errors from before the test, which a failing call must keep.
std::vector<SavedError> earlierErrors()
{
    // One of the manager's own errors and one NSError with domain "Earlier" and code 7, so tests
    // can see whether a failing call keeps both, in order.
    return { failedToSave, NSError::create("Earlier", 7) };
}

std::string injected(FileOperation operation)
{
    // Builds the injector's domain, "/" and the operation's enum value: the "domain/code" form
    // describe gives an injected error.
    return std::string(FileFaultInjector::domain) + "/" + std::to_string(static_cast<long>(operation));
}

std::string describe(const Result<bool, SavedError>& result)
{
    // Lets a result be compared as one string: "true", "false" or the error's description, such as
    // "sharedDirectoryNotFound".
    if (!result.hasValue())
        return describe(result.error());
    return result.value() ? "true" : "false";
}

std::optional<std::string> filePathOf(const SavedError& error)
{
    const auto* nsError = std::get_if<std::shared_ptr<NSError>>(&error);
    // The manager's own errors and null NSErrors carry no path.
    if (!nsError || !*nsError)
        return std::nullopt;
    auto path = (*nsError)->userInfo().find(foundation::NSFilePathErrorKey);
    if (path == (*nsError)->userInfo().end())
        return std::nullopt;
    return path->second;
}

TEST(DocumentManagerAppGroup, SharedDirectoryURLIsInTheContainerWhetherOrNotTheDirectoryExists)
{
    for (Place place : { Place::nothing, Place::emptyDirectory }) {
        SCOPED_TRACE(place == Place::nothing ? "missing" : "existing");
        TemporaryAppGroupEnvironment environment;
        // Only nothing and emptyDirectory are arranged here, since the URL must not depend on the
        // directory existing.
        arrange(place, sharedDirectory(environment));

        auto url = DocumentManagerAppGroup::shared()->sharedDirectoryURL();

        ASSERT_TRUE(url);
        EXPECT_TRUE(url->isFileURL());
        EXPECT_EQ(url->path(), sharedDirectory(environment).string());
        // Asking for the URL does not create the directory.
        EXPECT_EQ(std::filesystem::is_directory(sharedDirectory(environment)), place == Place::emptyDirectory);
    }
}

TEST(DocumentManagerAppGroup, SharedDirectoryURLFollowsTheContainerToANewRoot)
{
    TemporaryAppGroupEnvironment environment;
    auto manager = DocumentManagerAppGroup::shared();
    // The root's name holds a space, percent signs, a hash, a question mark and a non-ASCII
    // letter, so a path mangled by URL encoding would fail the comparison.
    const std::filesystem::path movedRoot = environment.folder() / "moved root 100% #1 ?q=\u00fc";
    ASSERT_TRUE(manager->sharedDirectoryURL());

    // The root moves after the manager already gave a URL; the new answer follows the move, so the
    // earlier URL was not kept.
    foundation::NSFileManager::defaultManager()->setApplicationGroupContainersRoot(movedRoot);
    auto moved = manager->sharedDirectoryURL();

    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path(), (movedRoot / "group.app.com.tarvesk" / sharedDirectoryName).string());
}

TEST(DocumentManagerAppGroup, SharedDirectoryURLIsAbsentWithoutAContainer)
{
    TemporaryAppGroupEnvironment environment(/* entitledToAppGroup */ false);

    auto url = DocumentManagerAppGroup::shared()->sharedDirectoryURL();

    EXPECT_EQ(url, nullptr);
}

TEST(DocumentManagerAppGroup, SharedFilePathsListsEveryEntryByItsExactName)
{
    TemporaryAppGroupEnvironment environment;
    const std::filesystem::path directory = sharedDirectory(environment);
    // Names with URL-special characters, a look-alike percent escape, a hidden file, a backslash,
    // a newline and bytes that are not valid UTF-8: each must come back exactly as written.
    const std::vector<std::string> fileNames = { "plain.pdf", "with space.jpeg", "100% sure", "%41-looks-encoded",
        "#hash?query=1", "\u00fcn\u00efc\u00f8d\u00e9 \u6587\u4ef6.pdf", ".hidden", "back\\slash", "line\nbreak",
        "not utf-8 \xff\xfe" };
    for (const std::string& name : fileNames)
        writeFile(directory / name, name);
    // One level only: the subfolder itself is listed, but its file is not.
    writeFile(directory / "subfolder" / "inside.txt", "not listed: one level only");
    writeFile(environment.folder() / "outside" / "target.txt", "outside");
    // Links are listed as entries by their own names; their targets outside the directory are not
    // listed.
    std::filesystem::create_symlink(environment.folder() / "outside" / "target.txt", directory / "link to file");
    std::filesystem::create_directory_symlink(environment.folder() / "outside", directory / "link to folder");
    std::vector<std::string> expected;
    for (const std::string& name : fileNames)
        expected.push_back((directory / name).string());
    for (const char* name : { "subfolder", "link to file", "link to folder" })
        expected.push_back((directory / name).string());

    auto paths = DocumentManagerAppGroup::shared()->sharedFilePaths();

    ASSERT_TRUE(paths.hasValue()) << describe(paths.error());
    // Unordered, since the listing's order is not part of what is checked.
    EXPECT_THAT(paths.value(), ::testing::UnorderedElementsAreArray(expected));
}

TEST(DocumentManagerAppGroup, SharedFilePathsOfAnEmptyDirectoryIsEmpty)
{
    TemporaryAppGroupEnvironment environment;
    std::filesystem::create_directories(sharedDirectory(environment));

    auto paths = DocumentManagerAppGroup::shared()->sharedFilePaths();

    ASSERT_TRUE(paths.hasValue()) << describe(paths.error());
    EXPECT_THAT(paths.value(), ::testing::IsEmpty());
}

TEST(DocumentManagerAppGroup, SharedFilePathsFailsWhenTheDirectoryCannotBeListed)
{
    for (const ListingFailure& testCase : listingFailures()) {
        SCOPED_TRACE(testCase.name);
        TemporaryAppGroupEnvironment environment(testCase.entitled);
        arrange(testCase.place, sharedDirectory(environment));

        auto paths = DocumentManagerAppGroup::shared()->sharedFilePaths();

        ASSERT_FALSE(paths.hasValue());
        EXPECT_EQ(describe(paths.error()), testCase.error);
        // Only the file manager's errors name the directory; the no-container case has no path to
        // give.
        if (testCase.namesTheDirectory) {
            EXPECT_EQ(filePathOf(paths.error()), sharedDirectory(environment).string());
        }
    }
}

TEST(DocumentManagerAppGroup, SharedDirectoryExistsOnlyWhenItCanBeListedAndSaysWhyNot)
{
    struct Case {
        const char* name;
        bool entitled;
        Place place;
        bool exists;
        bool printsListingError;
    };
    const Case cases[] = {
        { "empty directory", true, Place::emptyDirectory, true, false },
        { "directory missing", true, Place::nothing, false, true },
        { "plain file in its place", true, Place::plainFile, false, true },
        { "no container", false, Place::nothing, false, false },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryAppGroupEnvironment environment(testCase.entitled);
        arrange(testCase.place, sharedDirectory(environment));
        // The expected line is taken from the file manager's own listing error before the call, so
        // the check follows the platform's wording.
        const std::string expectedOutput = testCase.printsListingError ? listingErrorLine(sharedDirectory(environment)) : "";

        // Starts at the opposite of the expected value, so a call that never assigned it would
        // fail.
        bool exists = !testCase.exists;
        std::string printed = printedBy([&] { exists = DocumentManagerAppGroup::shared()->sharedDirectoryExists(); });

        EXPECT_EQ(exists, testCase.exists);
        EXPECT_EQ(printed, expectedOutput);
    }
}

TEST(DocumentManagerAppGroup, CreateSharedDirectoryIfNeededTriesOnlyWhenTheDirectoryIsMissing)
{
    struct Case {
        const char* name;
        bool entitled;
        Place place;
        std::string firstResult;
        bool firstPrints;
        std::string secondResult;
        bool secondPrints;
        bool directoryAfter;
    };
    // Traced for "missing": the first call cannot list the directory, prints that error and
    // creates it ("true"); the second finds it and says nothing ("false").
    const Case cases[] = {
        { "existing", true, Place::emptyDirectory, "false", false, "false", false, true },
        { "missing", true, Place::nothing, "true", true, "false", false, true },
        // Creation fails silently; the writes that follow would say so.
        { "plain file in its place", true, Place::plainFile, "true", true, "true", true, false },
        { "no container", false, Place::nothing, "sharedDirectoryNotFound", false, "sharedDirectoryNotFound", false, false },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryAppGroupEnvironment environment(testCase.entitled);
        const std::filesystem::path directory = sharedDirectory(environment);
        arrange(testCase.place, directory);
        const std::string listingError = testCase.firstPrints ? listingErrorLine(directory) : "";
        auto manager = DocumentManagerAppGroup::shared();

        // Optional, so that the results can be assigned inside the lambdas passed to printedBy.
        std::optional<Result<bool, SavedError>> first;
        std::string firstPrinted = printedBy([&] { first = manager->createSharedDirectoryIfNeeded(); });
        std::optional<Result<bool, SavedError>> second;
        std::string secondPrinted = printedBy([&] { second = manager->createSharedDirectoryIfNeeded(); });

        EXPECT_EQ(describe(*first), testCase.firstResult);
        EXPECT_EQ(firstPrinted, listingError);
        EXPECT_EQ(describe(*second), testCase.secondResult);
        EXPECT_EQ(secondPrinted, testCase.secondPrints ? listingError : "");
        EXPECT_EQ(std::filesystem::is_directory(directory), testCase.directoryAfter);
        // The failed creation leaves the plain file where it was.
        if (testCase.place == Place::plainFile) {
            EXPECT_TRUE(std::filesystem::is_regular_file(directory));
        }
    }
}

TEST(DocumentManagerAppGroup, ClearSharedDirectoryRemovesEveryEntryAndForgetsEarlierErrors)
{
    TemporaryAppGroupEnvironment environment;
    const std::filesystem::path directory = sharedDirectory(environment);
    const std::filesystem::path outside = environment.folder() / "outside";
    writeFile(outside / "target.txt", "outside file");
    writeFile(outside / "folder" / "kept.txt", "outside folder's file");
    writeFile(directory / "QuindleSharedPDF0.pdf", "pdf");
    writeFile(directory / ".hidden", "hidden");
    // Nested folders, a hidden file and three kinds of links, including a dangling one, must all
    // go.
    writeFile(directory / "subfolder" / "nested" / "deep.txt", "deep");
    writeFile(directory / "subfolder" / "file.txt", "file");
    std::filesystem::create_symlink(outside / "target.txt", directory / "link to file");
    std::filesystem::create_directory_symlink(outside / "folder", directory / "link to folder");
    std::filesystem::create_symlink(outside / "gone", directory / "dangling link");
    auto manager = DocumentManagerAppGroup::shared();
    manager->savedErrors = earlierErrors();

    auto leftBehind = manager->clearSharedDirectory();

    // A null answer means nothing of an earlier share was left behind.
    EXPECT_EQ(leftBehind, nullptr);
    EXPECT_EQ(entryNames(directory), std::set<std::string>());
    EXPECT_THAT(manager->savedErrors, ::testing::IsEmpty());
    // Removing links does not follow them: the files outside, and the outside folder's own entry,
    // stay.
    EXPECT_EQ(readFile(outside / "target.txt"), "outside file");
    EXPECT_EQ(readFile(outside / "folder" / "kept.txt"), "outside folder's file");
    EXPECT_EQ(entryNames(outside / "folder"), std::set<std::string>({ "kept.txt" }));
}

TEST(DocumentManagerAppGroup, ClearSharedDirectoryKeepsTheReasonItCannotList)
{
    for (const ListingFailure& testCase : listingFailures()) {
        SCOPED_TRACE(testCase.name);
        TemporaryAppGroupEnvironment environment(testCase.entitled);
        const std::filesystem::path directory = sharedDirectory(environment);
        arrange(testCase.place, directory);
        auto manager = DocumentManagerAppGroup::shared();
        manager->savedErrors = earlierErrors();
        std::vector<std::string> expected = describe(earlierErrors());
        expected.push_back(testCase.error);

        std::shared_ptr<NSError> leftBehind;
        // A clear that cannot list the directory prints nothing; the reason goes to savedErrors,
        // after the earlier ones.
        std::string printed = printedBy([&] { leftBehind = manager->clearSharedDirectory(); });

        // Nothing of an earlier share can be there, so the save may go on.
        EXPECT_EQ(leftBehind, nullptr);
        EXPECT_EQ(describe(manager->savedErrors), expected);
        if (testCase.namesTheDirectory) {
            EXPECT_EQ(filePathOf(manager->savedErrors.back()), directory.string());
        }
        EXPECT_EQ(printed, "");
        // The clear creates nothing; a plain file in the directory's place stays a plain file.
        EXPECT_FALSE(std::filesystem::is_directory(directory));
        EXPECT_EQ(std::filesystem::is_regular_file(directory), testCase.place == Place::plainFile);
    }
}

TEST(DocumentManagerAppGroup, ClearSharedDirectoryStopsAtTheFirstEntryItCannotRemove)
{
    TemporaryAppGroupEnvironment environment;
    const std::filesystem::path directory = sharedDirectory(environment);
    for (const char* name : { "a.pdf", "b.pdf", "c.pdf" })
        writeFile(directory / name, name);
    // The order comes from the file manager's listing, since removal follows it; failing the
    // second entry shows where the clear stops.
    auto listed = foundation::NSFileManager::defaultManager()->contentsOfDirectoryAtPath(directory);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    const std::vector<std::string> order = *listed;
    auto faults = FileFaultInjector::install();
    faults->fail(FileOperation::RemoveItem, directory / order[1]);
    auto manager = DocumentManagerAppGroup::shared();
    manager->savedErrors = earlierErrors();
    const std::vector<SavedError> before = manager->savedErrors;

    auto leftBehind = manager->clearSharedDirectory();

    // The first entry is removed; the failing one and the one after it are left.
    EXPECT_EQ(entryNames(directory), std::set<std::string>({ order[1], order[2] }));
    ASSERT_EQ(manager->savedErrors.size(), before.size() + 1);
    EXPECT_EQ(describe(std::vector(manager->savedErrors.begin(), manager->savedErrors.end() - 1)), describe(before));
    // The earlier NSError is still the same object, not a copy.
    EXPECT_EQ(std::get<std::shared_ptr<NSError>>(manager->savedErrors[1]), std::get<std::shared_ptr<NSError>>(before[1]));
    ASSERT_EQ(faults->faults().size(), 1u);
    EXPECT_EQ(std::get<std::shared_ptr<NSError>>(manager->savedErrors.back()), faults->faults()[0]);
    // The injected error is both appended to savedErrors and returned as what the clear left
    // behind.
    EXPECT_EQ(leftBehind, faults->faults()[0]);
}

// The shared directory is a link, or exists and can't be listed: the clear
// removes nothing, keeps the reason and answers it, since entries of an
// earlier share may be left.
TEST(DocumentManagerAppGroup, ClearSharedDirectoryNeverRemovesThroughALinkAndSaysWhatItLeaves)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& directory, const std::filesystem::path& outside)> arrange;
        std::optional<FileOperation> failing;
        const char* reason;  // in the answered error's description; null: the injected error itself
    };
    const Case cases[] = {
        { "a link to a folder outside",
            [](const auto& directory, const auto& outside) { std::filesystem::create_directory_symlink(outside, directory); },
            std::nullopt, "symbolic link" },
        { "a relative link",
            [](const auto& directory, const auto&) { std::filesystem::create_directory_symlink("../outside", directory); },
            std::nullopt, "symbolic link" },
        { "a link to nothing",
            [](const auto& directory, const auto& outside) { std::filesystem::create_directory_symlink(outside / "gone", directory); },
            std::nullopt, "symbolic link" },
        { "a folder that can't be listed",
            [](const auto& directory, const auto&) { writeFile(directory / "earlier.jpeg", "earlier"); },
            FileOperation::ContentsOfDirectory, nullptr },
        { "a folder that can't be looked at nor listed",
            [](const auto& directory, const auto&) { writeFile(directory / "earlier.jpeg", "earlier"); },
            FileOperation::AttributesOfItem, nullptr },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryAppGroupEnvironment environment;
        const std::filesystem::path directory = sharedDirectory(environment);
        // The outside folder sits beside the container, which is where the relative link
        // "../outside" from the shared directory resolves.
        const std::filesystem::path outside = environment.container() / ".." / "outside";
        // The s suffix makes a std::string that keeps the embedded NUL, so the content check
        // covers bytes after it.
        writeFile(outside / "precious one", "first \0 bytes"s);
        writeFile(outside / "precious two", "second");
        testCase.arrange(directory, outside);
        auto faults = FileFaultInjector::install();
        if (testCase.failing) {
            faults->fail(*testCase.failing);
            // Looking at the folder alone leaves the listing to answer; both failing can't tell.
            faults->fail(FileOperation::ContentsOfDirectory);
        }
        auto manager = DocumentManagerAppGroup::shared();
        manager->savedErrors = earlierErrors();

        auto leftBehind = manager->clearSharedDirectory();

        // Every case must answer an error, because entries of an earlier share may remain.
        ASSERT_NE(leftBehind, nullptr);
        if (testCase.reason) {
            EXPECT_THAT(leftBehind->localizedDescription(), ::testing::HasSubstr(testCase.reason));
            EXPECT_THAT(leftBehind->localizedDescription(), ::testing::HasSubstr(directory.string()));
        } else {
            EXPECT_EQ(leftBehind, faults->faults().back());
        }
        ASSERT_EQ(manager->savedErrors.size(), earlierErrors().size() + 1);
        EXPECT_EQ(std::get<std::shared_ptr<NSError>>(manager->savedErrors.back()), leftBehind);
        EXPECT_EQ(entryNames(outside), std::set<std::string>({ "precious one", "precious two" }));
        EXPECT_EQ(readFile(outside / "precious one"), "first \0 bytes"s);
        EXPECT_EQ(readFile(outside / "precious two"), "second");
        // The link or folder itself is not removed.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(directory)));
    }
}

// One clear and one save of two items, with one kind of file-system call
// failing every time. The directory starts with a file and a link to a
// folder outside; a sentinel file lies next to it in the container. The
// save runs whatever the clear answers; the confirm is what acts on it.
TEST(DocumentManagerAppGroup, EveryFileSystemCallCanFailDuringAClearAndASave)
{
    using Names = std::optional<std::set<std::string>>;
    // The two entries the directory starts with, which remain when the clear never runs into them.
    const std::set<std::string> untouched = { "old.pdf", "outside link" };
    struct Case {
        const char* name;
        std::optional<FileOperation> failing;
        bool directoryAtStart;
        bool clearLeavesEntries;
        std::vector<std::string> savedErrors;  // starting with the earlier failedToSaveData, when kept
        std::vector<SaveErrors> completions;
        size_t printedLines;
        Names entriesAfter;
    };
    // Traced for "writing": the clear succeeds and empties savedErrors, then both writes fail,
    // giving two failedToSaveData entries, one completion with both, and two printed lines. For
    // "directory creation", the earlier error stays and the clear's listing error follows it, then
    // two failed writes add two more.
    const Case cases[] = {
        { "nothing fails", std::nullopt, true, false, {}, { {} }, 0, std::set<std::string>({ "QuindleSharedPDF0.pdf", "QuindleSharedPDF1.pdf" }) },
        { "container lookup", FileOperation::ContainerURL, true, false,
            { "failedToSaveData", "sharedDirectoryNotFound", "sharedDirectoryNotFound", "sharedDirectoryNotFound", "sharedDirectoryNotFound" },
            { { notFound }, { notFound, notFound } }, 0, untouched },
        { "listing", FileOperation::ContentsOfDirectory, true, true, { "failedToSaveData", injected(FileOperation::ContentsOfDirectory) },
            { {} }, 1, std::set<std::string>({ "old.pdf", "outside link", "QuindleSharedPDF0.pdf", "QuindleSharedPDF1.pdf" }) },
        { "directory creation", FileOperation::CreateDirectory, false, false,
            { "failedToSaveData", noSuchFolder, "failedToSaveData", "failedToSaveData" },
            { { failedToSave, failedToSave } }, 3, std::nullopt },
        { "removal", FileOperation::RemoveItem, true, true, { "failedToSaveData", injected(FileOperation::RemoveItem) },
            { {} }, 0, std::set<std::string>({ "old.pdf", "outside link", "QuindleSharedPDF0.pdf", "QuindleSharedPDF1.pdf" }) },
        // The clear looks at the folder before listing it; the listing alone decides.
        { "looking at the folder", FileOperation::AttributesOfItem, true, false, {}, { {} }, 0,
            std::set<std::string>({ "QuindleSharedPDF0.pdf", "QuindleSharedPDF1.pdf" }) },
        { "writing", FileOperation::WriteData, true, false, { "failedToSaveData", "failedToSaveData" },
            { { failedToSave, failedToSave } }, 2, std::set<std::string>() },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryAppGroupEnvironment environment;
        const std::filesystem::path directory = sharedDirectory(environment);
        const std::filesystem::path outside = environment.folder() / "outside";
        writeFile(environment.container() / "sentinel.txt", "sentinel");
        writeFile(outside / "kept.txt", "kept");
        if (testCase.directoryAtStart) {
            writeFile(directory / "old.pdf", "old");
            std::filesystem::create_directory_symlink(outside, directory / "outside link");
        }
        auto faults = FileFaultInjector::install();
        if (testCase.failing)
            faults->fail(*testCase.failing);
        auto manager = DocumentManagerAppGroup::shared();
        // One earlier error, so each case shows whether the clear empties savedErrors or keeps the
        // entry before its own.
        manager->savedErrors = { failedToSave };
        CompletionRecorder recorder;
        std::shared_ptr<NSError> leftBehind;

        std::string printed = printedBy([&] {
            leftBehind = manager->clearSharedDirectory();
            // Two two-byte items saved as PDFs, giving the two numbered files seen in the expected
            // directory contents.
            manager->saveFiles(dataItems({ { 0x25, 0x50 }, { 0x44, 0x46 } }), SharedFileType::pdf, recorder.completion());
        });

        EXPECT_EQ(leftBehind != nullptr, testCase.clearLeavesEntries);
        EXPECT_EQ(describe(manager->savedErrors), testCase.savedErrors);
        EXPECT_EQ(recorder.calls(), testCase.completions);
        EXPECT_EQ(static_cast<size_t>(std::count(printed.begin(), printed.end(), '\n')), testCase.printedLines) << printed;
        EXPECT_EQ(entryNames(directory), testCase.entriesAfter);
        // The injector recorded a fault exactly in the cases that set a failing operation, so each
        // failing case really reached it.
        EXPECT_EQ(testCase.failing.has_value(), !faults->faults().empty());
        EXPECT_EQ(readFile(environment.container() / "sentinel.txt"), "sentinel");
        // The container holds the sentinel and, when there is a directory afterwards, the
        // directory, and nothing else.
        EXPECT_EQ(entryNames(environment.container()),
            testCase.entriesAfter ? std::set<std::string>({ "sentinel.txt", sharedDirectoryName }) : std::set<std::string>({ "sentinel.txt" }));
        EXPECT_EQ(entryNames(outside), std::set<std::string>({ "kept.txt" }));
        EXPECT_EQ(readFile(outside / "kept.txt"), "kept");
    }
}

// The instance is made on first use, so this runs in a fresh child process
// where no test has made it yet; the child exits 0 when everything held.
TEST(DocumentManagerAppGroupDeathTest, ConcurrentFirstUsesGetOneInstance)
{
    // The threadsafe style re-runs the test program for the child, so the child starts with no
    // instance made and runs its own threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int threadCount = 8;
            std::latch start(threadCount);
            std::vector<std::shared_ptr<DocumentManagerAppGroup>> managers(threadCount);
            std::vector<std::thread> threads;
            for (int index = 0; index < threadCount; ++index) {
                threads.emplace_back([&, index] {
                    start.arrive_and_wait();
                    managers[index] = DocumentManagerAppGroup::shared();
                });
            }
            for (auto& thread : threads)
                thread.join();

            bool same = managers[0] != nullptr;
            for (const auto& manager : managers)
                same = same && manager == managers[0];
            bool later = DocumentManagerAppGroup::shared() == managers[0];
            std::fprintf(stderr, "same=%d later=%d\n", same, later);
            std::exit(same && later ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace lorvane
