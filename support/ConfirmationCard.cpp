/*
 * Styles the confirmation card's eight outlets on the main thread. First, connected checks every
 * outlet and stops the process, naming any that is missing. Only then does each view get its
 * colours, corner radii, fonts and texts. Texts come from the main bundle through localized; the
 * description's format takes the caller's selection text as its one argument, wrapped as a
 * platform string. Colours are given as 0-255 components and scaled to fractions.
 */
#include "support/ConfirmationCard.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/Fatal.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIRectCorner.h"
#include "support/FontType.h"
#include "support/Localization.h"
#include "support/RoundCorners.h"

#include <string>

namespace lorvane {

namespace {

// A colour of the card's palette, given in 0-255 components.
std::shared_ptr<uikit::UIColor> paletteColor(int red, int green, int blue)
{
    // Each component is divided by the double 255.0, so there is no integer truncation: 234
    // becomes about 0.918. Alpha is always 1, so every palette colour is opaque.
    return uikit::UIColor::initWithRed(red / 255.0, green / 255.0, blue / 255.0, 1.0);
}

// Turns an outlet into a reference so the styling reads as plain views; the name goes into the
// fatal message, so the message says which outlet was left unconnected.
template<typename View>
View& connected(const std::shared_ptr<View>& outlet, const char* name)
{
    if (!outlet)
        runtime::fatalError(std::string("the confirmation card's outlet ") + name + " is not connected");
    return *outlet;
}

// The main bundle's text for the key; the key itself without a bundle, as
// without a table.
std::string text(const char* key)
{
    // The main bundle is asked for on every text; localized needs a bundle reference, so a null
    // bundle falls back to the key.
    auto bundle = foundation::NSBundle::mainBundle();
    return bundle ? localized(key, *bundle) : key;
}

std::string text(const char* key, const std::string& argument)
{
    // Without a bundle, the key comes back unformatted and the argument is dropped.
    auto bundle = foundation::NSBundle::mainBundle();
    // The argument is wrapped as a platform string so that the text's %@ takes it; no table name
    // means the default table.
    return bundle ? localized(key, *bundle, std::nullopt, { foundation::NSString::create(argument) }) : key;
}

} // namespace

void styleConfirmationCard(const CardOutlets& outlets, const std::function<std::string()>& selectedFilesText)
{
    MAIN_THREAD_ONLY();
    // All eight outlets are checked before any is styled, so a missing one stops the process
    // before the card is half styled.
    uikit::UIView& viewContent = connected(outlets.viewContent, "viewContent");
    uikit::UIButton& buttonBack = connected(outlets.buttonBack, "buttonBack");
    uikit::UILabel& labelTitle = connected(outlets.labelTitle, "labelTitle");
    uikit::UILabel& labelDescription = connected(outlets.labelDescription, "labelDescription");
    uikit::UIView& viewSupportedTypes = connected(outlets.viewSupportedTypes, "viewSupportedTypes");
    uikit::UILabel& labelSupportedTypes = connected(outlets.labelSupportedTypes, "labelSupportedTypes");
    uikit::UIButton& buttonConfirm = connected(outlets.buttonConfirm, "buttonConfirm");
    uikit::UIButton& buttonCancel = connected(outlets.buttonCancel, "buttonCancel");

    // tint is shared by the back button and the supported-types view; muted by the title and the
    // cancel title.
    const auto tint = paletteColor(234, 235, 246);
    const auto muted = paletteColor(160, 157, 184);
    constexpr auto normal = uikit::UIControlState::Normal;

    // The card's top corners round into the sheet it rises from; its bottom sits on the screen's edge.
    roundCorners(viewContent, uikit::UIRectCornerTopLeft | uikit::UIRectCornerTopRight, 20);
    viewContent.setBackgroundColor(uikit::UIColor::whiteColor());

    buttonBack.setBackgroundColor(tint);
    buttonBack.layer()->setCornerRadius(14);
    // Only the back button also clips its sublayers to the rounded corners; the other layers round
    // only their own background.
    buttonBack.layer()->setMasksToBounds(true);

    labelTitle.setText(text(localizationKey::title));
    labelTitle.setTextColor(muted);
    labelTitle.setFont(FontType(FontType::demiBold).font(15));

    // selectedFilesText is called here, once, just when the description is set, not when the card
    // is styled further.
    labelDescription.setText(text(localizationKey::description, selectedFilesText()));
    labelDescription.setTextColor(paletteColor(87, 84, 111));
    labelDescription.setFont(FontType(FontType::medium).font(12));

    viewSupportedTypes.setBackgroundColor(tint);
    viewSupportedTypes.layer()->setCornerRadius(16);

    labelSupportedTypes.setText(text(localizationKey::supportedTypes));
    labelSupportedTypes.setTextColor(paletteColor(46, 41, 61));
    labelSupportedTypes.setFont(FontType(FontType::demiBold).font(12));

    buttonConfirm.setTitle(text(localizationKey::save), normal);
    buttonConfirm.setTitleColor(uikit::UIColor::whiteColor(), normal);
    buttonConfirm.setBackgroundColor(paletteColor(103, 129, 255));
    buttonConfirm.layer()->setCornerRadius(16);

    buttonCancel.setTitle(text(localizationKey::cancel), normal);
    buttonCancel.setTitleColor(muted, normal);
    buttonCancel.setBackgroundColor(uikit::UIColor::clearColor());
    buttonCancel.layer()->setCornerRadius(16);
}

} // namespace lorvane
