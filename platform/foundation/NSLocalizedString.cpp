/*
 * Looks up a key's localized text in the given bundle, passing along the fallback value and the
 * table; the comment goes unused.
 */
#include "platform/foundation/NSLocalizedString.h"

#include "platform/foundation/NSBundle.h"

namespace foundation {

std::string NSLocalizedString(const std::string& key, const std::optional<std::string>& tableName,
    const NSBundle& bundle, const std::string& value, [[maybe_unused]] const std::string& comment)
{
    return bundle.localizedStringForKey(key, value, tableName);
}

} // namespace foundation
