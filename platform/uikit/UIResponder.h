#pragma once

#include "platform/runtime/NSObject.h"

#include <memory>

namespace uikit {

// An object on the responder chain, which leads from a view or view
// controller up to the application object.
class UIResponder : public runtime::NSObject {
    RUNTIME_OBJECT(UIResponder)
public:
    // Null at the end of the chain.
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
};

} // namespace uikit
