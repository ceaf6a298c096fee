/*
 * Maps each file type to the extension text used in file names.
 */
#include "support/SharedFileType.h"

namespace lorvane {

std::string_view rawValue(SharedFileType type)
{
    switch (type) {
    case SharedFileType::morvik: return "morvik";
    case SharedFileType::pdf: return "pdf";
    case SharedFileType::jpeg: return "jpeg";
    case SharedFileType::rtf: return "rtf";
    // docx breaks out of the switch so that the fallback return covers it, as well as any value
    // outside the enumerators.
    case SharedFileType::docx: break;
    }
    return "docx";
}

} // namespace lorvane
