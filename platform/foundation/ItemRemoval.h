#pragma once

#include <filesystem>
#include <memory>

namespace foundation {

class NSError;

// Removes the entry at the path: a file, a link by itself, or a folder with
// all it holds, however deeply nested. Links met inside are never followed,
// so nothing outside the folder is touched. Stops at the first entry that
// can't be removed and answers an error (FileOperation::RemoveItem) naming
// it; null when everything went. The path is taken as given: its last
// component must name the entry itself (not "." or "..").
[[nodiscard]] std::shared_ptr<NSError> removeItem(const std::filesystem::path& path);

} // namespace foundation
