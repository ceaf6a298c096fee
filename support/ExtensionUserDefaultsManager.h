#pragma once

#include "platform/foundation/NSUserDefaults.h"

#include <memory>

namespace lorvane {

// The app group both extensions share with the host app.
inline constexpr const char* appGroupIdentifier = "group.app.com.tarvesk";

// Holds the app group's user-defaults suite for the whole process.
class ExtensionUserDefaultsManager {
public:
    // The process's one manager, made on first use from whichever thread comes
    // first; concurrent first uses wait for it and get the same manager.
    static std::shared_ptr<ExtensionUserDefaultsManager> shared();

    // Absent when the platform gave no suite for the app group.
    const std::shared_ptr<foundation::NSUserDefaults>& userDefaults() const { return m_userDefaults; }

private:
    struct Passkey { };

public:
    ExtensionUserDefaultsManager(Passkey, std::shared_ptr<foundation::NSUserDefaults> userDefaults)
        : m_userDefaults(std::move(userDefaults))
    {
    }

private:
    const std::shared_ptr<foundation::NSUserDefaults> m_userDefaults;
};

} // namespace lorvane
