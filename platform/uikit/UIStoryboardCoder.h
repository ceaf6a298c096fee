#pragma once

#include "platform/foundation/NSCoder.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

// The archive a storyboard decodes a view controller from: it carries what
// the controller needs to load its view later.
class UIStoryboardCoder final : public foundation::NSCoder {
    RUNTIME_OBJECT(UIStoryboardCoder)
public:
    explicit UIStoryboardCoder(UIViewController::ViewLoader viewLoader)
        : m_viewLoader(std::move(viewLoader))
    {
    }

    const UIViewController::ViewLoader& viewLoader() const { return m_viewLoader; }

private:
    UIViewController::ViewLoader m_viewLoader;
};

} // namespace uikit
