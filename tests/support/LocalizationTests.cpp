/*
 * Tests localized() against a real bundle written to a temporary folder. LocalizedBundle writes an
 * Info.plist naming English as the development region and, when given text, an en.lproj
 * Localizable.strings, then opens the bundle. The cases check lookup with the key as fallback, a
 * missing table, and format arguments substituted verbatim.
 */
#include "support/Localization.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace lorvane {
namespace {

// A bundle whose English table holds the given entries, in the table's own text format.
class LocalizedBundle {
public:
    explicit LocalizedBundle(const std::string& table)
    {
        testing::writeFile(m_folder / "Test.appex" / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleDevelopmentRegion</key><string>en</string></dict></plist>\n");
        // An empty table means no strings file at all, which is the case the second test needs.
        if (!table.empty())
            testing::writeFile(m_folder / "Test.appex" / "en.lproj" / "Localizable.strings", table);
        std::shared_ptr<foundation::NSError> error;
        m_bundle = foundation::NSBundle::bundleWithPath(m_folder / "Test.appex", &error);
        EXPECT_TRUE(m_bundle) << (error ? error->localizedDescription() : "");
    }

    const foundation::NSBundle& operator*() const { return *m_bundle; }

private:
    // Declared before m_bundle, so the folder exists while the bundle is opened and is removed
    // only after the bundle is released.
    testing::TemporaryFolder m_folder { "lorvane-localization" };
    std::shared_ptr<foundation::NSBundle> m_bundle;
};

TEST(Localization, LooksKeysUpAndGivesTheKeyItselfWhenTheTableLacksIt)
{
    LocalizedBundle bundle(R"("share-extension-title" = "Share 100% of it";)");

    EXPECT_EQ(localized("share-extension-title", *bundle), "Share 100% of it");
    EXPECT_EQ(localized("share-extension-cancel", *bundle), "share-extension-cancel");
    // With a third argument of "Other", the key comes back even though the default table holds it.
    EXPECT_EQ(localized("share-extension-title", *bundle, "Other"), "share-extension-title");
}

TEST(Localization, WithoutATableEveryKeyIsItsOwnText)
{
    LocalizedBundle bundle("");

    for (const char* key : { localizationKey::title, localizationKey::description, localizationKey::save })
        EXPECT_EQ(localized(key, *bundle), key);
    // Without a table the arguments are not applied either, and the bare key comes back.
    EXPECT_EQ(localized(localizationKey::description, *bundle, std::nullopt, { foundation::NSString::create("two files") }),
        "share-extension-description");
}

TEST(Localization, FormatsTheTextOverItsArgumentsWhichShowAsTheyStand)
{
    LocalizedBundle bundle(R"("share-extension-files" = "%@ files at 100%%";
"share-extension-description" = "Send %@?";)");

    EXPECT_EQ(localized(localizationKey::files, *bundle, std::nullopt, { foundation::NSString::create("2") }), "2 files at 100%");
    // A "%@" inside an argument is left as it is rather than expanded again, while "%%" in the
    // table becomes a single percent sign.
    EXPECT_EQ(localized(localizationKey::description, *bundle, std::nullopt, { foundation::NSString::create("50% of %@") }),
        "Send 50% of %@?");
}

} // namespace
} // namespace lorvane
