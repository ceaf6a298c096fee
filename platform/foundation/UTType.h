#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Uniform type identifiers the platform knows.
inline constexpr const char* kUTTypeItem = "public.item";
inline constexpr const char* kUTTypeData = "public.data";
inline constexpr const char* kUTTypeContent = "public.content";
inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypePNG = "public.png";
inline constexpr const char* kUTTypeGIF = "com.compuserve.gif";
inline constexpr const char* kUTTypeTIFF = "public.tiff";
inline constexpr const char* kUTTypeHEIC = "public.heic";
inline constexpr const char* kUTTypePDF = "com.adobe.pdf";
inline constexpr const char* kUTTypeText = "public.text";
inline constexpr const char* kUTTypePlainText = "public.plain-text";
inline constexpr const char* kUTTypeURL = "public.url";

// True when the type is the other type or descends from it in the built-in
// hierarchy. Two roots: public.item for what a thing is stored as (data),
// public.content for what it holds (images, documents, text). A type the
// platform doesn't know conforms only to itself. Identifiers compare exactly.
bool UTTypeConformsTo(std::string_view type, std::string_view conformsTo);

// The type of a file with that extension (without the dot), ignoring case;
// "public.data" for an extension the platform doesn't know.
std::string UTTypeForFilenameExtension(std::string_view extension);

} // namespace foundation
