/*
 * Finds the application by walking up the responder chain and sends it openURL: by selector.
 */
#include "support/URLOpening.h"

#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIApplication.h"

namespace lorvane {

bool openURL(uikit::UIResponder& responder, const std::shared_ptr<foundation::NSURL>& url)
{
    MAIN_THREAD_ONLY();
    if (!url)
        return false;
    // The walk needs owning pointers, so the responder must already be held by a shared_ptr.
    std::shared_ptr<uikit::UIResponder> current = std::static_pointer_cast<uikit::UIResponder>(responder.shared_from_this());
    while (current && !current->isKindOfClass(uikit::UIApplication::staticClass()))
        current = current->nextResponder();
    // Reaching the end of the chain without meeting an application object leaves null, which gives
    // false.
    if (!current)
        return false;
    // Sent by selector: an extension may not call the application directly.
    return current->performSelector("openURL:", url) != nullptr;
}

} // namespace lorvane
