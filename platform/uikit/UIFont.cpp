#include "platform/uikit/UIFont.h"

#include "platform/runtime/ClassBuilder.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace uikit {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* objects) const { FcObjectSetDestroy(objects); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The catalogue: fontconfig's current configuration, initialised once and
// referenced for the life of the process. Text layout initialises and uses
// the same current configuration, so the process holds one. Null when the
// machine's configuration cannot be loaded.
FcConfig* fontCatalogue()
{
    static FcConfig* const config = []() -> FcConfig* {
        if (!FcInit())
            return nullptr;
        return FcConfigReference(nullptr);
    }();
    return config;
}

std::optional<std::string> stringValue(FcPattern* pattern, const char* object, int index = 0)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || !value)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

bool hasName(FcPattern* pattern, const std::string& name)
{
    if (stringValue(pattern, FC_POSTSCRIPT_NAME) == name)
        return true;
    // A font may carry its full name in several languages.
    for (int index = 0;; ++index) {
        auto fullName = stringValue(pattern, FC_FULLNAME, index);
        if (!fullName)
            return false;
        if (*fullName == name)
            return true;
    }
}

UIFont::Face faceOf(FcPattern* pattern)
{
    UIFont::Face face;
    face.postScriptName = stringValue(pattern, FC_POSTSCRIPT_NAME).value_or("");
    face.familyName = stringValue(pattern, FC_FAMILY).value_or("");
    face.file = stringValue(pattern, FC_FILE).value_or("");
    // A variable font lists ranges rather than numbers; it then keeps the defaults.
    double weight = 0;
    if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch) {
        double openType = FcWeightToOpenTypeDouble(weight);
        if (openType > 0)
            face.weight = static_cast<int>(std::lround(std::clamp(openType, 1.0, 1000.0)));
    }
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch)
        face.slant = slant == FC_SLANT_ITALIC ? UIFont::Slant::Italic : slant == FC_SLANT_OBLIQUE ? UIFont::Slant::Oblique : UIFont::Slant::Upright;
    double width = 0;
    if (FcPatternGetDouble(pattern, FC_WIDTH, 0, &width) == FcResultMatch && width > 0)
        face.width = width;
    return face;
}

UIFont::Face systemFace()
{
    UIFont::Face fallback { "sans-serif", "sans-serif", {}, 400, UIFont::Slant::Upright, 100 };
    FcConfig* config = fontCatalogue();
    if (!config)
        return fallback;
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
    if (!pattern || !FcConfigSubstitute(config, pattern.get(), FcMatchPattern))
        return fallback;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(config, pattern.get(), &result));
    if (!match || result != FcResultMatch)
        return fallback;
    UIFont::Face face = faceOf(match.get());
    if (face.file.empty() || face.familyName.empty())
        return fallback;
    if (face.postScriptName.empty())
        face.postScriptName = face.familyName;
    return face;
}

} // namespace

const runtime::Class& UIFont::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<UIFont>("UIFont", &runtime::NSObject::staticClass()).registerClass();
    return cls;
}

UIFont::UIFont(Face face, double pointSize)
    : m_face(std::move(face))
    , m_pointSize(pointSize)
{
}

std::shared_ptr<UIFont> UIFont::fontWithName(const std::string& name, double size)
{
    FcConfig* config = fontCatalogue();
    if (!config || name.empty())
        return nullptr;
    Pattern everything(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY, FC_FILE, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr));
    if (!everything || !objects)
        return nullptr;
    // One listing pattern cannot ask for "this PostScript name or this full
    // name", so the whole catalogue is listed and compared here, exactly.
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(config, everything.get(), objects.get()));
    if (!fonts)
        return nullptr;
    for (int index = 0; index < fonts->nfont; ++index) {
        FcPattern* font = fonts->fonts[index];
        if (!hasName(font, name))
            continue;
        Face face = faceOf(font);
        if (face.postScriptName.empty())
            face.postScriptName = name;
        return std::make_shared<UIFont>(std::move(face), size);
    }
    return nullptr;
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(double size)
{
    // The catalogue is loaded once, so its answer never changes.
    static const Face face = systemFace();
    return std::make_shared<UIFont>(face, size);
}

RUNTIME_REGISTER_CLASS(UIFont)

} // namespace uikit
