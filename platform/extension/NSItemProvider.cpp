/*
 * Item providers keep registrations, each a type identifier with a load handler, and a load uses
 * the first registration whose type conforms to the one asked for. Every load runs its handler on
 * the global dispatch queue. The result reaches the caller through a PendingLoad, which passes on
 * only the first delivery and reports start and delivery to the shared tracker under the
 * provider's weak ownership. A file provider checks its file when a load runs, not when the
 * provider is made. A request that no registration can meet still goes through the queue and
 * delivers an error.
 */
#include "platform/extension/NSItemProvider.h"

#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RegularFileReading.h"
#include "platform/foundation/UTType.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Fatal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace extension {

const runtime::Class& NSItemProvider::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSItemProvider>("NSItemProvider", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

namespace {

// What the tracker keeps of a delivery that came without an item.
std::string failureOf(const runtime::Id& item, const std::shared_ptr<foundation::NSError>& error)
{
    // A delivery that has an item is no failure, even when an error came alongside it; the empty
    // text tells the tracker so.
    if (item)
        return {};
    if (error && !error->localizedDescription().empty())
        return error->localizedDescription();
    // Two distinct texts keep a handler that gave an undescribed error apart from one that gave
    // nothing at all.
    return error ? "The load failed without a description." : "The load gave neither an item nor an error.";
}

std::shared_ptr<foundation::NSError> notARegularFileError(const std::filesystem::path& path, mode_t mode)
{
    return foundation::fileOperationRefusal(foundation::FileOperation::ReadData, path,
        "it is " + foundation::kindOfFile(mode) + ", not a regular file");
}

// The most memory this process may take: the machine's, or less under an
// address-space limit. A file larger than that can't be read whole, so its
// load fails at once rather than after the read has taken all there is.
uint64_t memoryThisProcessMayUse()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // When sysconf reports nothing usable there is no machine bound (UINT64_MAX), so only an
    // address-space limit can lower it. For example, 1048576 pages of 4096 bytes is 4 GiB, and a 1
    // GiB limit lowers that to 1 GiB.
    uint64_t memory = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : UINT64_MAX;
    struct rlimit limit {};
    // An unlimited or unreadable limit leaves the value as it is.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        memory = std::min<uint64_t>(memory, limit.rlim_cur);
    return memory;
}

// One load on its way: the host's completion handler until it has run.
class PendingLoad {
public:
    // The start is counted when the load is made, before it is queued, so allDelivered is false
    // from the moment a load exists until it has delivered.
    PendingLoad(NSItemProvider::CompletionHandler handler, std::shared_ptr<ItemProviderLoadTracker> tracker,
        ItemProviderLoadTracker::ProviderKey provider)
        : m_handler(std::move(handler))
        , m_tracker(std::move(tracker))
        , m_provider(provider)
    {
        if (m_tracker)
            m_tracker->loadStarted(m_provider);
    }

    void deliver(runtime::Id item, std::shared_ptr<foundation::NSError> error)
    {
        NSItemProvider::CompletionHandler handler;
        {
            std::lock_guard lock(m_mutex);
            // Only the first delivery counts, so a load handler that calls back twice still gives
            // the tracker one delivery per start.
            if (m_delivered)
                return;
            m_delivered = true;
            // The handler is moved out under the lock but called after the lock is released, so a
            // slow handler, or one that delivers again, never waits on this mutex.
            handler = std::move(m_handler);
        }
        // This is worked out first because the item and error are moved into the handler below.
        std::string failure = failureOf(item, error);
        if (handler)
            handler(std::move(item), std::move(error));
        // Release what the handler captured before the host hears that the
        // load is done, so nothing of the host is freed on this thread later.
        handler = nullptr;
        item.reset();
        error.reset();
        // Reported last, so that once the tracker shows every load delivered, no handler of it
        // still runs or holds anything on this thread.
        if (m_tracker)
            m_tracker->loadDelivered(m_provider, std::move(failure));
    }

private:
    std::mutex m_mutex;  // guards m_delivered and m_handler
    bool m_delivered = false;
    NSItemProvider::CompletionHandler m_handler;
    // Null when the provider has no tracker; then nothing is counted.
    const std::shared_ptr<ItemProviderLoadTracker> m_tracker;
    // Weak, so a pending load does not keep its provider alive.
    const ItemProviderLoadTracker::ProviderKey m_provider;
};

} // namespace

std::shared_ptr<NSItemProvider> NSItemProvider::create(std::shared_ptr<ItemProviderLoadTracker> tracker)
{
    return std::make_shared<NSItemProvider>(std::move(tracker));
}

std::shared_ptr<NSItemProvider> NSItemProvider::create(runtime::Id item, std::string typeIdentifier,
    std::shared_ptr<ItemProviderLoadTracker> tracker)
{
    // The handler captures the item and hands that same item over on every load.
    auto provider = create(std::move(tracker));
    provider->registerItemForTypeIdentifier(std::move(typeIdentifier),
        [item = std::move(item)](CompletionHandler completionHandler, std::shared_ptr<foundation::NSDictionary>) {
            completionHandler(item, nullptr);
        });
    return provider;
}

std::shared_ptr<NSItemProvider> NSItemProvider::createWithContentsOfURL(std::shared_ptr<foundation::NSURL> fileURL,
    std::string typeIdentifier, std::shared_ptr<ItemProviderLoadTracker> tracker)
{
    auto provider = create(std::move(tracker));
    provider->registerItemForTypeIdentifier(std::move(typeIdentifier),
        [fileURL = std::move(fileURL)](CompletionHandler completionHandler, std::shared_ptr<foundation::NSDictionary>) {
            // Only file URLs are checked; any other scheme fails every load with an
            // unsupported-scheme error.
            std::shared_ptr<foundation::NSError> error = fileURL->isFileURL()
                ? fileItemError(fileURL->path())
                : foundation::NSError::create(foundation::NSCocoaErrorDomain, foundation::NSFileReadUnsupportedSchemeError,
                    { { foundation::NSLocalizedDescriptionKey, "The URL \u201c" + fileURL->absoluteString() + "\u201d is no file URL." } });
            if (error)
                completionHandler(nullptr, std::move(error));
            else
                completionHandler(fileURL, nullptr);
        });
    return provider;
}

NSItemProvider::NSItemProvider(std::shared_ptr<ItemProviderLoadTracker> tracker)
    : m_tracker(std::move(tracker))
{
}

std::shared_ptr<foundation::NSError> NSItemProvider::fileItemError(const std::filesystem::path& path)
{
    // A fault the file manager holds for reading this path is returned before the file is looked
    // at.
    if (auto fault = foundation::NSFileManager::defaultManager()->injectedFault(foundation::FileOperation::ReadData, path))
        return fault;
    // Opened as the read will open it, without waiting on a FIFO, and let go.
    auto opened = foundation::openRegularFile(path, static_cast<size_t>(std::min<uint64_t>(memoryThisProcessMayUse(), SIZE_MAX)));
    const auto* fault = std::get_if<foundation::RegularFileFault>(&opened);
    if (!fault)
        return nullptr;
    switch (fault->kind) {
    case foundation::RegularFileFault::Kind::NotRegular:
        return notARegularFileError(path, fault->mode);
    case foundation::RegularFileFault::Kind::TooLarge:
        return foundation::fileOperationRefusal(foundation::FileOperation::ReadData, path,
            "it is more than this process can hold in memory");
    case foundation::RegularFileFault::Kind::System:
        break;
    }
    // Opening a folder can fail with EISDIR instead of NotRegular; both cases get the same
    // not-a-regular-file error for a folder.
    if (fault->errorNumber == EISDIR)
        return notARegularFileError(path, S_IFDIR);
    // Any other system error is reported with its errno.
    return foundation::fileOperationError(foundation::FileOperation::ReadData, path, fault->errorNumber);
}

void NSItemProvider::registerItemForTypeIdentifier(std::string typeIdentifier, LoadHandler loadHandler)
{
    // A registration without a handler stops the process at once, instead of failing later when a
    // load would call it.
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
    // Conformance runs from the registered type to the type asked for, so a more specific
    // registration answers for a broader type it conforms to.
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
        // The first conforming registration wins, in registration order.
        for (const Registration& registration : m_registrations) {
            if (foundation::UTTypeConformsTo(registration.typeIdentifier, typeIdentifier)) {
                loadHandler = registration.loadHandler;
                break;
            }
            // This list only matters when nothing matched, and then it names every registered
            // type, for example "public.png, public.jpeg".
            registeredTypes += (registeredTypes.empty() ? "" : ", ") + registration.typeIdentifier;
        }
    }
    if (!loadHandler) {
        // With public.png and public.jpeg registered and public.movie asked for, the description
        // reads: No item registered as public.png, public.jpeg can be loaded as public.movie. With
        // nothing registered, it says "anything".
        auto error = foundation::NSError::create(NSItemProviderErrorDomain, NSItemProviderItemUnavailableError,
            { { foundation::NSLocalizedDescriptionKey,
                "No item registered as " + (registeredTypes.empty() ? std::string("anything") : registeredTypes)
                    + " can be loaded as " + typeIdentifier + "." } });
        // The failure takes the same path as a real load: it runs on the global queue, and the
        // tracker counts it like any other load.
        loadHandler = [error](CompletionHandler completionHandler, std::shared_ptr<foundation::NSDictionary>) {
            completionHandler(nullptr, error);
        };
    }

    // weak_from_this is empty unless a shared_ptr owns the provider, as create arranges; the weak
    // key lets the load outlive the provider.
    auto load = std::make_shared<PendingLoad>(std::move(handler), m_tracker, weak_from_this());
    foundation::DispatchQueue::global().async(
        [load, loadHandler = std::move(loadHandler), options = std::move(options)]() mutable {
            // Every call of this completion handler goes to deliver, which passes on only the
            // first.
            loadHandler([load](runtime::Id item, std::shared_ptr<foundation::NSError> error) { load->deliver(std::move(item), std::move(error)); },
                std::move(options));
        });
}

RUNTIME_REGISTER_CLASS(NSItemProvider)

} // namespace extension
