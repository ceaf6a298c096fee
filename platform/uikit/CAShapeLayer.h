#pragma once

#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGPath.h"

#include <memory>

namespace uikit {

// A layer drawn from a path. As a view layer's mask it lets through what
// lies inside the path, in the view's own coordinates.
class CAShapeLayer : public CALayer {
    RUNTIME_OBJECT(CAShapeLayer)
public:
    static std::shared_ptr<CAShapeLayer> create() { return std::make_shared<CAShapeLayer>(); }

    std::shared_ptr<const CGPath> path() const { return m_path; }
    void setPath(std::shared_ptr<const CGPath> path) { m_path = std::move(path); }

private:
    std::shared_ptr<const CGPath> m_path;
};

} // namespace uikit
