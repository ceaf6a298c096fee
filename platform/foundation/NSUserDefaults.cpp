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

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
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

void logWriteFailure(const std::string& suiteName, const std::string& reason)
{
    std::fprintf(stderr, "NSUserDefaults: suite %s not saved: %s\n", suiteName.c_str(), oneLine(reason).c_str());
}

// An exclusive advisory lock on a regular file, made when missing, held
// while this lives. Every open of the file takes its own lock, so suites in
// one process exclude each other as suites in different processes do. A
// link in the file's place is not followed, so that it can't make this
// create or lock a file elsewhere; it, or anything that is not a regular
// file, is refused.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path)
        : m_descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666))
    {
        if (m_descriptor.get() < 0) {
            m_fault = errno == ELOOP ? "is a symbolic link, which is not followed" : std::generic_category().message(errno);
            return;
        }
        struct stat status {};
        if (::fstat(m_descriptor.get(), &status) != 0) {
            m_fault = std::generic_category().message(errno);
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            m_fault = "is not a regular file";
            return;
        }
        while (::flock(m_descriptor.get(), LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            m_fault = std::generic_category().message(errno);
            return;
        }
        m_locked = true;
    }

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return m_locked; }
    // Why the file is not locked.
    const std::string& fault() const { return m_fault; }

private:
    FileDescriptor m_descriptor;
    bool m_locked = false;
    std::string m_fault;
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

// Reads the suite's entries into `entries`, less the value of `replacedKey`,
// which is not even built; `holdsReplacedKey` says whether the file held it.
SuiteReading readSuite(const std::filesystem::path& file, const PropertyListLimits& limits, std::string_view replacedKey,
    NSDictionary::Entries& entries, bool& holdsReplacedKey)
{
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
    // The description starts with the file's name, which the message gives already.
    std::string description = error ? error->localizedDescription() : "it can't be read";
    if (description.starts_with(file.string() + ": "))
        description.erase(0, file.string().size() + 2);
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

void NSUserDefaults::setObject(runtime::Id value, std::string_view key)
{
    if (!value) {
        removeObjectForKey(key);
        return;
    }
    change(key, [&value, key](NSDictionary::Entries& entries, bool) {
        entries.insert_or_assign(std::string(key), std::move(value));
        return true;
    });
}

void NSUserDefaults::removeObjectForKey(std::string_view key)
{
    // The entries come without the key; the change is to write them so.
    change(key, [](NSDictionary::Entries&, bool holdsKey) { return holdsKey; });
}

std::shared_ptr<NSDictionary> NSUserDefaults::dictionaryRepresentation() const
{
    return readContents();
}

// Needs no lock: the file is only ever replaced whole, so a reader sees one
// version or the next.
std::shared_ptr<NSDictionary> NSUserDefaults::readContents() const
{
    auto contents = std::dynamic_pointer_cast<NSDictionary>(
        NSPropertyListSerialization::propertyListWithContentsOfFile(m_filePath, nullptr, m_limits));
    return contents ? contents : NSDictionary::create({});
}

void NSUserDefaults::change(std::string_view key, const std::function<bool(NSDictionary::Entries&, bool)>& edit)
{
    std::lock_guard lock(m_mutex);
    auto fileManager = NSFileManager::defaultManager();
    std::shared_ptr<NSError> error;
    std::filesystem::path folder = m_filePath.parent_path();
    bool isDirectory = false;
    if (!fileManager->fileExistsAtPath(folder, &isDirectory) || !isDirectory) {
        if (!fileManager->createDirectoryAtURL(*NSURL::fileURLWithPath(folder, true), true, &error)) {
            logWriteFailure(m_suiteName, error->localizedDescription());
            return;
        }
    }
    // Held from the read to the write, so that no other writer's change can
    // land in between and be overwritten.
    FileLock fileLock(m_lockPath);
    if (!fileLock.locked()) {
        logWriteFailure(m_suiteName, "cannot lock " + m_lockPath.string() + ": it " + fileLock.fault());
        return;
    }

    NSDictionary::Entries entries;
    bool holdsKey = false;
    const SuiteReading reading = readSuite(m_filePath, m_limits, key, entries, holdsKey);
    if (reading.outcome == SuiteReading::Outcome::Failed) {
        logWriteFailure(m_suiteName, m_filePath.string() + " can't be read: " + reading.reason);
        return;
    }
    if (!edit(entries, holdsKey))
        return;
    auto contents = NSDictionary::create(std::move(entries));

    // A file that can't be read as the suite is kept under another name
    // before the new one takes its place, and put back if that fails.
    std::unique_ptr<KeptAside> keptAside;
    if (reading.outcome == SuiteReading::Outcome::Unreadable) {
        keptAside = KeptAside::keep(m_filePath, reading.reason, error);
        if (!keptAside) {
            logWriteFailure(m_suiteName, error->localizedDescription());
            return;
        }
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
        logWriteFailure(m_suiteName, error ? error->localizedDescription() : "not a property list");
        return;
    }
    if (keptAside) {
        std::fprintf(stderr, "NSUserDefaults: suite %s: moved %s aside to %s, since it can't be read as a dictionary: %s\n",
            m_suiteName.c_str(), oneLine(m_filePath.string()).c_str(), oneLine(keptAside->path().string()).c_str(),
            oneLine(reading.reason).c_str());
    }
}

RUNTIME_REGISTER_CLASS(NSUserDefaults)

} // namespace foundation
