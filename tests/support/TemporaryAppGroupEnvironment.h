/*
 * Builds a fake extension bundle and an app-group containers root inside one temporary folder,
 * then installs both as the process's state, for tests of code that looks up its app group.
 * Members are made before the constructor body runs. So the saved state captures what was in place
 * before the body replaces it.
 */
#pragma once

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace lorvane::testing {

// A throw-away extension bundle made the process's main bundle, and a
// throw-away root for app-group containers. Restores both when it goes.
class TemporaryAppGroupEnvironment {
public:
    explicit TemporaryAppGroupEnvironment(bool entitledToAppGroup = true)
    {
        writeFile(bundlePath() / "Info.plist", plist("<key>CFBundleIdentifier</key><string>com.example.test-extension</string>"));
        // Leaving the entitlements out gives a bundle with no app group, for tests of the
        // unentitled path. The group named here is the one container() points into.
        if (entitledToAppGroup)
            writeFile(bundlePath() / "Entitlements.plist",
                plist("<key>application-groups</key><array><string>group.app.com.tarvesk</string></array>"));

        std::shared_ptr<foundation::NSError> error;
        auto bundle = foundation::NSBundle::bundleWithPath(bundlePath(), &error);
        // A failed load is recorded, but the constructor goes on and installs whatever came back.
        EXPECT_TRUE(bundle) << (error ? error->localizedDescription() : "");
        foundation::NSBundle::setMainBundle(bundle);
        foundation::NSFileManager::defaultManager()->setApplicationGroupContainersRoot(containersRoot());
        // Clears any fault injector left by earlier code, so file operations start without
        // injected faults.
        foundation::NSFileManager::defaultManager()->setFaultInjector(nullptr);
    }

    TemporaryAppGroupEnvironment(const TemporaryAppGroupEnvironment&) = delete;
    TemporaryAppGroupEnvironment& operator=(const TemporaryAppGroupEnvironment&) = delete;

    std::filesystem::path folder() const { return m_folder.path(); }
    std::filesystem::path bundlePath() const { return m_folder / "Test.appex"; }
    std::filesystem::path containersRoot() const { return m_folder / "app-groups"; }
    std::filesystem::path container() const { return containersRoot() / "group.app.com.tarvesk"; }

private:
    // Wraps the dictionary body in the XML header and the plist root element.
    static std::string plist(const std::string& dictionaryBody)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dictionaryBody + "</dict></plist>\n";
    }

    const TemporaryFolder m_folder;
    const SavedAppGroupState m_saved;  // put back before the folder goes
};

} // namespace lorvane::testing
