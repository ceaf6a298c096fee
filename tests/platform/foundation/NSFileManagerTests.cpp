/*
 * Checks the default NSFileManager: containers made on demand under a configurable root for app
 * groups the main bundle's entitlements list, directory creation, existence checks, whole-buffer
 * and streamed writes that never go through a link or into a FIFO, removal that stays inside the
 * removed tree, one-level listing, and the root taken from the environment. Each operation asks an
 * optional fault injector first, so a test can fail it and see that nothing on disk changed. The
 * fixture aims the shared manager at a root inside a temporary folder and clears its injector.
 */
#include "platform/foundation/NSFileManager.h"

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "tests/platform/foundation/ExpectFileOperationError.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/FailingOperation.h"
#include "tests/support/OpenFileLimit.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using foundation::FileDescriptor;
using foundation::NSBundle;
using foundation::NSData;
using foundation::NSError;
using foundation::NSFileManager;
using foundation::NSURL;
using lorvane::testing::expectFileOperationError;
using lorvane::testing::FailingOperation;
using lorvane::testing::OpenFileLimit;
using lorvane::testing::readFile;
using lorvane::testing::SavedAppGroupState;
using lorvane::testing::EnvironmentOverride;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;
using testing::HasSubstr;

using foundation::FileOperation;
using namespace std::string_literals;

// Names of the folder's direct entries only; the write tests use them to show nothing is left
// beside a target.
std::set<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The text's characters as bytes, with no zero byte added at the end.
NSData::Bytes bytesOf(std::string_view text)
{
    return { text.begin(), text.end() };
}

class NSFileManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The default manager is one object for the whole process, so each test aims it at a root
        // of its own, not yet made, and drops any injector left from before.
        m_manager->setApplicationGroupContainersRoot(m_root);
        m_manager->setFaultInjector(nullptr);
    }

    // Makes the main bundle one entitled to these app groups.
    void entitle(const std::vector<std::string>& groups)
    {
        // Each group becomes one <string> element of the application-groups array; an empty list
        // gives an empty array.
        std::string array;
        for (const std::string& group : groups)
            array += "<string>" + group + "</string>";
        std::filesystem::path bundlePath = m_folder / "Extension.appex";
        // Info.plist only needs to load; the groups come from Entitlements.plist alone.
        writeFile(bundlePath / "Info.plist", "<plist version=\"1.0\"><dict/></plist>");
        writeFile(bundlePath / "Entitlements.plist",
            "<plist version=\"1.0\"><dict><key>application-groups</key><array>" + array + "</array></dict></plist>");
        std::shared_ptr<NSError> error;
        auto bundle = NSBundle::bundleWithPath(bundlePath, &error);
        ASSERT_NE(bundle, nullptr) << error->localizedDescription();
        NSBundle::setMainBundle(bundle);
    }

    const std::shared_ptr<NSFileManager> m_manager = NSFileManager::defaultManager();
    const TemporaryFolder m_folder { "lorvane-files" };
    // Declared after m_folder, so that folder is built before this path is made from it.
    const std::filesystem::path m_root = m_folder / "app-groups";

private:
    const SavedAppGroupState m_saved;  // put back before the folder goes
};

TEST_F(NSFileManagerTest, MakesTheContainerOfAnEntitledGroupOnDemand)
{
    entitle({ "group.app.com.tarvesk" });
    // The root is not made until a container is asked for.
    ASSERT_FALSE(std::filesystem::exists(m_root));

    auto container = m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk");
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->isFileURL());
    EXPECT_TRUE(container->hasDirectoryPath());
    // The container is the group's identifier as a single folder name under the root, given as a
    // file URL marked as a directory.
    EXPECT_EQ(container->path(), (m_root / "group.app.com.tarvesk").string());
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "group.app.com.tarvesk"));

    // Asking again finds the same folder, with what was left in it.
    writeFile(m_root / "group.app.com.tarvesk" / "kept", "kept");
    auto again = m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEqual(*container));
    EXPECT_EQ(readFile(m_root / "group.app.com.tarvesk" / "kept"), "kept");
}

TEST_F(NSFileManagerTest, GivesContainersOnlyForGroupsOfTheMainBundle)
{
    // With no main bundle no group is entitled, and the error names the group that was asked for.
    NSBundle::setMainBundle(nullptr);
    std::shared_ptr<NSError> error;
    EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk", &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("group.app.com.tarvesk"));

    entitle({ "group.app.com.tarvesk" });
    // Matching is exact: another group and the entitled one in other letter case are both refused
    // with a Cocoa error.
    for (const char* identifier : { "group.app.com.other", "group.app.com.TARVESK" }) {
        SCOPED_TRACE(identifier);
        std::shared_ptr<NSError> error;
        EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier(identifier, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(identifier));
    }
    // No refused lookup made the root folder.
    EXPECT_FALSE(std::filesystem::exists(m_root));
}

TEST_F(NSFileManagerTest, RefusesIdentifiersThatAreNoPlainFolderName)
{
    // Entitled to all of them, so that only the identifier check stands in the way.
    const std::vector<std::string> identifiers = { "", ".", "..", "group/nested", "../escaped", "group.a/" };
    // The empty identifier gives an empty <string> element, so even it is entitled.
    entitle(identifiers);
    for (const std::string& identifier : identifiers) {
        SCOPED_TRACE("\"" + identifier + "\"");
        std::shared_ptr<NSError> error;
        EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier(identifier, &error), nullptr);
        ASSERT_NE(error, nullptr);
        // The identifier appears between curly quotes in the description, so an empty one still
        // shows as an empty pair.
        EXPECT_THAT(error->localizedDescription(), HasSubstr("\u201c" + identifier + "\u201d"));
    }
    // Under the root, ../escaped would land in the temporary folder itself and group/nested would
    // make a folder named group; neither appears.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "escaped"));
    EXPECT_FALSE(std::filesystem::exists(m_root / "group"));
}

TEST_F(NSFileManagerTest, GivesNoContainerWhenTheFolderCannotBeMade)
{
    entitle({ "group.app.com.tarvesk" });
    struct Case {
        const char* name;
        std::filesystem::path plainFile;
    };
    const Case cases[] = {
        { "root is a plain file", m_root },
        { "container is a plain file", m_root / "group.app.com.tarvesk" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from nothing but its own plain file in the way.
        std::filesystem::remove_all(m_root);
        writeFile(testCase.plainFile, "in the way");
        std::shared_ptr<NSError> error;
        EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk", &error), nullptr);
        // The plain file is left as it was, not removed to make room.
        EXPECT_TRUE(std::filesystem::is_regular_file(testCase.plainFile));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
        // Even when the root is what is in the way, the error names the container's path.
        EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), (m_root / "group.app.com.tarvesk").string());
    }
}

TEST_F(NSFileManagerTest, FaultInjectorFailsTheContainerLookup)
{
    entitle({ "group.app.com.tarvesk" });
    auto injector = std::make_shared<FailingOperation>(FileOperation::ContainerURL);
    m_manager->setFaultInjector(injector);

    std::shared_ptr<NSError> error;
    EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk", &error), nullptr);
    EXPECT_EQ(error, injector->error);
    ASSERT_EQ(injector->questions.size(), 1u);
    // The injector is asked about ContainerURL with the container's path, and the check below
    // shows no folder was made.
    EXPECT_EQ(injector->questions[0].first, FileOperation::ContainerURL);
    EXPECT_EQ(injector->questions[0].second, m_root / "group.app.com.tarvesk");
    EXPECT_FALSE(std::filesystem::exists(m_root));
}

TEST_F(NSFileManagerTest, FaultInjectorFailsFileOperations)
{
    std::filesystem::create_directories(m_folder / "present");
    struct Case {
        FileOperation operation;
        std::filesystem::path path;
        // Runs the operation; answers its result and the error it gave.
        std::function<bool(NSFileManager&, const std::filesystem::path&, std::shared_ptr<NSError>&)> run;
        // reportsError is false for fileExistsAtPath, which takes no error pointer and can only
        // answer no.
        bool reportsError;
    };
    const Case cases[] = {
        { FileOperation::CreateDirectory, m_folder / "made",
            [](NSFileManager& manager, const std::filesystem::path& path, std::shared_ptr<NSError>& error) {
                return manager.createDirectoryAtURL(*NSURL::fileURLWithPath(path, true), true, &error);
            },
            true },
        { FileOperation::WriteData, m_folder / "written",
            [](NSFileManager& manager, const std::filesystem::path& path, std::shared_ptr<NSError>& error) {
                return manager.writeData(bytesOf("data"), *NSURL::fileURLWithPath(path), true, &error);
            },
            true },
        { FileOperation::WriteData, m_folder / "streamed",
            [](NSFileManager& manager, const std::filesystem::path& path, std::shared_ptr<NSError>& error) {
                // The producer must not be called when the write is refused, so reaching it fails
                // the test.
                return manager.writeAtomically(*NSURL::fileURLWithPath(path), [](const NSFileManager::ContentsWriter&) {
                    ADD_FAILURE() << "asked for contents that are not written";
                    return std::shared_ptr<NSError>();
                }, &error);
            },
            true },
        { FileOperation::FileExists, m_folder / "present",
            [](NSFileManager& manager, const std::filesystem::path& path, std::shared_ptr<NSError>&) {
                return manager.fileExistsAtPath(path);
            },
            false },
        { FileOperation::ContentsOfDirectory, m_folder / "present",
            [](NSFileManager& manager, const std::filesystem::path& path, std::shared_ptr<NSError>& error) {
                return manager.contentsOfDirectoryAtPath(path, &error).has_value();
            },
            true },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(foundation::selectorName(testCase.operation));
        auto injector = std::make_shared<FailingOperation>(testCase.operation);
        m_manager->setFaultInjector(injector);

        std::shared_ptr<NSError> error;
        // Every operation, fileExistsAtPath included, answers false under an injector that fails
        // it, even for the folder that is there.
        EXPECT_FALSE(testCase.run(*m_manager, testCase.path, error));
        if (testCase.reportsError) {
            EXPECT_EQ(error, injector->error);
        }
        // One question per call, naming the operation and the exact path passed in.
        ASSERT_EQ(injector->questions.size(), 1u);
        EXPECT_EQ(injector->questions[0].first, testCase.operation);
        EXPECT_EQ(injector->questions[0].second, testCase.path);
    }
    // None of the refused creations or writes left anything on disk.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "made"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "written"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "streamed"));

    // An injector with nothing to say lets the operations through.
    m_manager->setFaultInjector(std::make_shared<FailingOperation>(std::nullopt));
    EXPECT_TRUE(m_manager->fileExistsAtPath(m_folder / "present"));
    // A null error pointer is accepted, and the write goes through.
    EXPECT_TRUE(m_manager->writeData(bytesOf("data"), *NSURL::fileURLWithPath(m_folder / "written"), true, nullptr));
}

TEST_F(NSFileManagerTest, CreatesDirectories)
{
    writeFile(m_folder / "existing" / "file", "");
    struct Failure {
        long code;
        int errorNumber;
    };
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool withIntermediateDirectories;
        std::optional<Failure> failure; // none: success
    };
    // Without intermediates, an existing folder or a file at the path fails with EEXIST and a
    // missing parent with ENOENT; with them, missing parents are made and an existing folder
    // counts as success.
    const Case cases[] = {
        { "in an existing folder", m_folder / "existing" / "new", false, std::nullopt },
        { "missing parent, without intermediates", m_folder / "missing" / "new", false,
            Failure { foundation::NSFileNoSuchFileError, ENOENT } },
        { "missing parents, with intermediates", m_folder / "a" / "b" / "c", true, std::nullopt },
        { "existing folder, without intermediates", m_folder / "existing", false,
            Failure { foundation::NSFileWriteFileExistsError, EEXIST } },
        { "existing folder, with intermediates", m_folder / "existing", true, std::nullopt },
        { "file in the way, without intermediates", m_folder / "existing" / "file", false,
            Failure { foundation::NSFileWriteFileExistsError, EEXIST } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<NSError> error;
        bool made = m_manager->createDirectoryAtURL(*NSURL::fileURLWithPath(testCase.path, true),
            testCase.withIntermediateDirectories, &error);
        // Success must leave a folder at the path; the error, if any, is shown only in the failure
        // message.
        if (!testCase.failure) {
            EXPECT_TRUE(made) << (error ? error->localizedDescription() : "");
            EXPECT_TRUE(std::filesystem::is_directory(testCase.path));
            continue;
        }
        EXPECT_FALSE(made);
        // The failing cases are checked for code, path and error number together.
        expectFileOperationError(error, testCase.failure->code, testCase.path, testCase.failure->errorNumber);
    }

    // A plain file part-way fails even with intermediates, naming the folder asked for.
    const std::filesystem::path below = m_folder / "existing" / "file" / "below";
    std::shared_ptr<NSError> error;
    // The plain file lies part-way along the path, so no folder can be made through it.
    EXPECT_FALSE(m_manager->createDirectoryAtURL(*NSURL::fileURLWithPath(below, true), true, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), below.string());
    // The plain file in the way survives.
    EXPECT_TRUE(std::filesystem::is_regular_file(m_folder / "existing" / "file"));
}

TEST_F(NSFileManagerTest, TellsWhetherFilesExist)
{
    writeFile(m_folder / "file", "");
    std::filesystem::create_directory(m_folder / "folder");
    std::filesystem::create_directory_symlink(m_folder / "folder", m_folder / "link-to-folder");
    // Points at a name that does not exist, so it dangles.
    std::filesystem::create_symlink(m_folder / "gone", m_folder / "dangling");
    struct Case {
        const char* name;
        bool exists;
        bool isDirectory;
    };
    const Case cases[] = {
        { "file", true, false },
        { "folder", true, true },
        { "link-to-folder", true, true },
        { "dangling", false, false },
        { "missing", false, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Set to the opposite of the expected answer so that a call which never writes it fails
        // the next check.
        bool isDirectory = !testCase.isDirectory;
        EXPECT_EQ(m_manager->fileExistsAtPath(m_folder / testCase.name, &isDirectory), testCase.exists);
        // For a missing path isDirectory is written too, as false.
        EXPECT_EQ(isDirectory, testCase.isDirectory);
        // The one-argument form gives the same answer.
        EXPECT_EQ(m_manager->fileExistsAtPath(m_folder / testCase.name), testCase.exists);
    }
}

TEST_F(NSFileManagerTest, WritesDataAtomicallyOrInPlace)
{
    for (bool atomically : { true, false }) {
        SCOPED_TRACE(atomically ? "atomically" : "in place");
        // Each mode writes into a folder of its own, so the folder listing shows only that mode's
        // files.
        std::filesystem::path folder = m_folder / (atomically ? "atomic" : "in-place");
        std::filesystem::path target = folder / "data.bin";
        auto url = NSURL::fileURLWithPath(target);

        std::filesystem::create_directory(folder);
        const NSData::Bytes binary = { 0x00, 0xff, 0x10, 0x00, 0x7f };
        std::shared_ptr<NSError> error;
        // Zero and 0xff bytes must reach the file unchanged.
        ASSERT_TRUE(m_manager->writeData(binary, *url, atomically, &error)) << error->localizedDescription();
        EXPECT_EQ(readFile(target), std::string(binary.begin(), binary.end()));

        // Shorter contents replace longer ones entirely.
        writeFile(target, "a much longer earlier version");
        std::filesystem::create_hard_link(target, folder / "alias");
        ASSERT_TRUE(m_manager->writeData(bytesOf("short"), *url, atomically, &error)) << error->localizedDescription();
        EXPECT_EQ(readFile(target), "short");
        // An atomic write puts a new file in place; another name for the old
        // one keeps the old contents. A write in place changes that file.
        EXPECT_EQ(readFile(folder / "alias"), atomically ? "a much longer earlier version" : "short");
        // Only the target and its alias remain, so neither mode left a temporary file.
        EXPECT_EQ(folderEntries(folder), (std::set<std::string> { "alias", "data.bin" }));
    }
}

TEST_F(NSFileManagerTest, WritesContentsAtomicallyAsTheProducerMakesThem)
{
    const std::filesystem::path folder = m_folder / "streamed";
    const std::filesystem::path target = folder / "made.bin";
    writeFile(target, "the earlier version");
    std::filesystem::create_hard_link(target, folder / "alias");
    const std::string large(200'000, 'x');
    std::shared_ptr<NSError> error;

    bool written = m_manager->writeAtomically(*NSURL::fileURLWithPath(target), [&large](const NSFileManager::ContentsWriter& write) {
        // Four pieces: a large one in the middle and an empty one before the tail; each must
        // appear once, in order.
        for (std::string_view piece : { std::string_view("head "), std::string_view(large), std::string_view(), std::string_view(" tail") }) {
            // A false return means the write failed; the producer then gives up with an error of
            // its own.
            if (!write(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size())))
                return NSError::create("Test", 1);
        }
        return std::shared_ptr<NSError>();
    }, &error);

    ASSERT_TRUE(written) << error->localizedDescription();
    EXPECT_EQ(readFile(target), "head " + large + " tail");
    // The alias keeps the earlier contents, so the streamed write put a new file under the name
    // rather than rewriting the old one.
    EXPECT_EQ(readFile(folder / "alias"), "the earlier version");
    // No temporary file is left beside the target.
    EXPECT_EQ(folderEntries(folder), (std::set<std::string> { "alias", "made.bin" }));
}

// Lets files grow to a size, for as long as it lives; a write past it fails
// with EFBIG rather than ending the process.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard one kept, so the destructor may raise it back
    // without privilege.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // The previous handler is kept for the destructor to put back.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Undoes both changes, so the limit ends with the object, which the tests' lambdas rely on.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved {};
    void (*m_savedHandler)(int);
};

TEST_F(NSFileManagerTest, AFailedProducerOrWriteLeavesTheOldFileWhole)
{
    const std::filesystem::path folder = m_folder / "failing";
    const std::filesystem::path target = folder / "kept.bin";
    const auto giveUp = NSError::create("Producer", 7);
    // 2 << 20 bytes is 2 MiB, twice the 1 MiB limit of the write-failure case, so its one write
    // must fail.
    const std::string piece(2 << 20, 'p');
    struct Case {
        const char* name;
        std::optional<rlim_t> fileSizeLimit;
        // The error the call must give: the producer's, or null for a write error.
        std::shared_ptr<NSError> expected;
    };
    const Case cases[] = {
        { "the producer gives up", std::nullopt, giveUp },
        { "a write fails", rlim_t { 1 } << 20, nullptr },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case begins from the same earlier version at the target.
        writeFile(target, "the earlier version");
        // The producer's single write result: true when it went through, false when the size limit
        // stopped it.
        std::optional<bool> lastWrite;
        std::shared_ptr<NSError> error;

        // The limit lives inside this lambda only, so reading the file and listing the folder
        // below run without it.
        bool written = [&] {
            std::optional<FileSizeLimit> limit;
            if (test.fileSizeLimit)
                limit.emplace(*test.fileSizeLimit);
            return m_manager->writeAtomically(*NSURL::fileURLWithPath(target), [&](const NSFileManager::ContentsWriter& write) {
                lastWrite = write(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
                // The producer gives up in both cases; when its write already failed, the call
                // returns the write's error, not giveUp.
                return giveUp;
            }, &error);
        }();

        EXPECT_FALSE(written);
        if (test.expected) {
            EXPECT_EQ(error, test.expected);
            EXPECT_EQ(lastWrite, true);
        } else {
            expectFileOperationError(error, foundation::NSFileWriteUnknownError, target, EFBIG);
            EXPECT_EQ(lastWrite, false);
        }
        // The earlier version stays whole and no temporary file is left, in either case.
        EXPECT_EQ(readFile(target), "the earlier version");
        EXPECT_EQ(folderEntries(folder), std::set<std::string> { "kept.bin" });
    }
}

// Every way of writing a whole buffer, by name.
struct WriteMode {
    const char* name;
    std::function<bool(NSFileManager&, const std::filesystem::path&, const NSData::Bytes&, std::shared_ptr<NSError>&)> write;
};

// Built once on first use and kept; the permission test picks modes by their index 0, 1 and 2.
const std::vector<WriteMode>& writeModes()
{
    static const std::vector<WriteMode> modes = {
        { "in place",
            [](NSFileManager& manager, const std::filesystem::path& path, const NSData::Bytes& data, std::shared_ptr<NSError>& error) {
                return manager.writeData(data, *NSURL::fileURLWithPath(path), false, &error);
            } },
        { "atomically",
            [](NSFileManager& manager, const std::filesystem::path& path, const NSData::Bytes& data, std::shared_ptr<NSError>& error) {
                return manager.writeData(data, *NSURL::fileURLWithPath(path), true, &error);
            } },
        { "as produced",
            [](NSFileManager& manager, const std::filesystem::path& path, const NSData::Bytes& data, std::shared_ptr<NSError>& error) {
                return manager.writeAtomically(*NSURL::fileURLWithPath(path), [&data](const NSFileManager::ContentsWriter& write) {
                    // The write's result is ignored, so a failed write must still show in
                    // writeAtomically's own result, as the size-limit test checks.
                    write(data);
                    return std::shared_ptr<NSError>();
                }, &error);
            } },
    };
    return modes;
}

TEST_F(NSFileManagerTest, WritesNeverFollowALinkNorGoIntoAFIFO)
{
    const std::filesystem::path outside = m_folder / "outside";
    // The s literal keeps the zero byte and the text after it, which a copy from a C string would
    // drop.
    writeFile(outside / "precious", "precious \0 bytes"s);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        const char* kind;
    };
    const Case cases[] = {
        { "link to a file outside", [&](const auto& path) { std::filesystem::create_symlink(outside / "precious", path); }, "a symbolic link" },
        { "link to nothing", [&](const auto& path) { std::filesystem::create_symlink(outside / "gone", path); }, "a symbolic link" },
        // With no reader, a write that waited would never return.
        { "FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO" },
    };
    // A suite's writes may replace what stands at the name; they never write through it.
    for (const WriteMode& mode : { writeModes()[0], writeModes()[1] }) {
        for (const Case& testCase : cases) {
            SCOPED_TRACE(std::string(mode.name) + ", " + testCase.name);
            const std::filesystem::path folder = m_folder / mode.name / testCase.name;
            const std::filesystem::path target = folder / "QuindleSharedJPEG0.jpeg";
            std::filesystem::create_directories(folder);
            testCase.plant(target);
            // symlink_status does not follow links, so this is the kind of the link or FIFO
            // itself, compared again after the write.
            const auto kindBefore = std::filesystem::symlink_status(target).type();
            std::shared_ptr<NSError> error;

            // The write must not follow the link, make the missing file a link leads to, or wait
            // on the FIFO.
            EXPECT_FALSE(mode.write(*m_manager, target, bytesOf("new contents"), error));

            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), foundation::NSFileWriteUnknownError);
            EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), target.string());
            EXPECT_THAT(error->localizedDescription(), HasSubstr(target.string()));
            // The description says what kind of thing stands at the name.
            EXPECT_THAT(error->localizedDescription(), HasSubstr("it is " + std::string(testCase.kind) + ", not a regular file"));
            EXPECT_EQ(std::filesystem::symlink_status(target).type(), kindBefore);
            // Nothing was added beside the target, and the folder the links lead to is unchanged,
            // contents included.
            EXPECT_EQ(folderEntries(folder), std::set<std::string> { "QuindleSharedJPEG0.jpeg" });
            EXPECT_EQ(folderEntries(outside), std::set<std::string> { "precious" });
            EXPECT_EQ(readFile(outside / "precious"), "precious \0 bytes"s);
        }
    }
}

TEST_F(NSFileManagerTest, AReplacedFileKeepsItsPermissionsAndAProducedOneStartsPrivate)
{
    // The umask can only be read by setting it; the next line puts the old one back.
    const mode_t umask = ::umask(022);
    ::umask(umask);
    struct Case {
        size_t mode;  // index into writeModes()
        std::optional<mode_t> before;  // none: a new name
        mode_t after;
    };
    // New names from writeData get 0666 less the umask, produced ones 0600 less it; a replaced
    // file keeps its bits. With a umask of 022, a new in-place file is 0644 and a new produced one
    // 0600.
    const Case cases[] = {
        { 0, std::nullopt, 0666 & ~umask },
        { 1, std::nullopt, 0666 & ~umask },
        { 2, std::nullopt, 0600 & ~umask },
        { 0, 0600, 0600 },
        { 1, 0600, 0600 },
        { 2, 0600, 0600 },
        { 1, 0640, 0640 },
        { 2, 0644, 0644 },
        // Permission bits pass on; a set-user-ID bit does not.
        { 1, 04755, 0755 },
    };
    int index = 0;
    for (const Case& testCase : cases) {
        const WriteMode& mode = writeModes()[testCase.mode];
        SCOPED_TRACE(std::string(mode.name) + ", before " + (testCase.before ? std::to_string(*testCase.before) : "none"));
        // A fresh name per case, so one case's file never carries its bits into the next.
        const std::filesystem::path target = m_folder / ("suite-" + std::to_string(index++) + ".plist");
        if (testCase.before) {
            writeFile(target, "earlier");
            // chmod rather than a create mode, so the umask does not cut the bits asked for.
            ASSERT_EQ(::chmod(target.c_str(), *testCase.before), 0);
        }
        std::shared_ptr<NSError> error;

        ASSERT_TRUE(mode.write(*m_manager, target, bytesOf("new"), error)) << error->localizedDescription();

        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        // 07777 keeps the permission, set-ID and sticky bits and drops the file type.
        EXPECT_EQ(status.st_mode & 07777, testCase.after);
        EXPECT_EQ(readFile(target), "new");
    }
}

TEST_F(NSFileManagerTest, AWritePastAFileSizeLimitFailsWithTheReasonAndLeavesNothingBehind)
{
    // 2 MiB against a limit of 1 MiB, so every write passes the limit.
    const NSData::Bytes large(2 << 20, 'x');
    for (const WriteMode& mode : writeModes()) {
        for (bool replacing : { false, true }) {
            SCOPED_TRACE(std::string(mode.name) + (replacing ? ", replacing a file" : ", a new name"));
            // Each mode and case writes into a folder of its own, so the listings below see only
            // that case.
            const std::filesystem::path folder = m_folder / mode.name / (replacing ? "replacing" : "new");
            const std::filesystem::path target = folder / "QuindleSharedJPEG0.jpeg";
            std::filesystem::create_directories(folder);
            if (replacing)
                writeFile(target, "the earlier version");
            std::shared_ptr<NSError> error;

            bool written = [&] {
                // The limit covers only the write; it is lifted before the checks below read
                // files.
                FileSizeLimit limit(1 << 20);
                return mode.write(*m_manager, target, large, error);
            }();

            EXPECT_FALSE(written);
            // Every mode, atomic or not, reports the target path itself with EFBIG.
            expectFileOperationError(error, foundation::NSFileWriteUnknownError, target, EFBIG);
            if (!replacing) {
                // A new name leaves neither the target nor any other file.
                EXPECT_EQ(folderEntries(folder), std::set<std::string> {});
            } else {
                EXPECT_EQ(folderEntries(folder), std::set<std::string> { "QuindleSharedJPEG0.jpeg" });
                // In place, the file was cut before the write: that much is what in place means.
                if (std::string_view(mode.name) != "in place") {
                    EXPECT_EQ(readFile(target), "the earlier version");
                }
            }
        }
    }
}

TEST_F(NSFileManagerTest, ReportsWriteFailures)
{
    // A folder where the file should go stays a folder, with nothing left beside it.
    std::filesystem::create_directories(m_folder / "taken" / "data.bin");
    struct Case {
        const char* name;
        std::filesystem::path target;
        long code;
        int errorNumber;
    };
    // A missing folder gives NSFileNoSuchFileError with ENOENT; a folder at the target gives the
    // unknown write error with EISDIR, whether atomic or in place.
    const Case cases[] = {
        { "missing folder", m_folder / "missing" / "data.bin", foundation::NSFileNoSuchFileError, ENOENT },
        { "folder in the way", m_folder / "taken" / "data.bin", foundation::NSFileWriteUnknownError, EISDIR },
    };
    for (const Case& testCase : cases) {
        for (bool atomically : { true, false }) {
            SCOPED_TRACE(std::string(testCase.name) + (atomically ? ", atomically" : ", in place"));
            std::shared_ptr<NSError> error;

            EXPECT_FALSE(m_manager->writeData(bytesOf("data"), *NSURL::fileURLWithPath(testCase.target), atomically, &error));

            expectFileOperationError(error, testCase.code, testCase.target, testCase.errorNumber);
        }
    }
    // The missing folder is not made, and the folder at the target is neither replaced nor joined
    // by a temporary file.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "taken" / "data.bin"));
    EXPECT_EQ(folderEntries(m_folder / "taken"), std::set<std::string> { "data.bin" });
}

TEST_F(NSFileManagerTest, RefusesURLsThatAreNotFileURLs)
{
    auto url = NSURL::URLWithString("https://example.com/data.bin");
    ASSERT_NE(url, nullptr);
    std::shared_ptr<NSError> writeError;
    // Writing and making folders both refuse a URL that is not a file URL, and give an error.
    EXPECT_FALSE(m_manager->writeData(bytesOf("data"), *url, true, &writeError));
    EXPECT_NE(writeError, nullptr);
    std::shared_ptr<NSError> createError;
    EXPECT_FALSE(m_manager->createDirectoryAtURL(*url, true, &createError));
    EXPECT_NE(createError, nullptr);
}

// Everything below the folder, by path relative to it: a file's contents, a
// link's target, or "(folder)". Links are not followed, so a link's target
// shows apart from the link.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = std::filesystem::relative(entry.path(), folder).string();
        // Checked before is_directory, which follows links, so a link to a folder shows as a link;
        // the iterator does not follow directory links by default, so none is descended.
        if (entry.is_symlink())
            tree[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "(folder)";
        else
            tree[name] = readFile(entry.path());
    }
    return tree;
}

// A folder with files, hidden ones, an empty folder and a deeper level.
void fillFolder(const std::filesystem::path& folder)
{
    writeFile(folder / "top.txt", "top");
    writeFile(folder / ".hidden", "hidden");
    writeFile(folder / "with space #1 100%.txt", "odd name");
    writeFile(folder / "nested" / "inner.txt", "inner");
    writeFile(folder / "nested" / ".hidden-folder" / "deep.txt", "deep");
    std::filesystem::create_directories(folder / "nested" / "empty");
}

TEST_F(NSFileManagerTest, ListsOneFolderLevelWithNamesExactlyAsStored)
{
    const std::filesystem::path folder = m_folder / "listed";
    const std::vector<std::string> files = {
        "plain.txt",
        ".hidden",
        // Names a filter on "." or ".." could mistake for those entries.
        "...",
        "..more",
        "with space.txt",
        "100%20percent.txt",
        "#hash?.txt",
        "new\nline",
        "caf\u00e9 \u65e5\u672c\u8a9e.txt",
    };
    for (const std::string& name : files)
        writeFile(folder / name, name);
    writeFile(folder / "sub" / "not-listed.txt", "one level down");
    // A link to a folder is listed under its own name, and what lies below sub is not listed.
    std::filesystem::create_directory_symlink(folder / "sub", folder / "link-to-sub");
    std::vector<std::string> expected = files;
    expected.push_back("sub");
    expected.push_back("link-to-sub");

    std::shared_ptr<NSError> error;
    std::optional<std::vector<std::string>> names = m_manager->contentsOfDirectoryAtPath(folder, &error);

    ASSERT_TRUE(names.has_value()) << error->localizedDescription();
    // Order is no part of the result, so the match ignores it.
    EXPECT_THAT(*names, testing::UnorderedElementsAreArray(expected));

    // An empty folder lists as empty, which is no failure.
    std::filesystem::create_directory(m_folder / "empty");
    // An empty folder gives an engaged optional holding an empty list, not nullopt.
    EXPECT_THAT(m_manager->contentsOfDirectoryAtPath(m_folder / "empty"), testing::Optional(testing::IsEmpty()));
}

TEST_F(NSFileManagerTest, ListsTheFolderALinkPointsTo)
{
    writeFile(m_folder / "target" / "a.txt", "a");
    writeFile(m_folder / "target" / "b" / "c.txt", "c");
    std::filesystem::create_directory_symlink(m_folder / "target", m_folder / "link");

    std::shared_ptr<NSError> error;
    auto names = m_manager->contentsOfDirectoryAtPath(m_folder / "link", &error);

    ASSERT_TRUE(names.has_value()) << error->localizedDescription();
    // Listing through a link gives the linked folder's entries, one level only: b but not c.txt.
    EXPECT_THAT(*names, testing::UnorderedElementsAre("a.txt", "b"));
}

TEST_F(NSFileManagerTest, ReportsFoldersThatCannotBeListed)
{
    writeFile(m_folder / "plain", "not a folder");
    writeFile(m_folder / "listed" / "entry", "");
    std::filesystem::create_symlink(m_folder / "gone", m_folder / "dangling");
    struct Case {
        const char* name;
        std::filesystem::path path;
        long code;
        int errorNumber;
    };
    // A missing folder, a dangling link and a plain file all give NSFileReadNoSuchFileError, the
    // plain file with ENOTDIR; a zero byte gives EINVAL.
    const Case cases[] = {
        { "missing folder", m_folder / "missing", foundation::NSFileReadNoSuchFileError, ENOENT },
        { "plain file", m_folder / "plain", foundation::NSFileReadNoSuchFileError, ENOTDIR },
        { "dangling link", m_folder / "dangling", foundation::NSFileReadNoSuchFileError, ENOENT },
        // Cut at the zero byte, the path would name the folder "listed".
        { "zero byte", m_folder / "listed\0more"s, foundation::NSFileReadUnknownError, EINVAL },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<NSError> error;

        EXPECT_EQ(m_manager->contentsOfDirectoryAtPath(testCase.path, &error), std::nullopt);

        expectFileOperationError(error, testCase.code, testCase.path, testCase.errorNumber);
        // Without an error pointer the listing still fails with nullopt.
        EXPECT_EQ(m_manager->contentsOfDirectoryAtPath(testCase.path), std::nullopt);
    }
}

TEST_F(NSFileManagerTest, RemovesAFileOrAFolderWithAllItHolds)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // A file, an empty folder and a filled folder are each removed by the same call.
    const Case cases[] = {
        { "file", [](const std::filesystem::path& path) { writeFile(path, "contents"); } },
        { "empty folder", [](const std::filesystem::path& path) { std::filesystem::create_directories(path); } },
        { "nested folder", fillFolder },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::filesystem::path parent = m_folder / testCase.name;
        const std::filesystem::path doomed = parent / "doomed";
        testCase.make(doomed);
        // Its name begins with the removed one's, so a removal that matched on a prefix would take
        // it too.
        writeFile(parent / "doomed-sibling", "stays");

        std::shared_ptr<NSError> error;
        EXPECT_TRUE(m_manager->removeItemAtPath(doomed, &error)) << (error ? error->localizedDescription() : "");

        // symlink_status, so even a leftover dangling link counts as still there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(doomed)));
        // Only the sibling remains under the parent, with its contents.
        EXPECT_EQ(treeOf(parent), (std::map<std::string, std::string> { { "doomed-sibling", "stays" } }));
    }
}

TEST_F(NSFileManagerTest, RemovesALinkByItselfAndNeverWhatItPointsTo)
{
    const std::filesystem::path targets = m_folder / "targets";
    writeFile(targets / "file.txt", "target file");
    fillFolder(targets / "folder");
    const auto targetsBefore = treeOf(targets);
    struct Case {
        const char* name;
        std::filesystem::path target;
    };
    const Case cases[] = {
        { "link to a file", targets / "file.txt" },
        { "link to a folder", targets / "folder" },
        { "relative link to a folder", "../targets/folder" },
        { "dangling link", targets / "gone" },
    };
    std::filesystem::create_directory(m_folder / "links");
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::filesystem::path link = m_folder / "links" / testCase.name;
        std::filesystem::create_symlink(testCase.target, link);

        std::shared_ptr<NSError> error;
        EXPECT_TRUE(m_manager->removeItemAtPath(link, &error)) << (error ? error->localizedDescription() : "");

        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
        // The targets tree is unchanged, file contents included, whatever the link led to.
        EXPECT_EQ(treeOf(targets), targetsBefore);
    }
}

TEST_F(NSFileManagerTest, RemovingAFolderLeavesWhatLinksInsideItPointTo)
{
    const std::filesystem::path outside = m_folder / "outside";
    writeFile(outside / "file.txt", "outside file");
    fillFolder(outside / "folder");
    const auto outsideBefore = treeOf(outside);
    const std::filesystem::path doomed = m_folder / "doomed";
    fillFolder(doomed);
    std::filesystem::create_symlink(outside / "file.txt", doomed / "link-to-file");
    std::filesystem::create_directory_symlink(outside / "folder", doomed / "link-to-folder");
    // From doomed/nested, ../../outside leads to the temporary folder's outside, so this relative
    // link also points out of the tree.
    std::filesystem::create_directory_symlink("../../outside", doomed / "nested" / "relative-link-to-outside");
    // A link three levels down, in a folder that is otherwise empty.
    std::filesystem::create_directory_symlink(outside, doomed / "nested" / "empty" / "link-deep-down");

    std::shared_ptr<NSError> error;
    EXPECT_TRUE(m_manager->removeItemAtPath(doomed, &error)) << (error ? error->localizedDescription() : "");

    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(doomed)));
    // Everything the links led to is still there, contents included.
    EXPECT_EQ(treeOf(outside), outsideBefore);
}

// A folder at the path nested depth folders deep, made level by level
// through open folders so that making it takes time linear in the depth.
// Every hundredth level also holds a file and a folder with a file in it, so
// a removal must come back up and go on; the deepest folder holds a link to
// linkTarget.
void makeDeepFolder(const std::filesystem::path& path, int depth, const std::filesystem::path& linkTarget)
{
    std::filesystem::create_directory(path);
    // emplace destroys the FileDescriptor already held before taking the next, so only the current
    // level's is kept.
    std::optional<FileDescriptor> level;
    level.emplace(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(level->get(), 0);
    for (int index = 0; index < depth; ++index) {
        // Every hundredth level, the top one first, gets side.txt and side/inner.txt beside the
        // next d.
        if (index % 100 == 0) {
            ASSERT_EQ(::mkdirat(level->get(), "side", 0755), 0);
            for (const char* name : { "side.txt", "side/inner.txt" })
                ASSERT_GE(FileDescriptor(::openat(level->get(), name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644)).get(), 0);
        }
        ASSERT_EQ(::mkdirat(level->get(), "d", 0755), 0);
        // Opened relative to the current level, so no path is built that grows with the depth.
        const int next = ::openat(level->get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        level.emplace(next);
    }
    // The deepest folder's link leads out of the tree; the removal must take the link, not what it
    // leads to.
    ASSERT_EQ(::symlinkat(linkTarget.c_str(), level->get(), "link-out"), 0);
}

TEST_F(NSFileManagerTest, RemovesAFolderNestedFarDeeperThanFilesMayBeOpen)
{
    const std::filesystem::path outside = m_folder / "outside";
    fillFolder(outside);
    const auto outsideBefore = treeOf(outside);
    const std::filesystem::path doomed = m_folder / "doomed";
    // 1000 levels of folders named d, far past the 64 descriptors allowed below.
    makeDeepFolder(doomed, 1000, outside);
    // A removal holding a folder open for each level runs out of descriptors
    // a few dozen levels down.
    OpenFileLimit openFileLimit(64);

    std::shared_ptr<NSError> error;
    // The tree is made before the limit and removed under it.
    const bool removed = m_manager->removeItemAtPath(doomed, &error);

    EXPECT_TRUE(removed) << (error ? error->localizedDescription() : "");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(doomed)));
    // The folder the deep link led to is unchanged.
    EXPECT_EQ(treeOf(outside), outsideBefore);
}

TEST_F(NSFileManagerTest, ARemovalStoppedInsideAFolderNamesTheEntryThatStayed)
{
    const std::filesystem::path doomed = m_folder / "doomed";
    writeFile(doomed / "inner" / "file", "kept");
    // The same failure once before the limit: a sanitizer checking a type for
    // the first time needs descriptors of its own.
    EXPECT_FALSE(m_manager->removeItemAtPath(m_folder / "missing"));
    // With one descriptor left, the removal can open the folder but not the
    // one inside it.
    const int lowestFree = ::open("/", O_RDONLY | O_CLOEXEC);
    // open gives the lowest free descriptor; once it is closed again that number is free, so a
    // limit of one more than it lets exactly one more descriptor be opened.
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);

    std::shared_ptr<NSError> error;
    bool removed = true;
    {
        // The limit ends with this block, before the checks below open files of their own.
        OpenFileLimit openFileLimit(static_cast<rlim_t>(lowestFree) + 1);
        removed = m_manager->removeItemAtPath(doomed, &error);
    }

    EXPECT_FALSE(removed);
    // The error names doomed/inner, the folder that could not be opened, with EMFILE.
    expectFileOperationError(error, foundation::NSFileWriteUnknownError, doomed / "inner", EMFILE);
    // doomed and everything below it stay, since its inner folder could not be emptied.
    EXPECT_EQ(treeOf(doomed), (std::map<std::string, std::string> { { "inner", "(folder)" }, { "inner/file", "kept" } }));
}

TEST_F(NSFileManagerTest, ReportsWhatCannotBeRemoved)
{
    writeFile(m_folder / "plain", "not a folder");
    writeFile(m_folder / "kept", "kept");
    writeFile(m_folder / "folder" / "inner" / "file", "kept too");
    struct Case {
        const char* name;
        std::filesystem::path path;
        long code;
        int errorNumber;
    };
    // A missing entry or parent gives NSFileNoSuchFileError, a plain file part-way with ENOTDIR; a
    // zero byte, an empty path, or a last part of . or .. with or without a slash gives EINVAL.
    const Case cases[] = {
        { "missing entry", m_folder / "missing", foundation::NSFileNoSuchFileError, ENOENT },
        { "in a missing folder", m_folder / "missing" / "entry", foundation::NSFileNoSuchFileError, ENOENT },
        { "below a plain file", m_folder / "plain" / "entry", foundation::NSFileNoSuchFileError, ENOTDIR },
        // Cut at the zero byte, the path would name the file "kept".
        { "zero byte", m_folder / "kept\0more"s, foundation::NSFileWriteUnknownError, EINVAL },
        { "empty path", std::filesystem::path(), foundation::NSFileWriteUnknownError, EINVAL },
        // The system won't remove a folder by such a name; its contents must not go first.
        { "ending in a dot", m_folder / "folder" / "inner" / ".", foundation::NSFileWriteUnknownError, EINVAL },
        { "ending in two dots", m_folder / "folder" / "inner" / "..", foundation::NSFileWriteUnknownError, EINVAL },
        { "ending in a dot and a slash", (m_folder / "folder" / "inner" / ".").string() + "/", foundation::NSFileWriteUnknownError, EINVAL },
        { "ending in two dots and a slash", (m_folder / "folder" / "inner" / "..").string() + "/", foundation::NSFileWriteUnknownError, EINVAL },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<NSError> error;

        EXPECT_FALSE(m_manager->removeItemAtPath(testCase.path, &error));

        expectFileOperationError(error, testCase.code, testCase.path, testCase.errorNumber);
        // Without an error pointer the call fails the same way.
        EXPECT_FALSE(m_manager->removeItemAtPath(testCase.path));
    }
    // After all cases the temporary folder holds exactly what was written at the start, so no case
    // removed anything.
    EXPECT_EQ(treeOf(m_folder.path()), (std::map<std::string, std::string> { { "folder", "(folder)" }, { "folder/inner", "(folder)" }, { "folder/inner/file", "kept too" }, { "kept", "kept" }, { "plain", "not a folder" } }));
}

TEST_F(NSFileManagerTest, FaultInjectorFailsARemovalBeforeAnythingGoes)
{
    const std::filesystem::path doomed = m_folder / "doomed";
    fillFolder(doomed);
    // The whole temporary folder, to be compared once the removal is refused.
    const auto before = treeOf(m_folder.path());
    auto injector = std::make_shared<FailingOperation>(FileOperation::RemoveItem);
    m_manager->setFaultInjector(injector);

    std::shared_ptr<NSError> error;
    EXPECT_FALSE(m_manager->removeItemAtPath(doomed, &error));

    EXPECT_EQ(error, injector->error);
    // Asked once, about RemoveItem with the path passed in.
    ASSERT_EQ(injector->questions.size(), 1u);
    EXPECT_EQ(injector->questions[0].first, FileOperation::RemoveItem);
    EXPECT_EQ(injector->questions[0].second, doomed);
    // Nothing under the temporary folder changed, so the refusal came before anything was removed.
    EXPECT_EQ(treeOf(m_folder.path()), before);
}

TEST(NSFileManagerDefaultRootTest, FollowsTheEnvironment)
{
    struct Case {
        const char* lorvaneRoot;
        const char* dataHome;
        const char* home;
        std::filesystem::path expected;
    };
    // Precedence: the root variable when set and not empty, else XDG_DATA_HOME when absolute, else
    // HOME with .local/share; the last two each get the same two folders added below them. An
    // unset and an empty variable act alike.
    const Case cases[] = {
        { "/srv/groups", "/data", "/home/user", "/srv/groups" },
        // Taken against the current folder, so that the root can't move with it later.
        { "relative/groups", "/data", "/home/user", std::filesystem::current_path() / "relative/groups" },
        { "", "/data", "/home/user", "/data/lorvane/app-groups" },
        { nullptr, "/data", "/home/user", "/data/lorvane/app-groups" },
        { nullptr, nullptr, "/home/user", "/home/user/.local/share/lorvane/app-groups" },
        { nullptr, "", "/home/user", "/home/user/.local/share/lorvane/app-groups" },
        // The base directory rules make a relative data home invalid.
        { nullptr, "relative/data", "/home/user", "/home/user/.local/share/lorvane/app-groups" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.lorvaneRoot ? testCase.lorvaneRoot : "(unset)") + ", "
            + (testCase.dataHome ? testCase.dataHome : "(unset)"));
        // A null value stands for an unset variable, as the trace labels show.
        EnvironmentOverride environment;
        environment.set("LORVANE_APP_GROUP_ROOT", testCase.lorvaneRoot);
        environment.set("XDG_DATA_HOME", testCase.dataHome);
        environment.set("HOME", testCase.home);
        EXPECT_EQ(NSFileManager::defaultApplicationGroupContainersRoot(), testCase.expected);
    }

    // A relative home is no home: the root falls back to the user's entry in
    // the password database, or to none, never to a relative path.
    EnvironmentOverride environment;
    environment.set("LORVANE_APP_GROUP_ROOT", nullptr);
    environment.set("XDG_DATA_HOME", nullptr);
    environment.set("HOME", "relative/home");
    std::filesystem::path root = NSFileManager::defaultApplicationGroupContainersRoot();
    // The root may be empty when no home can be found, but never relative.
    EXPECT_TRUE(root.empty() || root.is_absolute()) << root;
}

TEST_F(NSFileManagerTest, KeepsTheContainersRootAbsolute)
{
    entitle({ "group.app.com.tarvesk" });
    m_manager->setApplicationGroupContainersRoot("relative/groups");
    // A relative root is made absolute against the current folder when it is set.
    EXPECT_EQ(m_manager->applicationGroupContainersRoot(), std::filesystem::current_path() / "relative/groups");

    // No root stays no root, rather than becoming the current folder.
    m_manager->setApplicationGroupContainersRoot({});
    EXPECT_EQ(m_manager->applicationGroupContainersRoot(), std::filesystem::path());
    // With no root even an entitled group gets no container.
    EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk"), nullptr);
    // Nor is the group's folder made in the current folder instead.
    EXPECT_FALSE(std::filesystem::exists("group.app.com.tarvesk"));
}

} // namespace
