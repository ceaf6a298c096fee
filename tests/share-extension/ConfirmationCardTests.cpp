/*
 * Shows the share extension's confirmation card in a window and checks what it displays: texts
 * that depend on how many files are offered, the raw keys when the bundle has no table, and the
 * colours, corner radii and fonts of each view. The fixture's show sets the main bundle, builds
 * the controller from its interface file, attaches an extension context and makes the controller
 * the window's root, and the tests then read the controller's outlets. RenderedCard draws the
 * controller's view to a PNG and reads pixels back, so later tests can check rounding, clipping
 * and what stays visible after the card's frame changes.
 */
#include "share-extension/ShareViewController.h"

#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CGPath.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView+Rendering.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/PNGImage.h"
#include "tests/support/SavedAppGroupState.h"
#include "tests/support/ShareInterfaceFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// The card as the share extension shows it: its interface file, its bundle
// as the main one, a request offering the given number of files.
class ConfirmationCard : public ::testing::Test {
protected:
    // show may run several times in one test, and each call replaces the main bundle, the
    // controller and the window's root. A bundle that fails to load reports its error text.
    void show(size_t offered, const fs::path& bundlePath = LORVANE_EXTENSION_EXECUTABLE ".appex")
    {
        std::shared_ptr<foundation::NSError> error;
        auto bundle = foundation::NSBundle::bundleWithPath(bundlePath, &error);
        ASSERT_TRUE(bundle) << error->localizedDescription();
        foundation::NSBundle::setMainBundle(bundle);

        m_controller = testing::shareViewControllerFromInterfaceFile();
        ASSERT_TRUE(m_controller);

        // Attachments of no accepted type: counted, never loaded.
        extension::NSExtensionItem::Attachments attachments;
        // Every attachment points at the same plain-text file, because only the number of offered
        // files matters to the texts.
        for (size_t index = 0; index < offered; ++index)
            attachments.push_back(extension::NSItemProvider::create(foundation::NSURL::fileURLWithPath("/tmp/notes.txt"), foundation::kUTTypePlainText));
        auto item = extension::NSExtensionItem::create();
        item->setAttachments(std::move(attachments));
        // The context is attached before the controller becomes the window's root, so the offered
        // count is already present when the card is shown.
        m_controller->setExtensionContext(extension::NSExtensionContext::create({ item }));
        m_window->setRootViewController(m_controller);
    }

    // A bundle like the extension's but without a localization table.
    fs::path bundleWithoutTable()
    {
        fs::path copy = m_folder / "NoTable.appex";
        // The whole bundle is copied, so the only difference from the real one is the removed
        // en.lproj folder, and texts looked up in it fall back to their keys.
        fs::copy(LORVANE_EXTENSION_EXECUTABLE ".appex", copy, fs::copy_options::recursive);
        fs::remove_all(copy / "en.lproj");
        return copy;
    }

    // Compares each component exactly with its 0 to 255 value divided by 255, so 103 becomes about
    // 0.404, and requires full opacity. The what argument names the view in failure messages.
    // ASSERT stops a null colour from being dereferenced and ends only this helper.
    static void expectColor(const std::shared_ptr<uikit::UIColor>& color, std::array<int, 3> components, const char* what)
    {
        ASSERT_TRUE(color) << what;
        EXPECT_EQ(color->red(), components[0] / 255.0) << what;
        EXPECT_EQ(color->green(), components[1] / 255.0) << what;
        EXPECT_EQ(color->blue(), components[2] / 255.0) << what;
        EXPECT_EQ(color->alpha(), 1.0) << what;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    testing::SavedAppGroupState m_saved;
    testing::TemporaryFolder m_folder { "lorvane-card" };
    std::shared_ptr<uikit::UIWindow> m_window = uikit::UIWindow::create(uikit::UIApplication::create({}));
    std::shared_ptr<ShareViewController> m_controller;
};

TEST_F(ConfirmationCard, ShowsItsLocalizedTextsAndCountsTheOfferedFiles)
{
    // Both 0 and 1 take the singular description; only 2 reaches the plural text with the count in
    // it.
    for (size_t offered : { 0, 1, 2 }) {
        SCOPED_TRACE(offered);
        show(offered);

        EXPECT_EQ(m_controller->labelTitle->text(), "Share with Quindle");
        EXPECT_EQ(m_controller->labelDescription->text(),
            offered == 2 ? "Quindle will receive 2 selected files for editing." : "Quindle will receive the selected file for editing.");
        EXPECT_EQ(m_controller->labelSupportedTypes->text(), "Images and PDF documents are supported");
        EXPECT_EQ(m_controller->buttonConfirm->titleForState(uikit::UIControlState::Normal), "Share");
        EXPECT_EQ(m_controller->buttonCancel->titleForState(uikit::UIControlState::Normal), "Cancel");
    }
}

TEST_F(ConfirmationCard, AnInputItemOfAnotherKindGivesTheSingularTextWhileTheFirstItemStillLoads)
{
    // The controller is set up by hand rather than through show, because this context adds a
    // second input item that is a plain string, not an extension item.
    std::shared_ptr<foundation::NSError> error;
    foundation::NSBundle::setMainBundle(foundation::NSBundle::bundleWithPath(LORVANE_EXTENSION_EXECUTABLE ".appex", &error));
    m_controller = testing::shareViewControllerFromInterfaceFile();
    ASSERT_TRUE(m_controller);
    testing::writeFile(m_folder / "a.jpg", "first");
    testing::writeFile(m_folder / "b.jpg", "second");
    auto loads = std::make_shared<extension::ItemProviderLoadTracker>();
    auto item = extension::NSExtensionItem::create();
    item->setAttachments(extension::NSExtensionItem::Attachments {
        extension::NSItemProvider::create(foundation::NSURL::fileURLWithPath(m_folder / "a.jpg"), foundation::kUTTypeJPEG, loads),
        extension::NSItemProvider::create(foundation::NSURL::fileURLWithPath(m_folder / "b.jpg"), foundation::kUTTypeJPEG, loads) });
    m_controller->setExtensionContext(extension::NSExtensionContext::create({ item, foundation::NSString::create("not an extension item") }));

    m_window->setRootViewController(m_controller);
    // Runs the main run loop for up to 20 seconds until the tracker reports every load delivered,
    // then drains the main queue so that work queued by the completions has run before the checks.
    ASSERT_TRUE(foundation::NSRunLoop::runMainUntil([&] { return loads->allDelivered(); }, std::chrono::seconds(20)));
    foundation::NSRunLoop::drainMainQueue();

    // Both JPEGs of the first item load, yet the description stays singular.
    EXPECT_EQ(m_controller->labelDescription->text(), "Quindle will receive the selected file for editing.");
    EXPECT_EQ(m_controller->sharedImageData.size(), 2u);
}

TEST_F(ConfirmationCard, WithoutATableShowsTheKeysThemselves)
{
    show(2, bundleWithoutTable());

    EXPECT_EQ(m_controller->labelTitle->text(), "share-extension-title");
    EXPECT_EQ(m_controller->labelDescription->text(), "share-extension-description");
    EXPECT_EQ(m_controller->labelSupportedTypes->text(), "share-extension-supported-types");
    EXPECT_EQ(m_controller->buttonConfirm->titleForState(uikit::UIControlState::Normal), "share-extension--save");
    EXPECT_EQ(m_controller->buttonCancel->titleForState(uikit::UIControlState::Normal), "share-extension-cancel");
}

TEST_F(ConfirmationCard, GivesEachViewItsColoursRadiiAndFonts)
{
    show(1);
    ShareViewController& card = *m_controller;
    constexpr auto normal = uikit::UIControlState::Normal;

    expectColor(card.viewContent->backgroundColor(), { 255, 255, 255 }, "viewContent");
    expectColor(card.buttonBack->backgroundColor(), { 234, 235, 246 }, "buttonBack");
    expectColor(card.labelTitle->textColor(), { 160, 157, 184 }, "labelTitle");
    expectColor(card.labelDescription->textColor(), { 87, 84, 111 }, "labelDescription");
    expectColor(card.viewSupportedTypes->backgroundColor(), { 234, 235, 246 }, "viewSupportedTypes");
    expectColor(card.labelSupportedTypes->textColor(), { 46, 41, 61 }, "labelSupportedTypes");
    expectColor(card.buttonConfirm->titleColorForState(normal), { 255, 255, 255 }, "buttonConfirm title");
    expectColor(card.buttonConfirm->backgroundColor(), { 103, 129, 255 }, "buttonConfirm");
    expectColor(card.buttonCancel->titleColorForState(normal), { 160, 157, 184 }, "buttonCancel title");
    // Only the alpha of the cancel button's background is checked, so it must be fully transparent
    // whatever its colour.
    EXPECT_EQ(card.buttonCancel->backgroundColor()->alpha(), 0.0);

    // viewContent's layer radius is 0 even though the rendered card has rounded top corners, so
    // that rounding does not come from cornerRadius. Of these views, only buttonBack masks to its
    // bounds.
    const std::pair<uikit::UIView*, double> radii[] = { { card.buttonBack.get(), 14 }, { card.viewSupportedTypes.get(), 16 },
        { card.buttonConfirm.get(), 16 }, { card.buttonCancel.get(), 16 }, { card.viewContent.get(), 0 } };
    for (const auto& [view, radius] : radii) {
        EXPECT_EQ(view->layer()->cornerRadius(), radius);
        EXPECT_EQ(view->layer()->masksToBounds(), view == card.buttonBack.get());
    }

    const std::pair<uikit::UILabel*, double> fonts[] = { { card.labelTitle.get(), 15 }, { card.labelDescription.get(), 12 },
        { card.labelSupportedTypes.get(), 12 } };
    for (const auto& [label, size] : fonts) {
        ASSERT_TRUE(label->font());
        EXPECT_EQ(label->font()->pointSize(), size);
    }
}

// The card drawn as a person sees it, read back; points map to pixels.
class RenderedCard {
public:
    // A failed render or an unreadable file is reported as a non-fatal expectation; the object is
    // still built, and atCard then answers transparent pixels.
    RenderedCard(const uikit::UIView& view, const fs::path& file)
    {
        std::shared_ptr<foundation::NSError> error;
        EXPECT_TRUE(uikit::renderViewToPNG(view, file, &error)) << (error ? error->localizedDescription() : "");
        m_picture = testing::PNGImage::load(file);
        EXPECT_TRUE(m_picture) << file;
    }

    // The pixel under the point (x, y) of the card, whose top-left corner is
    // at cardOrigin in the picture's view; a transparent one without a picture.
    testing::Pixel atCard(uikit::CGPoint cardOrigin, double x, double y) const
    {
        if (!m_picture)
            return {};
        // Adds the card's origin, scales by renderingPixelsPerPoint and truncates. At a scale of 2
        // with an origin x of 0, a card x of 0.5 lands on pixel column 1 and 389.5 lands on column
        // 779.
        return m_picture->pixel(static_cast<int>((cardOrigin.x + x) * uikit::renderingPixelsPerPoint),
            static_cast<int>((cardOrigin.y + y) * uikit::renderingPixelsPerPoint));
    }

private:
    std::optional<testing::PNGImage> m_picture;
};

bool isWhite(const testing::Pixel& pixel)
{
    return pixel.alpha == 255 && pixel.red == 255 && pixel.green == 255 && pixel.blue == 255;
}

// The dimmed screen behind the card.
bool isDimmed(const testing::Pixel& pixel)
{
    // Accepts a narrow alpha band from 100 to 104 rather than a single value; the colour itself
    // must be pure black.
    return pixel.alpha >= 100 && pixel.alpha <= 104 && pixel.red == 0 && pixel.green == 0 && pixel.blue == 0;
}

bool isRed(const testing::Pixel& pixel)
{
    return pixel.alpha == 255 && pixel.red == 255 && pixel.green == 0 && pixel.blue == 0;
}

TEST_F(ConfirmationCard, OnlyTheTopCornersOfTheCardAreRounded)
{
    show(1);
    const uikit::CGPoint card = m_controller->viewContent->frame().origin;

    RenderedCard picture(*m_controller->view(), m_folder / "card.png");

    // Radius 20: a point 3 points in from a top corner lies outside the curve, one 10 in lies inside.
    for (double x : { 1.0, 3.0 })
        EXPECT_TRUE(isDimmed(picture.atCard(card, x, x))) << x;
    EXPECT_TRUE(isDimmed(picture.atCard(card, 389, 1)));
    // Seen from the top-left curve's centre at (20, 20), the point (3, 3) is about 24 points away
    // and (10, 10) is about 14, which puts them on either side of the radius.
    EXPECT_TRUE(isWhite(picture.atCard(card, 10, 10)));
    EXPECT_TRUE(isWhite(picture.atCard(card, 195, 1)));
    // Points half a point inside the bottom corners are white, so the bottom corners stay square.
    EXPECT_TRUE(isWhite(picture.atCard(card, 0.5, 389.5)));
    EXPECT_TRUE(isWhite(picture.atCard(card, 389.5, 389.5)));
}

TEST_F(ConfirmationCard, TheBackButtonClipsItsContentAndTheSupportedTypesBoxDoesNot)
{
    show(1);
    const uikit::CGPoint card = m_controller->viewContent->frame().origin;
    // The static_cast gives the braced list a single pointer type, because the button and the box
    // have different static types. Each box then gets a red subview covering its whole bounds.
    for (uikit::UIView* box : { static_cast<uikit::UIView*>(m_controller->buttonBack.get()), m_controller->viewSupportedTypes.get() }) {
        auto content = uikit::UIView::create(box->bounds());
        content->setBackgroundColor(uikit::UIColor::initWithRed(1, 0, 0, 1));
        box->addSubview(content);
    }
    const uikit::CGPoint back = m_controller->buttonBack->frame().origin;
    const uikit::CGPoint types = m_controller->viewSupportedTypes->frame().origin;

    RenderedCard picture(*m_controller->view(), m_folder / "card.png");

    // A point 14 in from buttonBack's corner is red, but a point half a point in is not, because
    // its masked radius-14 rounding clips the subview. The supported-types box has radius 16 but
    // does not mask, so red shows right at its corner.
    EXPECT_TRUE(isRed(picture.atCard(card, back.x + 14, back.y + 14)));
    EXPECT_FALSE(isRed(picture.atCard(card, back.x + 0.5, back.y + 0.5)));
    EXPECT_TRUE(isRed(picture.atCard(card, types.x + 0.5, types.y + 0.5)));
}

TEST_F(ConfirmationCard, WhatLiesOutsideTheCardsLoadTimeBoundsIsNotShownAfterItGrows)
{
    show(1);
    uikit::CGRect frame = m_controller->viewContent->frame();
    // Moves the top edge up 100 points and adds 100 to the height, so the bottom edge stays where
    // it was.
    frame.origin.y -= 100;
    frame.size.height += 100;
    m_controller->viewContent->setFrame(frame);

    RenderedCard picture(*m_controller->view(), m_folder / "card.png");

    // Measured from the new origin, y 370 is inside the card's load-time height and shows white,
    // and y 450 lies beyond it and shows the dim. The point (1, 1) falls in the rounded top-left
    // corner.
    EXPECT_TRUE(isWhite(picture.atCard(frame.origin, 195, 370)));
    EXPECT_TRUE(isDimmed(picture.atCard(frame.origin, 195, 450)));
    EXPECT_TRUE(isDimmed(picture.atCard(frame.origin, 1, 1)));
}

} // namespace
} // namespace lorvane
