#pragma once

#include <memory>

namespace foundation {
class NSError;
}

namespace uikit {
class UIViewController;
}

namespace lorvane {

// Both extensions end a cancelled request with this error.
inline constexpr const char* cancellationErrorDomain = "com.tarvesk.quindle.Lorvane-Share-Extension";
inline constexpr long cancellationErrorCode = 0;
inline constexpr const char* cancellationErrorDescription = "App extension closed";

std::shared_ptr<foundation::NSError> makeCancellationError();

// Main thread only. Cancels the controller's extension request with the
// cancellation error; without a request there is nothing to end.
void closeExtension(uikit::UIViewController& controller);

} // namespace lorvane
