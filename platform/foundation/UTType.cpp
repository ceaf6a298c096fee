/*
 * Answers two questions about uniform type identifiers from two fixed tables. One question is
 * which type a filename extension names. The other is whether one type conforms to another,
 * answered by walking a parent table upward from the type. Both tables are built once, on first
 * use, as function-local statics.
 */
#include "platform/foundation/UTType.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace foundation {

namespace {

// Each known type with the types it directly conforms to.
const std::map<std::string_view, std::vector<std::string_view>>& parentTypes()
{
    // The keys are views of the constants' literals, so a lookup by any string_view compares by
    // content, not by pointer.
    static const std::map<std::string_view, std::vector<std::string_view>> parents {
        { kUTTypeItem, {} },
        { kUTTypeContent, {} },
        { kUTTypeData, { kUTTypeItem } },
        { kUTTypeImage, { kUTTypeData, kUTTypeContent } },
        { kUTTypeJPEG, { kUTTypeImage } },
        { kUTTypePNG, { kUTTypeImage } },
        { kUTTypeGIF, { kUTTypeImage } },
        { kUTTypeTIFF, { kUTTypeImage } },
        { kUTTypeHEIC, { kUTTypeImage } },
        { kUTTypePDF, { kUTTypeData, kUTTypeContent } },
        { kUTTypeText, { kUTTypeData, kUTTypeContent } },
        { kUTTypePlainText, { kUTTypeText } },
        { kUTTypeURL, { kUTTypeData } },
    };
    return parents;
}

std::string lowercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
        [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return result;
}

} // namespace

// For example, public.jpeg reaches public.item through public.image and then public.data. It also
// reaches public.content directly through public.image.
bool UTTypeConformsTo(std::string_view type, std::string_view conformsTo)
{
    if (type == conformsTo)
        return true;
    auto entry = parentTypes().find(type);
    // An identifier missing from the table has no parents. It therefore conforms only to itself, a
    // case the equality test above has already answered.
    if (entry == parentTypes().end())
        return false;
    // The hierarchy is a small acyclic graph, so a plain recursive walk ends.
    return std::any_of(entry->second.begin(), entry->second.end(),
        [conformsTo](std::string_view parent) { return UTTypeConformsTo(parent, conformsTo); });
}

std::string UTTypeForFilenameExtension(std::string_view extension)
{
    static const std::map<std::string, std::string_view, std::less<>> types {
        { "jpg", kUTTypeJPEG },
        { "jpeg", kUTTypeJPEG },
        { "png", kUTTypePNG },
        { "gif", kUTTypeGIF },
        { "tif", kUTTypeTIFF },
        { "tiff", kUTTypeTIFF },
        { "heic", kUTTypeHEIC },
        { "pdf", kUTTypePDF },
        { "txt", kUTTypePlainText },
    };
    // The extension is lowercased before the lookup, so "JPG" finds public.jpeg. An empty or
    // unknown extension gives public.data.
    auto entry = types.find(lowercased(extension));
    return std::string(entry == types.end() ? std::string_view(kUTTypeData) : entry->second);
}

} // namespace foundation
