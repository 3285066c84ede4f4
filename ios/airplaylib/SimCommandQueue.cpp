/*
 * Hands calls from any thread to one delivering thread in posting order. The deliverer pairs each
 * successful Take with Done, so WaitIdle can tell an empty queue from one whose last item is still
 * running.
 */
#include "SimCommandQueue.h"

namespace zvsim {

void SimCommandQueue::Post(Item item) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(item));
    }
    m_cond.notify_all();
}

bool SimCommandQueue::Take(Item& out, int waitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A wake-up is used up by the next Take, and a waiting item still wins over it: Take returns
    // false only when the queue is empty.
    m_cond.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !m_items.empty() || m_woken; });
    m_woken = false;
    if (m_items.empty())
        return false;
    out = std::move(m_items.front());
    m_items.pop_front();
    // Set under the same lock as the pop, so WaitIdle never sees the queue idle between removal
    // and delivery.
    m_busy = true;
    return true;
}

void SimCommandQueue::Done() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
    }
    m_cond.notify_all();
}

void SimCommandQueue::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_cond.notify_all();
}

void SimCommandQueue::Clear() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.clear();
    }
    m_cond.notify_all();
}

bool SimCommandQueue::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_closed || (m_items.empty() && !m_busy); });
}

void SimCommandQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_items.clear();
        m_busy = false;
    }
    m_cond.notify_all();
}

}  // namespace zvsim
