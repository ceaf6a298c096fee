/*
 * Tests that ExtensionUserDefaultsManager::shared makes its manager once per process, even when
 * eight threads ask at once, and looks up the container URL once, whether or not the suite opens.
 * Each test runs its body in a death-test child and counts container lookups through a fault
 * injector on the default file manager. It prints its findings to standard error and exits with
 * status 0 only when every check held.
 */
#include "support/ExtensionUserDefaultsManager.h"

#include "platform/foundation/NSFileManager.h"
#include "tests/support/FileManagerCallCounter.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

namespace lorvane {
namespace {

using testing::FileManagerCallCounter;
using testing::TemporaryAppGroupEnvironment;

constexpr foundation::FileOperation containerLookup = foundation::FileOperation::ContainerURL;

// The manager is made once per process, so each of these runs in a fresh child
// process; the child exits 0 when everything held and says why otherwise.

TEST(ExtensionUserDefaultsManagerDeathTest, ConcurrentFirstUsesShareOneManagerAndOpenTheSuiteOnce)
{
    // The threadsafe style runs the test program afresh for the child instead of forking this one,
    // so the child starts with no manager made and no other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool held = false;
            {
                TemporaryAppGroupEnvironment environment;
                auto lookups = std::make_shared<FileManagerCallCounter>(containerLookup);
                foundation::NSFileManager::defaultManager()->setFaultInjector(lookups);

                constexpr int threadCount = 8;
                std::latch start(threadCount);
                std::vector<std::shared_ptr<ExtensionUserDefaultsManager>> managers(threadCount);
                std::vector<std::thread> threads;
                for (int index = 0; index < threadCount; ++index) {
                    threads.emplace_back([&, index] {
                        // The latch holds every thread until all eight have arrived, so their
                        // first calls to shared overlap as closely as possible.
                        start.arrive_and_wait();
                        managers[index] = ExtensionUserDefaultsManager::shared();
                    });
                }
                for (auto& thread : threads)
                    thread.join();

                bool same = managers[0] != nullptr;
                for (const auto& manager : managers)
                    same = same && manager == managers[0];
                bool later = ExtensionUserDefaultsManager::shared() == managers[0];
                bool suite = managers[0] && managers[0]->userDefaults();
                std::fprintf(stderr, "same=%d later=%d suite=%d lookups=%d\n", same, later, suite, lookups->count());
                held = same && later && suite && lookups->count() == 1;
            }
            std::exit(held ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ExtensionUserDefaultsManagerDeathTest, MissingSuiteLeavesUserDefaultsAbsentAndIsNotRetried)
{
    // Again a fresh process, so this test sees no manager made, even after the test above has run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A second call to shared must return the same manager without another lookup, so a missing
    // suite is kept as absent rather than tried again.
    EXPECT_EXIT(
        {
            bool held = false;
            {
                TemporaryAppGroupEnvironment environment(/* entitledToAppGroup */ false);
                auto lookups = std::make_shared<FileManagerCallCounter>(containerLookup);
                foundation::NSFileManager::defaultManager()->setFaultInjector(lookups);

                auto first = ExtensionUserDefaultsManager::shared();
                auto second = ExtensionUserDefaultsManager::shared();

                std::fprintf(stderr, "first=%d absent=%d same=%d lookups=%d\n", first != nullptr,
                    first && !first->userDefaults(), first == second, lookups->count());
                held = first && !first->userDefaults() && first == second && lookups->count() == 1;
            }
            std::exit(held ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace lorvane
