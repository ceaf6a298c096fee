#pragma once

#include "platform/foundation/NSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace lorvane::testing {

// Checks the form every failed file operation reports: a Cocoa error with the
// expected code, the failing path under NSFilePathErrorKey, a description
// that names the path and the system's reason, and the POSIX error beneath.
// Callers add a SCOPED_TRACE, since one test checks many errors.
inline void expectFileOperationError(const std::shared_ptr<foundation::NSError>& error, long code,
    const std::filesystem::path& path, int errorNumber)
{
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), code);

    const foundation::NSError::UserInfo& userInfo = error->userInfo();
    auto failedPath = userInfo.find(foundation::NSFilePathErrorKey);
    ASSERT_NE(failedPath, userInfo.end());
    EXPECT_EQ(failedPath->second, path.string());

    const std::string description = error->localizedDescription();
    EXPECT_THAT(description, ::testing::HasSubstr(path.string()));
    EXPECT_THAT(description, ::testing::HasSubstr(std::generic_category().message(errorNumber)));

    // The space after the number keeps ENOENT (2) from matching ENOTDIR (20).
    auto underlying = userInfo.find(foundation::NSUnderlyingErrorKey);
    ASSERT_NE(underlying, userInfo.end());
    EXPECT_THAT(underlying->second,
        ::testing::HasSubstr(std::string("Domain=") + foundation::NSPOSIXErrorDomain + " Code=" + std::to_string(errorNumber) + " "));
}

} // namespace lorvane::testing
