#pragma once

namespace uikit {

// Corners of a rectangle, combined with |. Unscoped so that a combination is
// a plain unsigned value, as UIBezierPath takes it.
enum UIRectCorner : unsigned {
    UIRectCornerTopLeft = 1u << 0,
    UIRectCornerTopRight = 1u << 1,
    UIRectCornerBottomLeft = 1u << 2,
    UIRectCornerBottomRight = 1u << 3,
    UIRectCornerAllCorners = ~0u,
};

} // namespace uikit
