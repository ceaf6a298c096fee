#pragma once

namespace uikit {
class UIView;
}

namespace lorvane {

// Masks the view's layer with a rectangle over its bounds as they are now,
// rounded at the chosen corners (UIRectCorner flags) with the radius. The
// mask is not remade when the view changes size later.
void roundCorners(uikit::UIView& view, unsigned corners, double radius);

} // namespace lorvane
