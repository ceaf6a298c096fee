/*
 * Checks that NSBundle::bundleWithPath reads a bundle folder's Info.plist and an optional
 * Entitlements.plist into an identifier, an info dictionary and a list of application groups. A
 * fault in either file must give null and an NSError naming that file. pathForResource must search
 * the bundle root, then Base.lproj, then en.lproj, and never leave those folders. The fixture
 * saves the process-wide main bundle before each test and restores it after, so a change made
 * during a test does not outlive it.
 */
#include "platform/foundation/NSBundle.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

using foundation::NSBundle;
using foundation::NSError;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// Wraps a fragment as a whole XML property list: propertyList("<dict/>") gives the prolog line,
// then <plist version="1.0"><dict/></plist> and a newline. The body is pasted in unchecked, so the
// cases below can put faulty content inside a sound wrapper.
std::string propertyList(std::string_view body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">"
        + std::string(body) + "</plist>\n";
}

class NSBundleTest : public testing::Test {
protected:
    void SetUp() override { m_savedMainBundle = NSBundle::mainBundle(); }
    void TearDown() override { NSBundle::setMainBundle(m_savedMainBundle); }

    const TemporaryFolder m_folder { "lorvane-bundle" };

private:
    std::shared_ptr<NSBundle> m_savedMainBundle;
};

TEST_F(NSBundleTest, ReadsInfoDictionaryAndApplicationGroups)
{
    std::filesystem::path bundlePath = m_folder / "Share.appex";
    writeFile(bundlePath / "Info.plist",
        propertyList("<dict><key>CFBundleIdentifier</key><string>app.com.tarvesk.share</string>"
                     "<key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key><string>share</string></dict></dict>"));
    writeFile(bundlePath / "Entitlements.plist",
        propertyList("<dict><key>application-groups</key><array><string>group.app.com.tarvesk</string>"
                     "<string>group.other</string></array></dict>"));

    std::shared_ptr<NSError> error;
    // The error pointer is read only in the failure message, which gtest builds only when the
    // bundle is null and an error should have been set.
    auto bundle = NSBundle::bundleWithPath(bundlePath, &error);
    ASSERT_NE(bundle, nullptr) << error->localizedDescription();
    EXPECT_EQ(bundle->bundlePath(), bundlePath);
    EXPECT_EQ(bundle->bundleIdentifier(), "app.com.tarvesk.share");
    EXPECT_THAT(bundle->applicationGroups(), ElementsAre("group.app.com.tarvesk", "group.other"));
    // The NSExtension value is a nested dictionary; the cast gives null if some other kind of
    // object came back, and the next assertion catches that before it is used.
    auto extension = std::dynamic_pointer_cast<foundation::NSDictionary>(bundle->objectForInfoDictionaryKey("NSExtension"));
    ASSERT_NE(extension, nullptr);
    ASSERT_NE(extension->stringForKey("NSExtensionPointIdentifier"), nullptr);
    EXPECT_EQ(extension->stringForKey("NSExtensionPointIdentifier")->string(), "share");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), nullptr);
}

TEST_F(NSBundleTest, EntitlementsAndIdentifierAreOptional)
{
    writeFile(m_folder / "Info.plist", propertyList("<dict><key>CFBundleName</key><string>Share</string></dict>"));

    // The temporary folder itself is the bundle here, holding only Info.plist; no error pointer is
    // passed.
    auto bundle = NSBundle::bundleWithPath(m_folder.path());
    ASSERT_NE(bundle, nullptr);
    // A missing CFBundleIdentifier reads as the empty string and a missing Entitlements.plist as
    // no groups; neither makes the load fail.
    EXPECT_EQ(bundle->bundleIdentifier(), "");
    EXPECT_THAT(bundle->applicationGroups(), IsEmpty());
}

TEST_F(NSBundleTest, RejectsUnsoundBundleFilesNamingTheFile)
{
    // An empty dictionary, which loads, so the entitlement cases get past Info.plist and fail on
    // the file they test.
    const std::string validInfo = propertyList("<dict/>");
    struct Case {
        const char* name;
        std::optional<std::string> info;
        std::optional<std::string> entitlements;
        const char* faultyFile;
        const char* fault;
    };
    // Each case names the file the error must begin with and a phrase its description must hold;
    // an absent optional means that file is not written at all.
    const Case cases[] = {
        { "missing info", std::nullopt, std::nullopt, "Info.plist", "no such file" },
        { "malformed info", "<plist><dict>", std::nullopt, "Info.plist", "not a property list" },
        // The parser's own account of the fault comes through.
        { "info holds a date that is no date", propertyList("<dict><key>when</key><date>2024-02-30T00:00:00Z</date></dict>"), std::nullopt,
            "Info.plist", "a date that reads \"2024-02-30T00:00:00Z\", at when" },
        { "info not a dictionary", propertyList("<array><string>a</string></array>"), std::nullopt, "Info.plist",
            "not a dictionary" },
        { "truncated binary entitlements", validInfo, std::string("bplist00\xd1\x01\x02", 11), "Entitlements.plist",
            "not a property list" },
        { "entitlements not a dictionary", validInfo, propertyList("<string>group.a</string>"), "Entitlements.plist",
            "not a dictionary" },
        { "groups not an array", validInfo,
            propertyList("<dict><key>application-groups</key><string>group.a</string></dict>"), "Entitlements.plist",
            "application-groups" },
        { "groups hold a number", validInfo,
            propertyList("<dict><key>application-groups</key><array><string>group.a</string><integer>1</integer></array></dict>"),
            "Entitlements.plist", "application-groups" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::path bundlePath = m_folder / testCase.name;
        // Made even when neither file is written, so the missing-info case fails on Info.plist and
        // not on a missing folder.
        std::filesystem::create_directories(bundlePath);
        if (testCase.info)
            writeFile(bundlePath / "Info.plist", *testCase.info);
        if (testCase.entitlements)
            writeFile(bundlePath / "Entitlements.plist", *testCase.entitlements);

        std::shared_ptr<NSError> error;
        EXPECT_EQ(NSBundle::bundleWithPath(bundlePath, &error), nullptr);
        ASSERT_NE(error, nullptr);
        std::string faultyFile = (bundlePath / testCase.faultyFile).string();
        // The description starts with the full path of the faulty file and a colon, and the same
        // path is stored under NSFilePathErrorKey.
        EXPECT_THAT(error->localizedDescription(), StartsWith(faultyFile + ": "));
        EXPECT_THAT(error->localizedDescription(), HasSubstr(testCase.fault));
        EXPECT_EQ(error->userInfo().at(foundation::NSFilePathErrorKey), faultyFile);
        // Callers that don't want the error still get null.
        EXPECT_EQ(NSBundle::bundleWithPath(bundlePath), nullptr);
    }
}

TEST_F(NSBundleTest, FindsResourcesInRootThenBaseThenEnglish)
{
    std::filesystem::path bundlePath = m_folder / "Share.appex";
    writeFile(bundlePath / "Info.plist", propertyList("<dict/>"));
    // Everywhere.txt lies in all three folders and holds its folder's name, so finding the root
    // copy shows the root is searched first.
    for (const char* folder : { "", "Base.lproj", "en.lproj" })
        writeFile(bundlePath / folder / "Everywhere.txt", folder);
    // Localized.storyboard is only in Base.lproj and en.lproj, so finding the Base copy shows Base
    // comes before en.
    for (const char* folder : { "Base.lproj", "en.lproj" })
        writeFile(bundlePath / folder / "Localized.storyboard", folder);
    writeFile(bundlePath / "en.lproj" / "English.strings", "en");
    // de.lproj is not among the searched folders, so German.strings must not be found.
    writeFile(bundlePath / "de.lproj" / "German.strings", "de");
    writeFile(bundlePath / "LICENSE", "");
    // Lies beside the bundle folder, for the cases that try to climb out to it.
    writeFile(m_folder / "Outside.txt", "");
    auto bundle = NSBundle::bundleWithPath(bundlePath);
    ASSERT_NE(bundle, nullptr);

    struct Case {
        const char* name;
        const char* type;
        std::optional<std::filesystem::path> expected;
    };
    // An empty type adds no extension, as the LICENSE case shows; nullopt marks a lookup that must
    // find nothing. The escape attempts come through the name, through the type, and as an
    // absolute path.
    const Case cases[] = {
        { "Everywhere", "txt", bundlePath / "Everywhere.txt" },
        { "Localized", "storyboard", bundlePath / "Base.lproj" / "Localized.storyboard" },
        { "English", "strings", bundlePath / "en.lproj" / "English.strings" },
        { "LICENSE", "", bundlePath / "LICENSE" },
        { "German", "strings", std::nullopt },
        { "Everywhere", "md", std::nullopt },
        // Names that would leave the searched folders find nothing, even
        // where a file is there.
        { "../Outside", "txt", std::nullopt },
        { "..", "", std::nullopt },
        { ".", "", std::nullopt },
        { "de.lproj/German", "strings", std::nullopt },
        { "Outside", "txt/../../Outside.txt", std::nullopt },
        { "/etc/hostname", "", std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.name) + " . " + testCase.type);
        EXPECT_EQ(bundle->pathForResource(testCase.name, testCase.type), testCase.expected);
    }
}

} // namespace
