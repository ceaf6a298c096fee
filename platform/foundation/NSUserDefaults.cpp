#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/ClassBuilder.h"

#include <cstdio>

namespace foundation {

namespace {

void logWriteFailure(const std::string& suiteName, const std::string& reason)
{
    std::fprintf(stderr, "NSUserDefaults: suite %s not saved: %s\n", suiteName.c_str(), reason.c_str());
}

} // namespace

const runtime::Class& NSUserDefaults::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSUserDefaults>("NSUserDefaults", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

NSUserDefaults::NSUserDefaults(std::string suiteName, std::filesystem::path filePath, std::shared_ptr<NSDictionary> contents)
    : m_suiteName(std::move(suiteName))
    , m_filePath(std::move(filePath))
    , m_contents(contents ? std::move(contents) : NSDictionary::create({}))
{
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::string& suiteName)
{
    auto fileManager = NSFileManager::defaultManager();
    auto container = fileManager->containerURLForSecurityApplicationGroupIdentifier(suiteName);
    if (!container)
        return nullptr;
    std::filesystem::path filePath = std::filesystem::path(container->path()) / "Library" / "Preferences" / (suiteName + ".plist");

    // A file that is missing, unreadable or not a dictionary leaves the suite
    // empty; it stays on disk untouched until the first change replaces it.
    std::shared_ptr<NSDictionary> contents;
    if (fileManager->fileExistsAtPath(filePath))
        contents = std::dynamic_pointer_cast<NSDictionary>(NSPropertyListSerialization::propertyListWithContentsOfFile(filePath));
    return std::make_shared<NSUserDefaults>(suiteName, std::move(filePath), std::move(contents));
}

runtime::Id NSUserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    return m_contents->objectForKey(key);
}

void NSUserDefaults::setObject(runtime::Id value, std::string_view key)
{
    if (!value) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(m_mutex);
    NSDictionary::Entries entries = m_contents->entries();
    entries.insert_or_assign(std::string(key), std::move(value));
    writeOut(NSDictionary::create(std::move(entries)));
}

void NSUserDefaults::removeObjectForKey(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    NSDictionary::Entries entries = m_contents->entries();
    auto position = entries.find(key);
    if (position == entries.end())
        return;
    entries.erase(position);
    writeOut(NSDictionary::create(std::move(entries)));
}

std::shared_ptr<NSDictionary> NSUserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    return m_contents;
}

// Called with the mutex held, so that writes reach the file in the order the
// changes were made.
void NSUserDefaults::writeOut(std::shared_ptr<NSDictionary> contents)
{
    std::shared_ptr<NSError> error;
    NSData::Bytes data = NSPropertyListSerialization::dataWithPropertyList(contents, NSPropertyListFormat::Binary, &error);
    if (data.empty()) {
        // Refused rather than kept: a value no property list can hold would
        // make every later write of the suite fail.
        logWriteFailure(m_suiteName, error ? error->localizedDescription() : "not a property list");
        return;
    }
    // Kept in memory even when the write below fails, as the suite's readers
    // in this process expect.
    m_contents = std::move(contents);

    auto fileManager = NSFileManager::defaultManager();
    std::filesystem::path folder = m_filePath.parent_path();
    bool isDirectory = false;
    if (!fileManager->fileExistsAtPath(folder, &isDirectory) || !isDirectory) {
        if (!fileManager->createDirectoryAtURL(*NSURL::fileURLWithPath(folder, true), true, &error)) {
            logWriteFailure(m_suiteName, error->localizedDescription());
            return;
        }
    }
    if (!fileManager->writeData(data, *NSURL::fileURLWithPath(m_filePath), true, &error))
        logWriteFailure(m_suiteName, error->localizedDescription());
}

RUNTIME_REGISTER_CLASS(NSUserDefaults)

} // namespace foundation
