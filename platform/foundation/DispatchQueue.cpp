#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace foundation {

namespace {

// Enough workers that tasks which wait on one another still make progress on
// a machine with few cores, without a thread per core on a large one.
unsigned globalWorkerCount()
{
    return std::clamp(std::thread::hardware_concurrency(), 4u, 8u);
}

} // namespace

DispatchQueue& DispatchQueue::main()
{
    // Never destroyed: workers may still add tasks while the process exits.
    static DispatchQueue* queue = new DispatchQueue();
    return *queue;
}

DispatchQueue& DispatchQueue::global()
{
    static DispatchQueue* queue = [] {
        auto* created = new DispatchQueue();
        for (unsigned index = 0; index < globalWorkerCount(); ++index)
            std::thread([created] { created->serveAsWorker(); }).detach();
        return created;
    }();
    return *queue;
}

void DispatchQueue::async(std::function<void()> task)
{
    // An empty function is how takeTask() says the queue is empty.
    if (!task)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    // The main thread waits alone; workers each take one task per wake-up.
    m_taskAdded.notify_one();
}

std::function<void()> DispatchQueue::takeTask()
{
    std::lock_guard lock(m_mutex);
    if (m_tasks.empty())
        return {};
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return task;
}

std::function<void()> DispatchQueue::waitForTask(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_taskAdded.wait_for(lock, timeout, [this] { return !m_tasks.empty(); }))
        return {};
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return task;
}

void DispatchQueue::serveAsWorker()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_taskAdded.wait(lock, [this] { return !m_tasks.empty(); });
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

} // namespace foundation
