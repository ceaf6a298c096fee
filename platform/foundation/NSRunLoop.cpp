/*
 * Runs main-queue tasks on the main thread, until a condition holds or a timeout passes, or until
 * the queue is empty; each checks the thread first.
 */
#include "platform/foundation/NSRunLoop.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSThread.h"

#include <algorithm>

namespace foundation {

namespace {

// How long an idle loop waits before it looks at the condition again.
constexpr std::chrono::milliseconds conditionPollInterval { 2 };

} // namespace

bool NSRunLoop::runMainUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    MAIN_THREAD_ONLY();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    DispatchQueue& queue = DispatchQueue::main();
    for (;;) {
        if (condition())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // Rounded up, so 0.4 ms left waits 1 ms rather than 0; no wait exceeds the 2 ms poll
        // interval.
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (auto task = queue.waitForTask(std::min(remaining, conditionPollInterval)))
            task();
    }
}

void NSRunLoop::drainMainQueue()
{
    MAIN_THREAD_ONLY();
    DispatchQueue& queue = DispatchQueue::main();
    // Tasks a task adds are taken on later turns, so this ends only when takeTask finds none.
    while (auto task = queue.takeTask())
        task();
}

} // namespace foundation
