/*
 * Finds the card's confirm and cancel buttons once, when the user is made, by walking the view
 * tree for a button whose accessibility identifier matches. tap then sends the found button the
 * touch-up-inside event. accessibilityIdentifier maps an answer to the identifier the search uses,
 * and button maps an answer back to the button that was found.
 */
#include "host/ExtensionSimulatedUser.h"

#include "platform/foundation/NSThread.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIView.h"

#include <string>

namespace host {

namespace {

// The first button with the identifier, depth first from the view itself.
std::shared_ptr<uikit::UIButton> findButton(const std::shared_ptr<uikit::UIView>& view, const std::string& identifier)
{
    if (!view)
        return nullptr;
    // The view itself is checked before its subviews, so a matching button is returned even when a
    // button nested inside it has the same identifier. A view that is not a button still has its
    // subviews searched.
    if (auto button = std::dynamic_pointer_cast<uikit::UIButton>(view); button && button->accessibilityIdentifier() == identifier)
        return button;
    for (const auto& subview : view->subviews()) {
        if (auto found = findButton(subview, identifier))
            return found;
    }
    return nullptr;
}

} // namespace

ExtensionSimulatedUser::ExtensionSimulatedUser(const std::shared_ptr<uikit::UIView>& card)
    : m_confirm(findButton(card, accessibilityIdentifier(ExtensionOptions::Answer::Confirm)))
    , m_cancel(findButton(card, accessibilityIdentifier(ExtensionOptions::Answer::Cancel)))
{
    MAIN_THREAD_ONLY();
}

const char* ExtensionSimulatedUser::accessibilityIdentifier(ExtensionOptions::Answer answer)
{
    switch (answer) {
    case ExtensionOptions::Answer::Confirm: return "confirm";
    case ExtensionOptions::Answer::Cancel: return "cancel";
    case ExtensionOptions::Answer::Ask: break;
    }
    return "";
}

const std::shared_ptr<uikit::UIButton>& ExtensionSimulatedUser::button(ExtensionOptions::Answer answer) const
{
    // Static, so the reference handed back outlives the call; it is const and never set, so it is
    // always null.
    static const std::shared_ptr<uikit::UIButton> none;
    switch (answer) {
    case ExtensionOptions::Answer::Confirm: return m_confirm;
    case ExtensionOptions::Answer::Cancel: return m_cancel;
    case ExtensionOptions::Answer::Ask: break;
    }
    return none;
}

bool ExtensionSimulatedUser::tap(ExtensionOptions::Answer answer)
{
    MAIN_THREAD_ONLY();
    // Ask leaves the card open, so it succeeds without looking for a button.
    if (answer == ExtensionOptions::Answer::Ask)
        return true;
    const std::shared_ptr<uikit::UIButton>& target = button(answer);
    if (!target)
        return false;
    target->sendActionsForControlEvents(uikit::UIControlEvents::TouchUpInside);
    return true;
}

} // namespace host
