/*
 * Registers a GoogleTest global environment while static objects are initialized. Before any test
 * runs, it sets up a temporary app group and opens the shared user-defaults suite, recording the
 * suite's file path. signSuiteFile returns that path, and TearDown removes the app group after the
 * last test.
 */
#include "tests/sign-action-extension/SignSuiteEnvironment.h"

#include "support/ExtensionUserDefaultsManager.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace lorvane::testing {

namespace {

class SignSuiteEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_appGroup = std::make_unique<TemporaryAppGroupEnvironment>();
        auto suite = ExtensionUserDefaultsManager::shared()->userDefaults();
        ASSERT_TRUE(suite) << "the app group gave no user-defaults suite";
        // The path is recorded once; tests read it through signSuiteFile without opening the suite
        // again.
        m_suiteFile = suite->filePath();
    }

    void TearDown() override { m_appGroup.reset(); }

    std::filesystem::path m_suiteFile;

private:
    std::unique_ptr<TemporaryAppGroupEnvironment> m_appGroup;
};

// Owned by GoogleTest once added.
SignSuiteEnvironment* const environment
    = static_cast<SignSuiteEnvironment*>(::testing::AddGlobalTestEnvironment(new SignSuiteEnvironment));

} // namespace

std::filesystem::path signSuiteFile()
{
    // The path is empty until the environment's SetUp has run.
    return environment->m_suiteFile;
}

} // namespace lorvane::testing
