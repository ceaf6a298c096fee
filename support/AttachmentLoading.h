#pragma once

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "support/SharedDataList.h"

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

// Reads the whole resource at the delivered URL and appends its bytes to the
// controller's target list. The load's error is not looked at: an item that
// comes with one is still used. No item, an item that is not a URL, or a
// resource that can't be read adds nothing, silently: the user sees the card,
// and there is nobody to tell.
template<typename Controller>
void appendLoadedFile(const runtime::Id& item, const std::shared_ptr<foundation::NSError>& /* error */,
    const std::weak_ptr<Controller>& weakController, SharedDataList Controller::*target)
{
    auto url = std::dynamic_pointer_cast<foundation::NSURL>(item);
    if (!url)
        return;
    // Read before the controller is looked up, so a controller that goes
    // meanwhile is never kept alive by a slow read.
    std::shared_ptr<const foundation::NSData> data = foundation::NSData::dataWithContentsOfURL(*url);
    if (!data)
        return;
    std::shared_ptr<Controller> controller = weakController.lock();
    if (!controller)
        return;
    ((*controller).*target).append(std::move(data));
    // This may be the last reference, and a controller with its views must be
    // let go of on the main thread.
    foundation::DispatchQueue::main().async([controller = std::move(controller)] { });
}

// The completion of one load: its own weak reference to the controller and
// the list it fills.
template<typename Controller>
class LoadCompletion {
public:
    LoadCompletion(std::weak_ptr<Controller> controller, SharedDataList Controller::*target)
        : m_controller(std::move(controller))
        , m_target(target)
    {
    }

    void operator()(runtime::Id item, std::shared_ptr<foundation::NSError> error) const
    {
        appendLoadedFile(item, error, m_controller, m_target);
    }

private:
    std::weak_ptr<Controller> m_controller;
    SharedDataList Controller::*m_target;
};

template<typename Controller>
LoadCompletion<Controller> imageLoadCompletion(std::weak_ptr<Controller> controller)
{
    return { std::move(controller), &Controller::sharedImageData };
}

// A type the controller accepts, and the completion that takes its loads.
template<typename Controller>
struct AcceptedType {
    const std::string& (*typeIdentifier)();
    LoadCompletion<Controller> (*completion)(std::weak_ptr<Controller>);
};

// Starts one load for each attachment of the first input item that conforms
// to an accepted type, tested in the order given; the first that matches is
// the only one loaded. Without a request, an input item, an extension item
// first or an attachment list, ends the request with the cancellation error.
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
