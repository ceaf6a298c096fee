#pragma once

#include <chrono>
#include <functional>

namespace foundation {

// The main thread's run loop: the only place main-queue tasks run.
class NSRunLoop {
public:
    // Runs main-queue tasks until the condition holds or the timeout passes,
    // and answers whether it held. The condition is checked before any wait,
    // after every task, and every few milliseconds while the queue is idle, so
    // a condition that another thread makes true is seen without a task.
    // Main thread only.
    static bool runMainUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    // Runs main-queue tasks until the queue is empty, including the tasks they
    // add. Main thread only.
    static void drainMainQueue();
};

} // namespace foundation
