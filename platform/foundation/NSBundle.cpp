#include "platform/foundation/NSBundle.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/ClassBuilder.h"

#include <mutex>
#include <optional>

namespace foundation {

namespace {

constexpr const char* infoFileName = "Info.plist";
constexpr const char* entitlementsFileName = "Entitlements.plist";
constexpr const char* applicationGroupsKey = "application-groups";

struct MainBundleSlot {
    std::mutex mutex;
    std::shared_ptr<NSBundle> bundle;
};

MainBundleSlot& mainBundleSlot()
{
    // Never destroyed: code running while the process exits may still ask for it.
    static MainBundleSlot* slot = new MainBundleSlot;
    return *slot;
}

std::shared_ptr<NSError> corruptError(const std::filesystem::path& file, const std::string& fault)
{
    return NSError::create(NSCocoaErrorDomain, NSPropertyListReadCorruptError,
        { { NSLocalizedDescriptionKey, file.string() + ": " + fault }, { NSFilePathErrorKey, file.string() } });
}

bool isMissingFile(const NSError& error)
{
    return error.domain() == NSCocoaErrorDomain && error.code() == NSFileReadNoSuchFileError;
}

// The dictionary at the top of a property-list file; null with an error
// naming the file and the fault otherwise.
std::shared_ptr<NSDictionary> readDictionary(const std::filesystem::path& file, std::shared_ptr<NSError>& error)
{
    runtime::Id propertyList = NSPropertyListSerialization::propertyListWithContentsOfFile(file, &error);
    if (!propertyList)
        return nullptr;
    auto dictionary = std::dynamic_pointer_cast<NSDictionary>(propertyList);
    if (!dictionary)
        error = corruptError(file, "top level is not a dictionary");
    return dictionary;
}

std::optional<std::vector<std::string>> stringsOf(const runtime::Id& object)
{
    auto array = std::dynamic_pointer_cast<NSArray>(object);
    if (!array)
        return std::nullopt;
    std::vector<std::string> strings;
    for (const runtime::Id& element : array->objects()) {
        auto text = std::dynamic_pointer_cast<NSString>(element);
        if (!text)
            return std::nullopt;
        strings.push_back(text->string());
    }
    return strings;
}

bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

const runtime::Class& NSBundle::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSBundle>("NSBundle", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

NSBundle::NSBundle(std::filesystem::path bundlePath, std::shared_ptr<NSDictionary> infoDictionary,
    std::vector<std::string> applicationGroups)
    : m_bundlePath(std::move(bundlePath))
    , m_infoDictionary(infoDictionary ? std::move(infoDictionary) : NSDictionary::create({}))
    , m_applicationGroups(std::move(applicationGroups))
{
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::filesystem::path& path, std::shared_ptr<NSError>* error)
{
    std::shared_ptr<NSError> infoError;
    auto info = readDictionary(path / infoFileName, infoError);
    if (!info) {
        if (error)
            *error = std::move(infoError);
        return nullptr;
    }

    std::vector<std::string> applicationGroups;
    std::filesystem::path entitlementsFile = path / entitlementsFileName;
    std::shared_ptr<NSError> entitlementsError;
    auto entitlements = readDictionary(entitlementsFile, entitlementsError);
    if (entitlements) {
        if (runtime::Id groups = entitlements->objectForKey(applicationGroupsKey)) {
            auto strings = stringsOf(groups);
            if (!strings) {
                if (error)
                    *error = corruptError(entitlementsFile, std::string(applicationGroupsKey) + " is not an array of strings");
                return nullptr;
            }
            applicationGroups = std::move(*strings);
        }
    } else if (!isMissingFile(*entitlementsError)) {
        // The file is optional, but one that is there must be sound: a bundle
        // silently losing its app groups would be harder to track down.
        if (error)
            *error = entitlementsError;
        return nullptr;
    }

    return std::make_shared<NSBundle>(path, std::move(info), std::move(applicationGroups));
}

std::shared_ptr<NSBundle> NSBundle::mainBundle()
{
    MainBundleSlot& slot = mainBundleSlot();
    std::lock_guard lock(slot.mutex);
    return slot.bundle;
}

void NSBundle::setMainBundle(std::shared_ptr<NSBundle> bundle)
{
    MainBundleSlot& slot = mainBundleSlot();
    std::lock_guard lock(slot.mutex);
    slot.bundle = std::move(bundle);
}

runtime::Id NSBundle::objectForInfoDictionaryKey(std::string_view key) const
{
    return m_infoDictionary->objectForKey(key);
}

std::string NSBundle::bundleIdentifier() const
{
    auto identifier = m_infoDictionary->stringForKey("CFBundleIdentifier");
    return identifier ? identifier->string() : std::string();
}

std::optional<std::filesystem::path> NSBundle::pathForResource(const std::string& name, const std::string& type) const
{
    if (!isPlainFileName(name) || type.find('/') != std::string::npos)
        return std::nullopt;
    std::string fileName = type.empty() ? name : name + "." + type;
    for (const std::filesystem::path& folder : { m_bundlePath, m_bundlePath / "Base.lproj", m_bundlePath / "en.lproj" }) {
        std::filesystem::path candidate = folder / fileName;
        std::error_code code;
        if (std::filesystem::exists(candidate, code))
            return candidate;
    }
    return std::nullopt;
}

RUNTIME_REGISTER_CLASS(NSBundle)

} // namespace foundation
