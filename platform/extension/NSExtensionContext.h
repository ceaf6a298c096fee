#pragma once

#include "platform/foundation/Forward.h"
#include "platform/runtime/NSObject.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace extension {

// The request an extension serves: the items the host handed over, and how
// the extension ended the request.
//
// A request ends once. The first call to completeRequestReturningItems or
// cancelRequestWithError ends it; later calls of either are ignored, and
// their completion handlers never run. Both are main thread only, and so are
// the accessors that report the outcome, which needs no lock as a result.
class NSExtensionContext final : public runtime::NSObject {
    RUNTIME_OBJECT(NSExtensionContext)
public:
    enum class RequestState {
        Open,
        Completed,
        Cancelled,
    };

    static std::shared_ptr<NSExtensionContext> create(std::vector<runtime::Id> inputItems);
    explicit NSExtensionContext(std::vector<runtime::Id> inputItems);

    // Usually NSExtensionItems, but a host may hand over objects of any class.
    const std::vector<runtime::Id>& inputItems() const { return m_inputItems; }

    // Ends the request with the items to give back to the host. The completion
    // handler, when given, runs later on the main queue with expired false.
    void completeRequestReturningItems(std::optional<std::vector<runtime::Id>> items,
        std::function<void(bool expired)> completionHandler);
    // Ends the request with the error to report to the host.
    void cancelRequestWithError(std::shared_ptr<foundation::NSError> error);

    RequestState requestState() const;
    // The error the request was cancelled with; null unless cancelled.
    std::shared_ptr<foundation::NSError> cancellationError() const;
    // The items the request was completed with; absent unless completed
    // with a list.
    std::optional<std::vector<runtime::Id>> returnedItems() const;

private:
    std::vector<runtime::Id> m_inputItems;
    RequestState m_requestState = RequestState::Open;
    std::shared_ptr<foundation::NSError> m_cancellationError;
    std::optional<std::vector<runtime::Id>> m_returnedItems;
};

} // namespace extension
