/*
 * Picks the singular or the plural localized description of what was offered. A file-local helper
 * counts the attachments of the extension request's first input item. That count is turned into a
 * string and passed as the argument of the plural text.
 */
#include "support/SelectedFilesText.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIViewController.h"
#include "support/Localization.h"

#include <algorithm>

namespace lorvane {

namespace {

// The number of attachments of the first input item, or none when the
// request holds anything but extension items or the first has no list.
std::optional<size_t> attachmentCount(const uikit::UIViewController& controller)
{
    // Without an extension context there is nothing to count.
    const auto& context = controller.extensionContext();
    if (!context)
        return std::nullopt;
    const std::vector<runtime::Id>& inputItems = context->inputItems();
    // A single input item of another kind makes the whole request uncountable, not just that item.
    const bool allExtensionItems = std::all_of(inputItems.begin(), inputItems.end(),
        [](const runtime::Id& item) { return std::dynamic_pointer_cast<extension::NSExtensionItem>(item) != nullptr; });
    // all_of is true for an empty list, so the emptiness check is what guards front() below.
    if (!allExtensionItems || inputItems.empty())
        return std::nullopt;
    const auto& attachments = std::static_pointer_cast<extension::NSExtensionItem>(inputItems.front())->attachments();
    if (!attachments)
        return std::nullopt;
    return attachments->size();
}

} // namespace

std::string selectedFilesText(const uikit::UIViewController& controller)
{
    auto bundle = foundation::NSBundle::mainBundle();
    // Without a main bundle the raw key is returned as it is, unlocalized.
    if (!bundle)
        return localizationKey::file;
    // Zero attachments, one attachment or no count at all fall through to the singular text; for
    // example, 3 attachments give the plural text with the argument "3".
    if (std::optional<size_t> count = attachmentCount(controller); count && *count >= 2)
        return localized(localizationKey::files, *bundle, std::nullopt, { foundation::NSString::create(std::to_string(*count)) });
    return localized(localizationKey::file, *bundle);
}

} // namespace lorvane
