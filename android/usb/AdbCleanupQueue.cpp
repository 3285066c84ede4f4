#include "android/usb/AdbCleanupQueue.h"

#include <chrono>

namespace Android {

namespace {
// A waiter's stop flag is not ours to be woken by: it is looked at this often.
constexpr std::chrono::milliseconds kStopCheck{50};
}  // namespace

AdbCleanupQueue::~AdbCleanupQueue() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void AdbCleanupQueue::Add(const std::wstring& serial, std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({serial, std::move(work)});
        ++m_open[serial];
        if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    }
    m_changed.notify_all();
}

bool AdbCleanupQueue::WaitIdle(const std::wstring& serial, const std::atomic<bool>* stop) {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    while (m_open.count(serial) && !(stop && stop->load())) m_changed.wait_for(lock, kStopCheck);
    --m_waiting;
    return !m_open.count(serial);
}

int AdbCleanupQueue::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}

bool AdbCleanupQueue::IsIdle(const std::wstring& serial) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_open.count(serial);
}

void AdbCleanupQueue::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // What is queued still runs at the end: a tunnel left behind would
        // point the phone's socket at a port that nobody serves.
        m_changed.wait(lock, [this] { return m_ending || !m_queue.empty(); });
        if (m_queue.empty()) return;
        Work work = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        work.run();
        work.run = nullptr;  // what it holds (the server's process) goes before the phone counts as idle
        lock.lock();
        if (--m_open[work.serial] == 0) m_open.erase(work.serial);
        m_changed.notify_all();
    }
}

}  // namespace Android
