/*
 * Looks up a key's localized text in a bundle, and can format that text over platform-object
 * arguments.
 */
#include "support/Localization.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSString.h"

namespace lorvane {

std::string localized(const std::string& key, const foundation::NSBundle& bundle, const std::optional<std::string>& tableName)
{
    // An empty default value: a missing entry shows the key itself.
    return foundation::NSLocalizedString(key, tableName, bundle, "", "");
}

std::string localized(const std::string& key, const foundation::NSBundle& bundle, const std::optional<std::string>& tableName,
    const std::vector<runtime::Id>& args)
{
    // The format comes from the first overload, so a missing entry formats the key itself over the
    // arguments.
    return foundation::NSString::initWithFormat(localized(key, bundle, tableName), args)->string();
}

} // namespace lorvane
