#pragma once

#include "platform/foundation/Forward.h"
#include "platform/runtime/NSObject.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace extension {

class ItemProviderLoadTracker;

inline constexpr const char* NSItemProviderErrorDomain = "NSItemProviderErrorDomain";
// The item can't be given as the requested type.
inline constexpr long NSItemProviderItemUnavailableError = -1000;

// One attachment of an extension item: items registered under type
// identifiers, each given by a load handler (usually one file NSURL).
//
// Loads are asynchronous. loadItemForTypeIdentifier returns at once; the load
// handler of the first registration whose type conforms to the requested one
// runs later on a global-queue worker thread, never on the caller's thread,
// and calls the completion handler it is given: at once, or later from any
// thread it chooses. The completion handler runs on the thread that calls it,
// at most once; later calls are ignored. A load handler that never calls it
// leaves the load undelivered. The load keeps what it needs, so the provider
// may be released while a load is in flight.
//
// When a tracker is given, each load counts as started before
// loadItemForTypeIdentifier returns and as delivered after its completion
// handler returns and has been released, which lets a host wait for every
// result it asked for; the tracker also keeps why a delivery came without an
// item. Safe to use from any thread.
class NSItemProvider final : public runtime::NSObject {
    RUNTIME_OBJECT(NSItemProvider)
public:
    using CompletionHandler = std::function<void(runtime::Id item, std::shared_ptr<foundation::NSError> error)>;
    // Gives the item, or an error, or both, to the completion handler.
    using LoadHandler = std::function<void(CompletionHandler completionHandler, std::shared_ptr<foundation::NSDictionary> options)>;

    // A provider with no items yet.
    static std::shared_ptr<NSItemProvider> create(std::shared_ptr<ItemProviderLoadTracker> tracker = nullptr);
    // A provider that delivers the item, as it stands, under the type.
    static std::shared_ptr<NSItemProvider> create(runtime::Id item, std::string typeIdentifier,
        std::shared_ptr<ItemProviderLoadTracker> tracker = nullptr);
    // A provider of the file at the URL under the type. A load delivers the
    // URL once the file turns out to be a regular file (a link to one is
    // fine) that can be opened for reading; anything else (a missing file, a
    // folder, a FIFO, a device) fails the load at once, with a null item and
    // an error saying why. The file is looked at when a load runs, not when
    // the provider is made.
    static std::shared_ptr<NSItemProvider> createWithContentsOfURL(std::shared_ptr<foundation::NSURL> fileURL,
        std::string typeIdentifier, std::shared_ptr<ItemProviderLoadTracker> tracker = nullptr);
    explicit NSItemProvider(std::shared_ptr<ItemProviderLoadTracker> tracker);

    // Why the file can't be given as an item: an NSCocoaErrorDomain error
    // that names the file and the reason. Null when it is a regular file
    // (links followed) that opens for reading. Never waits on the file: a
    // FIFO without a writer is refused at once. The file manager's fault seam
    // can fail the opening (FileOperation::ReadData).
    static std::shared_ptr<foundation::NSError> fileItemError(const std::filesystem::path& path);

    void registerItemForTypeIdentifier(std::string typeIdentifier, LoadHandler loadHandler);

    // In the order they were registered.
    std::vector<std::string> registeredTypeIdentifiers() const;
    // True when a registered type conforms to the given one.
    bool hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const;

    // Loads the item of the first registration whose type conforms to the
    // requested one; without one, delivers a null item and an
    // NSItemProviderErrorDomain error. The options are handed to the load handler.
    void loadItemForTypeIdentifier(const std::string& typeIdentifier, std::shared_ptr<foundation::NSDictionary> options,
        CompletionHandler handler);

private:
    struct Registration {
        std::string typeIdentifier;
        LoadHandler loadHandler;
    };

    const std::shared_ptr<ItemProviderLoadTracker> m_tracker;
    mutable std::mutex m_mutex;
    std::vector<Registration> m_registrations;
};

} // namespace extension
