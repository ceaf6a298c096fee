/*
 * Checks that loading an extension bundle fails with a distinct error domain, code and message for
 * each configuration fault, and that each message names the bundle's path. Every case writes only
 * an Info.plist into the folder, so no interface file ever exists. A case with a sound property
 * list therefore fails only at the storyboard lookup, and that error must come from the storyboard
 * domain rather than the bundle's.
 */
#include "host/ExtensionBundleConfiguration.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/UIStoryboard.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using host::ExtensionBundleConfiguration;
using testing::HasSubstr;

namespace {

// Wraps dictionary entries in a minimal property-list document; empty entries give an empty
// dictionary.
std::string infoPlist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

// A valid NSExtension entry naming MainInterface. Later cases start from it, so that loading gets
// past this check and fails further along.
const std::string extensionEntry
    = "<key>NSExtension</key><dict><key>NSExtensionMainStoryboard</key><string>MainInterface</string></dict>";

// A fault of the Info.plist is the bundle's own error; a missing interface
// file is an interface-file fault, never a property-list corruption.
TEST(ExtensionBundleConfigurationTests, EachFaultHasItsOwnErrorNamingTheFile)
{
    struct Case {
        const char* name;
        std::string info;
        const char* domain;
        long code;
        const char* fault;
    };
    // Only the last case has nothing wrong in its Info.plist; it fails solely because no
    // MainInterface.storyboard is in the folder.
    const Case cases[] = {
        { "no NSExtension", infoPlist(""), host::ExtensionBundleErrorDomain, host::ExtensionBundleInfoInvalidError,
            "Info.plist: no NSExtension dictionary" },
        { "no storyboard named", infoPlist("<key>NSExtension</key><dict/>"), host::ExtensionBundleErrorDomain,
            host::ExtensionBundleInfoInvalidError, "Info.plist: NSExtension names no NSExtensionMainStoryboard" },
        { "a shared folder that leaves the container",
            infoPlist(extensionEntry + "<key>HostApplicationSharedDirectory</key><string>../x</string>"), host::ExtensionBundleErrorDomain,
            host::ExtensionBundleInfoInvalidError, "Info.plist: HostApplicationSharedDirectory is not the name of a folder" },
        { "a key the report would overwrite", infoPlist(extensionEntry + "<key>HostApplicationUserDefaultsKey</key><string>stored</string>"),
            host::ExtensionBundleErrorDomain, host::ExtensionBundleInfoInvalidError, "Info.plist: HostApplicationUserDefaultsKey is not a key" },
        { "no interface file", infoPlist(extensionEntry), uikit::UIStoryboardErrorDomain, uikit::UIStoryboardFileNotFoundError,
            "MainInterface.storyboard: no such interface file in the bundle" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        lorvane::testing::TemporaryFolder bundle("lorvane-bundle");
        lorvane::testing::writeFile(bundle / "Info.plist", testCase.info);
        std::shared_ptr<foundation::NSError> error;

        // On failure the configuration is empty and the error comes back through the
        // out-parameter.
        auto configuration = ExtensionBundleConfiguration::load(bundle.path(), &error);

        EXPECT_FALSE(configuration);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), testCase.domain);
        EXPECT_EQ(error->code(), testCase.code);
        // The message must carry both the bundle's path and the fault's own text, not just the
        // right code.
        EXPECT_THAT(error->localizedDescription(), HasSubstr(bundle.path().string()));
        EXPECT_THAT(error->localizedDescription(), HasSubstr(testCase.fault));
    }
}

} // namespace
