/*
 * Builds rounded-rectangle outlines as CGPath element lists. The rectangle is normalised, both
 * radii are clamped, and each corner is judged rounded or square. OutlineBuilder then walks
 * clockwise from the top-left, drawing a line along each edge and a cubic around each rounded
 * corner, and finally closes the path. A square corner gets no curve, only the straight lines
 * meeting at its corner point.
 */
#include "platform/uikit/UIBezierPath.h"

#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace uikit {

namespace {

// How far along the tangents a cubic's control points sit for it to follow a
// quarter circle (or, scaled per axis, a quarter ellipse) closely.
constexpr double quarterArcControl = 0.5522847498307936;

// Flips a negative width or height so that the origin becomes the minimum corner: origin x 10 with
// width -4 becomes x 6 with width 4.
CGRect standardized(const CGRect& rect)
{
    CGRect result = rect;
    if (result.size.width < 0) {
        result.origin.x += result.size.width;
        result.size.width = -result.size.width;
    }
    if (result.size.height < 0) {
        result.origin.y += result.size.height;
        result.size.height = -result.size.height;
    }
    return result;
}

double clampedRadius(double radius, double limit)
{
    // NaN and negative radii give square corners.
    return radius > 0 ? std::min(radius, limit) : 0;
}

// Collects path elements in order. take() moves the list out, so call it once, when the outline is
// done.
class OutlineBuilder {
public:
    void moveTo(CGPoint point) { m_elements.push_back({ CGPathElementType::MoveToPoint, { point } }); }
    void lineTo(CGPoint point) { m_elements.push_back({ CGPathElementType::AddLineToPoint, { point } }); }
    void close() { m_elements.push_back({ CGPathElementType::CloseSubpath, {} }); }

    // A quarter ellipse from the current point, which lies on one edge at
    // the corner's radius, round to the point on the other edge.
    void curveAroundCorner(CGPoint from, CGPoint corner, CGPoint to)
    {
        // Each control point sits quarterArcControl of the way from its end point toward the
        // corner. For from (90,0), corner (100,0) and to (100,10), the control points are about
        // (95.52,0) and (100,4.48).
        CGPoint control1 { from.x + (corner.x - from.x) * quarterArcControl, from.y + (corner.y - from.y) * quarterArcControl };
        CGPoint control2 { to.x + (corner.x - to.x) * quarterArcControl, to.y + (corner.y - to.y) * quarterArcControl };
        m_elements.push_back({ CGPathElementType::AddCurveToPoint, { control1, control2, to } });
    }

    std::vector<CGPathElement> take() { return std::move(m_elements); }

private:
    std::vector<CGPathElement> m_elements;
};

} // namespace

const runtime::Class& UIBezierPath::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIBezierPath>("UIBezierPath", &runtime::NSObject::staticClass())
                                           .allocator([] { return std::make_shared<UIBezierPath>(); })
                                           .registerClass();
    return cls;
}

UIBezierPath::UIBezierPath()
    : m_path(uikit::CGPath::create({}))
{
}

// A null path becomes an empty one, so CGPath() never returns null.
UIBezierPath::UIBezierPath(std::shared_ptr<const uikit::CGPath> path)
    : m_path(path ? std::move(path) : uikit::CGPath::create({}))
{
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithRoundedRect(const CGRect& rect, unsigned corners, const CGSize& cornerRadii)
{
    // The rectangle is normalised first, so the min and max edges below are in order even for
    // negative sizes.
    const CGRect r = standardized(rect);
    const double minX = r.origin.x, minY = r.origin.y;
    const double maxX = minX + r.size.width, maxY = minY + r.size.height;
    // Half the shorter side keeps the two curves on one edge from overlapping: on a 100×40
    // rectangle the limit is 20, so a radius of 30 becomes 20.
    const double limit = std::min(r.size.width, r.size.height) / 2;
    const double rx = clampedRadius(cornerRadii.width, limit);
    const double ry = clampedRadius(cornerRadii.height, limit);
    // A corner with no radius on either axis is square whatever the flags say.
    auto rounded = [&](UIRectCorner corner) { return (corners & corner) != 0 && rx > 0 && ry > 0; };
    const bool topLeft = rounded(UIRectCornerTopLeft), topRight = rounded(UIRectCornerTopRight);
    const bool bottomRight = rounded(UIRectCornerBottomRight), bottomLeft = rounded(UIRectCornerBottomLeft);

    OutlineBuilder outline;
    // The start is where the top-left curve ends, so the last curve comes back exactly to it
    // before the close.
    outline.moveTo({ minX + (topLeft ? rx : 0), minY });
    outline.lineTo({ maxX - (topRight ? rx : 0), minY });
    if (topRight)
        outline.curveAroundCorner({ maxX - rx, minY }, { maxX, minY }, { maxX, minY + ry });
    outline.lineTo({ maxX, maxY - (bottomRight ? ry : 0) });
    if (bottomRight)
        outline.curveAroundCorner({ maxX, maxY - ry }, { maxX, maxY }, { maxX - rx, maxY });
    outline.lineTo({ minX + (bottomLeft ? rx : 0), maxY });
    if (bottomLeft)
        outline.curveAroundCorner({ minX + rx, maxY }, { minX, maxY }, { minX, maxY - ry });
    outline.lineTo({ minX, minY + (topLeft ? ry : 0) });
    if (topLeft)
        outline.curveAroundCorner({ minX, minY + ry }, { minX, minY }, { minX + rx, minY });
    outline.close();
    // The type is qualified as uikit::CGPath because the class's own CGPath() member would
    // otherwise hide the type name.
    return std::make_shared<UIBezierPath>(uikit::CGPath::create(outline.take()));
}

RUNTIME_REGISTER_CLASS(UIBezierPath)

} // namespace uikit
