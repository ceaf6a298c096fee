/*
 * Holds the input items the host handed over and records, once, how the request ended: completed
 * with items or cancelled with an error. Each ending call checks the state first, so only the
 * first call changes anything. A successful completion posts its handler to the main queue rather
 * than calling it inline.
 */
#include "platform/extension/NSExtensionContext.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"

#include <utility>

namespace extension {

const runtime::Class& NSExtensionContext::staticClass()
{
    // No allocator is given here, so the class is registered only with its name and NSObject as
    // its superclass.
    static const runtime::Class& cls = runtime::ClassBuilder<NSExtensionContext>("NSExtensionContext", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSExtensionContext> NSExtensionContext::create(std::vector<runtime::Id> inputItems)
{
    return std::make_shared<NSExtensionContext>(std::move(inputItems));
}

NSExtensionContext::NSExtensionContext(std::vector<runtime::Id> inputItems)
    : m_inputItems(std::move(inputItems))
{
}

void NSExtensionContext::completeRequestReturningItems(std::optional<std::vector<runtime::Id>> items,
    std::function<void(bool expired)> completionHandler)
{
    MAIN_THREAD_ONLY();
    if (m_requestState != RequestState::Open)
        return;
    // The state changes before the items are stored, so the request counts as ended before the
    // handler is posted.
    m_requestState = RequestState::Completed;
    m_returnedItems = std::move(items);
    // A null handler is allowed: the request still ends, and nothing is posted.
    if (completionHandler)
        foundation::DispatchQueue::main().async([completionHandler = std::move(completionHandler)] { completionHandler(false); });
}

void NSExtensionContext::cancelRequestWithError(std::shared_ptr<foundation::NSError> error)
{
    MAIN_THREAD_ONLY();
    if (m_requestState != RequestState::Open)
        return;
    m_requestState = RequestState::Cancelled;
    m_cancellationError = std::move(error);
}

NSExtensionContext::RequestState NSExtensionContext::requestState() const
{
    MAIN_THREAD_ONLY();
    return m_requestState;
}

std::shared_ptr<foundation::NSError> NSExtensionContext::cancellationError() const
{
    MAIN_THREAD_ONLY();
    return m_cancellationError;
}

std::optional<std::vector<runtime::Id>> NSExtensionContext::returnedItems() const
{
    MAIN_THREAD_ONLY();
    return m_returnedItems;
}

RUNTIME_REGISTER_CLASS(NSExtensionContext)

} // namespace extension
