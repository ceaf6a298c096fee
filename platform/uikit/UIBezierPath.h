#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/CGPath.h"
#include "platform/uikit/UIRectCorner.h"

#include <memory>

namespace uikit {

// A path for drawing and masking, made by one of the factories.
class UIBezierPath final : public runtime::NSObject {
    RUNTIME_OBJECT(UIBezierPath)
public:
    // The rectangle with the chosen corners (UIRectCorner flags) rounded by
    // quarter ellipses of the given radii, each clamped to between zero and
    // half the rectangle's shorter side; the other corners stay square. The
    // outline runs clockwise on screen from the top edge.
    static std::shared_ptr<UIBezierPath> bezierPathWithRoundedRect(const CGRect& rect, unsigned corners, const CGSize& cornerRadii);

    // An empty path.
    UIBezierPath();
    explicit UIBezierPath(std::shared_ptr<const uikit::CGPath> path);

    // Shared, not copied: the path is immutable.
    std::shared_ptr<const uikit::CGPath> CGPath() const { return m_path; }

private:
    std::shared_ptr<const uikit::CGPath> m_path;
};

} // namespace uikit
