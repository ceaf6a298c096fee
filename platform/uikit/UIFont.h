#pragma once

#include "platform/runtime/NSObject.h"

#include <filesystem>
#include <memory>
#include <string>

namespace uikit {

// A typeface at a size, found in the machine's font catalogue (fontconfig's
// configuration, loaded once per process and shared with text layout).
// Fonts are immutable; the factories may be called from any thread.
class UIFont final : public runtime::NSObject {
    RUNTIME_OBJECT(UIFont)
public:
    enum class Slant {
        Upright,
        Italic,
        Oblique,
    };

    // One installed face, as the catalogue describes it: enough for text
    // layout to pick the very same face again.
    struct Face {
        std::string postScriptName;
        std::string familyName;
        std::filesystem::path file;  // empty only for the last-resort system font
        int weight = 400;            // OpenType scale: 100 thin, 400 regular, 700 bold, 900 black
        Slant slant = Slant::Upright;
        double width = 100;          // percent of the family's normal width
    };

    // The installed face whose PostScript name or full name is exactly the
    // name, case and all; null when the machine has none.
    static std::shared_ptr<UIFont> fontWithName(const std::string& name, double size);
    // The catalogue's best face for "sans-serif". Never null: a machine with
    // no fonts at all still gets a font that text layout falls back from.
    static std::shared_ptr<UIFont> systemFontOfSize(double size);

    UIFont(Face face, double pointSize);

    // The PostScript name.
    const std::string& fontName() const { return m_face.postScriptName; }
    const std::string& familyName() const { return m_face.familyName; }
    double pointSize() const { return m_pointSize; }
    const Face& face() const { return m_face; }

private:
    Face m_face;
    double m_pointSize;
};

} // namespace uikit
