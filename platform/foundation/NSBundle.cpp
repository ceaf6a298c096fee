/*
 * Models an application bundle folder: bundleWithPath reads a required Info.plist and an optional
 * Entitlements.plist into an NSBundle holding the info dictionary and app-group names. A
 * process-wide main bundle sits in a never-destroyed slot behind a mutex. One language folder is
 * chosen once per bundle, from the environment's languages, then the development region, then
 * Base; strings tables in it are read lazily, once per table name, and kept. localizedStringForKey
 * looks a key up there and falls back to the caller's value or the key.
 */
#include "platform/foundation/NSBundle.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/StringsTable.h"
#include "platform/runtime/ClassBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

namespace foundation {

namespace {

constexpr const char* infoFileName = "Info.plist";
constexpr const char* entitlementsFileName = "Entitlements.plist";
constexpr const char* applicationGroupsKey = "application-groups";
constexpr const char* developmentRegionKey = "CFBundleDevelopmentRegion";
constexpr const char* defaultDevelopmentLocalization = "en";
constexpr const char* baseLocalization = "Base";
constexpr const char* defaultTableName = "Localizable";

// The mutex guards bundle so that mainBundle and setMainBundle can be called from different
// threads.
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

// For a property list that parses but has the wrong shape: NSPropertyListReadCorruptError, with
// the file both in the description and under NSFilePathErrorKey.
std::shared_ptr<NSError> corruptError(const std::filesystem::path& file, const std::string& fault)
{
    return NSError::create(NSCocoaErrorDomain, NSPropertyListReadCorruptError,
        { { NSLocalizedDescriptionKey, file.string() + ": " + fault }, { NSFilePathErrorKey, file.string() } });
}

// Only the Cocoa no-such-file read code counts as missing; any other failure, such as no
// permission, stays an error for bundleWithPath.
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
    // A list that parsed but whose top is, say, an array also ends here: null with the corrupt
    // error set.
    if (!dictionary)
        error = corruptError(file, "top level is not a dictionary");
    return dictionary;
}

// Nullopt when the object is not an NSArray or any element is not an NSString; an empty array
// gives an empty vector, not nullopt.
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
    // Rejects names that could step out of a folder when joined to it: empty, ".", "..", or
    // anything with a slash.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The user's languages, most wanted first, as the environment states them.
std::vector<std::string> preferredLanguagesFromEnvironment()
{
    std::vector<std::string> languages;
    auto add = [&](std::string_view locale) {
        // Drops codeset and modifier, so "de_DE.UTF-8" becomes "de_DE", and adds both "de_DE" and
        // "de"; "C" and "POSIX" add nothing, and region > 0 keeps "_x" from adding an empty
        // language.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty() || locale == "C" || locale == "POSIX")
            return;
        languages.emplace_back(locale);
        size_t region = locale.find_first_of("_-");
        if (region != std::string_view::npos && region > 0)
            languages.emplace_back(locale.substr(0, region));
    };

    // LANGUAGE is a colon-separated list taken in order; "fr::de" yields fr and de, as add skips
    // the empty item. Repeats are kept, and the first match wins later anyway.
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // As for messages in C, the first of these that is set is the locale.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* locale = std::getenv(variable);
        if (locale && *locale) {
            add(locale);
            break;
        }
    }
    return languages;
}

} // namespace

// One per table name: the once_flag makes the file read happen at most once even when threads ask
// together, and table stays null unless that read produced a table.
struct NSBundle::LocalizationTableSlot {
    std::once_flag read;
    std::shared_ptr<const StringsTable> table;
};

const runtime::Class& NSBundle::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSBundle>("NSBundle", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

// A null info dictionary becomes an empty one, so m_infoDictionary is never null and the lookups
// below need no check.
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
    // Info.plist is required: any failure, a missing file included, ends here with the reader's
    // error.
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
        // Without the key the groups stay empty; with it, anything but an array of strings rejects
        // the whole bundle.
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
    // Null until setMainBundle is called; the shared pointer is copied under the lock, so the
    // caller's reference outlives a later replacement.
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
    // When stringForKey gives null, the identifier is the empty string.
    return identifier ? identifier->string() : std::string();
}

std::optional<std::filesystem::path> NSBundle::pathForResource(const std::string& name, const std::string& type) const
{
    // For ("icon", "png") this checks icon.png in the bundle, then in Base.lproj, then in
    // en.lproj, answering the first that exists; an empty type uses the bare name.
    if (!isPlainFileName(name) || type.find('/') != std::string::npos)
        return std::nullopt;
    std::string fileName = type.empty() ? name : name + "." + type;
    for (const std::filesystem::path& folder : { m_bundlePath, m_bundlePath / "Base.lproj", m_bundlePath / "en.lproj" }) {
        std::filesystem::path candidate = folder / fileName;
        std::error_code code;
        // The error_code form never throws: an error counts as absent and the search goes on.
        if (std::filesystem::exists(candidate, code))
            return candidate;
    }
    return std::nullopt;
}

std::string NSBundle::developmentLocalization() const
{
    auto region = m_infoDictionary->stringForKey(developmentRegionKey);
    // Falls back to "en" when the key is missing or empty.
    return region && !region->string().empty() ? region->string() : defaultDevelopmentLocalization;
}

std::string NSBundle::preferredLocalization() const
{
    // Chosen on the first call and then fixed for the bundle's life; later changes to the
    // environment have no effect.
    std::call_once(m_preferredLocalizationChosen, [this] {
        // A language from the environment must not lead out of the bundle.
        auto hasFolder = [this](const std::string& language) {
            std::error_code code;
            return isPlainFileName(language) && std::filesystem::is_directory(m_bundlePath / (language + ".lproj"), code);
        };
        std::vector<std::string> candidates = preferredLanguagesFromEnvironment();
        candidates.push_back(developmentLocalization());
        candidates.push_back(baseLocalization);
        // With LANG=fr_CA.UTF-8 the candidates are fr_CA, fr, the development region, then Base;
        // if only fr.lproj exists, the choice is fr.
        for (const std::string& language : candidates) {
            if (hasFolder(language)) {
                m_preferredLocalization = language;
                return;
            }
        }
        // With no folder found, the development region is used anyway, so table paths then point
        // into a folder that is not there.
        m_preferredLocalization = developmentLocalization();
    });
    return m_preferredLocalization;
}

std::shared_ptr<const StringsTable> NSBundle::localizationTable(const std::string& tableName) const
{
    // Neither the table's name nor the language (the development region
    // may be anything) may lead out of the language's folder.
    std::string language = preferredLocalization();
    if (!isPlainFileName(tableName) || !isPlainFileName(language))
        return nullptr;
    std::shared_ptr<LocalizationTableSlot> slot;
    {
        std::lock_guard lock(m_tablesMutex);
        // operator[] adds a slot for each name asked; the lock covers only the map, so reading one
        // table's file doesn't block lookups of others.
        std::shared_ptr<LocalizationTableSlot>& entry = m_tables[tableName];
        if (!entry)
            entry = std::make_shared<LocalizationTableSlot>();
        slot = entry;
    }
    // Concurrent callers for the same table wait here for the first to finish; a failed read is
    // not retried.
    std::call_once(slot->read, [&] {
        std::filesystem::path file = m_bundlePath / (language + ".lproj") / (tableName + ".strings");
        StringsTableReadResult result = StringsTable::readFile(file);
        if (auto* table = std::get_if<StringsTable>(&result)) {
            slot->table = std::make_shared<const StringsTable>(std::move(*table));
        } else if (auto* fault = std::get_if<StringsTableFault>(&result)) {
            // One write of the whole line, so that lines from other threads
            // don't cut into it.
            std::string line = fault->description() + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    });
    return slot->table;
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
    const std::optional<std::string>& tableName) const
{
    // A missing or empty table name means "Localizable".
    std::string name = tableName && !tableName->empty() ? *tableName : defaultTableName;
    if (auto table = localizationTable(name)) {
        if (const std::string* text = table->textForKey(key))
            return *text;
    }
    // With key "greeting" not in the table, an empty value gives "greeting" and value "Hello"
    // gives "Hello".
    return value.empty() ? key : value;
}

RUNTIME_REGISTER_CLASS(NSBundle)

} // namespace foundation
