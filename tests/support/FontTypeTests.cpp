/*
 * Tests the font roles. Each of the five cases, in allCases order, must map to one typeface name
 * and back, hash like that name, equal only itself, and reject near-miss names. Each role's font
 * must also keep the requested size, using the named typeface where the machine has it and the
 * system font otherwise.
 */
#include "support/FontType.h"

#include "platform/uikit/UIFont.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lorvane {
namespace {

TEST(FontType, EveryRoleRoundTripsThroughItsTypefaceNameAndNothingElseMatches)
{
    const std::vector<std::string> names = { "AvenirNext-Medium", "AvenirNext-MediumItalic", "AvenirNext-DemiBold", "AvenirNext-Bold",
        "Noteworthy-Bold" };
    // Pins the count, so the index loops below cover every case and stay within names.
    ASSERT_EQ(FontType::allCases().size(), names.size());

    for (size_t index = 0; index < names.size(); ++index) {
        const FontType role = FontType::allCases()[index];
        EXPECT_EQ(role.rawValue(), names[index]);
        EXPECT_EQ(FontType::fromRawValue(names[index]), role);
        EXPECT_EQ(std::hash<FontType> {}(role), std::hash<std::string_view> {}(names[index]));
        for (size_t other = 0; other < names.size(); ++other)
            EXPECT_EQ(role == FontType::allCases()[other], index == other);
    }
    EXPECT_EQ(FontType::allCases()[4], FontType(FontType::noteWorthyBold));
    // Lookup is exact, so a change of case, a trailing space, the empty string or a bare weight
    // all fail.
    for (const char* text : { "avenirnext-medium", "AvenirNext-Medium ", "", "medium", "Noteworthy-bold" })
        EXPECT_FALSE(FontType::fromRawValue(text)) << text;
}

TEST(FontType, AFontTheMachineLacksFallsBackToTheSystemFontOfTheSameSize)
{
    for (FontType role : FontType::allCases()) {
        for (double size : { 12.0, 15.0 }) {
            auto font = role.font(size);
            ASSERT_TRUE(font);
            EXPECT_EQ(font->pointSize(), size);
            // The expected name is worked out on each machine, because which typefaces are
            // installed varies.
            const bool machineHasIt = uikit::UIFont::fontWithName(std::string(role.rawValue()), size) != nullptr;
            const std::string expected = machineHasIt ? std::string(role.rawValue()) : uikit::UIFont::systemFontOfSize(size)->fontName();
            EXPECT_EQ(font->fontName(), expected) << role.rawValue();
        }
    }
}

} // namespace
} // namespace lorvane
