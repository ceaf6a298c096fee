/*
 * Tests UIBezierPath's rounded-rectangle factory by walking the resulting CGPath the way a
 * renderer would. segmentsOf turns the path's elements into segments that carry their start
 * points. The parameterised test then checks each corner of each case. A square corner must be an
 * exact point of the path. A rounded corner must be replaced by one cubic curve between the points
 * a radius along each edge, and samples of that curve taken with pointOnCurve must lie near the
 * quarter ellipse. A path allocated by name with no factory must be empty.
 */
#include "platform/runtime/ClassRegistry.h"
#include "platform/uikit/CGPath.h"
#include "platform/uikit/UIBezierPath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using uikit::CGPathElement;
using uikit::CGPathElementType;
using uikit::CGPoint;
using uikit::CGRect;
using uikit::CGSize;
using uikit::UIBezierPath;

namespace {

// One drawn piece of a path: a line has no control points.
struct Segment {
    CGPoint from;
    std::vector<CGPoint> controls;
    CGPoint to;
};

// Walks the path as a drawing would, tracking the current point.
std::vector<Segment> segmentsOf(const uikit::CGPath& path)
{
    std::vector<Segment> segments;
    // Starts at the default point. The test asserts the path opens with a MoveToPoint, so this
    // value never begins a segment.
    CGPoint current;
    CGPoint subpathStart;
    for (const CGPathElement& element : path.elements()) {
        switch (element.type) {
        case CGPathElementType::MoveToPoint:
            // The subpath start is remembered so that CloseSubpath can draw its closing line back
            // to it.
            current = subpathStart = element.points[0];
            break;
        case CGPathElementType::AddLineToPoint:
            segments.push_back({ current, {}, element.points[0] });
            current = element.points[0];
            break;
        case CGPathElementType::AddCurveToPoint:
            segments.push_back({ current, { element.points[0], element.points[1] }, element.points[2] });
            current = element.points[2];
            break;
        case CGPathElementType::CloseSubpath:
            // Closing always adds a straight segment, even one of zero length, and it ends at the
            // subpath start, which may be a corner.
            segments.push_back({ current, {}, subpathStart });
            current = subpathStart;
            break;
        }
    }
    return segments;
}

// Cubic Bezier at parameter t. t = 0 gives from and t = 1 gives to. The segment must have exactly
// two control points.
CGPoint pointOnCurve(const Segment& curve, double t)
{
    const double u = 1 - t;
    auto blend = [&](double p0, double p1, double p2, double p3) { return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3; };
    return { blend(curve.from.x, curve.controls[0].x, curve.controls[1].x, curve.to.x),
        blend(curve.from.y, curve.controls[0].y, curve.controls[1].y, curve.to.y) };
}

// x is measured along the horizontal edge and y along the vertical one.
struct Radii {
    double x = 0;
    double y = 0;
};

struct RoundedRectCase {
    const char* name;
    CGRect rect;
    unsigned corners;
    CGSize cornerRadii;
    // The radii each corner should get, zero for a square corner: top left,
    // top right, bottom right, bottom left.
    std::array<Radii, 4> expected;
};

void PrintTo(const RoundedRectCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UIBezierPathRoundedRectTests : public testing::TestWithParam<RoundedRectCase> { };

TEST_P(UIBezierPathRoundedRectTests, RoundsTheChosenCornersAndKeepsTheOthersSquare)
{
    const RoundedRectCase& testCase = GetParam();
    const CGRect& rect = testCase.rect;
    // Taking the min and max lets a negative size describe the same rectangle. For example, origin
    // 60 and width -60 give minX 0 and maxX 60.
    const double minX = std::min(rect.origin.x, rect.origin.x + rect.size.width), maxX = std::max(rect.origin.x, rect.origin.x + rect.size.width);
    const double minY = std::min(rect.origin.y, rect.origin.y + rect.size.height), maxY = std::max(rect.origin.y, rect.origin.y + rect.size.height);
    // Each corner, and the directions from it along its two edges into the rectangle.
    const std::array<CGPoint, 4> cornerPoints { CGPoint { minX, minY }, CGPoint { maxX, minY }, CGPoint { maxX, maxY }, CGPoint { minX, maxY } };
    // Signs that step from each corner into the rectangle, in the same corner order as expected.
    // The top left steps by +x and +y, the bottom left by +x and -y.
    const std::array<CGPoint, 4> inward { CGPoint { 1, 1 }, CGPoint { -1, 1 }, CGPoint { -1, -1 }, CGPoint { 1, -1 } };

    auto path = UIBezierPath::bezierPathWithRoundedRect(testCase.rect, testCase.corners, testCase.cornerRadii)->CGPath();

    ASSERT_TRUE(path);
    ASSERT_FALSE(path->isEmpty());
    EXPECT_EQ(path->elements().front().type, CGPathElementType::MoveToPoint);
    EXPECT_EQ(path->elements().back().type, CGPathElementType::CloseSubpath);
    // Counts elements by their type through the projection. Only one MoveToPoint is allowed.
    EXPECT_EQ(std::ranges::count(path->elements(), CGPathElementType::MoveToPoint, &CGPathElement::type), 1) << "one outline";
    const std::vector<Segment> segments = segmentsOf(*path);
    int roundedCorners = 0;
    for (size_t index = 0; index < 4; ++index) {
        const CGPoint corner = cornerPoints[index];
        const Radii radii = testCase.expected[index];
        SCOPED_TRACE(testing::Message() << "corner at " << corner.x << ", " << corner.y);
        // Compares points exactly, so the factory must produce the corner coordinates without
        // rounding error.
        const bool passesThroughCorner = std::ranges::any_of(segments, [&](const Segment& segment) { return segment.to == corner; });
        if (radii.x == 0) {
            EXPECT_TRUE(passesThroughCorner) << "a square corner is an exact point of the path";
            continue;
        }
        ++roundedCorners;
        EXPECT_FALSE(passesThroughCorner);
        // The curve leaves one edge and meets the other at the radii from the corner...
        const CGPoint onHorizontalEdge { corner.x + inward[index].x * radii.x, corner.y };
        const CGPoint onVerticalEdge { corner.x, corner.y + inward[index].y * radii.y };
        // Either direction is accepted, so the test does not depend on which way the outline
        // winds.
        auto curve = std::ranges::find_if(segments, [&](const Segment& segment) {
            return segment.controls.size() == 2
                && ((segment.from == onHorizontalEdge && segment.to == onVerticalEdge) || (segment.from == onVerticalEdge && segment.to == onHorizontalEdge));
        });
        ASSERT_NE(curve, segments.end()) << "no curve from " << onHorizontalEdge.x << ", " << onHorizontalEdge.y;
        // ...and follows the quarter ellipse about the point the radii in from the corner.
        const CGPoint centre { corner.x + inward[index].x * radii.x, corner.y + inward[index].y * radii.y };
        for (double t : { 0.25, 0.5, 0.75 }) {
            CGPoint point = pointOnCurve(*curve, t);
            // Dividing by the radii turns the ellipse into a unit circle. A cubic only
            // approximates a quarter arc, hence the tolerance.
            double dx = (point.x - centre.x) / radii.x, dy = (point.y - centre.y) / radii.y;
            EXPECT_NEAR(dx * dx + dy * dy, 1, 2e-3) << "at t = " << t;
        }
    }
    // Requiring as many curves as rounded corners rules out extra curves on the straight edges.
    EXPECT_EQ(std::ranges::count_if(segments, [](const Segment& segment) { return !segment.controls.empty(); }), roundedCorners);
    for (const Segment& segment : segments) {
        for (const CGPoint& point : segment.controls) {
            // Control points of a rounded corner lie on its edges, so none may fall outside the
            // bounds.
            EXPECT_TRUE(point.x >= minX && point.x <= maxX && point.y >= minY && point.y <= maxY) << "a control point outside the rectangle";
        }
    }
}

// Zero radii mark a corner that must stay square; the test checks only x for this.
constexpr Radii square {};

// Clamping examples: 80 on a 200 by 100 rectangle becomes 50, half of 100. Radii (30, 35) on 300
// by 40 become (20, 20). Zero or negative radii leave every corner square. The last lambda names
// each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(UIBezierPathTests, UIBezierPathRoundedRectTests,
    testing::Values(
        RoundedRectCase { "TopCorners", { { 10, 20 }, { 200, 100 } }, uikit::UIRectCornerTopLeft | uikit::UIRectCornerTopRight, { 20, 20 },
            { Radii { 20, 20 }, Radii { 20, 20 }, square, square } },
        RoundedRectCase { "BottomRightOnly", { {}, { 50, 80 } }, uikit::UIRectCornerBottomRight, { 10, 10 }, { square, square, Radii { 10, 10 }, square } },
        RoundedRectCase { "AllCornersClampedToHalfTheShorterSide", { { -5, 0 }, { 200, 100 } }, uikit::UIRectCornerAllCorners, { 80, 80 },
            { Radii { 50, 50 }, Radii { 50, 50 }, Radii { 50, 50 }, Radii { 50, 50 } } },
        RoundedRectCase { "EllipticalRadii", { {}, { 300, 40 } }, uikit::UIRectCornerTopLeft | uikit::UIRectCornerBottomLeft, { 15, 10 },
            { Radii { 15, 10 }, square, square, Radii { 15, 10 } } },
        RoundedRectCase { "EllipticalRadiiClampedToHalfTheShorterSide", { {}, { 300, 40 } }, uikit::UIRectCornerTopRight, { 30, 35 },
            { square, Radii { 20, 20 }, square, square } },
        RoundedRectCase { "NoCornersChosen", { {}, { 60, 60 } }, 0, { 10, 10 }, { square, square, square, square } },
        RoundedRectCase { "NoRadius", { {}, { 60, 60 } }, uikit::UIRectCornerAllCorners, { 0, 0 }, { square, square, square, square } },
        RoundedRectCase { "NegativeRadius", { {}, { 60, 60 } }, uikit::UIRectCornerAllCorners, { -8, -8 }, { square, square, square, square } },
        RoundedRectCase { "NegativeSizeIsTheSameRectangle", { { 60, 60 }, { -60, -40 } }, uikit::UIRectCornerTopLeft, { 10, 10 },
            { Radii { 10, 10 }, square, square, square } }),
    [](const testing::TestParamInfo<RoundedRectCase>& info) { return std::string(info.param.name); });

TEST(UIBezierPathTests, APathMadeWithoutAFactoryIsEmpty)
{
    // Made by class name rather than by a factory, so no rectangle or radii were ever given.
    auto allocated = runtime::ClassRegistry::shared().find("UIBezierPath")->allocate();

    auto path = std::dynamic_pointer_cast<UIBezierPath>(allocated);

    ASSERT_TRUE(path);
    ASSERT_TRUE(path->CGPath());
    EXPECT_TRUE(path->CGPath()->isEmpty());
}

} // namespace
