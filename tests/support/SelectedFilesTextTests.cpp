/*
 * Checks the text selectedFilesText gives for a view controller, across a table of extension
 * requests built from extension items. Each test first gets a small localized bundle, written into
 * a temporary folder and made the main bundle, so the text is looked up there. SavedAppGroupState
 * puts the old main bundle back afterwards. In the cases shown, the wording follows the first
 * input item's attachment count, and zero or one attachment reads as one file.
 */
#include "support/SelectedFilesText.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"
#include "platform/uikit/UIViewController.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lorvane {
namespace {

using extension::NSExtensionItem;

// Builds an extension item whose attachments all point at the same file URL and differ only in
// type. With no types the attachment list is left unset, which the cases keep apart from an empty
// list.
std::shared_ptr<NSExtensionItem> itemWith(std::optional<std::vector<const char*>> types)
{
    auto item = NSExtensionItem::create();
    if (types) {
        NSExtensionItem::Attachments attachments;
        for (const char* type : *types)
            attachments.push_back(extension::NSItemProvider::create(foundation::NSURL::fileURLWithPath("/tmp/offered"), type));
        item->setAttachments(std::move(attachments));
    }
    return item;
}

class SelectedFilesText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bundle needs an Info.plist to load. The strings file gives the singular text and a
        // plural one whose placeholder takes the count, so two attachments read 2 files.
        testing::writeFile(m_folder / "Test.appex" / "Info.plist", "<plist version=\"1.0\"><dict/></plist>");
        testing::writeFile(m_folder / "Test.appex" / "en.lproj" / "Localizable.strings",
            R"("share-extension-file" = "one file"; "share-extension-files" = "%@ files";)");
        std::shared_ptr<foundation::NSError> error;
        auto bundle = foundation::NSBundle::bundleWithPath(m_folder / "Test.appex", &error);
        // A bundle that fails to load stops the test here, before the main bundle is replaced.
        ASSERT_TRUE(bundle) << error->localizedDescription();
        foundation::NSBundle::setMainBundle(bundle);
    }

    // Takes the main bundle and containers root as they are when the fixture is built, so the
    // bundle set in SetUp does not outlive the test.
    testing::SavedAppGroupState m_saved;
    testing::TemporaryFolder m_folder { "lorvane-selection" };
};

TEST_F(SelectedFilesText, CountsTheFirstItemsAttachmentsWhateverTheirTypes)
{
    struct Case {
        const char* name;
        std::optional<std::vector<runtime::Id>> inputItems;  // none: no request
        const char* expected;
    };
    // Zero or one attachment, and every request without a usable first item, read one file. A
    // later item's attachments are not added. A non-item input beside the first item also gives
    // one file, even though that first item holds two attachments.
    const Case cases[] = {
        { "no request", std::nullopt, "one file" },
        { "no input item", std::vector<runtime::Id> {}, "one file" },
        { "no attachment list", std::vector<runtime::Id> { itemWith(std::nullopt) }, "one file" },
        { "no attachment", std::vector<runtime::Id> { itemWith(std::vector<const char*> {}) }, "one file" },
        { "one attachment", std::vector<runtime::Id> { itemWith(std::vector { foundation::kUTTypeJPEG }) }, "one file" },
        { "two attachments", std::vector<runtime::Id> { itemWith(std::vector { foundation::kUTTypeJPEG, foundation::kUTTypePDF }) }, "2 files" },
        { "three, only one an image",
            std::vector<runtime::Id> { itemWith(std::vector { foundation::kUTTypePlainText, foundation::kUTTypeJPEG, foundation::kUTTypeURL }) },
            "3 files" },
        { "later items not counted",
            std::vector<runtime::Id> { itemWith(std::vector { foundation::kUTTypeJPEG }),
                itemWith(std::vector { foundation::kUTTypeJPEG, foundation::kUTTypeJPEG }) },
            "one file" },
        { "an input item of another kind",
            std::vector<runtime::Id> { itemWith(std::vector { foundation::kUTTypeJPEG, foundation::kUTTypeJPEG }), foundation::NSString::create("text") },
            "one file" },
    };

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new controller per case, so a context set for one case cannot carry into the next.
        // When a case has no input items, no context is set at all.
        auto controller = std::make_shared<uikit::UIViewController>();
        if (testCase.inputItems)
            controller->setExtensionContext(extension::NSExtensionContext::create(*testCase.inputItems));

        EXPECT_EQ(selectedFilesText(*controller), testCase.expected);
    }
}

} // namespace
} // namespace lorvane
