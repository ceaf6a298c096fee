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
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <variant>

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

// Renames without ever replacing what has the new name. Where the file
// system can't rename that way, a new link and the old name's removal do
// the same for anything but a folder.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    if (::unlink(from.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.c_str());
        errno = unlinkError;
        return false;
    }
    return true;
}

// Moves the file to <file>.unreadable-<time>, or with -2, -3 and so on
// after it when that is taken. The new name, or an error that says why not.
std::variant<std::filesystem::path, std::shared_ptr<NSError>> moveAside(const std::filesystem::path& file, const std::string& reason)
{
    const std::string stem = file.string() + ".unreadable-" + timestampNow();
    int errorNumber = EEXIST;
    for (int attempt = 1; attempt <= 100 && errorNumber == EEXIST; ++attempt) {
        std::filesystem::path aside = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        if (renameWithoutReplacing(file, aside))
            return aside;
        errorNumber = errno;
    }
    return NSError::create(NSCocoaErrorDomain, fileOperationError(FileOperation::WriteData, file, errorNumber)->code(),
        { { NSLocalizedDescriptionKey, file.string() + " can't be read as a dictionary (" + reason + ") and can't be moved aside: "
                  + std::generic_category().message(errorNumber) },
            { NSFilePathErrorKey, file.string() } });
}

// Why the suite's file can't be taken as the suite, or nothing when it can:
// the entries it holds go into `entries`, less the value of `replacedKey`,
// which is not even built; `holdsReplacedKey` says whether the file held
// it. A missing file is an empty suite.
std::optional<std::string> readSuite(const std::filesystem::path& file, std::string_view replacedKey, NSDictionary::Entries& entries,
    bool& holdsReplacedKey)
{
    std::shared_ptr<NSError> error;
    PropertyListReadOptions::Keys found;
    const PropertyListReadOptions options { { std::string(replacedKey) }, &found };
    runtime::Id contents = NSPropertyListSerialization::propertyListWithContentsOfFile(file, &error, PropertyListLimits::maximumSuiteBytes, options);
    if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(contents)) {
        entries = dictionary->entries();
        holdsReplacedKey = !found.empty();
        return std::nullopt;
    }
    if (contents)
        return "it holds " + contents->objcClass().name() + ", not a dictionary";
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 && errno == ENOENT)
        return std::nullopt;
    // The description starts with the file's name, which the message gives already.
    std::string description = error ? error->localizedDescription() : "it can't be read";
    if (description.starts_with(file.string() + ": "))
        description.erase(0, file.string().size() + 2);
    return description;
}

} // namespace

const runtime::Class& NSUserDefaults::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSUserDefaults>("NSUserDefaults", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

NSUserDefaults::NSUserDefaults(std::string suiteName, std::filesystem::path filePath)
    : m_suiteName(std::move(suiteName))
    , m_filePath(std::move(filePath))
    , m_lockPath(m_filePath.string() + ".lock")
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
        NSPropertyListSerialization::propertyListWithContentsOfFile(m_filePath, nullptr, PropertyListLimits::maximumSuiteBytes));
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
    const std::optional<std::string> unreadable = readSuite(m_filePath, key, entries, holdsKey);
    if (!edit(entries, holdsKey))
        return;
    auto contents = NSDictionary::create(std::move(entries));

    // Written straight from the objects into the new file. A file that can't
    // be read as the suite is moved aside only once the new one is whole,
    // so that a value that can't be stored leaves it where it was.
    auto produce = [this, &contents, &unreadable](const NSFileManager::ContentsWriter& write) -> std::shared_ptr<NSError> {
        // A failed write leaves no error here; the file manager tells it.
        std::shared_ptr<NSError> listError;
        if (!NSPropertyListSerialization::writePropertyList(contents, write, &listError, PropertyListLimits::maximumSuiteBytes))
            return listError;
        if (!unreadable)
            return nullptr;
        auto moved = moveAside(m_filePath, *unreadable);
        if (auto* moveError = std::get_if<std::shared_ptr<NSError>>(&moved))
            return *moveError;
        std::fprintf(stderr, "NSUserDefaults: suite %s: moved %s aside to %s, since it can't be read as a dictionary: %s\n",
            m_suiteName.c_str(), oneLine(m_filePath.string()).c_str(), oneLine(std::get<std::filesystem::path>(moved).string()).c_str(),
            oneLine(*unreadable).c_str());
        return nullptr;
    };
    if (!fileManager->writeAtomically(*NSURL::fileURLWithPath(m_filePath), produce, &error))
        logWriteFailure(m_suiteName, error ? error->localizedDescription() : "not a property list");
}

RUNTIME_REGISTER_CLASS(NSUserDefaults)

} // namespace foundation
