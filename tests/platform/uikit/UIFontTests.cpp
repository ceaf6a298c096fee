/*
 * Tests UIFont's lookups against the fonts that fc-list reports on the machine running the tests,
 * so every expectation comes from the installed catalogue rather than from fixed names.
 * listInstalledFonts runs fc-list once and parses its tab-separated lines. The fixture fails any
 * test when nothing is listed. The tests cover exact PostScript and full-name lookups, null for
 * names that nearly match, the system font, and registration with the runtime.
 */
#include "platform/runtime/ClassRegistry.h"
#include "platform/uikit/UIFont.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using uikit::UIFont;

namespace {

// One installed face as fc-list, the catalogue's own listing tool, reports it.
struct ListedFont {
    std::string postScriptName;
    // fc-list gives comma-separated lists here, so a face may have several full names and
    // families.
    std::vector<std::string> fullNames;
    std::vector<std::string> families;
    std::filesystem::path file;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream input(text);
    for (std::string part; std::getline(input, part, separator);)
        parts.push_back(part);
    return parts;
}

std::vector<ListedFont> listInstalledFonts()
{
    std::vector<ListedFont> fonts;
    // Asks for one line per face with four tab-separated fields and discards error output. If
    // popen fails, the list is empty.
    FILE* listing = popen("fc-list --format '%{postscriptname}\\t%{fullname}\\t%{family}\\t%{file}\\n' 2>/dev/null", "r");
    if (!listing)
        return fonts;
    std::string output;
    char buffer[4096];
    // Reads until fread returns zero, at end of output or on error.
    while (size_t count = fread(buffer, 1, sizeof buffer, listing))
        output.append(buffer, count);
    pclose(listing);
    for (const std::string& line : split(output, '\n')) {
        std::vector<std::string> fields = split(line, '\t');
        // Skips lines without exactly four fields or with no PostScript name, so every listed font
        // has a non-empty one.
        if (fields.size() == 4 && !fields[0].empty())
            fonts.push_back({ fields[0], split(fields[1], ','), split(fields[2], ','), fields[3] });
    }
    return fonts;
}

// Listed once per test program.
const std::vector<ListedFont>& installedFonts()
{
    // Filled on the first call and reused by every later test.
    static const std::vector<ListedFont> fonts = listInstalledFonts();
    return fonts;
}

// DejaVu Sans where the machine has it, else the first font listed.
const ListedFont& someInstalledFont()
{
    auto dejaVu = std::ranges::find(installedFonts(), "DejaVuSans", &ListedFont::postScriptName);
    // front() relies on SetUp having asserted the list is non-empty; gtest skips the test body
    // after a fatal failure in SetUp.
    return dejaVu != installedFonts().end() ? *dejaVu : installedFonts().front();
}

// Exact, case-sensitive match against the PostScript name or any full name.
bool isInstalledName(const std::string& name)
{
    return std::ranges::any_of(installedFonts(), [&](const ListedFont& font) {
        return font.postScriptName == name || std::ranges::find(font.fullNames, name) != font.fullNames.end();
    });
}

class UIFontTests : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(installedFonts().empty()) << "fc-list names no installed font"; }
};

TEST_F(UIFontTests, FindsAnInstalledFontByItsExactPostScriptName)
{
    const ListedFont& listed = someInstalledFont();

    auto font = UIFont::fontWithName(listed.postScriptName, 13.5);

    ASSERT_TRUE(font) << listed.postScriptName;
    EXPECT_EQ(font->fontName(), listed.postScriptName);
    EXPECT_EQ(font->pointSize(), 13.5);
    EXPECT_THAT(listed.families, testing::Contains(font->familyName()));
    EXPECT_EQ(font->face().file, listed.file);
}

TEST_F(UIFontTests, FindsAnInstalledFontByItsFullNameAndNamesItByItsPostScriptName)
{
    const ListedFont& listed = someInstalledFont();
    ASSERT_FALSE(listed.fullNames.empty()) << listed.postScriptName << " has no full name";
    const std::string& fullName = listed.fullNames.front();
    auto sameFullName = [&](const ListedFont& font) { return std::ranges::find(font.fullNames, fullName) != font.fullNames.end(); };
    // The full name must be unique among the listings; otherwise the lookup could rightly return a
    // different face.
    ASSERT_EQ(std::ranges::count_if(installedFonts(), sameFullName), 1) << "the full name " << fullName << " names one font";

    auto font = UIFont::fontWithName(fullName, 17);

    ASSERT_TRUE(font) << fullName;
    EXPECT_EQ(font->fontName(), listed.postScriptName);
    EXPECT_EQ(font->face().file, listed.file);
}

TEST_F(UIFontTests, GivesNullForANameNoInstalledFontHasExactly)
{
    const std::string postScriptName = someInstalledFont().postScriptName;
    // Near misses: empty, a trailing space, one character short, and a name assumed absent. The
    // PostScript name is non-empty, so substr is always valid.
    std::vector<std::string> names { "", postScriptName + " ", postScriptName.substr(0, postScriptName.size() - 1), "AvenirNext-DemiBold" };
    std::string lowerCase = postScriptName;
    std::ranges::transform(lowerCase, lowerCase.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    names.push_back(lowerCase);
    // A family name alone, where the machine has one that is no font's own name.
    for (const ListedFont& font : installedFonts()) {
        for (const std::string& family : font.families) {
            if (!isInstalledName(family)) {
                names.push_back(family);
                break;
            }
        }
    }
    // Drops any candidate that is in fact installed, such as a lower-case form that happens to
    // exist, then requires at least four to remain.
    std::erase_if(names, [](const std::string& name) { return isInstalledName(name); });
    ASSERT_GE(names.size(), 4u);

    for (const std::string& name : names)
        EXPECT_EQ(UIFont::fontWithName(name, 17), nullptr) << "'" << name << "'";
}

TEST_F(UIFontTests, TheSystemFontIsAnInstalledFontAtTheSizeAsked)
{
    for (double size : { 17.0, 9.5 }) {
        auto font = UIFont::systemFontOfSize(size);

        ASSERT_TRUE(font);
        // Compared exactly, since the size is expected to be stored as given.
        EXPECT_EQ(font->pointSize(), size);
        EXPECT_TRUE(isInstalledName(font->fontName())) << font->fontName();
        EXPECT_TRUE(std::filesystem::is_regular_file(font->face().file)) << font->face().file;
    }
}

TEST_F(UIFontTests, IsKnownToTheRuntimeByName)
{
    const runtime::Class* cls = runtime::ClassRegistry::shared().find("UIFont");

    ASSERT_TRUE(cls);
    // The registry hands out the same Class object that staticClass returns.
    EXPECT_EQ(cls, &UIFont::staticClass());
}

} // namespace
