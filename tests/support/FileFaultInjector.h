#pragma once

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::testing {

// Makes chosen file operations fail through the file manager's fault seam:
// every call of an operation, or only those on one path. Keeps the errors it
// handed out, in order, so that a test can find them again where they were
// passed on. Safe to ask from any thread, as the file manager may.
class FileFaultInjector final : public foundation::NSFileManager::FaultInjector {
public:
    // The domain of every injected error; its code is the operation's.
    static constexpr const char* domain = "InjectedFault";

    // A new injector, set as the default file manager's. A
    // TemporaryAppGroupEnvironment takes it off again when it goes.
    static std::shared_ptr<FileFaultInjector> install()
    {
        auto injector = std::make_shared<FileFaultInjector>();
        foundation::NSFileManager::defaultManager()->setFaultInjector(injector);
        return injector;
    }

    // Fails the operation on the path, or on every path when none is given.
    void fail(foundation::FileOperation operation, std::optional<std::filesystem::path> path = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        m_rules.push_back({ operation, std::move(path) });
    }

    std::shared_ptr<foundation::NSError> faultFor(foundation::FileOperation operation, const std::filesystem::path& path) override
    {
        std::lock_guard lock(m_mutex);
        for (const Rule& rule : m_rules) {
            if (rule.operation != operation || (rule.path && *rule.path != path))
                continue;
            auto error = foundation::NSError::create(domain, static_cast<long>(operation),
                { { foundation::NSLocalizedDescriptionKey,
                      "Injected failure of " + std::string(foundation::selectorName(operation)) + " on \u201c" + path.string() + "\u201d." },
                    { foundation::NSFilePathErrorKey, path.string() } });
            m_faults.push_back(error);
            return error;
        }
        return nullptr;
    }

    // The errors handed out so far, oldest first.
    std::vector<std::shared_ptr<foundation::NSError>> faults() const
    {
        std::lock_guard lock(m_mutex);
        return m_faults;
    }

private:
    struct Rule {
        foundation::FileOperation operation;
        std::optional<std::filesystem::path> path;
    };

    mutable std::mutex m_mutex;
    std::vector<Rule> m_rules;
    std::vector<std::shared_ptr<foundation::NSError>> m_faults;
};

} // namespace lorvane::testing
