#include "platform/extension/NSItemProvider.h"

#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/UTType.h"
#include "platform/runtime/ClassBuilder.h"

#include <utility>

namespace extension {

const runtime::Class& NSItemProvider::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSItemProvider>("NSItemProvider", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSItemProvider> NSItemProvider::create(runtime::Id item, std::string typeIdentifier,
    std::shared_ptr<ItemProviderLoadTracker> tracker)
{
    return std::make_shared<NSItemProvider>(std::move(item), std::move(typeIdentifier), std::move(tracker));
}

NSItemProvider::NSItemProvider(runtime::Id item, std::string typeIdentifier, std::shared_ptr<ItemProviderLoadTracker> tracker)
    : m_item(std::move(item))
    , m_typeIdentifier(std::move(typeIdentifier))
    , m_tracker(std::move(tracker))
{
}

std::vector<std::string> NSItemProvider::registeredTypeIdentifiers() const
{
    return { m_typeIdentifier };
}

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const
{
    return foundation::UTTypeConformsTo(m_typeIdentifier, typeIdentifier);
}

void NSItemProvider::loadItemForTypeIdentifier(const std::string& typeIdentifier,
    std::shared_ptr<foundation::NSDictionary>, CompletionHandler handler)
{
    runtime::Id item;
    std::shared_ptr<foundation::NSError> error;
    if (hasItemConformingToTypeIdentifier(typeIdentifier)) {
        item = m_item;
    } else {
        error = foundation::NSError::create(NSItemProviderErrorDomain, NSItemProviderItemUnavailableError,
            { { foundation::NSLocalizedDescriptionKey,
                "The item registered as " + m_typeIdentifier + " can't be loaded as " + typeIdentifier + "." } });
    }

    if (m_tracker)
        m_tracker->loadStarted();
    foundation::DispatchQueue::global().async(
        [item = std::move(item), error = std::move(error), handler = std::move(handler), tracker = m_tracker]() mutable {
            if (handler)
                handler(std::move(item), std::move(error));
            // Release what the handler captured before the host hears that the
            // load is done, so nothing of the host is freed on this thread later.
            handler = nullptr;
            item.reset();
            error.reset();
            if (tracker)
                tracker->loadDelivered();
        });
}

RUNTIME_REGISTER_CLASS(NSItemProvider)

} // namespace extension
