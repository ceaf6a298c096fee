#pragma once

#include "platform/runtime/NSObject.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class NSDictionary;
class NSError;

// An extension's bundle folder: its Info.plist, the app groups its
// Entitlements.plist grants, and the resources it ships.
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

    NSBundle(std::filesystem::path bundlePath, std::shared_ptr<NSDictionary> infoDictionary,
        std::vector<std::string> applicationGroups);

private:
    std::filesystem::path m_bundlePath;
    std::shared_ptr<NSDictionary> m_infoDictionary;
    std::vector<std::string> m_applicationGroups;
};

} // namespace foundation
