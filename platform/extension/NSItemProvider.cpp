#include "platform/extension/NSItemProvider.h"

#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/UTType.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Fatal.h"

#include <algorithm>
#include <utility>

namespace extension {

const runtime::Class& NSItemProvider::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSItemProvider>("NSItemProvider", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

namespace {

// One load on its way: the host's completion handler until it has run.
class PendingLoad {
public:
    PendingLoad(NSItemProvider::CompletionHandler handler, std::shared_ptr<ItemProviderLoadTracker> tracker)
        : m_handler(std::move(handler))
        , m_tracker(std::move(tracker))
    {
        if (m_tracker)
            m_tracker->loadStarted();
    }

    void deliver(runtime::Id item, std::shared_ptr<foundation::NSError> error)
    {
        NSItemProvider::CompletionHandler handler;
        {
            std::lock_guard lock(m_mutex);
            if (m_delivered)
                return;
            m_delivered = true;
            handler = std::move(m_handler);
        }
        if (handler)
            handler(std::move(item), std::move(error));
        // Release what the handler captured before the host hears that the
        // load is done, so nothing of the host is freed on this thread later.
        handler = nullptr;
        item.reset();
        error.reset();
        if (m_tracker)
            m_tracker->loadDelivered();
    }

private:
    std::mutex m_mutex;
    bool m_delivered = false;
    NSItemProvider::CompletionHandler m_handler;
    const std::shared_ptr<ItemProviderLoadTracker> m_tracker;
};

} // namespace

std::shared_ptr<NSItemProvider> NSItemProvider::create(std::shared_ptr<ItemProviderLoadTracker> tracker)
{
    return std::make_shared<NSItemProvider>(std::move(tracker));
}

std::shared_ptr<NSItemProvider> NSItemProvider::create(runtime::Id item, std::string typeIdentifier,
    std::shared_ptr<ItemProviderLoadTracker> tracker)
{
    auto provider = create(std::move(tracker));
    provider->registerItemForTypeIdentifier(std::move(typeIdentifier),
        [item = std::move(item)](CompletionHandler completionHandler, std::shared_ptr<foundation::NSDictionary>) {
            completionHandler(item, nullptr);
        });
    return provider;
}

NSItemProvider::NSItemProvider(std::shared_ptr<ItemProviderLoadTracker> tracker)
    : m_tracker(std::move(tracker))
{
}

void NSItemProvider::registerItemForTypeIdentifier(std::string typeIdentifier, LoadHandler loadHandler)
{
    if (!loadHandler)
        runtime::fatalError("NSItemProvider: the item registered as " + typeIdentifier + " has no load handler");
    std::lock_guard lock(m_mutex);
    m_registrations.push_back({ std::move(typeIdentifier), std::move(loadHandler) });
}

std::vector<std::string> NSItemProvider::registeredTypeIdentifiers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> types;
    for (const Registration& registration : m_registrations)
        types.push_back(registration.typeIdentifier);
    return types;
}

bool NSItemProvider::hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_registrations.begin(), m_registrations.end(), [&](const Registration& registration) {
        return foundation::UTTypeConformsTo(registration.typeIdentifier, typeIdentifier);
    });
}

void NSItemProvider::loadItemForTypeIdentifier(const std::string& typeIdentifier,
    std::shared_ptr<foundation::NSDictionary> options, CompletionHandler handler)
{
    LoadHandler loadHandler;
    std::string registeredTypes;
    {
        std::lock_guard lock(m_mutex);
        for (const Registration& registration : m_registrations) {
            if (foundation::UTTypeConformsTo(registration.typeIdentifier, typeIdentifier)) {
                loadHandler = registration.loadHandler;
                break;
            }
            registeredTypes += (registeredTypes.empty() ? "" : ", ") + registration.typeIdentifier;
        }
    }
    if (!loadHandler) {
        auto error = foundation::NSError::create(NSItemProviderErrorDomain, NSItemProviderItemUnavailableError,
            { { foundation::NSLocalizedDescriptionKey,
                "No item registered as " + (registeredTypes.empty() ? std::string("anything") : registeredTypes)
                    + " can be loaded as " + typeIdentifier + "." } });
        loadHandler = [error](CompletionHandler completionHandler, std::shared_ptr<foundation::NSDictionary>) {
            completionHandler(nullptr, error);
        };
    }

    auto load = std::make_shared<PendingLoad>(std::move(handler), m_tracker);
    foundation::DispatchQueue::global().async(
        [load, loadHandler = std::move(loadHandler), options = std::move(options)]() mutable {
            loadHandler([load](runtime::Id item, std::shared_ptr<foundation::NSError> error) { load->deliver(std::move(item), std::move(error)); },
                std::move(options));
        });
}

RUNTIME_REGISTER_CLASS(NSItemProvider)

} // namespace extension
