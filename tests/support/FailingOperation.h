#pragma once

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace lorvane::testing {

// A fault injector that fails the calls of one operation and records every
// question it is asked. Tests that install it keep a SavedAppGroupState, which
// takes it out again.
class FailingOperation : public foundation::NSFileManager::FaultInjector {
public:
    explicit FailingOperation(std::optional<foundation::FileOperation> operation)
        : m_operation(operation)
    {
    }

    // Asked from any thread the file manager is used on.
    std::shared_ptr<foundation::NSError> faultFor(foundation::FileOperation operation, const std::filesystem::path& path) override
    {
        std::lock_guard lock(m_mutex);
        questions.emplace_back(operation, path);
        return operation == m_operation ? error : nullptr;
    }

    const std::shared_ptr<foundation::NSError> error = foundation::NSError::create(foundation::NSPOSIXErrorDomain, EIO);
    // Read it once the operations under test have returned.
    std::vector<std::pair<foundation::FileOperation, std::filesystem::path>> questions;

private:
    std::mutex m_mutex;
    std::optional<foundation::FileOperation> m_operation;
};

} // namespace lorvane::testing
