/*
 * Tests NSUserDefaults suites kept in an app-group container. Each test points the default
 * NSFileManager's app-group root at a temporary folder, makes the main bundle entitled to one
 * group, opens suites, and checks both what a suite returns and what its property-list file holds
 * on disk. Fault injectors set on the shared manager can fail writes or reads, count the bytes
 * read piece by piece, or probe the group lock just before each write. With them the tests observe
 * locking, atomic replacement, moving unreadable files aside, refusing links, and how errors are
 * reported. storedContents reads the file through NSPropertyListSerialization alone, the way
 * another member of the group would.
 */
#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListLimits.h"
#include "tests/platform/foundation/BinaryPropertyListBuilder.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using foundation::NSArray;
using foundation::NSBundle;
using foundation::NSData;
using foundation::NSDictionary;
using foundation::NSError;
using foundation::NSFileManager;
using foundation::NSPropertyListSerialization;
using foundation::NSString;
using foundation::NSUserDefaults;
using lorvane::testing::readFile;
using lorvane::testing::SavedAppGroupState;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Key;
using testing::Not;
using testing::StartsWith;

// The group identifier the fixture entitles and most tests open. The suite's path uses it twice:
// once as the container folder and once as the stem of the .plist file name.
constexpr const char* suiteName = "group.app.com.tarvesk";

// A null or non-string object gives a marker text that no test expects. An EXPECT_EQ against a
// real value then fails with a readable message instead of dereferencing null.
std::string stringIn(const runtime::Id& object)
{
    auto string = std::dynamic_pointer_cast<NSString>(object);
    return string ? string->string() : "(not a string)";
}

// The byte buffers of an array of NSData; empty when it is anything else.
std::vector<NSData::Bytes> buffersIn(const runtime::Id& object)
{
    std::vector<NSData::Bytes> buffers;
    auto array = std::dynamic_pointer_cast<NSArray>(object);
    // A null object or any non-array also falls through to an empty result.
    if (!array)
        return buffers;
    for (const runtime::Id& element : array->objects()) {
        auto data = std::dynamic_pointer_cast<NSData>(element);
        // One element that is not data empties the whole result, so ElementsAre fails rather than
        // matching a partial list.
        if (!data)
            return {};
        buffers.push_back(data->bytes());
    }
    return buffers;
}

// What the suite's file holds, read the way any other member of the group would.
std::shared_ptr<NSDictionary> storedContents(const std::filesystem::path& file)
{
    std::shared_ptr<NSError> error;
    // Goes straight to the serializer and skips NSUserDefaults, so a test checks the bytes on disk
    // and not any copy a suite keeps in memory. On failure it records a non-fatal expectation and
    // returns null, which callers then ASSERT on.
    auto contents = std::dynamic_pointer_cast<NSDictionary>(NSPropertyListSerialization::propertyListWithContentsOfFile(file, &error));
    // A readable list whose root is not a dictionary comes back without an error, hence the
    // fallback text.
    EXPECT_NE(contents, nullptr) << (error ? error->localizedDescription() : "not a dictionary");
    return contents;
}

// Fails every write to a file.
class FailingWrites : public NSFileManager::FaultInjector {
public:
    std::shared_ptr<NSError> faultFor(foundation::FileOperation operation, const std::filesystem::path&) override
    {
        // Only WriteData fails, with EIO in the POSIX domain. Returning null lets every other
        // operation through.
        return operation == foundation::FileOperation::WriteData ? NSError::create(foundation::NSPOSIXErrorDomain, EIO) : nullptr;
    }
};

// Fails every read of data, as an I/O error or a missing permission would.
class FailingReads : public NSFileManager::FaultInjector {
public:
    std::shared_ptr<NSError> faultFor(foundation::FileOperation operation, const std::filesystem::path&) override
    {
        // Only ReadData fails. Writes still go through, so a test can tell a failed read apart
        // from a file that is no dictionary.
        return operation == foundation::FileOperation::ReadData ? NSError::create(foundation::NSPOSIXErrorDomain, EIO) : nullptr;
    }
};

// Counts what is read of the suite's file a piece at a time, and can act on
// the file as another program would once its trailer has been read: cut it
// short, or fail the reads that follow as an I/O error would.
class WatchedReads : public NSFileManager::FaultInjector {
public:
    // What happens once a 32-byte read ending at the file's end has been seen: nothing, the file
    // halved, or every later read of it failing with EIO.
    enum class AfterTrailer {
        Nothing,
        CutShort,
        FailWithEIO,
    };

    // Only reads of this one path are counted or disturbed. Reads of the lock or of other files
    // pass untouched.
    WatchedReads(std::filesystem::path file, AfterTrailer after = AfterTrailer::Nothing)
        : m_file(std::move(file))
        , m_after(after)
    {
    }

    // Whole-file operations always pass. Only piecewise reads reported through faultForReadAt are
    // watched.
    std::shared_ptr<NSError> faultFor(foundation::FileOperation, const std::filesystem::path&) override { return nullptr; }

    // Called before each piece of a read, with its offset and length. The count is added even when
    // the read is then failed, so bytesRead measures the bytes asked for.
    std::shared_ptr<NSError> faultForReadAt(const std::filesystem::path& path, uint64_t offset, uint64_t count) override
    {
        if (path != m_file)
            return nullptr;
        m_bytesRead += count;
        // The failure starts only after the trailer has been read. The reader therefore gets far
        // enough to learn the file's layout before its later reads fail.
        if (m_trailerRead && m_after == AfterTrailer::FailWithEIO)
            return NSError::create(foundation::NSPOSIXErrorDomain, EIO, { { foundation::NSLocalizedDescriptionKey, "Input/output error" } });
        const auto size = std::filesystem::file_size(path);
        // A trailer read is exactly 32 bytes ending at the current size. For a 10,000-byte file
        // that is offset 9,968 with count 32; any other read leaves the flag as it was.
        if (count == 32 && offset + count == size) {
            m_trailerRead = true;
            // Halving, for example 20,000 bytes down to 10,000, happens right after the trailer is
            // read. The offsets the reader took from the trailer then point past the new end.
            if (m_after == AfterTrailer::CutShort)
                std::filesystem::resize_file(path, size / 2);
        }
        return nullptr;
    }

    uint64_t bytesRead() const { return m_bytesRead; }

private:
    std::filesystem::path m_file;
    AfterTrailer m_after;
    // Set once and never cleared. Tests that need a second watched read make a new injector.
    bool m_trailerRead = false;
    uint64_t m_bytesRead = 0;
};

class NSUserDefaultsTest : public testing::Test {
protected:
    // The manager is shared, and tests install injectors without removing them. Each test
    // therefore starts with the containers root in its own temporary folder and no injector left
    // from an earlier test.
    void SetUp() override
    {
        m_manager->setApplicationGroupContainersRoot(m_root);
        m_manager->setFaultInjector(nullptr);
        entitle(suiteName);
    }

    // Makes the main bundle one entitled to the app group.
    void entitle(const std::string& group)
    {
        // Writes the same Share.appex bundle on each call, with an entitlements list holding just
        // the one group given. The bundle is then made the main bundle in place of the one before.
        std::filesystem::path bundlePath = m_folder / "Share.appex";
        writeFile(bundlePath / "Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict/></plist>");
        writeFile(bundlePath / "Entitlements.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>application-groups</key>"
            "<array><string>" + group + "</string></array></dict></plist>");
        std::shared_ptr<NSError> error;
        auto bundle = NSBundle::bundleWithPath(bundlePath, &error);
        // ASSERT_NE returns only from this helper, so the calling test goes on running.
        ASSERT_NE(bundle, nullptr) << error->localizedDescription();
        NSBundle::setMainBundle(bundle);
    }

    // The same default manager NSUserDefaults uses. The root and injectors set through it govern
    // every suite a test opens.
    const std::shared_ptr<NSFileManager> m_manager = NSFileManager::defaultManager();
    const TemporaryFolder m_folder { "lorvane-defaults" };
    const std::filesystem::path m_root = m_folder / "app-groups";
    // The expected suite file: <root>/<group>/Library/Preferences/<group>.plist.
    // OpeningWritesNothing checks filePath() against it.
    const std::filesystem::path m_file = m_root / suiteName / "Library" / "Preferences" / (std::string(suiteName) + ".plist");
    const std::filesystem::path m_preferences = m_file.parent_path();
    // The group-wide lock sits beside the suite file, named by appending .lock. Tests expect it in
    // the Preferences folder after any change that took it.
    const std::filesystem::path m_lockFile = m_file.string() + ".lock";

private:
    const SavedAppGroupState m_saved;  // put back before the folder goes
};

TEST_F(NSUserDefaultsTest, GivesNoSuiteWithoutTheEntitlement)
{
    // An entitled bundle is not enough: a group missing from its list gives no suite.
    EXPECT_EQ(NSUserDefaults::initWithSuiteName("group.app.com.other"), nullptr);
    NSBundle::setMainBundle(nullptr);
    // With no main bundle there is no entitlement at all, so even the fixture's own group is
    // refused.
    EXPECT_EQ(NSUserDefaults::initWithSuiteName(suiteName), nullptr);
    // A refused suite creates nothing, not even the containers root.
    EXPECT_FALSE(std::filesystem::exists(m_root));
}

TEST_F(NSUserDefaultsTest, OpeningWritesNothing)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->suiteName(), suiteName);
    EXPECT_EQ(defaults->filePath(), m_file);
    // A missing file reads as an empty suite. Opening and reading do not create the Library
    // folder; only the first change does.
    EXPECT_EQ(defaults->objectForKey("payloads"), nullptr);
    EXPECT_THAT(defaults->dictionaryRepresentation()->entries(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(m_root / suiteName / "Library"));
}

TEST_F(NSUserDefaultsTest, StoresTheSuiteAsABinaryPropertyList)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    // The bytes include 0x00 and 0xff, which no text would hold. The second buffer spells the
    // binary header's own letters. Both must round-trip as data, unchanged.
    const NSData::Bytes first = { 0x00, 0x01, 0xfe, 0xff };
    const NSData::Bytes second = { 'b', 'p', 'l', 'i', 's', 't' };
    defaults->setObject(NSArray::create({ NSData::create(first), NSData::create(second) }), "payloads");

    EXPECT_THAT(buffersIn(defaults->objectForKey("payloads")), ElementsAre(first, second));
    // "bplist00" opens a binary property list, so the suite was written in binary form rather than
    // XML.
    EXPECT_THAT(readFile(m_file), StartsWith("bplist00"));
    auto stored = storedContents(m_file);
    ASSERT_NE(stored, nullptr);
    // Exactly one key: the suite adds nothing of its own to the file.
    EXPECT_EQ(stored->entries().size(), 1u);
    EXPECT_THAT(buffersIn(stored->objectForKey("payloads")), ElementsAre(first, second));
}

TEST_F(NSUserDefaultsTest, ASuiteOpenedLaterSeesTheStoredValues)
{
    auto writer = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(writer, nullptr);
    writer->setObject(NSArray::create({ NSData::create({ 0x2a }) }), "payloads");
    writer->setObject(NSString::create("first"), "name");
    // A second set of the same key replaces the first, so the reader must see "second".
    writer->setObject(NSString::create("second"), "name");
    writer->setObject(foundation::NSNumber::create(int64_t { 3 }), "count");

    // A new suite object opened after the writes reads them from the file, which shows each
    // setObject reached disk.
    auto reader = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(reader, nullptr);
    EXPECT_THAT(buffersIn(reader->objectForKey("payloads")), ElementsAre(NSData::Bytes { 0x2a }));
    EXPECT_EQ(stringIn(reader->objectForKey("name")), "second");

    // Removing, either way, reaches the file too.
    writer->removeObjectForKey("name");
    // Setting null removes the key just as removeObjectForKey does.
    writer->setObject(nullptr, "payloads");
    EXPECT_EQ(writer->objectForKey("name"), nullptr);
    EXPECT_EQ(writer->objectForKey("payloads"), nullptr);
    auto later = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(later, nullptr);
    // Only "count" is left in the file after both removals.
    EXPECT_THAT(later->dictionaryRepresentation()->entries(), ElementsAre(testing::Key("count")));
    EXPECT_THAT(readFile(m_file), StartsWith("bplist00"));
}

TEST_F(NSUserDefaultsTest, LeavesAnUnreadableFileAloneUntilTheFirstChange)
{
    // One text no parser accepts, and one valid XML list whose root is an array rather than a
    // dictionary.
    const std::string unreadable[] = {
        "this is no property list",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
    };
    for (const std::string& contents : unreadable) {
        SCOPED_TRACE(contents);
        writeFile(m_file, contents);

        auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
        ASSERT_NE(defaults, nullptr);
        // Both read as an empty suite, and reading leaves their bytes exactly as written.
        EXPECT_THAT(defaults->dictionaryRepresentation()->entries(), IsEmpty());
        EXPECT_EQ(readFile(m_file), contents);

        // The first change writes a dictionary holding only the new key. Nothing of the old
        // content is merged in.
        defaults->setObject(NSString::create("value"), "key");
        auto stored = storedContents(m_file);
        ASSERT_NE(stored, nullptr);
        EXPECT_THAT(stored->entries(), ElementsAre(testing::Key("key")));
    }
}

TEST_F(NSUserDefaultsTest, ReplacesTheFileAtomically)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    defaults->setObject(NSString::create("old"), "name");
    std::string before = readFile(m_file);
    std::filesystem::path alias = m_folder / "alias.plist";
    // A hard link shares the file's inode. If the change wrote in place, the alias would show the
    // new bytes. Equal bytes prove the new content went into a separate file that took over the
    // name.
    std::filesystem::create_hard_link(m_file, alias);

    defaults->setObject(NSString::create("new"), "name");
    // A reader holding the old file still sees it whole.
    EXPECT_EQ(readFile(alias), before);
    auto stored = storedContents(m_file);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stringIn(stored->objectForKey("name")), "new");
}

TEST_F(NSUserDefaultsTest, RefusesValuesNoPropertyListCanHold)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    defaults->setObject(NSString::create("kept"), "name");

    const std::string before = readFile(m_file);
    // NSError is no property-list type. The set is dropped, the key stays absent, and the file
    // keeps its bytes.
    defaults->setObject(NSError::create(foundation::NSCocoaErrorDomain, 1), "error");
    EXPECT_EQ(defaults->objectForKey("error"), nullptr);
    EXPECT_EQ(readFile(m_file), before);

    // The suite still writes out.
    defaults->setObject(NSString::create("later"), "other");
    auto stored = storedContents(m_file);
    ASSERT_NE(stored, nullptr);
    EXPECT_THAT(stored->entries(), ElementsAre(testing::Key("name"), testing::Key("other")));
}

TEST_F(NSUserDefaultsTest, ReportsAWriteThatFailsAndKeepsWhatTheFileHolds)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    defaults->setObject(NSString::create("saved"), "name");
    // From here on, every WriteData fails with EIO.
    m_manager->setFaultInjector(std::make_shared<FailingWrites>());

    testing::internal::CaptureStderr();
    defaults->setObject(NSString::create("unsaved"), "name");
    defaults->setObject(NSString::create("unsaved"), "other");
    // Only a substring is checked, so the output may hold a line for either failed set or both.
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("NSUserDefaults: suite group.app.com.tarvesk not saved"));
    // The file is the suite, so what never reached it is not there.
    EXPECT_EQ(stringIn(defaults->objectForKey("name")), "saved");
    EXPECT_EQ(defaults->objectForKey("other"), nullptr);
    // An independent read of the file still finds the value stored before the fault.
    auto stored = storedContents(m_file);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stringIn(stored->objectForKey("name")), "saved");
}

TEST_F(NSUserDefaultsTest, SuitesOfOneGroupKeepEachOthersChanges)
{
    auto first = NSUserDefaults::initWithSuiteName(suiteName);
    // Two suite objects on the same group each write their own key, and neither may drop the
    // other's change.
    auto second = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->setObject(NSString::create("one"), "first");
    second->setObject(NSString::create("two"), "second");

    // Another process of the group, such as the host app, adds a key its own way.
    auto stored = storedContents(m_file);
    ASSERT_NE(stored, nullptr);
    NSDictionary::Entries entries = stored->entries();
    // Adds "third" and writes the file directly, outside NSUserDefaults and its lock, as another
    // program of the group might.
    entries.insert_or_assign("third", NSString::create("three"));
    writeFile(m_file, NSPropertyListSerialization::dataWithPropertyList(NSDictionary::create(std::move(entries)),
                          foundation::NSPropertyListFormat::Binary));

    for (const auto& suite : { first, second }) {
        // Each suite re-reads the file rather than a copy of its own, so both see all three keys,
        // in key order.
        EXPECT_THAT(suite->dictionaryRepresentation()->entries(), ElementsAre(Key("first"), Key("second"), Key("third")));
        EXPECT_EQ(stringIn(suite->objectForKey("first")), "one");
        EXPECT_EQ(stringIn(suite->objectForKey("third")), "three");
    }
    // One suite's removal rewrites the file and keeps "first" and the outside "third". The other
    // suite then also finds "second" gone.
    first->removeObjectForKey("second");
    stored = storedContents(m_file);
    ASSERT_NE(stored, nullptr);
    EXPECT_THAT(stored->entries(), ElementsAre(Key("first"), Key("third")));
    EXPECT_EQ(second->objectForKey("second"), nullptr);
}

// Tries, each time the suite's file is written, to take the suite's lock as
// another process of the group would.
class LockProbe : public NSFileManager::FaultInjector {
public:
    explicit LockProbe(std::filesystem::path lockFile)
        : m_lockFile(std::move(lockFile))
    {
    }

    // Runs just before each write of data. flock locks belong to the open file description, so a
    // fresh open conflicts with the suite's lock even in the same process. EWOULDBLOCK therefore
    // means the suite holds the lock.
    std::shared_ptr<NSError> faultFor(foundation::FileOperation operation, const std::filesystem::path&) override
    {
        if (operation != foundation::FileOperation::WriteData)
            return nullptr;
        ++writes;
        // No O_CREAT: a missing lock file counts as a write made without the lock.
        int descriptor = ::open(m_lockFile.c_str(), O_RDWR | O_CLOEXEC);
        if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            ++writesUnderLock;
        // If the probe did get the lock, closing the descriptor drops it at once, so the probe
        // never holds up the suite.
        if (descriptor >= 0)
            ::close(descriptor);
        return nullptr;
    }

    // Public counters, read by the test after its changes.
    int writes = 0;
    int writesUnderLock = 0;

private:
    std::filesystem::path m_lockFile;
};

TEST_F(NSUserDefaultsTest, HoldsTheGroupWideLockWhileChangingTheFile)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    // A set and a remove must each write once, and each write must find the lock already held.
    auto probe = std::make_shared<LockProbe>(m_file.string() + ".lock");
    m_manager->setFaultInjector(probe);

    defaults->setObject(NSString::create("value"), "key");
    defaults->removeObjectForKey("key");
    EXPECT_EQ(probe->writes, 2);
    EXPECT_EQ(probe->writesUnderLock, 2);
}

TEST_F(NSUserDefaultsTest, KeepsEveryChangeMadeFromManyThreads)
{
    // Runs twice: all threads share one suite, then each thread gets its own suite object. Changes
    // then race both within one object and between objects on one file.
    for (bool suitePerThread : { false, true }) {
        SCOPED_TRACE(suitePerThread ? "a suite per thread" : "one suite");
        // Each pass starts from no file, so keys from the first pass cannot make up for losses in
        // the second.
        std::filesystem::remove(m_file);
        auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
        ASSERT_NE(defaults, nullptr);
        constexpr int threadCount = 6;
        constexpr int keysPerThread = 5;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < threadCount; ++thread) {
            auto suite = suitePerThread ? NSUserDefaults::initWithSuiteName(suiteName) : defaults;
            ASSERT_NE(suite, nullptr);
            threads.emplace_back([suite, thread] {
                for (int key = 0; key < keysPerThread; ++key) {
                    // Names are unique per thread and key: thread 2, key 4 gives "key-2-4". That
                    // makes 6 × 5 = 30 distinct keys, and any lost update shows up as fewer.
                    std::string name = "key-" + std::to_string(thread) + "-" + std::to_string(key);
                    suite->setObject(NSString::create(name), name);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();

        // The count seen through the first suite must also be 30, which shows it reads the file
        // others changed.
        EXPECT_EQ(defaults->dictionaryRepresentation()->entries().size(), size_t { threadCount * keysPerThread });
        auto stored = storedContents(m_file);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->entries().size(), size_t { threadCount * keysPerThread });
        // Each value equals its key, so a value stored under the wrong key fails too.
        for (const auto& [key, value] : stored->entries())
            EXPECT_EQ(stringIn(value), key);
    }
}

// The names in a folder, "." and ".." left out.
std::set<std::string> entriesOf(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    // Only file names are kept, in a sorted set, so comparisons ignore the order the directory
    // gives.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The files of the folder whose names start with the prefix.
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Matches on the file name alone. With the prefix "<suite>.plist.unreadable-" it picks out
        // files moved aside.
        if (entry.path().filename().string().starts_with(prefix))
            files.push_back(entry.path());
    }
    return files;
}

// A UTC time as the names of files moved aside give it.
std::string timestamp(std::time_t time)
{
    std::tm parts {};
    ::gmtime_r(&time, &parts);
    char text[32];
    // The format gives year, month, day, "T", hours, minutes, seconds and "Z" with no separators.
    // That is 16 characters, well within the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

TEST_F(NSUserDefaultsTest, MovesAFileItCannotReadAsADictionaryAsideAtTheNextChange)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
        // Whether what was moved aside is still what was made.
        std::function<bool(const std::filesystem::path&)> isUnchanged;
    };
    const std::string garbage = "this is no property list";
    const std::string array = "<plist version=\"1.0\"><array><string>a</string></array></plist>";
    // Builds a predicate that compares a path's contents with a captured string. The string is
    // captured by value, so the predicate outlives the argument.
    const auto holds = [](std::string contents) {
        return [contents](const std::filesystem::path& path) { return readFile(path) == contents; };
    };
    // Each case plants one kind of unreadable thing at the suite path and names a reason the
    // message must contain. It then checks that what was moved aside is still what was planted.
    // The folder case writes path/inside, which makes the suite path a directory.
    const Case cases[] = {
        { "not a property list", [&](const auto& path) { writeFile(path, garbage); }, "not a property list", holds(garbage) },
        { "not a dictionary", [&](const auto& path) { writeFile(path, array); }, "NSArray, not a dictionary", holds(array) },
        { "a folder", [](const auto& path) { writeFile(path / "inside", "kept"); }, "dictionary: it is a directory\n",
            [](const auto& path) { return readFile(path / "inside") == "kept"; } },
        { "a FIFO", [](const auto& path) { ::mkfifo(path.c_str(), 0600); }, "FIFO",
            [](const auto& path) { return std::filesystem::is_fifo(path); } },
        { "larger than a suite may be", [](const auto& path) {
             // An empty file is grown to (2 << 30) + 1 = 2,147,483,649 bytes. That is one byte
             // over the 2048 MiB the message names.
             writeFile(path, "");
             std::filesystem::resize_file(path, (std::uintmax_t { 2 } << 30) + 1);
         }, "larger than 2048 MiB",
            [](const auto& path) { return std::filesystem::file_size(path) == (std::uintmax_t { 2 } << 30) + 1; } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from an empty Preferences folder, so exactly one moved-aside file can
        // be found.
        std::filesystem::remove_all(m_preferences);
        std::filesystem::create_directories(m_preferences);
        test.make(m_file);
        auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
        ASSERT_NE(defaults, nullptr);

        // Reads take it for an empty suite and leave it be.
        EXPECT_THAT(defaults->dictionaryRepresentation()->entries(), IsEmpty());
        EXPECT_TRUE(test.isUnchanged(m_file));
        // stderr is captured over just this change so its lines can be counted.
        testing::internal::CaptureStderr();
        defaults->setObject(NSString::create("value"), "key");
        const std::string messages = testing::internal::GetCapturedStderr();

        // Files moved aside take the suite's file name plus ".unreadable-" and a suffix.
        const auto aside = filesStartingWith(m_preferences, m_file.filename().string() + ".unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(test.isUnchanged(aside[0]));
        // Afterwards the folder holds only the new suite, its lock, and the one moved file.
        EXPECT_EQ(entriesOf(m_preferences), (std::set<std::string> { m_file.filename(), m_lockFile.filename(), aside[0].filename() }));
        // A move aside reports itself on exactly one line.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_THAT(messages, AllOf(HasSubstr(m_file.string() + " aside to " + aside[0].string()), HasSubstr(test.reason)));
        auto stored = storedContents(m_file);
        ASSERT_NE(stored, nullptr);
        EXPECT_THAT(stored->entries(), ElementsAre(Key("key")));
    }
}

TEST_F(NSUserDefaultsTest, NeverMovesAFileOverAnother)
{
    // Names a file moved aside around now would take, already in use.
    std::vector<std::filesystem::path> planted;
    // Plants one name for each second from now − 1 to now + 5, which is 7 files. They cover the
    // timestamps a move made while this test runs would take.
    const std::time_t now = std::time(nullptr);
    for (std::time_t time = now - 1; time <= now + 5; ++time) {
        planted.push_back(m_file.string() + ".unreadable-" + timestamp(time));
        writeFile(planted.back(), "planted");
    }
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);

    std::multiset<std::string> movedContents;
    testing::internal::CaptureStderr();
    // Unreadable text is written under the suite name before each set, so each of the two changes
    // must move a file aside.
    for (std::string contents : { "first unreadable version", "second unreadable version" }) {
        writeFile(m_file, contents);
        defaults->setObject(NSString::create(contents), "key");
    }
    // The captured output is dropped; only the files are checked.
    testing::internal::GetCapturedStderr();

    for (const auto& path : filesStartingWith(m_preferences, m_file.filename().string() + ".unreadable-"))
        movedContents.insert(readFile(path));
    // The moved contents must be the 7 planted files plus both unreadable versions. Nothing may be
    // overwritten, so each move found a name not yet in use.
    std::multiset<std::string> expected { "first unreadable version", "second unreadable version" };
    for (size_t count = 0; count < planted.size(); ++count)
        expected.insert("planted");
    EXPECT_EQ(movedContents, expected);
    EXPECT_EQ(stringIn(defaults->objectForKey("key")), "second unreadable version");
}

TEST_F(NSUserDefaultsTest, RefusesTheChangeWhenTheFileCannotBeMovedAside)
{
    // A name that leaves no room for the suffix of a file moved aside.
    const std::string longSuite = "group." + std::string(219, 'l');
    // "group." plus 219 letters is 225 characters; ".plist" makes the file name 231 and ".lock"
    // makes the lock 236. ".unreadable-" alone reaches 243, and a timestamp as timestamp() formats
    // it reaches 259, over the usual 255-byte name limit. Entitling this name replaces the
    // fixture's group.
    entitle(longSuite);
    auto defaults = NSUserDefaults::initWithSuiteName(longSuite);
    ASSERT_NE(defaults, nullptr);
    const std::filesystem::path file = defaults->filePath();
    writeFile(file, "this is no property list");

    testing::internal::CaptureStderr();
    defaults->setObject(NSString::create("value"), "key");
    const std::string messages = testing::internal::GetCapturedStderr();

    // The message names the refusal, why the file had to go, and the ENAMETOOLONG text from the
    // failed move.
    EXPECT_THAT(messages, AllOf(HasSubstr("not saved"), HasSubstr(file.string() + " can't be read as a dictionary"),
                              HasSubstr("can't be moved aside: " + std::generic_category().message(ENAMETOOLONG))));
    EXPECT_EQ(readFile(file), "this is no property list");
    // The unreadable file stays, and no partial aside file appears. The only new entry is the
    // lock.
    EXPECT_EQ(entriesOf(file.parent_path()), (std::set<std::string> { file.filename(), file.filename().string() + ".lock" }));
}

TEST_F(NSUserDefaultsTest, AChangeThatFailsLeavesAnUnreadableFileWhereItIs)
{
    struct Case {
        const char* name;
        std::shared_ptr<NSFileManager::FaultInjector> injector;
        runtime::Id value;
    };
    // A failing write, and a value no property list can hold. Either way the unreadable file must
    // stay where it is, and the message must not speak of moving it aside.
    const Case cases[] = {
        { "the write fails", std::make_shared<FailingWrites>(), NSString::create("value") },
        { "the value can't be stored", nullptr, NSError::create(foundation::NSCocoaErrorDomain, 1) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(m_file, "this is no property list");
        auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
        ASSERT_NE(defaults, nullptr);
        // The injector goes in after opening, so opening is not disturbed. A null entry clears the
        // previous case's injector.
        m_manager->setFaultInjector(test.injector);

        testing::internal::CaptureStderr();
        defaults->setObject(test.value, "key");
        const std::string messages = testing::internal::GetCapturedStderr();

        EXPECT_THAT(messages, HasSubstr("not saved"));
        EXPECT_THAT(messages, Not(HasSubstr("aside")));
        EXPECT_EQ(readFile(m_file), "this is no property list");
        // Nothing but the suite and its lock is left in the folder.
        EXPECT_EQ(entriesOf(m_preferences), (std::set<std::string> { m_file.filename(), m_lockFile.filename() }));
    }
}

TEST_F(NSUserDefaultsTest, AFolderKeptAsideComesBackWhenTheWriteFails)
{
    // The suite path is a folder with one file inside.
    writeFile(m_file / "inside", "kept");
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    m_manager->setFaultInjector(std::make_shared<FailingWrites>());

    testing::internal::CaptureStderr();
    defaults->setObject(NSString::create("value"), "key");
    const std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_THAT(messages, HasSubstr("not saved"));
    // After the failed write the folder and its content are back under the suite's name, and no
    // aside entry remains.
    EXPECT_EQ(readFile(m_file / "inside"), "kept");
    EXPECT_EQ(entriesOf(m_preferences), (std::set<std::string> { m_file.filename(), m_lockFile.filename() }));
}

// A file the system fails to read may be a good suite: nothing replaces it.
TEST_F(NSUserDefaultsTest, ASuiteThatCannotBeReadThisTimeIsLeftAsItIs)
{
    // A good suite is stored first, so what the failing reads hide is a readable file.
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    defaults->setObject(NSString::create("the host app's"), "host");
    const std::string before = readFile(m_file);
    m_manager->setFaultInjector(std::make_shared<FailingReads>());

    testing::internal::CaptureStderr();
    defaults->setObject(NSString::create("value"), "key");
    const std::string messages = testing::internal::GetCapturedStderr();

    // The message says the read failed, not that the file is no dictionary.
    EXPECT_THAT(messages, AllOf(HasSubstr("not saved"), HasSubstr(m_file.string() + " can't be read")));
    EXPECT_EQ(readFile(m_file), before);
    EXPECT_EQ(entriesOf(m_preferences), (std::set<std::string> { m_file.filename(), m_lockFile.filename() }));
}

// A link on the suite's way in the container must not lead its lock, read
// or write to another app's files: a linked folder refuses the change, and a
// linked suite file goes aside like any file that is no suite.
TEST_F(NSUserDefaultsTest, ReachesNothingOutsideTheContainerThroughALink)
{
    // The outside tree holds a real binary suite with a string and an array. Reading either
    // through a link would show up as a non-null value or a count.
    const std::filesystem::path outside = m_folder / "outside";
    const std::filesystem::path outsideSuite = outside / "Preferences" / m_file.filename();
    NSDictionary::Entries hostEntries;
    hostEntries.insert_or_assign("host", NSString::create("outside"));
    hostEntries.insert_or_assign("list", NSArray::create({ NSString::create("outside") }));
    writeFile(outsideSuite, NSPropertyListSerialization::dataWithPropertyList(NSDictionary::create(std::move(hostEntries)),
        foundation::NSPropertyListFormat::Binary));
    const std::string outsideBytes = readFile(outsideSuite);
    struct Case {
        const char* name;
        std::filesystem::path link;
        std::filesystem::path target;
    };
    // One case links Library to outside, the other links Preferences to outside/Preferences.
    // Either way the suite path resolves to the outside file through a linked folder.
    const Case cases[] = {
        { "Library", m_preferences.parent_path(), outside },
        { "Preferences", m_preferences, outside / "Preferences" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case rebuilds the root, so only that one link lies on the way.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(test.link.parent_path());
        std::filesystem::create_symlink(test.target, test.link);
        // Built directly with the path, so no entitlement lookup is involved.
        auto defaults = std::make_shared<NSUserDefaults>(suiteName, m_file);

        std::shared_ptr<NSError> error;
        const bool stored = defaults->setObject(NSString::create("images"), "sharedImageData", &error);

        EXPECT_FALSE(stored);
        ASSERT_NE(error, nullptr);
        // The error names the linked folder itself, not the file beneath it.
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.link.string()));
        EXPECT_THAT(error->localizedDescription(), HasSubstr("it is a symbolic link, which is not followed"));
        // Reads through the link also find nothing. countOfArrayForKey gives nullopt rather than
        // zero.
        EXPECT_EQ(defaults->objectForKey("host"), nullptr);
        EXPECT_EQ(defaults->countOfArrayForKey("list"), std::nullopt);
        EXPECT_EQ(readFile(outsideSuite), outsideBytes);
        // The outside Preferences still holds only its one file: no lock, temporary or aside file
        // was made there.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outsideSuite.parent_path()), {}), 1);
    }

    // Last case: real folders, with the suite file itself a link to the outside suite.
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_preferences);
    std::filesystem::create_symlink(outsideSuite, m_file);
    auto defaults = std::make_shared<NSUserDefaults>(suiteName, m_file);
    EXPECT_EQ(defaults->objectForKey("host"), nullptr);
    EXPECT_EQ(defaults->countOfArrayForKey("list"), std::nullopt);

    testing::internal::CaptureStderr();
    std::shared_ptr<NSError> error;
    const bool stored = defaults->setObject(NSString::create("images"), "sharedImageData", &error);
    const std::string messages = testing::internal::GetCapturedStderr();

    // This change succeeds: like any file that is no suite, the link is moved aside and a new file
    // is written.
    EXPECT_TRUE(stored) << (error ? error->localizedDescription() : "");
    EXPECT_THAT(messages, HasSubstr("it is a symbolic link, which is not followed"));
    EXPECT_FALSE(std::filesystem::is_symlink(m_file));
    auto contents = storedContents(m_file);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->entries().size(), 1u);
    EXPECT_EQ(stringIn(contents->objectForKey("sharedImageData")), "images");
    const auto aside = filesStartingWith(m_preferences, m_file.filename().string() + ".unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    // The link itself was moved, not its target, and the outside file keeps its bytes.
    EXPECT_TRUE(std::filesystem::is_symlink(aside.front()));
    EXPECT_EQ(readFile(outsideSuite), outsideBytes);
}

TEST_F(NSUserDefaultsTest, FollowsNoLinkInPlaceOfTheLockFile)
{
    const std::filesystem::path elsewhere = m_folder / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string fault;
    };
    // The lock path holds a dangling link, a link to an existing file, a folder, or a FIFO. A
    // folder is reported with the system's text for EISDIR.
    const Case cases[] = {
        { "a link to nothing", [&] { std::filesystem::create_symlink(elsewhere, m_lockFile); }, "it is a symbolic link, which is not followed" },
        { "a link to a file", [&] {
             writeFile(elsewhere, "someone else's");
             std::filesystem::create_symlink(elsewhere, m_lockFile);
         }, "it is a symbolic link, which is not followed" },
        { "a folder", [&] { std::filesystem::create_directory(m_lockFile); }, std::generic_category().message(EISDIR) },
        { "a FIFO", [&] { ::mkfifo(m_lockFile.c_str(), 0600); }, "it is not a regular file" },
    };
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    defaults->setObject(NSString::create("kept"), "name");
    const std::string before = readFile(m_file);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // remove_all also clears a folder planted by the previous case. Removing "elsewhere"
        // resets the target of the link case.
        std::filesystem::remove_all(m_lockFile);
        std::filesystem::remove(elsewhere);
        // The comma expression plants first, then records whether "elsewhere" exists. Only the
        // link-to-a-file case creates it.
        const bool elsewhereExisted = (test.plant(), std::filesystem::exists(elsewhere));

        testing::internal::CaptureStderr();
        defaults->setObject(NSString::create("changed"), "name");
        const std::string messages = testing::internal::GetCapturedStderr();

        // The reason follows the lock's name as one sentence, and ends the line.
        EXPECT_THAT(messages, HasSubstr("not saved: cannot lock " + m_lockFile.string() + ": " + test.fault + "\n"));
        EXPECT_EQ(readFile(m_file), before);
        // The link's target is neither created nor removed, and its content is left as it was.
        EXPECT_EQ(std::filesystem::exists(elsewhere), elsewhereExisted);
        if (elsewhereExisted) {
            EXPECT_EQ(readFile(elsewhere), "someone else's");
        }
    }
}

TEST_F(NSUserDefaultsTest, AChangeThatMustReachTheFileSaysWhyItDidNot)
{
    using foundation::NSCocoaErrorDomain;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        runtime::Id value;
        // The error that says why.
        std::string domain;
        long code;
        std::string reason;
    };
    // A failed write keeps the POSIX error, described by its domain and EIO's number. A failed
    // read becomes a Cocoa NSFileReadUnknownError naming the file. A folder at the lock path gives
    // NSFileLockingError. An NSError value gives NSPropertyListWriteInvalidError naming its class.
    const Case cases[] = {
        // The file manager's error, as it gave it.
        { "the file can't be replaced", [&] { m_manager->setFaultInjector(std::make_shared<FailingWrites>()); },
            NSString::create("changed"), foundation::NSPOSIXErrorDomain, EIO, "NSPOSIXErrorDomain error 5" },
        { "the file can't be read this time", [&] { m_manager->setFaultInjector(std::make_shared<FailingReads>()); },
            NSString::create("changed"), NSCocoaErrorDomain, foundation::NSFileReadUnknownError, m_file.string() + " can't be read" },
        { "the lock can't be taken", [&] {
             std::filesystem::remove(m_lockFile);
             std::filesystem::create_directory(m_lockFile);
         }, NSString::create("changed"), NSCocoaErrorDomain, foundation::NSFileLockingError,
            "cannot lock " + m_lockFile.string() + ": " + std::generic_category().message(EISDIR) },
        { "the value is no property list", [] {}, NSError::create(NSCocoaErrorDomain, 1), NSCocoaErrorDomain,
            foundation::NSPropertyListWriteInvalidError, "NSError" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the previous case's injector before this case arranges its own.
        m_manager->setFaultInjector(nullptr);
        // A fresh Preferences folder, so each case starts from one successful write.
        std::filesystem::remove_all(m_preferences);
        auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
        ASSERT_NE(defaults, nullptr);
        std::shared_ptr<NSError> error;
        // The first set must succeed and leave the error null. The same variable is then reused
        // for the failing set.
        ASSERT_TRUE(defaults->setObject(NSString::create("kept"), "name", &error));
        EXPECT_EQ(error, nullptr);
        const std::string before = readFile(m_file);
        test.arrange();

        testing::internal::CaptureStderr();
        const bool saved = defaults->setObject(test.value, "name", &error);
        const std::string messages = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(saved);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), test.domain);
        EXPECT_EQ(error->code(), test.code);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(test.reason));
        // When the caller passes an error out-parameter, the failure goes only to the caller, and
        // nothing is printed.
        EXPECT_EQ(messages, "") << "the caller says it";
        EXPECT_EQ(readFile(m_file), before);
    }
}

// Holds the suite's lock through an open of its own, as another process of
// the group would, until released.
class HeldLock {
public:
    // Opens with O_CREAT, so the lock file exists before any suite writes. The exclusive lock is
    // taken without blocking, and failure only records an expectation.
    explicit HeldLock(const std::filesystem::path& lockFile)
        : m_descriptor(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        EXPECT_GE(m_descriptor, 0) << std::strerror(errno);
        EXPECT_EQ(::flock(m_descriptor, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    }
    // Copying would close the same descriptor twice, so it is not allowed.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }

    // Closing the only descriptor drops the flock. Setting -1 makes a second release, and the
    // destructor after it, do nothing.
    void release()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor;
};

TEST_F(NSUserDefaultsTest, GivesUpWhenAnotherWriterHoldsTheLockTooLong)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    // A fresh suite starts at the library's default timeout.
    EXPECT_EQ(defaults->lockTimeout(), NSUserDefaults::defaultLockTimeout);
    defaults->setObject(NSString::create("kept"), "name");
    const std::string before = readFile(m_file);
    // A 200 ms timeout keeps the test short. The lock is then held through a separate open file
    // description.
    defaults->setLockTimeout(std::chrono::milliseconds(200));
    HeldLock held(m_lockFile);

    std::shared_ptr<NSError> error;
    const auto start = std::chrono::steady_clock::now();
    const bool saved = defaults->setObject(NSString::create("changed"), "name", &error);
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(saved);
    // It waited at least the timeout and gave up well before 5 s.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(5)) << "it did not give up";
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), foundation::NSFileLockingError);
    // The message gives the timeout in the unit it was set in, "200 ms". Zero is shown as "0 s".
    EXPECT_EQ(error->localizedDescription(), "cannot lock " + m_lockFile.string() + ": another writer held it for longer than 200 ms");
    EXPECT_EQ(readFile(m_file), before);

    // Without a wait, it tries once; the plain change says why on stderr.
    defaults->setLockTimeout(std::chrono::milliseconds(0));
    testing::internal::CaptureStderr();
    defaults->setObject(NSString::create("changed"), "name");
    // The plain call reports on one line: the suite's name, "not saved", and the same lock reason.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "NSUserDefaults: suite group.app.com.tarvesk not saved: cannot lock "
            + m_lockFile.string() + ": another writer held it for longer than 0 s\n");
    EXPECT_EQ(readFile(m_file), before);
}

TEST_F(NSUserDefaultsTest, WaitsForAWriterThatLetsGoOfTheLockInTime)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    defaults->setObject(NSString::create("kept"), "name");
    // A long timeout, so the result depends on the release and not on expiry.
    defaults->setLockTimeout(std::chrono::seconds(20));
    HeldLock held(m_lockFile);
    // Another thread releases the lock after 100 ms. The set must block at least that long and
    // then succeed.
    std::thread otherWriter([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.release();
    });

    std::shared_ptr<NSError> error;
    const auto start = std::chrono::steady_clock::now();
    const bool saved = defaults->setObject(NSString::create("changed"), "name", &error);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before checking; held lives in this scope, so it outlives the thread.
    otherWriter.join();

    EXPECT_TRUE(saved) << (error ? error->localizedDescription() : "");
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_EQ(stringIn(storedContents(m_file)->objectForKey("name")), "changed");
}

// Host apps keep dates in their suites; a change must carry them over.
TEST_F(NSUserDefaultsTest, AChangeKeepsTheDatesOfOtherKeys)
{
    auto host = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(host, nullptr);
    // A date with a fraction of a second. Another suite's change must carry it over unchanged.
    host->setObject(foundation::NSDate::dateWithTimeIntervalSinceReferenceDate(728438399.25), "lastSync");
    // A second suite object writes a different key and so must rewrite the file with lastSync
    // intact.
    auto extension = NSUserDefaults::initWithSuiteName(suiteName);

    testing::internal::CaptureStderr();
    extension->setObject(NSString::create("value"), "key");

    // No warning about the date either.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto stored = storedContents(m_file);
    ASSERT_NE(stored, nullptr);
    auto date = std::dynamic_pointer_cast<foundation::NSDate>(stored->objectForKey("lastSync"));
    ASSERT_NE(date, nullptr);
    // Exact double equality: the date round-trips without any loss.
    EXPECT_EQ(date->timeIntervalSinceReferenceDate(), 728438399.25);
    EXPECT_EQ(stringIn(stored->objectForKey("key")), "value");
}

// A change replaces or removes a key without building its old value: a
// blob, or a value that could not be read at all, goes without a trace,
// and the other keys stay.
TEST_F(NSUserDefaultsTest, AChangeReplacesAKeyWhateverItsOldValue)
{
    using B = lorvane::testing::BinaryPropertyListBuilder;
    struct Case {
        const char* name;
        B::Bytes oldValue;
    };
    // The large blob is 3 << 20 = 3,145,728 bytes. Each old value is one the suite need not turn
    // into an object to replace or remove.
    const Case cases[] = {
        { "a large blob", B::data(size_t { 3 } << 20) },
        { "a keyed-archive UID, which has no object form", { 0x80, 0x01 } },
        { "text that is not UTF-8", B::ascii("caf\xe9") },
    };
    for (const Case& test : cases) {
        // Each old value is tried twice: replaced by new data, and removed.
        for (bool remove : { false, true }) {
            SCOPED_TRACE(std::string(test.name) + (remove ? ", removed" : ", replaced"));
            std::filesystem::remove_all(m_preferences);
            std::filesystem::create_directories(m_preferences);
            B suite;
            suite.add(B::dictionary({ 1, 2 }, { 3, 4 }));
            suite.add(B::ascii("kept"));
            suite.add(B::ascii("sharedImageData"));
            suite.add(B::ascii("still here"));
            suite.add(test.oldValue);
            // Written straight to disk, so the suite first meets these values when it reads the
            // file.
            writeFile(m_file, suite.build());
            auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
            ASSERT_NE(defaults, nullptr);
            testing::internal::CaptureStderr();

            if (remove)
                defaults->removeObjectForKey("sharedImageData");
            else
                defaults->setObject(NSData::create({ 1, 2, 3 }), "sharedImageData");

            // No message at all: the odd old value is neither reported nor moved aside.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            // Nothing was moved aside.
            EXPECT_EQ(entriesOf(m_preferences), (std::set<std::string> { m_file.filename(), m_lockFile.filename() }));
            auto stored = storedContents(m_file);
            ASSERT_NE(stored, nullptr);
            // The other key keeps its value through the change.
            EXPECT_EQ(stringIn(stored->objectForKey("kept")), "still here");
            auto data = std::dynamic_pointer_cast<NSData>(stored->objectForKey("sharedImageData"));
            if (remove) {
                EXPECT_THAT(stored->entries(), ElementsAre(Key("kept")));
            } else {
                ASSERT_NE(data, nullptr);
                EXPECT_EQ(data->bytes(), NSData::Bytes({ 1, 2, 3 }));
            }
        }
    }
}

// The suite's limits and those of other lists stand in the same relation
// as the real ones, at sizes a test writes at once.
TEST_F(NSUserDefaultsTest, StoresBlobsBeyondTheLimitOfOtherPropertyLists)
{
    // Checked at compile time: the real suite limit is larger than the standard one. The small
    // limits below keep that order.
    static_assert(foundation::PropertyListLimits::suite().bytes > foundation::PropertyListLimits::standard().bytes);
    // Only the last value, read back as .bytes, differs between the two: 64 KiB for the suite
    // against 16 KiB for other lists.
    constexpr foundation::PropertyListLimits suiteLimits { 512, 1000, 64 * 1024 };
    constexpr foundation::PropertyListLimits otherLimits { 512, 1000, 16 * 1024 };
    // Three 10 KiB blobs, each filled with one byte and ending in a different byte, so a cut or
    // swapped blob fails the comparison. Together, 30 KiB is over 16 KiB but within 64 KiB.
    constexpr size_t tenKiB = 10 * 1024;
    std::vector<std::shared_ptr<NSData>> blobs;
    for (uint8_t fill : { 0x11, 0x22, 0x33 }) {
        NSData::Bytes bytes(tenKiB);
        std::memset(bytes.data(), fill, bytes.size());
        bytes.back() = static_cast<uint8_t>(fill + 1);
        blobs.push_back(NSData::create(std::move(bytes)));
    }
    auto defaults = std::make_shared<NSUserDefaults>(suiteName, m_file, suiteLimits);
    defaults->setObject(NSString::create("kept"), "name");

    defaults->setObject(NSArray::create({ blobs.begin(), blobs.end() }), "images");

    // The written file is larger than the 16,384 bytes other lists allow.
    EXPECT_GT(std::filesystem::file_size(m_file), otherLimits.bytes);
    // A second suite with the suite limits reads everything back whole.
    auto reader = std::make_shared<NSUserDefaults>(suiteName, m_file, suiteLimits);
    auto contents = reader->dictionaryRepresentation();
    EXPECT_EQ(stringIn(contents->objectForKey("name")), "kept");
    auto images = std::dynamic_pointer_cast<NSArray>(contents->objectForKey("images"));
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->count(), blobs.size());
    for (size_t index = 0; index < blobs.size(); ++index) {
        auto image = std::dynamic_pointer_cast<NSData>(images->objects()[index]);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->bytes() == blobs[index]->bytes()) << "image " << index << " differs";
    }
    // Other property lists keep their own limit.
    std::shared_ptr<NSError> error;
    // A plain read with the 16 KiB limit refuses the same file.
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithContentsOfFile(m_file, &error, otherLimits), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("larger than 16 KiB"));
}

// The count and a change read the suite's structure and the values kept,
// never the blobs under the key they count or replace, whatever their size.
TEST_F(NSUserDefaultsTest, CountsAndChangesAKeyWithoutReadingItsValue)
{
    // A 64 KiB blob under another key. A change must carry it over, so it must read it.
    constexpr size_t keptBlobSize = 64 * 1024;
    const auto keptBlob = NSData::create(NSData::Bytes(keptBlobSize, 0x5a));
    struct Case {
        const char* name;
        size_t images;
        size_t imageSize;
    };
    // One 16 KiB image, or 20 × 200 KiB = 4,000 KiB. What is read must not grow with the size of
    // the value counted or replaced.
    const Case cases[] = {
        { "one small image", 1, 16 * 1024 },
        { "20 images of 200 KiB", 20, 200 * 1024 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(m_file);
        auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
        ASSERT_NE(defaults, nullptr);
        defaults->setObject(NSString::create("the host app's"), "host");
        defaults->setObject(keptBlob, "kept");
        std::vector<runtime::Id> images;
        for (size_t index = 0; index < test.images; ++index)
            images.push_back(NSData::create(NSData::Bytes(test.imageSize, static_cast<uint8_t>(index))));
        defaults->setObject(NSArray::create(std::move(images)), "sharedImageData");
        // Installed after all the writes, so only the count and the change are measured.
        auto counting = std::make_shared<WatchedReads>(m_file);
        m_manager->setFaultInjector(counting);

        const auto count = defaults->countOfArrayForKey("sharedImageData");
        const uint64_t readToCount = counting->bytesRead();
        std::shared_ptr<NSError> error;
        const bool changed = defaults->setObject(NSArray::create({ NSData::create(NSData::Bytes(3, 0x01)) }), "sharedImageData", &error);
        const uint64_t readToChange = counting->bytesRead() - readToCount;

        EXPECT_EQ(count, test.images);
        // The count reads under 1 KiB even with 4,000 KiB of images, so it reads the structure
        // only.
        EXPECT_LT(readToCount, 1024u);
        ASSERT_TRUE(changed) << error->localizedDescription();
        // The change reads the kept 64 KiB blob plus under 4 KiB of structure and small values,
        // but never the old images.
        EXPECT_GE(readToChange, keptBlobSize);
        EXPECT_LT(readToChange, keptBlobSize + 4096);
        // The check below reads the whole file, so its bytes are not counted.
        m_manager->setFaultInjector(nullptr);
        auto contents = storedContents(m_file);
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(stringIn(contents->objectForKey("host")), "the host app's");
        auto kept = std::dynamic_pointer_cast<NSData>(contents->objectForKey("kept"));
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(kept->bytes() == keptBlob->bytes());
        EXPECT_EQ(buffersIn(contents->objectForKey("sharedImageData")), (std::vector<NSData::Bytes> { NSData::Bytes(3, 0x01) }));
    }
}

// Another program may cut the file short, or the system fail to read it,
// while it is read: the read fails, the count is absent, the change is
// refused and nothing is moved aside.
TEST_F(NSUserDefaultsTest, AFileCutShortOrFailingWhileReadGivesAFailedRead)
{
    auto defaults = NSUserDefaults::initWithSuiteName(suiteName);
    ASSERT_NE(defaults, nullptr);
    defaults->setObject(NSString::create("the host app's"), "host");
    defaults->setObject(NSArray::create({ NSData::create(NSData::Bytes(8 * 1024, 0x11)) }), "sharedImageData");
    const std::string before = readFile(m_file);
    struct Case {
        const char* name;
        WatchedReads::AfterTrailer after;
        const char* reason;
    };
    // Each case gives the reason the error must name: the cut noticed as the file is read, or the
    // description EIO was given.
    const Case cases[] = {
        { "cut short", WatchedReads::AfterTrailer::CutShort, "cut short while it was read" },
        { "an I/O error", WatchedReads::AfterTrailer::FailWithEIO, "Input/output error" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The file is restored before each operation, since CutShort halves it.
        writeFile(m_file, before);
        // A new injector is needed because the trailer flag stays set once a read has seen it.
        m_manager->setFaultInjector(std::make_shared<WatchedReads>(m_file, test.after));
        const auto count = defaults->countOfArrayForKey("sharedImageData");
        // A fresh file and injector again, so the change meets the same disturbance as the count
        // did.
        writeFile(m_file, before);
        m_manager->setFaultInjector(std::make_shared<WatchedReads>(m_file, test.after));
        std::shared_ptr<NSError> error;

        const bool changed = defaults->setObject(NSString::create("value"), "key", &error);

        EXPECT_EQ(count, std::nullopt);
        EXPECT_FALSE(changed);
        ASSERT_NE(error, nullptr);
        EXPECT_THAT(error->localizedDescription(), AllOf(HasSubstr(m_file.string() + " can't be read"), HasSubstr(test.reason)));
        // The failed read moves nothing aside.
        EXPECT_EQ(entriesOf(m_preferences), (std::set<std::string> { m_file.filename(), m_lockFile.filename() }));
        // Only the EIO case leaves the file as it was; CutShort halved it.
        if (test.after == WatchedReads::AfterTrailer::FailWithEIO) {
            EXPECT_EQ(readFile(m_file), before);
        }
    }
}

} // namespace
