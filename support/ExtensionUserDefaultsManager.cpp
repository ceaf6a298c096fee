#include "support/ExtensionUserDefaultsManager.h"

namespace lorvane {

std::shared_ptr<ExtensionUserDefaultsManager> ExtensionUserDefaultsManager::shared()
{
    // A function-local static is made exactly once, and other first callers
    // wait for it. It lives until the process ends.
    static const std::shared_ptr<ExtensionUserDefaultsManager> manager = std::make_shared<ExtensionUserDefaultsManager>(
        Passkey {}, foundation::NSUserDefaults::initWithSuiteName(appGroupIdentifier));
    return manager;
}

} // namespace lorvane
