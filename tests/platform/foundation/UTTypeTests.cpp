/*
 * Checks two uniform type identifier helpers. UTTypeConformsTo answers whether one identifier lies
 * at or above another in a fixed parent hierarchy, and UTTypeForFilenameExtension maps a file name
 * extension to an identifier. Both tests are tables run in a loop, with SCOPED_TRACE naming the
 * pair or extension so that one failing row does not hide the others.
 */
#include "platform/foundation/UTType.h"

#include <gtest/gtest.h>

#include <string>

using namespace foundation;

namespace {

TEST(UTTypeTest, ConformanceFollowsTheHierarchyUpwardOnly)
{
    struct Case {
        const char* type;
        const char* conformsTo;
        bool expected;
    };
    // The rows imply two roots: data leads up to item, while content stands apart from both. JPEG,
    // PDF and plain text reach data, item and content. URL reaches data but neither text nor
    // content.
    const Case cases[] = {
        // Reflexive, for known and unknown types alike.
        { kUTTypeJPEG, kUTTypeJPEG, true },
        { kUTTypeItem, kUTTypeItem, true },
        { "com.example.sketch", "com.example.sketch", true },
        // Direct parents.
        { kUTTypePNG, kUTTypeImage, true },
        { kUTTypeGIF, kUTTypeImage, true },
        { kUTTypeTIFF, kUTTypeImage, true },
        { kUTTypeHEIC, kUTTypeImage, true },
        { kUTTypePlainText, kUTTypeText, true },
        { kUTTypeURL, kUTTypeData, true },
        // Transitive, along both roots.
        { kUTTypeJPEG, kUTTypeData, true },
        { kUTTypeJPEG, kUTTypeItem, true },
        { kUTTypeJPEG, kUTTypeContent, true },
        { kUTTypePDF, kUTTypeItem, true },
        { kUTTypePDF, kUTTypeContent, true },
        { kUTTypePlainText, kUTTypeData, true },
        { kUTTypePlainText, kUTTypeContent, true },
        // Never downward or sideways.
        { kUTTypeImage, kUTTypeJPEG, false },
        { kUTTypeData, kUTTypeImage, false },
        { kUTTypeItem, kUTTypeData, false },
        { kUTTypeContent, kUTTypeItem, false },
        { kUTTypePNG, kUTTypeJPEG, false },
        { kUTTypePDF, kUTTypeImage, false },
        { kUTTypePlainText, kUTTypeImage, false },
        { kUTTypeURL, kUTTypeText, false },
        { kUTTypeURL, kUTTypeContent, false },
        // An unknown type has no ancestors, and nothing descends from it.
        { "com.example.sketch", kUTTypeItem, false },
        { "com.example.sketch", kUTTypeData, false },
        { kUTTypeJPEG, "com.example.sketch", false },
        // Identifiers compare exactly.
        { "PUBLIC.JPEG", kUTTypeImage, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.type) + " -> " + testCase.conformsTo);
        // Conformance is reflexive even for an identifier the table does not know. Any other
        // question involving an unknown identifier, and any identifier differing only in case,
        // answers false.
        EXPECT_EQ(UTTypeConformsTo(testCase.type, testCase.conformsTo), testCase.expected);
    }
}

TEST(UTTypeTest, FilenameExtensionsMapToTypesIgnoringCase)
{
    struct Case {
        const char* extension;
        const char* expected;
    };
    // Identifiers spelled out, so that a constant with the wrong text shows up.
    const Case cases[] = {
        { "jpg", "public.jpeg" },
        { "JPEG", "public.jpeg" },
        { "Png", "public.png" },
        { "gif", "com.compuserve.gif" },
        { "tif", "public.tiff" },
        { "TIFF", "public.tiff" },
        { "heic", "public.heic" },
        { "PDF", "com.adobe.pdf" },
        { "txt", "public.plain-text" },
        { "docx", "public.data" },
        { "jpgx", "public.data" },
        { ".jpg", "public.data" },
        { "", "public.data" },
    };
    // Unknown extensions, a name with its leading dot and the empty string all fall back to
    // public.data. Known ones match in any letter case.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string("extension \"") + testCase.extension + "\"");
        EXPECT_EQ(UTTypeForFilenameExtension(testCase.extension), testCase.expected);
    }
}

} // namespace
