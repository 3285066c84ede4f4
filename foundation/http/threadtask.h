#pragma once
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "foundation/debug/CDebugStr.h"

// A packaged task and the thread that runs it. Owned by one object; start,
// stop, reset and the destructor are called from the owner's threads.
//
// A thread never joins itself: join() from the task's own thread returns
// without waiting, and when such a thread must be released by its own code
// (its owner destroyed from inside the task) it is detached, because it is
// then already on its way out.
template <class R>
class threadtask {
public:
    threadtask() = default;
    explicit threadtask(std::packaged_task<R()> task) { setTask(std::move(task)); }
    ~threadtask() {
        stop();
        std::lock_guard<std::mutex> lock(m_threadMutex);
        if (m_thread.joinable()) m_thread.detach();
    }
    threadtask(const threadtask&) = delete;
    threadtask& operator=(const threadtask&) = delete;

    void setTask(std::packaged_task<R()> task) {
        reset();
        m_task = std::move(task);
        m_result = m_task.get_future();
    }
    void setStopFlag(std::atomic<bool>* flag) { m_stopFlag = flag; }

    bool start() {
        if (isRunning(0)) return true;
        if (!m_task.valid()) return false;
        join();
        // Held while the thread object is filled in: the new thread may
        // already ask for it (join or stop from inside its own task).
        std::lock_guard<std::mutex> lock(m_threadMutex);
        if (m_thread.joinable()) return false;  // asked from the old thread itself
        if (m_stopFlag) *m_stopFlag = false;
        try {
            m_thread = std::thread(std::move(m_task));
            if (!m_thread.joinable()) throw std::runtime_error("threadtask<bool>::start");
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    void stop() {
        if (m_stopFlag) *m_stopFlag = true;
        reset();
    }

    void reset() {
        join();
        m_result = std::future<R>();
        m_stopFlag = nullptr;
    }

    void join() {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            if (!m_thread.joinable()) return;
            if (m_thread.get_id() == std::this_thread::get_id()) {
                CDebugStr::Output(L"%ls", L"thread id is same");
                return;
            }
            finished = std::move(m_thread);
        }
        finished.join();
    }

    // True while the task has not produced its result within `waitMs`.
    bool isRunning(int waitMs) const {
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            if (m_thread.get_id() == std::thread::id()) return false;
        }
        if (!m_result.valid()) return false;
        return m_result.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready;
    }

    bool isOwnThread() const {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
    }

private:
    std::packaged_task<R()> m_task;
    std::future<R> m_result;
    mutable std::mutex m_threadMutex;  // covers m_thread, which the task's own thread may ask about
    std::thread m_thread;
    std::atomic<bool>* m_stopFlag = nullptr;
};
