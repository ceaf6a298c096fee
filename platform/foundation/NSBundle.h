#pragma once

#include "platform/runtime/NSObject.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class NSDictionary;
class NSError;
class StringsTable;

// An extension's bundle folder: its Info.plist, the app groups its
// Entitlements.plist grants, and the resources it ships.
//
// Localization is read lazily and kept, and may be used from any thread. The
// preferred localization is chosen once, under a once-flag. Each table has a
// slot of its own, found under m_tablesMutex and filled once under the slot's
// once-flag, so that a table is read (and a fault in it reported) exactly
// once, and reading one table holds up no lookup in another.
class NSBundle final : public runtime::NSObject {
    RUNTIME_OBJECT(NSBundle)
public:
    // Loads <path>/Info.plist, which must be a dictionary, and the optional
    // <path>/Entitlements.plist, whose "application-groups" lists the app groups
    // the bundle may use. Null, with an error naming the file and the fault,
    // when either can't be read or is malformed.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::filesystem::path& path, std::shared_ptr<NSError>* error = nullptr);

    // The process's own bundle, which the extension host sets as it starts;
    // null until then. Safe to use from any thread.
    static std::shared_ptr<NSBundle> mainBundle();
    static void setMainBundle(std::shared_ptr<NSBundle> bundle);

    const std::filesystem::path& bundlePath() const { return m_bundlePath; }
    const std::shared_ptr<NSDictionary>& infoDictionary() const { return m_infoDictionary; }
    runtime::Id objectForInfoDictionaryKey(std::string_view key) const;
    // The CFBundleIdentifier text, or empty when there is none.
    std::string bundleIdentifier() const;
    const std::vector<std::string>& applicationGroups() const { return m_applicationGroups; }

    // The file "name.type" ("name" alone when type is empty), looked for in the
    // bundle folder, then Base.lproj, then en.lproj. Names that would reach
    // into another folder find nothing.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;

    // The text for key in the table named tableName ("Localizable" when
    // absent or empty) of the preferred localization, the file
    // <bundle>/<language>.lproj/<table>.strings. A missing key or table gives
    // value, or the key itself when value is empty. A table that can't be
    // read or is malformed is reported once, in one line on standard error
    // naming the file, the line and the fault, and counts as missing.
    std::string localizedStringForKey(const std::string& key, const std::string& value,
        const std::optional<std::string>& tableName) const;

    // The Info.plist's CFBundleDevelopmentRegion, or "en" when it has none.
    std::string developmentLocalization() const;

    // The language whose tables the bundle uses, chosen on first use: the
    // first of the user's languages that has a <language>.lproj folder in the
    // bundle, then the development localization if it has one, then "Base"
    // if Base.lproj is there, else the development localization. The user's
    // languages come from LANGUAGE (a list separated by colons), then the
    // first set of LC_ALL, LC_MESSAGES and LANG; each as written less its
    // codeset and modifier ("en_GB.UTF-8" gives "en_GB"), then its language
    // alone, before any "_" or "-" ("en"). "C" and "POSIX" state no language.
    std::string preferredLocalization() const;

    NSBundle(std::filesystem::path bundlePath, std::shared_ptr<NSDictionary> infoDictionary,
        std::vector<std::string> applicationGroups);

private:
    struct LocalizationTableSlot;

    // The table, or null when it is missing or faulty.
    std::shared_ptr<const StringsTable> localizationTable(const std::string& tableName) const;

    std::filesystem::path m_bundlePath;
    std::shared_ptr<NSDictionary> m_infoDictionary;
    std::vector<std::string> m_applicationGroups;

    mutable std::once_flag m_preferredLocalizationChosen;
    mutable std::string m_preferredLocalization;
    mutable std::mutex m_tablesMutex;
    mutable std::map<std::string, std::shared_ptr<LocalizationTableSlot>, std::less<>> m_tables;
};

} // namespace foundation
