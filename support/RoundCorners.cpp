/*
 * Builds a rounded-rectangle path over the view's current bounds and installs it on the view's
 * layer as a shape-layer mask.
 */
#include "support/RoundCorners.h"

#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIView.h"

namespace lorvane {

void roundCorners(uikit::UIView& view, unsigned corners, double radius)
{
    auto mask = uikit::CAShapeLayer::create();
    const uikit::CGRect bounds = view.bounds();
    auto path = uikit::UIBezierPath::bezierPathWithRoundedRect(bounds, corners, { radius, radius });
    // The shape layer takes the path's CGPath form, not the bezier object itself.
    mask->setPath(path->CGPath());
    view.layer()->setMask(mask);
}

} // namespace lorvane
