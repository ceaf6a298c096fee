#pragma once

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSThread.h"
#include "support/LoadCompletion.h"

#include <memory>
#include <span>
#include <string>
#include <utility>

// How a principal view controller collects the bytes of what the user offered.
//
// Threads: loadSharedItems runs on the main thread. Each load completes on a
// thread of the item provider's choosing, reads its resource there, and
// appends to the controller's list under the list's own lock, which the main
// thread's reads take as well. The completion holds its controller weakly; a
// controller that is gone gets nothing.

namespace lorvane {

// The platform's image type identifier, made once, on first use, from
// whichever thread comes first.
const std::string& imageTypeIdentifier();

// A type the controller accepts, and the completion that takes its loads.
template<typename Controller>
struct AcceptedType {
    const std::string& (*typeIdentifier)();
    LoadCompletion<Controller> (*completion)(std::weak_ptr<Controller>);
};

// Starts one load for each attachment of the first input item that conforms
// to an accepted type, tested in the order given; the first that matches is
// the only one loaded. Without an input item, an extension item first or an
// attachment list, ends the request with the cancellation error; without a
// request at all there is nothing to end, and closing does nothing.
// Main thread only.
template<typename Controller>
void loadSharedItems(Controller& controller, std::span<const AcceptedType<Controller>> acceptedTypes)
{
    MAIN_THREAD_ONLY();
    const std::shared_ptr<extension::NSExtensionContext>& context = controller.extensionContext();
    if (!context) {
        controller.closeExtension();
        return;
    }
    const std::vector<runtime::Id>& inputItems = context->inputItems();
    if (inputItems.empty()) {
        controller.closeExtension();
        return;
    }
    auto item = std::dynamic_pointer_cast<extension::NSExtensionItem>(inputItems.front());
    if (!item) {
        controller.closeExtension();
        return;
    }
    const std::optional<extension::NSExtensionItem::Attachments>& attachments = item->attachments();
    if (!attachments) {
        controller.closeExtension();
        return;
    }

    const std::weak_ptr<Controller> weakController = controller.template sharedAs<Controller>();
    for (const std::shared_ptr<extension::NSItemProvider>& provider : *attachments) {
        if (!provider)
            continue;
        for (const AcceptedType<Controller>& accepted : acceptedTypes) {
            const std::string& typeIdentifier = accepted.typeIdentifier();
            if (provider->hasItemConformingToTypeIdentifier(typeIdentifier)) {
                provider->loadItemForTypeIdentifier(typeIdentifier, nullptr, accepted.completion(weakController));
                break;
            }
        }
    }
}

} // namespace lorvane
