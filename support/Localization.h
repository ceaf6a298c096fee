#pragma once

#include "platform/runtime/Forward.h"

#include <optional>
#include <string>
#include <vector>

namespace foundation {
class NSBundle;
}

namespace lorvane {

// The keys of the texts both extensions show on their card.
namespace localizationKey {
inline constexpr const char* title = "share-extension-title";
inline constexpr const char* description = "share-extension-description";  // one text: the selection text
inline constexpr const char* supportedTypes = "share-extension-supported-types";
inline constexpr const char* save = "share-extension--save";
inline constexpr const char* cancel = "share-extension-cancel";
inline constexpr const char* file = "share-extension-file";
inline constexpr const char* files = "share-extension-files";  // one text: the count in decimal digits
} // namespace localizationKey

// The text the bundle's table holds for the key (the default table when none
// is named), in the language the platform chooses; the key itself when the
// table has no such entry or there is no table.
std::string localized(const std::string& key, const foundation::NSBundle& bundle, const std::optional<std::string>& tableName = std::nullopt);

// The same text used as a printf-style format over the arguments, in order;
// a text argument is taken with %@.
std::string localized(const std::string& key, const foundation::NSBundle& bundle, const std::optional<std::string>& tableName,
    const std::vector<runtime::Id>& args);

} // namespace lorvane
