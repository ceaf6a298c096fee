#pragma once

#include <string_view>

namespace lorvane {

// The kind of a file handed to the host app; its raw value is the file name's
// extension. Only pdf and jpeg are ever written.
enum class SharedFileType {
    morvik,
    pdf,
    jpeg,
    rtf,
    docx,
};

std::string_view rawValue(SharedFileType type);

} // namespace lorvane
