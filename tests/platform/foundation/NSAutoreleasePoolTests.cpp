/*
 * Tests the autorelease pools kept per thread. An autoreleased object lives until the innermost
 * pool on its thread ends, and it is let go at once when the thread has no pool. An object
 * autoreleased while a pool drains goes to the enclosing pool. autoreleasedObject hands each test
 * only a weak reference, so expired() shows whether a pool still holds the object. The last tests
 * check that errors from file operations stay alive until the pool ends, and that ending pools out
 * of order stops the process.
 */
#include "platform/foundation/NSAutoreleasePool.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using foundation::NSAutoreleasePool;
using foundation::NSData;
using foundation::NSError;
using foundation::NSFileManager;
using foundation::NSURL;
using lorvane::testing::TemporaryFolder;

namespace {

// Autoreleases a new object and lets go of the caller's reference, so that
// whatever keeps it alive afterwards is a pool; answers a weak reference to it.
std::weak_ptr<runtime::NSObject> autoreleasedObject()
{
    runtime::Id object = NSData::create({ 1, 2, 3 });
    std::weak_ptr<runtime::NSObject> weakObject = object;
    // Moving leaves the local Id empty, so after this call the pool's reference is the only strong
    // one.
    NSAutoreleasePool::autorelease(std::move(object));
    return weakObject;
}

TEST(NSAutoreleasePoolTest, KeepsAnObjectUntilThePoolEnds)
{
    std::weak_ptr<runtime::NSObject> object;
    {
        NSAutoreleasePool pool;

        object = autoreleasedObject();

        EXPECT_FALSE(object.expired());
        // count() is the number of objects this pool holds, here just the one from the helper.
        EXPECT_EQ(pool.count(), 1u);
    }
    EXPECT_TRUE(object.expired());
}

TEST(NSAutoreleasePoolTest, KeepsNothingWithoutAPool)
{
    std::weak_ptr<runtime::NSObject> object = autoreleasedObject();

    EXPECT_TRUE(object.expired());
}

TEST(NSAutoreleasePoolTest, NestedPoolReleasesOnlyWhatWasAutoreleasedInItsScope)
{
    NSAutoreleasePool outer;
    std::weak_ptr<runtime::NSObject> before = autoreleasedObject();
    std::weak_ptr<runtime::NSObject> inside;
    {
        NSAutoreleasePool inner;
        inside = autoreleasedObject();
        // The new object joins only the innermost pool; outer still holds just the one from
        // before.
        EXPECT_EQ(inner.count(), 1u);
        EXPECT_EQ(outer.count(), 1u);
    }

    // Ending inner released its own object only; before is still held by outer.
    EXPECT_TRUE(inside.expired());
    EXPECT_FALSE(before.expired());

    // The enclosing pool is the innermost one again.
    std::weak_ptr<runtime::NSObject> after = autoreleasedObject();
    EXPECT_FALSE(after.expired());
    EXPECT_EQ(outer.count(), 2u);
}

TEST(NSAutoreleasePoolTest, ObjectAutoreleasedWhileAPoolDrainsGoesToTheEnclosingPool)
{
    NSAutoreleasePool outer;
    std::weak_ptr<runtime::NSObject> late;
    {
        NSAutoreleasePool inner;
        // The custom deleter holds lateObject, so it runs only when the inner pool drops
        // releasing, in the middle of the drain.
        runtime::Id lateObject = NSData::create({});
        late = lateObject;
        // Its last release autoreleases another object, as a destructor that
        // calls a platform method failing into an error would.
        runtime::Id releasing(new NSData({}), [lateObject = std::move(lateObject)](runtime::NSObject* object) mutable {
            NSAutoreleasePool::autorelease(std::move(lateObject));
            delete object;
        });
        NSAutoreleasePool::autorelease(std::move(releasing));
    }

    // late survived the end of inner, so the autorelease made during the drain landed in outer,
    // whose count is now one.
    EXPECT_FALSE(late.expired());
    EXPECT_EQ(outer.count(), 1u);
}

TEST(NSAutoreleasePoolTest, PoolsBelongToTheirThread)
{
    NSAutoreleasePool mainPool;
    std::weak_ptr<runtime::NSObject> withoutPool;
    std::weak_ptr<runtime::NSObject> withPool;
    bool keptWhileThePoolLasted = false;
    size_t countOfThreadPool = 0;

    std::thread worker([&] {
        // The main thread's pool is not this thread's.
        withoutPool = autoreleasedObject();
        NSAutoreleasePool pool;
        withPool = autoreleasedObject();
        // The results go into captured locals and are checked after join, which orders the
        // worker's writes before the main thread reads them.
        keptWhileThePoolLasted = !withPool.expired();
        countOfThreadPool = pool.count();
    });
    worker.join();

    EXPECT_TRUE(withoutPool.expired());
    EXPECT_TRUE(keptWhileThePoolLasted);
    EXPECT_EQ(countOfThreadPool, 1u);
    // The worker's pool ended with the lambda and released withPool, while mainPool gained nothing
    // from the worker's thread.
    EXPECT_TRUE(withPool.expired());
    EXPECT_EQ(mainPool.count(), 0u);
}

TEST(NSAutoreleasePoolTest, KeepsErrorsThatFileOperationsHandBack)
{
    const TemporaryFolder folder { "lorvane-pool" };
    // The parent folder does not exist, so each of the five operations below fails on this path
    // and hands back an error.
    const std::filesystem::path missing = folder / "missing" / "entry";
    auto manager = NSFileManager::defaultManager();
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<NSError>*)> fail;
    };
    const Case cases[] = {
        { "read", [&](std::shared_ptr<NSError>* error) { NSData::dataWithContentsOfURL(*NSURL::fileURLWithPath(missing), error); } },
        { "write",
            [&](std::shared_ptr<NSError>* error) {
                EXPECT_FALSE(NSData::create({ 1 })->writeToURL(*NSURL::fileURLWithPath(missing), NSData::WritingOptions::Atomic, error));
            } },
        { "create folder",
            [&](std::shared_ptr<NSError>* error) { manager->createDirectoryAtURL(*NSURL::fileURLWithPath(missing, true), false, error); } },
        { "list folder", [&](std::shared_ptr<NSError>* error) { manager->contentsOfDirectoryAtPath(missing, error); } },
        { "remove", [&](std::shared_ptr<NSError>* error) { manager->removeItemAtPath(missing, error); } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::weak_ptr<NSError> weakError;
        {
            NSAutoreleasePool pool;
            std::shared_ptr<NSError> error;

            testCase.fail(&error);
            ASSERT_NE(error, nullptr);
            weakError = error;
            // After the reset the test holds only a weak reference, so the error is kept alive by
            // the pool alone, and it must expire once the pool ends.
            error.reset();

            EXPECT_FALSE(weakError.expired());
        }
        EXPECT_TRUE(weakError.expired());
    }
}

TEST(NSAutoreleasePoolDeathTest, PoolsEndedOutOfOrderStopTheProcess)
{
    // The threadsafe style runs the death statement in a freshly started copy of the test binary,
    // which suits a process that has already started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // Resetting outer while inner is still open ends the pools out of stack order, and the process
    // must die with that message.
    EXPECT_DEATH(
        {
            auto outer = std::make_unique<NSAutoreleasePool>();
            auto inner = std::make_unique<NSAutoreleasePool>();
            outer.reset();
        },
        "pools drained out of order");
}

} // namespace
