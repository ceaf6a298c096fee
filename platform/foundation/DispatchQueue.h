#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace foundation {

// A queue of tasks, in two flavours:
//
// The main queue is serial: its tasks run one at a time, in the order they
// were added, on the main thread, and only while the main thread is inside an
// NSRunLoop call. Nothing runs it behind the main thread's back, so code on
// the main thread sees main-queue work happen only where it runs the loop.
//
// The global queue is concurrent: a small pool of worker threads takes its
// tasks in order and runs them in parallel. The pool is started on first use
// and lives until the process ends; its threads are detached and the queue is
// never destroyed, so exit neither joins a thread nor tears down a queue that
// a worker still uses.
//
// Both accept tasks from any thread.
class DispatchQueue {
public:
    static DispatchQueue& main();
    static DispatchQueue& global();

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // An empty task is ignored.
    void async(std::function<void()> task);

private:
    friend class NSRunLoop;

    DispatchQueue() = default;
    ~DispatchQueue() = default;

    // The oldest task, or an empty function when there is none.
    std::function<void()> takeTask();
    // As takeTask(), waiting up to the timeout for a task to arrive.
    std::function<void()> waitForTask(std::chrono::milliseconds timeout);
    [[noreturn]] void serveAsWorker();

    std::mutex m_mutex;
    std::condition_variable m_taskAdded;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace foundation
