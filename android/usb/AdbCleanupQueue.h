#pragma once
// The adb clean-up of ended USB runs (reaping the killed server's adb,
// removing the reverse tunnel), run in order on a thread of its own, so that
// ending a session does not wait for adb. Each piece of work names the phone
// it is for; a new run for the same phone waits until that phone's clean-up
// has run, since the removal names the phone's socket, which the new tunnel
// reuses.
//
// Shared by the USB servers of every mirror frame (the frame factory makes
// one); the thread starts with the first piece of work. The destructor runs
// whatever is still queued, then joins the thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace Android {

class AdbCleanupQueue {
public:
    AdbCleanupQueue() = default;
    ~AdbCleanupQueue();
    AdbCleanupQueue(const AdbCleanupQueue&) = delete;
    AdbCleanupQueue& operator=(const AdbCleanupQueue&) = delete;

    // Any thread (a USB server thread at the end of its run): queues work for
    // the phone with this serial.
    void Add(const std::wstring& serial, std::function<void()> work);
    // Any thread (a USB server thread before it opens a tunnel): waits until
    // nothing is queued or running for serial. False when *stop rose first.
    bool WaitIdle(const std::wstring& serial, const std::atomic<bool>* stop);
    // Any thread: nothing is queued or running for serial now.
    bool IsIdle(const std::wstring& serial);
    // Any thread: how many callers of WaitIdle wait now.
    int Waiting();

private:
    struct Work {
        std::wstring serial;
        std::function<void()> run;
    };
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Work> m_queue;
    std::map<std::wstring, int> m_open;  // per serial: queued plus running
    int m_waiting = 0;
    bool m_ending = false;
    std::thread m_thread;
};

}  // namespace Android
