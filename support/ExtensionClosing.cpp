/*
 * Builds the cancellation error from the header's domain, code and description, and ends a view
 * controller's extension request with it, on the main thread.
 */
#include "support/ExtensionClosing.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSThread.h"
#include "platform/uikit/UIViewController.h"

namespace lorvane {

std::shared_ptr<foundation::NSError> makeCancellationError()
{
    // A new error on each call, whose one user-info entry is the description under the
    // localized-description key.
    return foundation::NSError::create(cancellationErrorDomain, cancellationErrorCode,
        { { foundation::NSLocalizedDescriptionKey, cancellationErrorDescription } });
}

void closeExtension(uikit::UIViewController& controller)
{
    MAIN_THREAD_ONLY();
    auto error = makeCancellationError();
    // The error is made even when there is no request to end.
    if (const auto& context = controller.extensionContext())
        context->cancelRequestWithError(error);
}

} // namespace lorvane
