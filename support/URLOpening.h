#pragma once

#include <memory>

namespace foundation {
class NSURL;
}

namespace uikit {
class UIResponder;
}

namespace lorvane {

// Main thread only. Walks the responder chain from the given responder to the
// first application object and asks it to open the URL. True when it answered
// yes; false when it answered no or the chain holds no application object.
bool openURL(uikit::UIResponder& responder, const std::shared_ptr<foundation::NSURL>& url);

} // namespace lorvane
