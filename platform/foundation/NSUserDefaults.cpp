#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace foundation {

namespace {

// Messages go on one line each, whatever a key or a path in them holds.
std::string oneLine(std::string text)
{
    for (char& character : text) {
        if (character == '\n' || character == '\r')
            character = ' ';
    }
    return text;
}

// A span of time as a message gives it: "10 s", or "250 ms" when not whole seconds.
std::string describeDuration(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

// An exclusive advisory lock on a regular file, made when missing, held
// while this lives. Every open of the file takes its own lock, so suites in
// one process exclude each other as suites in different processes do. A
// link in the file's place is not followed, so that it can't make this
// create or lock a file elsewhere; it, or anything that is not a regular
// file, is refused. While another writer holds the lock, this tries again
// now and then until the timeout has passed, then gives up.
class FileLock {
public:
    FileLock(const std::filesystem::path& path, std::chrono::milliseconds timeout)
        : m_descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666))
    {
        if (m_descriptor.get() < 0) {
            if (errno == ELOOP)
                m_fault = fault(path, "it is a symbolic link, which is not followed");
            else
                m_fault = fault(path, errno);
            return;
        }
        struct stat status {};
        if (::fstat(m_descriptor.get(), &status) != 0) {
            m_fault = fault(path, errno);
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            m_fault = fault(path, "it is not a regular file");
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Short pauses at first, for a writer that is about to finish; longer
        // ones later, so that a long wait costs little.
        std::chrono::milliseconds pause { 1 };
        while (::flock(m_descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                m_fault = fault(path, errno);
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                m_fault = fault(path, "another writer held it for longer than " + describeDuration(timeout));
                return;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds { 50 });
        }
    }

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Why the file is not locked; null once it is.
    const std::shared_ptr<NSError>& fault() const { return m_fault; }

private:
    static std::shared_ptr<NSError> fault(const std::filesystem::path& path, const std::string& reason, NSError::UserInfo userInfo = {})
    {
        userInfo.insert_or_assign(NSLocalizedDescriptionKey, "cannot lock " + path.string() + ": " + reason);
        userInfo.insert_or_assign(NSFilePathErrorKey, path.string());
        return NSError::create(NSCocoaErrorDomain, NSFileLockingError, std::move(userInfo));
    }
    static std::shared_ptr<NSError> fault(const std::filesystem::path& path, int errorNumber)
    {
        const std::string reason = std::generic_category().message(errorNumber);
        return fault(path, reason,
            { { NSUnderlyingErrorKey, NSError::create(NSPOSIXErrorDomain, errorNumber, { { NSLocalizedDescriptionKey, reason } })->debugDescription() } });
    }

    FileDescriptor m_descriptor;
    std::shared_ptr<NSError> m_fault;
};

// The time as a file name may hold it: 20240131T235959Z.
std::string timestampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    char text[32] = "unknown-time";
    if (::gmtime_r(&now, &parts))
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// A file that can't be read as the suite, put aside under a new name while
// the new suite is written. A file keeps its name too, by a second link, so
// that a failed write leaves it where it was; a folder, which can't be
// linked, is renamed and put back if the write fails.
class KeptAside {
public:
    // Keeps the file as <file>.unreadable-<time>, or with -2, -3 and so on
    // after it when that is taken; never replaces anything. Null, with the
    // error, when it can't.
    static std::unique_ptr<KeptAside> keep(const std::filesystem::path& file, const std::string& reason, std::shared_ptr<NSError>& error)
    {
        const std::string stem = file.string() + ".unreadable-" + timestampNow();
        int errorNumber = EEXIST;
        for (int attempt = 1; attempt <= 100 && errorNumber == EEXIST; ++attempt) {
            std::filesystem::path aside = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
            if (::link(file.c_str(), aside.c_str()) == 0)
                return std::unique_ptr<KeptAside>(new KeptAside(file, std::move(aside), false));
            errorNumber = errno;
            if (errorNumber != EEXIST && ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
                return std::unique_ptr<KeptAside>(new KeptAside(file, std::move(aside), true));
            if (errorNumber != EEXIST)
                errorNumber = errno;
        }
        error = NSError::create(NSCocoaErrorDomain, fileOperationError(FileOperation::WriteData, file, errorNumber)->code(),
            { { NSLocalizedDescriptionKey, file.string() + " can't be read as a dictionary (" + reason + ") and can't be moved aside: "
                      + std::generic_category().message(errorNumber) },
                { NSFilePathErrorKey, file.string() } });
        return nullptr;
    }

    const std::filesystem::path& path() const { return m_aside; }

    // Puts things back as they were, after a failed write.
    void undo() const
    {
        if (m_renamed)
            ::renameat2(AT_FDCWD, m_aside.c_str(), AT_FDCWD, m_file.c_str(), RENAME_NOREPLACE);
        else
            ::unlink(m_aside.c_str());
    }

private:
    KeptAside(std::filesystem::path file, std::filesystem::path aside, bool renamed)
        : m_file(std::move(file))
        , m_aside(std::move(aside))
        , m_renamed(renamed)
    {
    }

    std::filesystem::path m_file;
    std::filesystem::path m_aside;
    bool m_renamed;
};

// What reading the suite's file found.
struct SuiteReading {
    enum class Outcome {
        Read,        // the entries are the file's (a missing file is an empty suite)
        Unreadable,  // it is no dictionary, or no property list at all: a new suite replaces it
        Failed,      // it could not be read this time: nothing may replace it
    };
    Outcome outcome = Outcome::Read;
    std::string reason;
};

bool isSymbolicLink(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A folder between the container and the suite's file (Library,
// Library/Preferences) that is a symbolic link would lead the lock, the read
// and the write out of the container: such a suite is not touched. Null when
// neither is one.
std::shared_ptr<NSError> linkedFolderOf(const std::filesystem::path& file)
{
    for (const std::filesystem::path& folder : { file.parent_path().parent_path(), file.parent_path() }) {
        if (isSymbolicLink(folder))
            return fileOperationRefusal(FileOperation::WriteData, folder, "it is a symbolic link, which is not followed");
    }
    return nullptr;
}

// Reads the suite's entries into `entries`, less the value of `replacedKey`,
// which is not even built; `holdsReplacedKey` says whether the file held it.
SuiteReading readSuite(const std::filesystem::path& file, const PropertyListLimits& limits, std::string_view replacedKey,
    NSDictionary::Entries& entries, bool& holdsReplacedKey)
{
    // Read through, a link would bring another file's keys into the suite;
    // it is no suite, and goes aside like one.
    if (isSymbolicLink(file))
        return { SuiteReading::Outcome::Unreadable, "it is a symbolic link, which is not followed" };
    std::shared_ptr<NSError> error;
    PropertyListReadOptions::Keys found;
    const PropertyListReadOptions options { { std::string(replacedKey) }, &found };
    runtime::Id contents = NSPropertyListSerialization::propertyListWithContentsOfFile(file, &error, limits, options);
    if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(contents)) {
        entries = dictionary->entries();
        holdsReplacedKey = !found.empty();
        return {};
    }
    if (contents)
        return { SuiteReading::Outcome::Unreadable, "it holds " + contents->objcClass().name() + ", not a dictionary" };
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 && errno == ENOENT)
        return {};
    // The description starts with the file's name, which the message gives
    // already; what follows it, such as "is a directory", needs a subject.
    std::string description = error ? error->localizedDescription() : "it can't be read";
    if (description.starts_with(file.string() + ": "))
        description.erase(0, file.string().size() + 2);
    if (description.starts_with("is "))
        description.insert(0, "it ");
    // A folder is no suite; but a file the system failed to read (an I/O
    // error, no permission) may be a good one, and must not be replaced.
    const bool unreadable = S_ISDIR(status.st_mode) || (error && error->code() == NSPropertyListReadCorruptError);
    return { unreadable ? SuiteReading::Outcome::Unreadable : SuiteReading::Outcome::Failed, description };
}

} // namespace

const runtime::Class& NSUserDefaults::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSUserDefaults>("NSUserDefaults", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

NSUserDefaults::NSUserDefaults(std::string suiteName, std::filesystem::path filePath, PropertyListLimits limits)
    : m_suiteName(std::move(suiteName))
    , m_filePath(std::move(filePath))
    , m_lockPath(m_filePath.string() + ".lock")
    , m_limits(limits)
{
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::string& suiteName)
{
    auto container = NSFileManager::defaultManager()->containerURLForSecurityApplicationGroupIdentifier(suiteName);
    if (!container)
        return nullptr;
    std::filesystem::path filePath = std::filesystem::path(container->path()) / "Library" / "Preferences" / (suiteName + ".plist");
    return std::make_shared<NSUserDefaults>(suiteName, std::move(filePath));
}

runtime::Id NSUserDefaults::objectForKey(std::string_view key) const
{
    return readContents()->objectForKey(key);
}

std::optional<uint64_t> NSUserDefaults::countOfArrayForKey(std::string_view key) const
{
    if (linkedFolderOf(m_filePath) || isSymbolicLink(m_filePath))
        return std::nullopt;
    return NSPropertyListSerialization::countOfArrayUnderKeyInFile(m_filePath, key, nullptr, m_limits);
}

void NSUserDefaults::setObject(runtime::Id value, std::string_view key)
{
    std::shared_ptr<NSError> error;
    if (!setObject(std::move(value), key, &error))
        logFailure(*error);
}

bool NSUserDefaults::setObject(runtime::Id value, std::string_view key, std::shared_ptr<NSError>* error)
{
    std::shared_ptr<NSError> fault;
    if (!value) {
        // The entries come without the key; the change is to write them so.
        fault = change(key, [](NSDictionary::Entries&, bool holdsKey) { return holdsKey; });
    } else {
        fault = change(key, [&value, key](NSDictionary::Entries& entries, bool) {
            entries.insert_or_assign(std::string(key), std::move(value));
            return true;
        });
    }
    if (fault && error)
        *error = fault;
    return !fault;
}

void NSUserDefaults::removeObjectForKey(std::string_view key)
{
    setObject(nullptr, key);
}

std::shared_ptr<NSDictionary> NSUserDefaults::dictionaryRepresentation() const
{
    return readContents();
}

// Needs no lock: the file is only ever replaced whole, so a reader sees one
// version or the next.
std::shared_ptr<NSDictionary> NSUserDefaults::readContents() const
{
    if (linkedFolderOf(m_filePath) || isSymbolicLink(m_filePath))
        return NSDictionary::create({});
    auto contents = std::dynamic_pointer_cast<NSDictionary>(
        NSPropertyListSerialization::propertyListWithContentsOfFile(m_filePath, nullptr, m_limits));
    return contents ? contents : NSDictionary::create({});
}

void NSUserDefaults::logFailure(const NSError& error) const
{
    std::fprintf(stderr, "NSUserDefaults: suite %s not saved: %s\n", m_suiteName.c_str(), oneLine(error.localizedDescription()).c_str());
}

std::shared_ptr<NSError> NSUserDefaults::change(std::string_view key, const std::function<bool(NSDictionary::Entries&, bool)>& edit)
{
    std::lock_guard lock(m_mutex);
    auto fileManager = NSFileManager::defaultManager();
    std::shared_ptr<NSError> error;
    if (auto refusal = linkedFolderOf(m_filePath))
        return refusal;
    std::filesystem::path folder = m_filePath.parent_path();
    bool isDirectory = false;
    if (!fileManager->fileExistsAtPath(folder, &isDirectory) || !isDirectory) {
        if (!fileManager->createDirectoryAtURL(*NSURL::fileURLWithPath(folder, true), true, &error))
            return error;
    }
    // Held from the read to the write, so that no other writer's change can
    // land in between and be overwritten.
    FileLock fileLock(m_lockPath, lockTimeout());
    if (fileLock.fault())
        return fileLock.fault();

    NSDictionary::Entries entries;
    bool holdsKey = false;
    const SuiteReading reading = readSuite(m_filePath, m_limits, key, entries, holdsKey);
    if (reading.outcome == SuiteReading::Outcome::Failed) {
        return NSError::create(NSCocoaErrorDomain, NSFileReadUnknownError,
            { { NSLocalizedDescriptionKey, m_filePath.string() + " can't be read: " + reading.reason }, { NSFilePathErrorKey, m_filePath.string() } });
    }
    if (!edit(entries, holdsKey))
        return nullptr;
    auto contents = NSDictionary::create(std::move(entries));

    // A file that can't be read as the suite is kept under another name
    // before the new one takes its place, and put back if that fails.
    std::unique_ptr<KeptAside> keptAside;
    if (reading.outcome == SuiteReading::Outcome::Unreadable) {
        keptAside = KeptAside::keep(m_filePath, reading.reason, error);
        if (!keptAside)
            return error;
    }
    // Written straight from the objects into the new file.
    auto produce = [this, &contents](const NSFileManager::ContentsWriter& write) -> std::shared_ptr<NSError> {
        // A failed write leaves no error here; the file manager tells it.
        std::shared_ptr<NSError> listError;
        NSPropertyListSerialization::writePropertyList(contents, write, &listError, m_limits);
        return listError;
    };
    if (!fileManager->writeAtomically(*NSURL::fileURLWithPath(m_filePath), produce, &error)) {
        if (keptAside)
            keptAside->undo();
        return error ? error : NSError::create(NSCocoaErrorDomain, NSPropertyListWriteInvalidError, { { NSLocalizedDescriptionKey, "not a property list" } });
    }
    if (keptAside) {
        std::fprintf(stderr, "NSUserDefaults: suite %s: moved %s aside to %s, since it can't be read as a dictionary: %s\n",
            m_suiteName.c_str(), oneLine(m_filePath.string()).c_str(), oneLine(keptAside->path().string()).c_str(),
            oneLine(reading.reason).c_str());
    }
    return nullptr;
}

RUNTIME_REGISTER_CLASS(NSUserDefaults)

} // namespace foundation
