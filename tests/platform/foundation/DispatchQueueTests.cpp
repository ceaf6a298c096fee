#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using foundation::DispatchQueue;
using foundation::NSRunLoop;
using namespace std::chrono_literals;

namespace {

// Long enough never to pass on a working machine; it only turns a hang into a failure.
constexpr auto generousTimeout = std::chrono::milliseconds(20s);

// Main-queue tasks capture the test's locals, so none may outlive its test.
class DispatchMainQueueTest : public ::testing::Test {
protected:
    void TearDown() override { NSRunLoop::drainMainQueue(); }
};

TEST_F(DispatchMainQueueTest, TasksRunInOrderOnTheMainThreadOnlyInsideTheRunLoop)
{
    // Written only by main-queue tasks, so only ever on the main thread.
    std::vector<int> order;
    std::vector<bool> ranOnMainThread;
    auto enqueue = [&](int index) {
        DispatchQueue::main().async([&order, &ranOnMainThread, index] {
            order.push_back(index);
            ranOnMainThread.push_back(foundation::isMainThread());
        });
    };

    enqueue(0);
    std::thread producer([&] {
        for (int index = 1; index <= 4; ++index)
            enqueue(index);
    });
    producer.join();
    enqueue(5);
    EXPECT_TRUE(order.empty());

    NSRunLoop::drainMainQueue();
    EXPECT_THAT(order, ::testing::ElementsAre(0, 1, 2, 3, 4, 5));
    EXPECT_THAT(ranOnMainThread, ::testing::Each(true));
}

TEST_F(DispatchMainQueueTest, DrainRunsTasksAddedByTasksAfterThoseAlreadyQueued)
{
    std::vector<std::string> order;
    DispatchQueue::main().async([&order] {
        order.push_back("first");
        DispatchQueue::main().async([&order] {
            order.push_back("added by first");
            DispatchQueue::main().async([&order] { order.push_back("added by added"); });
        });
    });
    DispatchQueue::main().async([&order] { order.push_back("second"); });

    NSRunLoop::drainMainQueue();
    EXPECT_THAT(order, ::testing::ElementsAre("first", "second", "added by first", "added by added"));
}

TEST_F(DispatchMainQueueTest, RunMainUntilStopsAsSoonAsTheConditionHolds)
{
    bool conditionMet = false;
    bool laterTaskRan = false;
    DispatchQueue::main().async([&conditionMet] { conditionMet = true; });
    DispatchQueue::main().async([&laterTaskRan] { laterTaskRan = true; });

    // Checked after the first task: the second stays queued.
    EXPECT_TRUE(NSRunLoop::runMainUntil([&] { return conditionMet; }, generousTimeout));
    EXPECT_FALSE(laterTaskRan);
    // Checked before anything runs: a condition already met runs no task.
    EXPECT_TRUE(NSRunLoop::runMainUntil([&] { return conditionMet; }, generousTimeout));
    EXPECT_FALSE(laterTaskRan);

    NSRunLoop::drainMainQueue();
    EXPECT_TRUE(laterTaskRan);
}

TEST_F(DispatchMainQueueTest, RunMainUntilServesTheQueueAndAnswersFalseAtItsTimeout)
{
    bool taskRan = false;
    DispatchQueue::main().async([&taskRan] { taskRan = true; });

    EXPECT_FALSE(NSRunLoop::runMainUntil([] { return false; }, 20ms));
    EXPECT_TRUE(taskRan);
}

TEST_F(DispatchMainQueueTest, RunMainUntilSeesAConditionAnotherThreadMakesTrue)
{
    std::atomic<int> conditionChecks { 0 };
    std::atomic<bool> conditionMet { false };
    std::atomic<bool> loopReturned { false };
    // No task ever arrives, so only a loop that keeps looking at the condition
    // while idle checks it a few times; one that just sleeps until its timeout
    // checks it at the start and the end, and answers false.
    std::thread setter([&] {
        while (conditionChecks < 3 && !loopReturned)
            std::this_thread::yield();
        if (conditionChecks >= 3)
            conditionMet = true;
    });

    const bool held = NSRunLoop::runMainUntil([&] {
        ++conditionChecks;
        return conditionMet.load();
    },
        generousTimeout);
    loopReturned = true;
    setter.join();
    EXPECT_TRUE(held);
}

TEST_F(DispatchMainQueueTest, RunMainUntilRunsTasksThatWorkersPostToTheMainQueue)
{
    bool replied = false;
    bool replyOnMainThread = false;
    DispatchQueue::global().async([&replied, &replyOnMainThread] {
        DispatchQueue::main().async([&replied, &replyOnMainThread] {
            replyOnMainThread = foundation::isMainThread();
            replied = true;
        });
    });

    ASSERT_TRUE(NSRunLoop::runMainUntil([&] { return replied; }, generousTimeout));
    EXPECT_TRUE(replyOnMainThread);
}

TEST(DispatchGlobalQueueTest, TasksRunOffTheMainThreadAndConcurrently)
{
    // Each task waits at a rendezvous for all the others: they all get through
    // only when they run at the same time. The rendezvous gives up well before
    // the test does, so a serial queue fails the test rather than hanging it
    // or leaving tasks behind that use its locals.
    constexpr int taskCount = 3;
    std::mutex mutex;
    std::condition_variable arrivedChanged;
    int arrived = 0;
    std::atomic<int> metTheOthers { 0 };
    std::atomic<int> ranOnMainThread { 0 };
    std::atomic<int> finished { 0 };

    for (int index = 0; index < taskCount; ++index) {
        DispatchQueue::global().async([&] {
            if (foundation::isMainThread())
                ++ranOnMainThread;
            {
                std::unique_lock lock(mutex);
                ++arrived;
                arrivedChanged.notify_all();
                if (arrivedChanged.wait_for(lock, 5s, [&] { return arrived == taskCount; }))
                    ++metTheOthers;
            }
            ++finished;
        });
    }

    ASSERT_TRUE(NSRunLoop::runMainUntil([&] { return finished == taskCount; }, generousTimeout));
    EXPECT_EQ(ranOnMainThread, 0);
    EXPECT_EQ(metTheOthers, taskCount);
}

} // namespace
