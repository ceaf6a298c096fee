#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace foundation {
class NSBundle;
class NSError;
}

namespace uikit {
class UIStoryboard;
}

namespace host {

// Faults of an extension's bundle that its Info.plist states (a missing or
// misnamed value the host needs); the files it names report their own.
inline constexpr const char* ExtensionBundleErrorDomain = "LorvaneExtensionBundleErrorDomain";
inline constexpr long ExtensionBundleInfoInvalidError = 1;

// What the host takes from an extension's bundle before it runs the
// extension: the bundle itself, its main interface file, and what its
// Info.plist says about the host app.
struct ExtensionBundleConfiguration {
    std::shared_ptr<foundation::NSBundle> bundle;
    std::shared_ptr<uikit::UIStoryboard> mainStoryboard;
    // The URL schemes the host app answers to.
    std::set<std::string> hostApplicationSchemes;
    // The folder directly inside each app group's container that the host
    // app reads; absent when the bundle names none.
    std::optional<std::string> hostApplicationSharedDirectory;
    // The key of the app group's user-defaults suite under which the host
    // app finds what was handed over; absent when the bundle names none.
    std::optional<std::string> hostApplicationUserDefaultsKey;

    // Reads and checks the bundle at the path. Absent, with an error naming
    // the file and the fault, when the bundle, its Info.plist or its
    // interface file is faulty.
    [[nodiscard]] static std::optional<ExtensionBundleConfiguration> load(const std::filesystem::path& bundlePath,
        std::shared_ptr<foundation::NSError>* error);
};

} // namespace host
