#include "platform/foundation/NSFileManager.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using foundation::NSBundle;
using foundation::NSData;
using foundation::NSError;
using foundation::NSFileManager;
using foundation::NSURL;
using lorvane::testing::readFile;
using lorvane::testing::SavedAppGroupState;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;
using testing::HasSubstr;

using foundation::FileOperation;

std::set<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

NSData::Bytes bytesOf(std::string_view text)
{
    return { text.begin(), text.end() };
}

// Fails the calls of one operation and records every question it is asked.
class FailingOperation : public NSFileManager::FaultInjector {
public:
    explicit FailingOperation(std::optional<FileOperation> operation)
        : m_operation(operation)
    {
    }

    std::shared_ptr<NSError> faultFor(FileOperation operation, const std::filesystem::path& path) override
    {
        questions.emplace_back(operation, path);
        return operation == m_operation ? error : nullptr;
    }

    const std::shared_ptr<NSError> error = NSError::create(foundation::NSPOSIXErrorDomain, EIO);
    std::vector<std::pair<FileOperation, std::filesystem::path>> questions;

private:
    std::optional<FileOperation> m_operation;
};

class NSFileManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_manager->setApplicationGroupContainersRoot(m_root);
        m_manager->setFaultInjector(nullptr);
    }

    // Makes the main bundle one entitled to these app groups.
    void entitle(const std::vector<std::string>& groups)
    {
        std::string array;
        for (const std::string& group : groups)
            array += "<string>" + group + "</string>";
        std::filesystem::path bundlePath = m_folder / "Extension.appex";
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
    const std::filesystem::path m_root = m_folder / "app-groups";

private:
    const SavedAppGroupState m_saved;  // put back before the folder goes
};

TEST_F(NSFileManagerTest, MakesTheContainerOfAnEntitledGroupOnDemand)
{
    entitle({ "group.app.com.tarvesk" });
    ASSERT_FALSE(std::filesystem::exists(m_root));

    auto container = m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk");
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->isFileURL());
    EXPECT_TRUE(container->hasDirectoryPath());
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
    NSBundle::setMainBundle(nullptr);
    EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk"), nullptr);

    entitle({ "group.app.com.tarvesk" });
    EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.other"), nullptr);
    EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.TARVESK"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_root));
}

TEST_F(NSFileManagerTest, RefusesIdentifiersThatAreNoPlainFolderName)
{
    // Entitled to all of them, so that only the identifier check stands in the way.
    const std::vector<std::string> identifiers = { "", ".", "..", "group/nested", "../escaped", "group.a/" };
    entitle(identifiers);
    for (const std::string& identifier : identifiers) {
        SCOPED_TRACE("\"" + identifier + "\"");
        EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier(identifier), nullptr);
    }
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
        std::filesystem::remove_all(m_root);
        writeFile(testCase.plainFile, "in the way");
        EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk"), nullptr);
        EXPECT_TRUE(std::filesystem::is_regular_file(testCase.plainFile));
    }
}

TEST_F(NSFileManagerTest, FaultInjectorFailsTheContainerLookup)
{
    entitle({ "group.app.com.tarvesk" });
    auto injector = std::make_shared<FailingOperation>(FileOperation::ContainerURL);
    m_manager->setFaultInjector(injector);

    EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk"), nullptr);
    ASSERT_EQ(injector->questions.size(), 1u);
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
        { FileOperation::FileExists, m_folder / "present",
            [](NSFileManager& manager, const std::filesystem::path& path, std::shared_ptr<NSError>&) {
                return manager.fileExistsAtPath(path);
            },
            false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(foundation::selectorName(testCase.operation));
        auto injector = std::make_shared<FailingOperation>(testCase.operation);
        m_manager->setFaultInjector(injector);

        std::shared_ptr<NSError> error;
        EXPECT_FALSE(testCase.run(*m_manager, testCase.path, error));
        if (testCase.reportsError) {
            EXPECT_EQ(error, injector->error);
        }
        ASSERT_EQ(injector->questions.size(), 1u);
        EXPECT_EQ(injector->questions[0].first, testCase.operation);
        EXPECT_EQ(injector->questions[0].second, testCase.path);
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder / "made"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "written"));

    // An injector with nothing to say lets the operations through.
    m_manager->setFaultInjector(std::make_shared<FailingOperation>(std::nullopt));
    EXPECT_TRUE(m_manager->fileExistsAtPath(m_folder / "present"));
    EXPECT_TRUE(m_manager->writeData(bytesOf("data"), *NSURL::fileURLWithPath(m_folder / "written"), true, nullptr));
}

TEST_F(NSFileManagerTest, CreatesDirectories)
{
    writeFile(m_folder / "existing" / "file", "");
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool withIntermediateDirectories;
        std::optional<int> expectedErrno; // none: success
    };
    const Case cases[] = {
        { "in an existing folder", m_folder / "existing" / "new", false, std::nullopt },
        { "missing parent, without intermediates", m_folder / "missing" / "new", false, ENOENT },
        { "missing parents, with intermediates", m_folder / "a" / "b" / "c", true, std::nullopt },
        { "existing folder, without intermediates", m_folder / "existing", false, EEXIST },
        { "existing folder, with intermediates", m_folder / "existing", true, std::nullopt },
        { "file in the way, without intermediates", m_folder / "existing" / "file", false, EEXIST },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::shared_ptr<NSError> error;
        bool made = m_manager->createDirectoryAtURL(*NSURL::fileURLWithPath(testCase.path, true),
            testCase.withIntermediateDirectories, &error);
        if (!testCase.expectedErrno) {
            EXPECT_TRUE(made) << (error ? error->localizedDescription() : "");
            EXPECT_TRUE(std::filesystem::is_directory(testCase.path));
            continue;
        }
        EXPECT_FALSE(made);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
        EXPECT_EQ(error->code(), *testCase.expectedErrno);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(testCase.path.string()));
        EXPECT_THAT(error->localizedDescription(), HasSubstr(std::generic_category().message(*testCase.expectedErrno)));
        EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), testCase.path.string());
    }

    // A plain file part-way fails even with intermediates.
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(m_manager->createDirectoryAtURL(*NSURL::fileURLWithPath(m_folder / "existing" / "file" / "below", true), true, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
}

TEST_F(NSFileManagerTest, TellsWhetherFilesExist)
{
    writeFile(m_folder / "file", "");
    std::filesystem::create_directory(m_folder / "folder");
    std::filesystem::create_directory_symlink(m_folder / "folder", m_folder / "link-to-folder");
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
        bool isDirectory = !testCase.isDirectory;
        EXPECT_EQ(m_manager->fileExistsAtPath(m_folder / testCase.name, &isDirectory), testCase.exists);
        EXPECT_EQ(isDirectory, testCase.isDirectory);
        EXPECT_EQ(m_manager->fileExistsAtPath(m_folder / testCase.name), testCase.exists);
    }
}

TEST_F(NSFileManagerTest, WritesDataAtomicallyOrInPlace)
{
    for (bool atomically : { true, false }) {
        SCOPED_TRACE(atomically ? "atomically" : "in place");
        std::filesystem::path folder = m_folder / (atomically ? "atomic" : "in-place");
        std::filesystem::path target = folder / "data.bin";
        auto url = NSURL::fileURLWithPath(target);

        std::filesystem::create_directory(folder);
        const NSData::Bytes binary = { 0x00, 0xff, 0x10, 0x00, 0x7f };
        std::shared_ptr<NSError> error;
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
        EXPECT_EQ(folderEntries(folder), (std::set<std::string> { "alias", "data.bin" }));
    }
}

TEST_F(NSFileManagerTest, ReportsWriteFailures)
{
    for (bool atomically : { true, false }) {
        SCOPED_TRACE(atomically ? "atomically" : "in place");
        std::filesystem::path target = m_folder / "missing" / "data.bin";
        std::shared_ptr<NSError> error;
        EXPECT_FALSE(m_manager->writeData(bytesOf("data"), *NSURL::fileURLWithPath(target), atomically, &error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
        EXPECT_EQ(error->code(), ENOENT);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(target.string()));
        EXPECT_THAT(error->localizedDescription(), HasSubstr(std::generic_category().message(ENOENT)));
        EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), target.string());
    }

    // A folder where the file should go stays a folder, with nothing left beside it.
    std::filesystem::create_directories(m_folder / "taken" / "data.bin");
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(m_manager->writeData(bytesOf("data"), *NSURL::fileURLWithPath(m_folder / "taken" / "data.bin"), true, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "taken" / "data.bin"));
    EXPECT_EQ(folderEntries(m_folder / "taken"), std::set<std::string> { "data.bin" });
}

TEST_F(NSFileManagerTest, RefusesURLsThatAreNotFileURLs)
{
    auto url = NSURL::URLWithString("https://example.com/data.bin");
    ASSERT_NE(url, nullptr);
    std::shared_ptr<NSError> writeError;
    EXPECT_FALSE(m_manager->writeData(bytesOf("data"), *url, true, &writeError));
    EXPECT_NE(writeError, nullptr);
    std::shared_ptr<NSError> createError;
    EXPECT_FALSE(m_manager->createDirectoryAtURL(*url, true, &createError));
    EXPECT_NE(createError, nullptr);
}

// Sets environment variables for a scope, then puts back what was there.
class EnvironmentOverride {
public:
    void set(const char* name, const char* value)
    {
        const char* previous = std::getenv(name);
        m_saved.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    ~EnvironmentOverride()
    {
        for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
            if (saved->second)
                ::setenv(saved->first.c_str(), saved->second->c_str(), 1);
            else
                ::unsetenv(saved->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(NSFileManagerDefaultRootTest, FollowsTheEnvironment)
{
    struct Case {
        const char* lorvaneRoot;
        const char* dataHome;
        const char* home;
        std::filesystem::path expected;
    };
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
    EXPECT_TRUE(root.empty() || root.is_absolute()) << root;
}

TEST_F(NSFileManagerTest, KeepsTheContainersRootAbsolute)
{
    entitle({ "group.app.com.tarvesk" });
    m_manager->setApplicationGroupContainersRoot("relative/groups");
    EXPECT_EQ(m_manager->applicationGroupContainersRoot(), std::filesystem::current_path() / "relative/groups");

    // No root stays no root, rather than becoming the current folder.
    m_manager->setApplicationGroupContainersRoot({});
    EXPECT_EQ(m_manager->applicationGroupContainersRoot(), std::filesystem::path());
    EXPECT_EQ(m_manager->containerURLForSecurityApplicationGroupIdentifier("group.app.com.tarvesk"), nullptr);
    EXPECT_FALSE(std::filesystem::exists("group.app.com.tarvesk"));
}

} // namespace
