/*
 * Fault injector for the file manager that fails nothing: each query naming the chosen operation
 * bumps an atomic count, which count() reads back, even while other threads still query.
 */
#pragma once

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace lorvane::testing {

// Counts the calls the file manager makes of one operation, failing none.
class FileManagerCallCounter final : public foundation::NSFileManager::FaultInjector {
public:
    explicit FileManagerCallCounter(foundation::FileOperation operation)
        : m_operation(operation)
    {
    }

    std::shared_ptr<foundation::NSError> faultFor(foundation::FileOperation operation, const std::filesystem::path&) override
    {
        if (operation == m_operation)
            ++m_count;
        // Null means no fault, so every operation goes ahead.
        return nullptr;
    }

    int count() const { return m_count; }

private:
    foundation::FileOperation m_operation;
    std::atomic<int> m_count = 0;
};

} // namespace lorvane::testing
