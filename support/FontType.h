#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace uikit {
class UIFont;
}

namespace lorvane {

// A role in which the card styles text, known by the name of its typeface.
// Equality and hashing follow that name.
class FontType {
public:
    enum Role {
        medium,
        mediumItalic,
        demiBold,
        bold,
        noteWorthyBold,
    };

    constexpr FontType(Role role)
        : m_role(role)
    {
    }

    // The role whose typeface name is exactly the text, else none.
    static std::optional<FontType> fromRawValue(std::string_view rawValue);
    // Every role, in the order above.
    static const std::array<FontType, 5>& allCases();

    // The typeface name.
    std::string_view rawValue() const;

    // The role's typeface at the size, or, when the machine has no font of
    // that name, the system font of the same size; never null.
    std::shared_ptr<uikit::UIFont> font(double size) const;

    bool operator==(const FontType&) const = default;

private:
    Role m_role;
};

} // namespace lorvane

// Hashes a role as its typeface name hashes.
template<>
struct std::hash<lorvane::FontType> {
    size_t operator()(const lorvane::FontType& type) const noexcept { return std::hash<std::string_view> {}(type.rawValue()); }
};
