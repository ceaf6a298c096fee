#pragma once

#include "host/ExtensionCommandLine.h"

#include <memory>

namespace uikit {
class UIButton;
class UIView;
}

namespace host {

// The person in front of the card, as the extension main plays them: finds
// the confirm and cancel buttons by their accessibility identifiers and taps
// the one an answer names. The buttons are looked for once, when the user is
// made. Main thread only, like the views it touches.
class ExtensionSimulatedUser {
public:
    explicit ExtensionSimulatedUser(const std::shared_ptr<uikit::UIView>& card);

    // "confirm" or "cancel"; empty for Ask, which names no button.
    static const char* accessibilityIdentifier(ExtensionOptions::Answer answer);

    // Null when the card has no button with the answer's identifier.
    const std::shared_ptr<uikit::UIButton>& button(ExtensionOptions::Answer answer) const;
    // Both buttons are there, so a person could choose between them.
    bool canChoose() const { return m_confirm && m_cancel; }
    // Taps the answer's button as a finger lifted inside it would. False,
    // tapping nothing, when the card has no such button. Ask taps nothing
    // and is no failure.
    [[nodiscard]] bool tap(ExtensionOptions::Answer answer);

private:
    std::shared_ptr<uikit::UIButton> m_confirm;
    std::shared_ptr<uikit::UIButton> m_cancel;
};

} // namespace host
