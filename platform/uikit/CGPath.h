#pragma once

#include "platform/uikit/CGGeometry.h"

#include <array>
#include <memory>
#include <vector>

namespace uikit {

enum class CGPathElementType {
    MoveToPoint,      // starts a subpath at points[0]
    AddLineToPoint,   // a straight line to points[0]
    AddCurveToPoint,  // a cubic curve with control points points[0] and points[1], ending at points[2]
    CloseSubpath,     // a straight line back to the subpath's start; no points
};

struct CGPathElement {
    CGPathElementType type = CGPathElementType::MoveToPoint;
    std::array<CGPoint, 3> points {};  // unused entries are zero
    bool operator==(const CGPathElement&) const = default;
};

// An immutable outline made of subpaths, in the coordinates of whoever draws
// it. It is a plain value shared through std::shared_ptr<const CGPath>, not a
// runtime object: nothing looks it up by name or sends it messages.
class CGPath final {
public:
    static std::shared_ptr<const CGPath> create(std::vector<CGPathElement> elements);
    explicit CGPath(std::vector<CGPathElement> elements);

    // In the order they were added; walking them draws the path.
    const std::vector<CGPathElement>& elements() const { return m_elements; }
    bool isEmpty() const { return m_elements.empty(); }

private:
    std::vector<CGPathElement> m_elements;
};

} // namespace uikit
