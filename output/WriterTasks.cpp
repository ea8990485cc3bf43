#include "output/WriterTasks.h"

#include "platform/ThreadRecord.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Default stack: the E57 library and the packers need more than a small one.
constexpr uint32_t kWriterStack = 0;
// The writers' threads have returned once every task is done; the join only
// reaps them.
constexpr std::chrono::milliseconds kJoinWait{10000};

class TaskQueue {
public:
    explicit TaskQueue(const std::vector<std::function<void()>>& tasks) : m_tasks(tasks) {}

    // Takes tasks until none is left.
    void RunAll()
    {
        for (size_t i = m_next.fetch_add(1); i < m_tasks.size(); i = m_next.fetch_add(1))
            m_tasks[i]();
    }

    static void ThreadFunction(void* queue)
    {
        auto* q = static_cast<TaskQueue*>(queue);
        q->RunAll();
        std::lock_guard lock(q->m_mutex);
        --q->m_running;
        q->m_done.notify_all();
    }

    void Started()
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    void NotStarted()
    {
        std::lock_guard lock(m_mutex);
        --m_running;
    }
    void WaitForHelpers()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_running == 0; });
    }

private:
    const std::vector<std::function<void()>>& m_tasks;
    std::atomic<size_t> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_running = 0;
};

} // namespace

void RunWriterTasks(const std::vector<std::function<void()>>& tasks, int threads)
{
    TaskQueue queue(tasks);
    const size_t helpers = static_cast<size_t>(std::max(0, std::min(threads, static_cast<int>(tasks.size())) - 1));
    std::vector<std::unique_ptr<ThreadRecord>> records;
    for (size_t i = 0; i < helpers; ++i) {
        auto record = std::make_unique<ThreadRecord>();
        SetupThreadRecord(*record, "Output Writer", 0, kWriterStack, &TaskQueue::ThreadFunction, &queue);
        queue.Started();
        if (!StartThread(*record)) {
            queue.NotStarted();
            break;
        }
        records.push_back(std::move(record));
    }
    queue.RunAll();
    queue.WaitForHelpers();
    for (auto& record : records)
        JoinThread(*record, kJoinWait);
}
