/*
 * Renders views to PNG files with renderViewToPNG, reads the pictures back, and checks either
 * pixels at chosen points or the bounding box of everything that differs from a white background.
 * The fixture's render helper saves into one file in a temporary folder and reports failures
 * through ADD_FAILURE. Its at helper turns a position in points into a pixel using
 * renderingPixelsPerPoint. The tests cover subview order and placement, masks, corner radii, label
 * and button text, and views or fonts that cannot be drawn. They also cover how writing fails or
 * refuses any path that is not a regular file or a new name. The parameterised suites take their
 * test names from case descriptions through testNameFrom.
 */
#include "platform/foundation/NSError.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView+Rendering.h"
#include "platform/uikit/UIView.h"
#include "tests/support/PNGImage.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

using lorvane::testing::PNGImage;
using lorvane::testing::Pixel;
using lorvane::testing::TemporaryFolder;
using testing::HasSubstr;
using uikit::CGPoint;
using uikit::CGRect;
using uikit::UIColor;
using uikit::UIView;

namespace {

// Opaque primaries used as fill colours; HasColor compares pixel channels against these.
const auto red = UIColor::initWithRed(1, 0, 0, 1);
const auto green = UIColor::initWithRed(0, 1, 0, 1);
const auto blue = UIColor::initWithRed(0, 0, 1, 1);

// Checks only alpha, so a pixel of any colour with zero alpha matches.
MATCHER(IsTransparent, "is transparent")
{
    return arg.alpha == 0;
}

// The description shows the expected pixel with each channel scaled to 0–255 and truncated; for
// example, 0.6 red prints as 153.
MATCHER_P(HasColor, color, "is opaque " + testing::PrintToString(Pixel { int(color->red() * 255), int(color->green() * 255), int(color->blue() * 255), 255 }))
{
    // A channel matches within 2 of expected × 255, so for 0.6 red any value from 151 to 155
    // passes; alpha must be exactly 255.
    auto near = [](int channel, double expected) { return std::abs(channel - expected * 255) <= 2; };
    return arg.alpha == 255 && near(arg.red, color->red()) && near(arg.green, color->green()) && near(arg.blue, color->blue());
}

std::shared_ptr<UIView> makeView(CGRect frame, const std::shared_ptr<UIColor>& background)
{
    auto view = UIView::create(frame);
    view->setBackgroundColor(background);
    return view;
}

// Installs a shape layer holding the path as the view's layer mask. The grown-view test expects
// this path to keep its original size after the frame changes.
void maskWithPath(UIView& view, const std::shared_ptr<uikit::UIBezierPath>& path)
{
    auto mask = uikit::CAShapeLayer::create();
    mask->setPath(path->CGPath());
    view.layer()->setMask(mask);
}

// The smallest rectangle, in points, holding every pixel that is not the background's.
struct Ink {
    int lines = 0;  // runs of rows with ink, apart from each other
    // Starts at the extremes so that the first inked pixel sets all four bounds. While found is
    // false, the bounds stay at these values and width and height mean nothing.
    double minX = std::numeric_limits<double>::max();
    double minY = std::numeric_limits<double>::max();
    double maxX = std::numeric_limits<double>::lowest();
    double maxY = std::numeric_limits<double>::lowest();
    bool found = false;
    // Starts as white so that any darker inked pixel replaces it; pixels are compared by the sum
    // of red, green and blue.
    Pixel darkest { 255, 255, 255, 255 };

    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
    double midX() const { return (minX + maxX) / 2; }
    double midY() const { return (minY + maxY) / 2; }
};

std::ostream& operator<<(std::ostream& out, const Ink& ink)
{
    if (!ink.found)
        return out << "no ink";
    return out << ink.lines << " lines of ink from (" << ink.minX << ", " << ink.minY << ") to (" << ink.maxX << ", " << ink.maxY << "), darkest " << ink.darkest;
}

// Scans rows top to bottom. A pixel counts as ink when the summed absolute difference of its four
// channels from the background is 24 or more. Each inked pixel widens the box by its whole extent
// in points, x/scale to (x+1)/scale; at a scale of 2, pixel column 41 would give minX 20.5 and
// maxX 21.
Ink inkOn(const PNGImage& image, const Pixel& background)
{
    Ink ink;
    const double scale = uikit::renderingPixelsPerPoint;
    bool previousRowHasInk = false;
    for (int y = 0; y < image.height(); ++y) {
        bool rowHasInk = false;
        for (int x = 0; x < image.width(); ++x) {
            Pixel pixel = image.pixel(x, y);
            int difference = std::abs(pixel.red - background.red) + std::abs(pixel.green - background.green)
                + std::abs(pixel.blue - background.blue) + std::abs(pixel.alpha - background.alpha);
            // Below 24 the pixel is treated as background, so faint differences do not count as
            // ink.
            if (difference < 24)
                continue;
            ink.found = true;
            rowHasInk = true;
            ink.minX = std::min(ink.minX, x / scale);
            ink.minY = std::min(ink.minY, y / scale);
            ink.maxX = std::max(ink.maxX, (x + 1) / scale);
            ink.maxY = std::max(ink.maxY, (y + 1) / scale);
            if (pixel.red + pixel.green + pixel.blue < ink.darkest.red + ink.darkest.green + ink.darkest.blue)
                ink.darkest = pixel;
        }
        // A row with ink that follows a row without ink starts a new band, so lines counts bands
        // of rows separated by blank rows.
        if (rowHasInk && !previousRowHasInk)
            ++ink.lines;
        previousRowHasInk = rowHasInk;
    }
    return ink;
}

const Pixel white { 255, 255, 255, 255 };

// "radius 14 masking" gives "Radius14Masking".
std::string testNameFrom(const std::string& description)
{
    // Any run of characters that are not letters or digits becomes a word break and is dropped,
    // and the next letter is upper-cased; for example, "a radius beyond half" gives
    // "ARadiusBeyondHalf".
    std::string name;
    bool startOfWord = true;
    for (char c : description) {
        // The cast to unsigned char keeps isalnum and toupper defined for bytes above 127.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            startOfWord = true;
            continue;
        }
        name += startOfWord ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        startOfWord = false;
    }
    return name;
}

// Each test gets a fresh temporary folder, and render reuses the single file view.png inside it.
class UIViewRenderingTests : public testing::Test {
protected:
    TemporaryFolder folder { "lorvane-rendering" };

    // The picture of the view, read back from the file it was saved to.
    std::optional<PNGImage> render(const UIView& view)
    {
        std::filesystem::path file = folder / "view.png";
        std::shared_ptr<foundation::NSError> error;
        // A failure marks the test failed but lets it go on; callers ASSERT_TRUE on the returned
        // optional to stop there.
        if (!uikit::renderViewToPNG(view, file, &error)) {
            ADD_FAILURE() << "not rendered: " << (error ? error->localizedDescription() : "no error");
            return std::nullopt;
        }
        auto image = PNGImage::load(file);
        if (!image)
            ADD_FAILURE() << file << " is not a PNG picture";
        return image;
    }

    // The pixel under a point of the picture, in points from its top-left corner.
    static Pixel at(const PNGImage& image, CGPoint point)
    {
        // Truncates toward zero, so a point maps to the pixel that contains it; at a scale of 2,
        // 198.5 would be pixel 397.
        return image.pixel(static_cast<int>(point.x * uikit::renderingPixelsPerPoint), static_cast<int>(point.y * uikit::renderingPixelsPerPoint));
    }
};

// The root's frame origin of 300,500 is ignored. The nested view sits at 20,20 inside the second
// view, whose origin is 30,30, so it covers 50–60 in the root, and 55,55 checks that. At 40,40 the
// first and second views overlap, and blue there shows that the later subview is drawn on top.
TEST_F(UIViewRenderingTests, TheViewsBoundsFillThePictureAndSubviewsSitAtTheirFramesInOrder)
{
    // The root's own frame origin plays no part: its bounds are the picture.
    auto root = makeView({ { 300, 500 }, { 100, 80 } }, UIColor::whiteColor());
    auto first = makeView({ { 10, 10 }, { 40, 40 } }, red);
    auto second = makeView({ { 30, 30 }, { 50, 40 } }, blue);
    auto nested = makeView({ { 20, 20 }, { 10, 10 } }, green);
    second->addSubview(nested);
    root->addSubview(first);
    root->addSubview(second);

    auto image = render(*root);

    ASSERT_TRUE(image);
    // The picture's size is the bounds size times the pixels-per-point scale.
    EXPECT_EQ(image->width(), 100 * uikit::renderingPixelsPerPoint);
    EXPECT_EQ(image->height(), 80 * uikit::renderingPixelsPerPoint);
    EXPECT_THAT(at(*image, { 5, 5 }), HasColor(UIColor::whiteColor()));
    EXPECT_THAT(at(*image, { 15, 15 }), HasColor(red));
    EXPECT_THAT(at(*image, { 40, 40 }), HasColor(blue)) << "the later subview is drawn over the earlier";
    EXPECT_THAT(at(*image, { 55, 55 }), HasColor(green)) << "a subview's frame is within its superview";
    EXPECT_THAT(at(*image, { 95, 75 }), HasColor(UIColor::whiteColor()));
}

// With radii of 20 on the two top corners, the points 1,1 and 198.5,1 lie outside the curve, while
// both bottom corners and the middle of the top edge stay filled.
TEST_F(UIViewRenderingTests, AMaskOfTwoRoundedTopCornersLeavesThemTransparentAndTheBottomCornersFilled)
{
    auto view = makeView({ {}, { 200, 100 } }, green);
    maskWithPath(*view, uikit::UIBezierPath::bezierPathWithRoundedRect(view->bounds(), uikit::UIRectCornerTopLeft | uikit::UIRectCornerTopRight, { 20, 20 }));

    auto image = render(*view);

    ASSERT_TRUE(image);
    EXPECT_THAT(at(*image, { 1, 1 }), IsTransparent());
    EXPECT_THAT(at(*image, { 198.5, 1 }), IsTransparent());
    EXPECT_THAT(at(*image, { 1, 98.5 }), HasColor(green));
    EXPECT_THAT(at(*image, { 198.5, 98.5 }), HasColor(green));
    EXPECT_THAT(at(*image, { 100, 1 }), HasColor(green)) << "the top edge between the corners";
    EXPECT_THAT(at(*image, { 100, 50 }), HasColor(green));
}

// The mask path was built for 200×100 before the frame grew to 300×150. The blue subview must show
// only inside that old rectangle, so the mask clips subviews too and does not follow the new
// bounds.
TEST_F(UIViewRenderingTests, AMaskClipsTheWholeViewToItsPathAfterTheViewHasGrown)
{
    auto view = makeView({ {}, { 200, 100 } }, green);
    maskWithPath(*view, uikit::UIBezierPath::bezierPathWithRoundedRect(view->bounds(), uikit::UIRectCornerTopLeft | uikit::UIRectCornerTopRight, { 20, 20 }));
    view->setFrame({ {}, { 300, 150 } });
    view->addSubview(makeView({ {}, { 300, 150 } }, blue));

    auto image = render(*view);

    ASSERT_TRUE(image);
    EXPECT_THAT(at(*image, { 100, 50 }), HasColor(blue));
    EXPECT_THAT(at(*image, { 199, 99 }), HasColor(blue));
    EXPECT_THAT(at(*image, { 250, 50 }), IsTransparent());
    EXPECT_THAT(at(*image, { 100, 125 }), IsTransparent());
    EXPECT_THAT(at(*image, { 299, 149 }), IsTransparent());
}

// A shape layer without a path and a plain layer, each used as a mask, must both hide the whole
// view together with its subviews.
TEST_F(UIViewRenderingTests, AMaskWithoutAPathLetsNothingThrough)
{
    // The cast gives both list elements the type shared_ptr<CALayer>, so the initializer list has
    // one element type.
    for (const auto& mask : { std::shared_ptr<uikit::CALayer>(uikit::CAShapeLayer::create()), uikit::CALayer::create() }) {
        SCOPED_TRACE(mask->objcClass().name());
        auto view = makeView({ {}, { 50, 50 } }, green);
        view->addSubview(makeView({ { 10, 10 }, { 20, 20 } }, blue));
        view->layer()->setMask(mask);

        auto image = render(*view);

        ASSERT_TRUE(image);
        EXPECT_THAT(at(*image, { 5, 5 }), IsTransparent());
        EXPECT_THAT(at(*image, { 20, 20 }), IsTransparent());
    }
}

// The corner field is what each of the four corner pixels must show.
struct CornerCase {
    const char* name;
    double cornerRadius;
    bool masksToBounds;
    bool coveredBySubview;
    enum class Corner { Transparent, Background, Subview } corner;
};

void PrintTo(const CornerCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Joins the rendering fixture with a CornerCase parameter.
class UIViewRenderingCornerTests : public UIViewRenderingTests, public testing::WithParamInterface<CornerCase> { };

// The corner sample points sit 0.5 points in from each edge, inside the outermost half point,
// which any positive radius clears. The middle points must show the subview when there is one and
// the background otherwise.
TEST_P(UIViewRenderingCornerTests, TheCornerRadiusRoundsTheBackgroundAndClipsSubviewsOnlyWhenMasking)
{
    const CornerCase& testCase = GetParam();
    auto view = makeView({ {}, { 100, 60 } }, green);
    view->layer()->setCornerRadius(testCase.cornerRadius);
    view->layer()->setMasksToBounds(testCase.masksToBounds);
    if (testCase.coveredBySubview)
        view->addSubview(makeView({ {}, { 100, 60 } }, blue));

    auto image = render(*view);

    ASSERT_TRUE(image);
    const auto& inside = testCase.coveredBySubview ? blue : green;
    for (CGPoint corner : { CGPoint { 0.5, 0.5 }, CGPoint { 99.5, 0.5 }, CGPoint { 0.5, 59.5 }, CGPoint { 99.5, 59.5 } }) {
        SCOPED_TRACE(testing::Message() << "corner " << corner.x << ", " << corner.y);
        switch (testCase.corner) {
        case CornerCase::Corner::Transparent: EXPECT_THAT(at(*image, corner), IsTransparent()); break;
        case CornerCase::Corner::Background: EXPECT_THAT(at(*image, corner), HasColor(green)); break;
        case CornerCase::Corner::Subview: EXPECT_THAT(at(*image, corner), HasColor(blue)); break;
        }
    }
    EXPECT_THAT(at(*image, { 50, 1 }), HasColor(inside));
    EXPECT_THAT(at(*image, { 50, 30 }), HasColor(inside));
}

// In the 500 case the radius far exceeds half of the 60-point height; the view must still show
// filled middle points with cleared corners, not vanish.
INSTANTIATE_TEST_SUITE_P(UIViewRenderingTests, UIViewRenderingCornerTests,
    testing::Values(CornerCase { "radius 14 masking clips a covering subview", 14, true, true, CornerCase::Corner::Transparent },
        CornerCase { "radius 16 without masking leaves a covering subview whole", 16, false, true, CornerCase::Corner::Subview },
        CornerCase { "radius 16 without masking still rounds the background", 16, false, false, CornerCase::Corner::Transparent },
        CornerCase { "radius 0 masking leaves the corners square", 0, true, true, CornerCase::Corner::Subview },
        CornerCase { "a radius beyond half the height is clamped", 500, false, false, CornerCase::Corner::Transparent },
        CornerCase { "no radius leaves the background square", 0, false, false, CornerCase::Corner::Background }),
    [](const testing::TestParamInfo<CornerCase>& info) { return testNameFrom(info.param.name); });

// The label spans 20–180 across and 30–70 down. Its ink must start within 4 points of the left
// edge, stay inside the frame, and centre vertically within 3 points of 50. The darkest inked
// pixel stands for the text colour, since antialiased edges blend towards the white background.
TEST_F(UIViewRenderingTests, ALabelDrawsItsTextInItsColourLeftAlignedAndCentredInItsFrame)
{
    auto root = makeView({ {}, { 200, 100 } }, UIColor::whiteColor());
    auto label = std::make_shared<uikit::UILabel>();
    label->setFrame({ { 20, 30 }, { 160, 40 } });
    label->setText("Hello");
    label->setTextColor(UIColor::initWithRed(0.6, 0, 0, 1));
    root->addSubview(label);

    auto image = render(*root);

    ASSERT_TRUE(image);
    Ink ink = inkOn(*image, white);
    ASSERT_TRUE(ink.found);
    EXPECT_THAT(ink.darkest, HasColor(label->textColor())) << ink;
    EXPECT_GE(ink.minX, 20) << ink;
    EXPECT_LT(ink.minX, 24) << "left-aligned: " << ink;
    EXPECT_LE(ink.maxX, 180) << ink;
    EXPECT_GE(ink.minY, 30) << ink;
    EXPECT_LE(ink.maxY, 70) << ink;
    EXPECT_NEAR(ink.midY(), 50, 3) << ink;
}

TEST_F(UIViewRenderingTests, ALabelWrapsToItsWidthAndDrawsInItsFont)
{
    struct Variant {
        std::string name;
        double width;
        std::shared_ptr<uikit::UIFont> font;
    };
    // Same font name as the 17-point system font but at size 34.
    auto largeFont = uikit::UIFont::fontWithName(uikit::UIFont::systemFontOfSize(17)->fontName(), 34);
    ASSERT_TRUE(largeFont);
    std::vector<Ink> inks;
    // The first two variants pass a null font; the large variant is expected to be about twice
    // their size.
    for (const Variant& variant : { Variant { "one line", 380, nullptr }, Variant { "narrow", 50, nullptr }, Variant { "large font", 380, largeFont } }) {
        SCOPED_TRACE(variant.name);
        auto root = makeView({ {}, { 400, 200 } }, UIColor::whiteColor());
        auto label = std::make_shared<uikit::UILabel>();
        label->setFrame({ { 10, 0 }, { variant.width, 200 } });
        // No letter reaches below the line, so lines of text are apart.
        label->setText("word word word word");
        label->setFont(variant.font);
        root->addSubview(label);

        auto image = render(*root);

        ASSERT_TRUE(image);
        inks.push_back(inkOn(*image, white));
        ASSERT_TRUE(inks.back().found);
        // The ink must never pass the right edge of the label's frame.
        EXPECT_LE(inks.back().maxX, 10 + variant.width) << inks.back();
    }
    const Ink& oneLine = inks[0];
    const Ink& narrow = inks[1];
    const Ink& large = inks[2];
    EXPECT_EQ(oneLine.lines, 1) << oneLine;
    // At 50 points wide each word goes on its own line, giving four separate bands of ink.
    EXPECT_EQ(narrow.lines, 4) << "a word a line: " << narrow;
    // The tolerances are 30% of the one-line height and 20% of its width around the doubled size.
    EXPECT_NEAR(large.height(), 2 * oneLine.height(), 0.3 * oneLine.height()) << "large " << large << "; one line " << oneLine;
    EXPECT_NEAR(large.width(), 2 * oneLine.width(), 0.2 * oneLine.width()) << "large " << large << "; one line " << oneLine;
}

// Only the Normal title and its colour may be drawn: the darkest ink must be blue, and the ink
// must centre on the button's middle at 150,50.
TEST_F(UIViewRenderingTests, AButtonCentresItsNormalTitleInItsNormalTitleColour)
{
    auto root = makeView({ {}, { 300, 100 } }, UIColor::whiteColor());
    auto button = std::make_shared<uikit::UIButton>();
    button->setFrame({ { 50, 20 }, { 200, 60 } });
    button->setTitle("Continue", uikit::UIControlState::Normal);
    button->setTitle("Pressed and held", uikit::UIControlState::Highlighted);
    button->setTitleColor(blue, uikit::UIControlState::Normal);
    button->setTitleColor(red, uikit::UIControlState::Highlighted);
    root->addSubview(button);

    auto image = render(*root);

    ASSERT_TRUE(image);
    Ink ink = inkOn(*image, white);
    ASSERT_TRUE(ink.found);
    EXPECT_THAT(ink.darkest, HasColor(blue)) << ink;
    EXPECT_NEAR(ink.midX(), 150, 2) << ink;
    EXPECT_NEAR(ink.midY(), 50, 3) << ink;
    EXPECT_LT(ink.width(), 100) << "one word at 17 points: " << ink;
}

// A NaN origin and a negative width give two views that cannot be placed. Rendering must still
// succeed and draw both the background and the third view.
TEST_F(UIViewRenderingTests, AViewThatCannotBePlacedIsLeftOutAndTheRestDrawn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto root = makeView({ {}, { 50, 50 } }, green);
    root->addSubview(makeView({ { nan, 0 }, { 10, 10 } }, red));
    root->addSubview(makeView({ { 0, 0 }, { -10, 10 } }, red));
    root->addSubview(makeView({ { 20, 20 }, { 10, 10 } }, blue));

    auto image = render(*root);

    ASSERT_TRUE(image);
    EXPECT_THAT(at(*image, { 5, 5 }), HasColor(green));
    EXPECT_THAT(at(*image, { 25, 25 }), HasColor(blue));
}

// A 20000-point glyph must be skipped rather than fail the render, leaving every sampled point the
// background colour.
TEST_F(UIViewRenderingTests, TextInAFontTooLargeForAnyScreenIsLeftOutAndTheRestDrawn)
{
    auto root = makeView({ {}, { 50, 50 } }, green);
    auto label = std::make_shared<uikit::UILabel>();
    label->setFrame({ {}, { 50, 50 } });
    label->setText("W");
    label->setTextColor(red);
    label->setFont(uikit::UIFont::systemFontOfSize(20000));
    root->addSubview(label);

    auto image = render(*root);

    ASSERT_TRUE(image);
    for (CGPoint point : { CGPoint { 1, 1 }, CGPoint { 25, 25 }, CGPoint { 49, 49 } })
        EXPECT_THAT(at(*image, point), HasColor(green));
}

// errorNumber is the errno whose message must appear in the description; code is the Cocoa error
// code expected.
struct UnwritableCase {
    const char* name;
    std::filesystem::path relativePath;
    int errorNumber;
    long code;
};

void PrintTo(const UnwritableCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UIViewRenderingUnwritableTests : public UIViewRenderingTests, public testing::WithParamInterface<UnwritableCase> { };

// Plants a regular file named file and a directory named folder.png, then writes through or onto
// them. Every case must fail with a Cocoa error that carries the path under NSFilePathErrorKey,
// and must leave only those two entries in the folder, so no partial or temporary file survives.
TEST_P(UIViewRenderingUnwritableTests, FailsWithAWriteErrorNamingThePathAndTheReason)
{
    const UnwritableCase& testCase = GetParam();
    lorvane::testing::writeFile(folder / "file", "not a folder");
    std::filesystem::create_directory(folder / "folder.png");
    const std::filesystem::path file = folder / testCase.relativePath;
    auto view = makeView({ {}, { 20, 20 } }, green);
    std::shared_ptr<foundation::NSError> error;

    bool written = uikit::renderViewToPNG(*view, file, &error);

    EXPECT_FALSE(written);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), testCase.code);
    EXPECT_THAT(error->userInfo(), testing::Contains(testing::Pair(foundation::NSFilePathErrorKey, file.string())));
    EXPECT_THAT(error->localizedDescription(), HasSubstr(file.string()));
    // std::generic_category().message gives the standard text for that errno value.
    EXPECT_THAT(error->localizedDescription(), HasSubstr(std::generic_category().message(testCase.errorNumber)));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, testing::UnorderedElementsAre("file", "folder.png")) << "nothing is left behind";
}

// A missing folder and a file used as a folder both map to NSFileNoSuchFileError; writing onto a
// directory maps to NSFileWriteUnknownError.
INSTANTIATE_TEST_SUITE_P(UIViewRenderingTests, UIViewRenderingUnwritableTests,
    testing::Values(UnwritableCase { "a missing folder", "missing/view.png", ENOENT, foundation::NSFileNoSuchFileError },
        UnwritableCase { "under a file", "file/view.png", ENOTDIR, foundation::NSFileNoSuchFileError },
        UnwritableCase { "a folder", "folder.png", EISDIR, foundation::NSFileWriteUnknownError }),
    [](const testing::TestParamInfo<UnwritableCase>& info) { return testNameFrom(info.param.name); });

// Each case gets its own subfolder that holds only card.png once planted. A write may create a new
// file or replace a regular file. It must refuse a FIFO or a symbolic link, dangling or not, with
// a fixed description, and must change neither the kind of entry at that name nor the file a link
// points to.
TEST_F(UIViewRenderingTests, ThePictureGoesOnlyIntoARegularFileOrANewName)
{
    const std::filesystem::path outside = folder / "outside";
    lorvane::testing::writeFile(outside / "precious", "precious");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        const char* refusal;  // null: written
    };
    const Case cases[] = {
        { "a new name", [](const auto&) {}, nullptr },
        { "a regular file", [](const auto& path) { lorvane::testing::writeFile(path, "an earlier picture"); }, nullptr },
        // With no reader, a write that waited would never return.
        { "a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is a FIFO, not a regular file" },
        { "a link to a file", [&](const auto& path) { std::filesystem::create_symlink(outside / "precious", path); },
            "it is a symbolic link, not a regular file" },
        { "a link to nothing", [&](const auto& path) { std::filesystem::create_symlink(outside / "gone", path); },
            "it is a symbolic link, not a regular file" },
    };
    auto view = makeView({ {}, { 20, 20 } }, green);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::filesystem::path place = folder / testCase.name;
        const std::filesystem::path file = place / "card.png";
        std::filesystem::create_directories(place);
        testCase.plant(file);
        // symlink_status does not follow links, so it records the link itself; a refusal must
        // leave this kind unchanged.
        const auto kindBefore = std::filesystem::symlink_status(file).type();
        std::shared_ptr<foundation::NSError> error;

        bool written = uikit::renderViewToPNG(*view, file, &error);

        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(place))
            left.push_back(entry.path().filename().string());
        EXPECT_THAT(left, testing::ElementsAre("card.png")) << "nothing is left behind";
        // The file outside must keep its contents, which shows the write never went through the
        // link.
        EXPECT_EQ(lorvane::testing::readFile(outside / "precious"), "precious");
        if (!testCase.refusal) {
            EXPECT_TRUE(written) << error->localizedDescription();
            auto image = lorvane::testing::PNGImage::load(file);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), 20 * uikit::renderingPixelsPerPoint);
            continue;
        }
        EXPECT_FALSE(written);
        ASSERT_TRUE(error);
        // The description must match exactly: the path in curly quotes, then the refusal reason,
        // then a full stop.
        EXPECT_EQ(error->localizedDescription(), "The file \u201c" + file.string() + "\u201d couldn\u2019t be saved: " + testCase.refusal + ".");
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), kindBefore);
    }
}

// A zero-width view must fail with a Cocoa error naming the path and must create no file at all.
TEST_F(UIViewRenderingTests, AViewWithNoAreaMakesNoPicture)
{
    auto view = makeView({ {}, { 0, 100 } }, green);
    std::shared_ptr<foundation::NSError> error;

    bool written = uikit::renderViewToPNG(*view, folder / "view.png", &error);

    EXPECT_FALSE(written);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_THAT(error->localizedDescription(), HasSubstr((folder / "view.png").string()));
    EXPECT_FALSE(std::filesystem::exists(folder / "view.png"));
}

} // namespace
