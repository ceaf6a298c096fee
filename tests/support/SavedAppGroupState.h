#pragma once

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"

#include <filesystem>
#include <memory>

namespace lorvane::testing {

// The process's main bundle and the file manager's root for app-group
// containers as they are now; puts both back, with no fault injector, when it goes.
class SavedAppGroupState {
public:
    SavedAppGroupState()
        : m_mainBundle(foundation::NSBundle::mainBundle())
        , m_containersRoot(foundation::NSFileManager::defaultManager()->applicationGroupContainersRoot())
    {
    }

    ~SavedAppGroupState()
    {
        foundation::NSBundle::setMainBundle(m_mainBundle);
        foundation::NSFileManager::defaultManager()->setApplicationGroupContainersRoot(m_containersRoot);
        foundation::NSFileManager::defaultManager()->setFaultInjector(nullptr);
    }

    SavedAppGroupState(const SavedAppGroupState&) = delete;
    SavedAppGroupState& operator=(const SavedAppGroupState&) = delete;

private:
    std::shared_ptr<foundation::NSBundle> m_mainBundle;
    std::filesystem::path m_containersRoot;
};

} // namespace lorvane::testing
