/*
 * Tests saveFiles on the shared DocumentManagerAppGroup. Each test runs inside a
 * TemporaryAppGroupEnvironment, and most of them prepare the shared directory with arrange(). A
 * test seeds savedErrors with earlierErrors(), calls saveFiles with byte items and a type, and
 * then checks the completion calls through CompletionRecorder, the text printedBy returns, the
 * directory's entries and bytes, and which errors were appended. Faults come from
 * FileFaultInjector. The death test watches the file operations through OperationEcho and sends
 * the dying child's temporary folders into a folder the test removes.
 */
#include "support/DocumentManagerAppGroup.h"

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/support/DocumentManagerAppGroupTesting.h"
#include "tests/support/FileFaultInjector.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lorvane {
namespace {

using foundation::FileOperation;
using foundation::NSData;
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
using testing::textOf;
using testing::writeFile;

// Short names for the two errors that the expected lists below are built from.
constexpr auto notFound = DocumentManagerAppGroupError::sharedDirectoryNotFound;
constexpr auto failedToSave = DocumentManagerAppGroupError::failedToSaveData;

// Errors from before the test, which a save must keep.
std::vector<SavedError> earlierErrors()
{
    // Mixes one manager error with a plain NSError, so both kinds must come through a save
    // untouched.
    return { notFound, NSError::create("Earlier", 7) };
}

// Distinct contents per item, with the bytes a text-minded writer would
// mangle: a zero, 0xFF, a carriage return and a line feed.
std::vector<NSData::Bytes> contentsOf(size_t count)
{
    std::vector<NSData::Bytes> contents;
    for (size_t index = 0; index < count; ++index)
        contents.push_back({ 0x00, static_cast<uint8_t>(index), 0xFF, 0x0D, 0x0A, 0x1A, static_cast<uint8_t>(0xF0 + index) });
    return contents;
}

TEST(DocumentManagerAppGroupSaveFiles, WritesEachItemAsANumberedFileWithItsExactBytes)
{
    // A PNG signature stored as a JPEG item shows that the content is written as given and never
    // inspected or converted.
    const NSData::Bytes pngSignature = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00 };
    struct Case {
        const char* name;
        SharedFileType type;
        std::vector<NSData::Bytes> contents;
        std::vector<std::string> fileNames;  // one per item, in order
    };
    std::vector<NSData::Bytes> jpegContents = contentsOf(3);
    jpegContents[1] = pngSignature;
    // The second case reaches index 10, showing that the number in a name is plain decimal without
    // padding.
    const Case cases[] = {
        { "three jpeg, one of them PNG bytes", SharedFileType::jpeg, jpegContents,
            { "QuindleSharedJPEG0.jpeg", "QuindleSharedJPEG1.jpeg", "QuindleSharedJPEG2.jpeg" } },
        { "eleven pdf", SharedFileType::pdf, contentsOf(11),
            { "QuindleSharedPDF0.pdf", "QuindleSharedPDF1.pdf", "QuindleSharedPDF2.pdf", "QuindleSharedPDF3.pdf",
                "QuindleSharedPDF4.pdf", "QuindleSharedPDF5.pdf", "QuindleSharedPDF6.pdf", "QuindleSharedPDF7.pdf",
                "QuindleSharedPDF8.pdf", "QuindleSharedPDF9.pdf", "QuindleSharedPDF10.pdf" } },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryAppGroupEnvironment environment;
        const std::filesystem::path directory = sharedDirectory(environment);
        arrange(Place::emptyDirectory, directory);
        auto manager = DocumentManagerAppGroup::shared();
        // Seeded so the test can check that a fully successful save appends nothing.
        manager->savedErrors = earlierErrors();
        CompletionRecorder recorder;

        std::string printed = printedBy([&] { manager->saveFiles(dataItems(testCase.contents), testCase.type, recorder.completion()); });

        // Exactly one completion call, with an empty error list.
        EXPECT_EQ(recorder.calls(), std::vector<SaveErrors>({ {} }));
        EXPECT_EQ(printed, "");
        EXPECT_EQ(describe(manager->savedErrors), describe(earlierErrors()));
        // Set equality also proves that no stray or temporary file remains beside the numbered
        // ones.
        EXPECT_EQ(entryNames(directory), std::set<std::string>(testCase.fileNames.begin(), testCase.fileNames.end()));
        for (size_t index = 0; index < testCase.fileNames.size(); ++index)
            EXPECT_EQ(readFile(directory / testCase.fileNames[index]), textOf(testCase.contents[index])) << testCase.fileNames[index];
    }
}

TEST(DocumentManagerAppGroupSaveFiles, EmptyListCreatesTheMissingDirectoryAndWritesNothing)
{
    TemporaryAppGroupEnvironment environment;
    const std::filesystem::path directory = sharedDirectory(environment);
    arrange(Place::nothing, directory);
    // Captured while the directory is still missing; the save must print exactly this line and
    // nothing for any item.
    const std::string existenceLine = listingErrorLine(directory);
    auto manager = DocumentManagerAppGroup::shared();
    manager->savedErrors = earlierErrors();
    CompletionRecorder recorder;

    std::string printed = printedBy([&] { manager->saveFiles({}, SharedFileType::pdf, recorder.completion()); });

    // The directory now exists and is empty, and the completion still runs once with no errors.
    EXPECT_EQ(entryNames(directory), std::set<std::string>());
    EXPECT_EQ(recorder.calls(), std::vector<SaveErrors>({ {} }));
    EXPECT_EQ(describe(manager->savedErrors), describe(earlierErrors()));
    EXPECT_EQ(printed, existenceLine);
}

TEST(DocumentManagerAppGroupSaveFiles, ReplacesAnExistingFileOfTheSameName)
{
    TemporaryAppGroupEnvironment environment;
    const std::filesystem::path directory = sharedDirectory(environment);
    writeFile(directory / "QuindleSharedPDF0.pdf", "older and much longer contents than the new item's");
    const NSData::Bytes newer = { 0x25, 0x00, 0xFF };
    CompletionRecorder recorder;

    DocumentManagerAppGroup::shared()->saveFiles(dataItems({ newer }), SharedFileType::pdf, recorder.completion());

    // Only the three new bytes remain; a write that kept the old length would leave a tail of the
    // earlier text.
    EXPECT_EQ(readFile(directory / "QuindleSharedPDF0.pdf"), textOf(newer));
    EXPECT_EQ(entryNames(directory), std::set<std::string>({ "QuindleSharedPDF0.pdf" }));
    EXPECT_EQ(recorder.calls(), std::vector<SaveErrors>({ {} }));
}

// A name left in the directory as a link to a file elsewhere: the write
// must not replace what it points to, and fails like any failed write.
TEST(DocumentManagerAppGroupSaveFiles, AWriteNeverFollowsALinkLeftUnderTheName)
{
    TemporaryAppGroupEnvironment environment;
    const std::filesystem::path directory = sharedDirectory(environment);
    const std::filesystem::path outside = environment.folder() / "outside" / "precious";
    writeFile(outside, "precious");
    arrange(Place::emptyDirectory, directory);
    // The first item's name is taken by a link to a file outside the shared directory.
    std::filesystem::create_symlink(outside, directory / "QuindleSharedJPEG0.jpeg");
    const std::vector<NSData::Bytes> contents = contentsOf(2);
    CompletionRecorder recorder;

    std::string printed = printedBy([&] {
        DocumentManagerAppGroup::shared()->saveFiles(dataItems(contents), SharedFileType::jpeg, recorder.completion());
    });

    // The linked-to file keeps its text and the name stays a link, while the second item is
    // written normally.
    EXPECT_EQ(readFile(outside), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "QuindleSharedJPEG0.jpeg"));
    EXPECT_EQ(readFile(directory / "QuindleSharedJPEG1.jpeg"), textOf(contents[1]));
    EXPECT_THAT(printed, ::testing::HasSubstr("symbolic link"));
    // One failed item gives one failedToSave in the single completion call.
    EXPECT_EQ(recorder.calls(), std::vector<SaveErrors>({ { failedToSave } }));
}

TEST(DocumentManagerAppGroupSaveFiles, AFailedWriteIsReportedAndTheOtherItemsAreStillWritten)
{
    TemporaryAppGroupEnvironment environment;
    const std::filesystem::path directory = sharedDirectory(environment);
    arrange(Place::emptyDirectory, directory);
    const std::vector<NSData::Bytes> contents = contentsOf(3);
    auto faults = FileFaultInjector::install();
    // Only the write of the middle item is failed, chosen by its path.
    faults->fail(FileOperation::WriteData, directory / "QuindleSharedJPEG1.jpeg");
    auto manager = DocumentManagerAppGroup::shared();
    manager->savedErrors = earlierErrors();
    CompletionRecorder recorder;

    std::string printed = printedBy([&] { manager->saveFiles(dataItems(contents), SharedFileType::jpeg, recorder.completion()); });

    // Neither the failed file nor a partial one is left behind, and the item after it is still
    // written.
    EXPECT_EQ(entryNames(directory), std::set<std::string>({ "QuindleSharedJPEG0.jpeg", "QuindleSharedJPEG2.jpeg" }));
    EXPECT_EQ(readFile(directory / "QuindleSharedJPEG0.jpeg"), textOf(contents[0]));
    EXPECT_EQ(readFile(directory / "QuindleSharedJPEG2.jpeg"), textOf(contents[2]));
    ASSERT_EQ(faults->faults().size(), 1u);
    // The save prints the injected error's debugDescription and a newline, and nothing else.
    EXPECT_EQ(printed, faults->faults()[0]->debugDescription() + "\n");
    EXPECT_EQ(recorder.calls(), std::vector<SaveErrors>({ { failedToSave } }));
    std::vector<std::string> expectedErrors = describe(earlierErrors());
    expectedErrors.push_back("failedToSaveData");
    // The new error is appended after the earlier ones, which stay in place.
    EXPECT_EQ(describe(manager->savedErrors), expectedErrors);
}

TEST(DocumentManagerAppGroupSaveFiles, EveryWriteFailsWhenTheDirectoryCannotBeCreated)
{
    struct Case {
        const char* name;
        Place place;
        // Set for the missing-directory case, where creation needs an injected failure; the plain
        // file in the other case makes the directory unusable without one.
        bool failCreation;
    };
    const Case cases[] = {
        { "creation fails", Place::nothing, true },
        { "plain file in its place", Place::plainFile, false },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryAppGroupEnvironment environment;
        const std::filesystem::path directory = sharedDirectory(environment);
        arrange(testCase.place, directory);
        const std::string existenceLine = listingErrorLine(directory);
        // Compared at the end to show that the save leaves whatever stands at the directory's path
        // unchanged.
        const std::string plainFileBefore = readFile(directory);
        auto faults = FileFaultInjector::install();
        if (testCase.failCreation)
            faults->fail(FileOperation::CreateDirectory);
        auto manager = DocumentManagerAppGroup::shared();
        manager->savedErrors = earlierErrors();
        CompletionRecorder recorder;

        std::string printed = printedBy([&] { manager->saveFiles(dataItems(contentsOf(2)), SharedFileType::pdf, recorder.completion()); });

        std::vector<std::string> lines;
        // Splits on newlines; text after the last newline is dropped, so an unterminated final
        // line would not be counted.
        for (size_t start = 0, end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(printed.substr(start, end - start));
        // One line for the directory check, then one for each item, each naming the file it could
        // not write.
        ASSERT_EQ(lines.size(), 3u) << printed;
        EXPECT_EQ(lines[0] + "\n", existenceLine);
        EXPECT_THAT(lines[1], ::testing::HasSubstr((directory / "QuindleSharedPDF0.pdf").string()));
        EXPECT_THAT(lines[2], ::testing::HasSubstr((directory / "QuindleSharedPDF1.pdf").string()));
        EXPECT_EQ(recorder.calls(), std::vector<SaveErrors>({ { failedToSave, failedToSave } }));
        std::vector<std::string> expectedErrors = describe(earlierErrors());
        expectedErrors.insert(expectedErrors.end(), { "failedToSaveData", "failedToSaveData" });
        EXPECT_EQ(describe(manager->savedErrors), expectedErrors);
        // The container holds nothing new: only the plain file in the second case, and nothing at
        // all in the first.
        EXPECT_EQ(entryNames(environment.container()),
            testCase.place == Place::plainFile ? std::set<std::string>({ sharedDirectoryName }) : std::set<std::string>());
        EXPECT_EQ(readFile(directory), plainFileBefore);
    }
}

TEST(DocumentManagerAppGroupSaveFiles, WithoutAContainerReportsTheDirectoryFirstAndThenEachItem)
{
    // Without the app group entitlement there is no container to find.
    TemporaryAppGroupEnvironment environment(/* entitledToAppGroup */ false);
    auto manager = DocumentManagerAppGroup::shared();
    manager->savedErrors = earlierErrors();
    CompletionRecorder recorder;

    std::string printed = printedBy([&] { manager->saveFiles(dataItems(contentsOf(3)), SharedFileType::jpeg, recorder.completion()); });

    // Two completion calls: first a single notFound for the directory, then one notFound for each
    // item.
    EXPECT_EQ(recorder.calls(), std::vector<SaveErrors>({ { notFound }, { notFound, notFound, notFound } }));
    std::vector<std::string> expectedErrors = describe(earlierErrors());
    // Four more errors after the earlier two: one for the directory and three for the items.
    expectedErrors.insert(expectedErrors.end(), 4, "sharedDirectoryNotFound");
    EXPECT_EQ(describe(manager->savedErrors), expectedErrors);
    EXPECT_EQ(printed, "");
    // Nothing is created beside the bundle folder that the environment made.
    EXPECT_EQ(entryNames(environment.folder()), std::set<std::string>({ "Test.appex" }));
}

TEST(DocumentManagerAppGroupSaveFiles, UnsupportedTypeWithAnEmptyListCompletesWithoutErrors)
{
    // With no items these types complete cleanly, while the death test below shows that the same
    // types with an item stop the process.
    for (SharedFileType type : { SharedFileType::morvik, SharedFileType::rtf, SharedFileType::docx }) {
        SCOPED_TRACE(std::string(rawValue(type)));
        TemporaryAppGroupEnvironment environment;
        arrange(Place::emptyDirectory, sharedDirectory(environment));
        auto manager = DocumentManagerAppGroup::shared();
        manager->savedErrors = earlierErrors();
        CompletionRecorder recorder;

        manager->saveFiles({}, type, recorder.completion());

        EXPECT_EQ(recorder.calls(), std::vector<SaveErrors>({ {} }));
        EXPECT_EQ(describe(manager->savedErrors), describe(earlierErrors()));
        EXPECT_EQ(entryNames(sharedDirectory(environment)), std::set<std::string>());
    }
}

// Tells on standard error which file operations were asked for, so that the
// dying process's output shows whether a write was tried.
class OperationEcho final : public foundation::NSFileManager::FaultInjector {
public:
    // Prints and returns null, so each operation is logged and then still runs normally.
    std::shared_ptr<NSError> faultFor(FileOperation operation, const std::filesystem::path& path) override
    {
        std::fprintf(stderr, "asked: %s %s\n", std::string(foundation::selectorName(operation)).c_str(), path.c_str());
        return nullptr;
    }
};

// A dying child process leaves its temporary folders behind. It inherits the
// environment, so pointing TMPDIR into a folder this process removes puts its
// leftovers there.
class TemporaryFoldersInside {
public:
    explicit TemporaryFoldersInside(const std::filesystem::path& folder)
    {
        // The old value is saved only if it was set, so the destructor can tell a missing variable
        // from an empty one and restore it exactly.
        if (const char* value = std::getenv("TMPDIR"))
            m_previous = value;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }

    ~TemporaryFoldersInside()
    {
        if (m_previous)
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    TemporaryFoldersInside(const TemporaryFoldersInside&) = delete;
    TemporaryFoldersInside& operator=(const TemporaryFoldersInside&) = delete;

private:
    std::optional<std::string> m_previous;
};

TEST(DocumentManagerAppGroupSaveFilesDeathTest, UnsupportedTypeStopsTheProcessBeforeWritingAnything)
{
    // The threadsafe style re-executes the test binary for the child, which therefore inherits the
    // TMPDIR set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testing::TemporaryFolder leftovers;
    // Must outlive every EXPECT_DEATH in the loop, so that each child started below gets TMPDIR
    // pointing into leftovers.
    const TemporaryFoldersInside redirected(leftovers.path());
    for (SharedFileType type : { SharedFileType::morvik, SharedFileType::rtf, SharedFileType::docx }) {
        const std::string name(rawValue(type));
        SCOPED_TRACE(name);

        // The block runs only in the child, which installs OperationEcho there so its file
        // operations reach standard error. The parent then requires the directory listing and the
        // fatal message naming the type, and forbids any write request or completion.
        EXPECT_DEATH(
            {
                TemporaryAppGroupEnvironment environment;
                foundation::NSFileManager::defaultManager()->setFaultInjector(std::make_shared<OperationEcho>());
                DocumentManagerAppGroup::shared()->saveFiles(dataItems(contentsOf(1)), type, [](const SaveErrors&) {
                    // Printed only if the completion runs, which the matchers forbid.
                    std::fprintf(stderr, "completion called\n");
                });
            },
            ::testing::AllOf(::testing::HasSubstr("asked: contentsOfDirectoryAtPath:"),
                ::testing::HasSubstr("Fatal error: This file type not supported, type: " + name + "\n"),
                ::testing::Not(::testing::HasSubstr("asked: writeToURL:")),
                ::testing::Not(::testing::HasSubstr("completion called"))));
    }
}

} // namespace
} // namespace lorvane
