#pragma once

#include <optional>
#include <string>

namespace foundation {

class NSBundle;

// The localized text for key: bundle.localizedStringForKey(key, value,
// tableName). The comment is there for translators, who see it beside the
// key; the lookup ignores it.
std::string NSLocalizedString(const std::string& key, const std::optional<std::string>& tableName,
    const NSBundle& bundle, const std::string& value, const std::string& comment);

} // namespace foundation
