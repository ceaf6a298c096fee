#pragma once

#include "platform/foundation/Forward.h"
#include "platform/runtime/NSObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace extension {

class ItemProviderLoadTracker;

inline constexpr const char* NSItemProviderErrorDomain = "NSItemProviderErrorDomain";
// The item can't be given as the requested type.
inline constexpr long NSItemProviderItemUnavailableError = -1000;

// One attachment of an extension item: one item (usually a file NSURL)
// registered under one type identifier.
//
// Loads are asynchronous. loadItemForTypeIdentifier returns at once and the
// completion handler runs exactly once, later, on a global-queue worker
// thread, never on the caller's thread. The task captures the item and the
// registered type by value, so the provider may be released while a load is
// in flight. When a tracker is given, each load counts as started before
// loadItemForTypeIdentifier returns and as delivered after its handler
// returns and has been released, which lets a host wait for every result it
// asked for.
class NSItemProvider final : public runtime::NSObject {
    RUNTIME_OBJECT(NSItemProvider)
public:
    using CompletionHandler = std::function<void(runtime::Id item, std::shared_ptr<foundation::NSError> error)>;

    static std::shared_ptr<NSItemProvider> create(runtime::Id item, std::string typeIdentifier,
        std::shared_ptr<ItemProviderLoadTracker> tracker = nullptr);
    NSItemProvider(runtime::Id item, std::string typeIdentifier, std::shared_ptr<ItemProviderLoadTracker> tracker);

    std::vector<std::string> registeredTypeIdentifiers() const;
    // True when the registered type conforms to the given one.
    bool hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const;

    // Delivers the item when the registered type conforms to the requested
    // one; otherwise a null item and an NSItemProviderErrorDomain error. The
    // options are accepted for the caller's sake and not consulted.
    void loadItemForTypeIdentifier(const std::string& typeIdentifier, std::shared_ptr<foundation::NSDictionary> options,
        CompletionHandler handler);

private:
    runtime::Id m_item;
    std::string m_typeIdentifier;
    std::shared_ptr<ItemProviderLoadTracker> m_tracker;
};

} // namespace extension
