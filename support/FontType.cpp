/*
 * Maps each font role to its typeface name and back, and loads the named font, falling back to the
 * system font.
 */
#include "support/FontType.h"

#include "platform/uikit/UIFont.h"

#include <algorithm>
#include <string>

namespace lorvane {

std::optional<FontType> FontType::fromRawValue(std::string_view rawValue)
{
    const auto& roles = allCases();
    // A linear search over the five roles, comparing names exactly and case-sensitively:
    // "AvenirNext-Bold" gives bold, and any other spelling gives none.
    auto found = std::find_if(roles.begin(), roles.end(), [rawValue](FontType role) { return role.rawValue() == rawValue; });
    if (found == roles.end())
        return std::nullopt;
    return *found;
}

const std::array<FontType, 5>& FontType::allCases()
{
    static constexpr std::array<FontType, 5> roles { medium, mediumItalic, demiBold, bold, noteWorthyBold };
    return roles;
}

std::string_view FontType::rawValue() const
{
    switch (m_role) {
    case medium: return "AvenirNext-Medium";
    case mediumItalic: return "AvenirNext-MediumItalic";
    case demiBold: return "AvenirNext-DemiBold";
    case bold: return "AvenirNext-Bold";
    // This role breaks out of the switch so its name is returned after it, a return that also
    // covers any other value m_role might hold.
    case noteWorthyBold: break;
    }
    return "Noteworthy-Bold";
}

std::shared_ptr<uikit::UIFont> FontType::font(double size) const
{
    if (auto named = uikit::UIFont::fontWithName(std::string(rawValue()), size))
        return named;
    // Silently: the label still shows its text, in the system's face.
    return uikit::UIFont::systemFontOfSize(size);
}

} // namespace lorvane
