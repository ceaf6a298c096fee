#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/ClassBuilder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace foundation {

namespace {

void logWriteFailure(const std::string& suiteName, const std::string& reason)
{
    std::fprintf(stderr, "NSUserDefaults: suite %s not saved: %s\n", suiteName.c_str(), reason.c_str());
}

// An exclusive advisory lock on a file, made when missing, held while this
// lives. Every open of the file takes its own lock, so suites in one process
// exclude each other as suites in different processes do.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path)
        : m_descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (m_descriptor < 0) {
            m_error = { errno, std::generic_category() };
            return;
        }
        while (::flock(m_descriptor, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            m_error = { errno, std::generic_category() };
            ::close(m_descriptor);
            m_descriptor = -1;
            return;
        }
    }

    ~FileLock()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    std::error_code error() const { return m_error; }

private:
    int m_descriptor;
    std::error_code m_error;
};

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
    change([&value, key](NSDictionary::Entries& entries) {
        entries.insert_or_assign(std::string(key), std::move(value));
        return true;
    });
}

void NSUserDefaults::removeObjectForKey(std::string_view key)
{
    change([key](NSDictionary::Entries& entries) {
        auto position = entries.find(key);
        if (position == entries.end())
            return false;
        entries.erase(position);
        return true;
    });
}

std::shared_ptr<NSDictionary> NSUserDefaults::dictionaryRepresentation() const
{
    return readContents();
}

// Needs no lock: the file is only ever replaced whole, so a reader sees one
// version or the next.
std::shared_ptr<NSDictionary> NSUserDefaults::readContents() const
{
    auto contents = std::dynamic_pointer_cast<NSDictionary>(NSPropertyListSerialization::propertyListWithContentsOfFile(m_filePath));
    return contents ? contents : NSDictionary::create({});
}

void NSUserDefaults::change(const std::function<bool(NSDictionary::Entries&)>& edit)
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
    if (fileLock.error()) {
        logWriteFailure(m_suiteName, "cannot lock " + m_lockPath.string() + ": " + fileLock.error().message());
        return;
    }

    // A file that is unreadable or not a dictionary is replaced.
    NSDictionary::Entries entries = readContents()->entries();
    if (!edit(entries))
        return;
    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(NSDictionary::create(std::move(entries)),
        NSPropertyListFormat::Binary, &error);
    if (data.empty()) {
        // Refused rather than written: a value no property list can hold
        // would make every later change of the suite fail.
        logWriteFailure(m_suiteName, error ? error->localizedDescription() : "not a property list");
        return;
    }
    if (!fileManager->writeData(data, *NSURL::fileURLWithPath(m_filePath), true, &error))
        logWriteFailure(m_suiteName, error->localizedDescription());
}

RUNTIME_REGISTER_CLASS(NSUserDefaults)

} // namespace foundation
