#pragma once
// A named unit of work run by CMgrTaskPool on one of its worker threads.
//
// State bits (several at once): 1 waiting, 2 running, 4 stop requested,
// 8 stopped, 16 suspend requested, 32 suspended, 64 resume requested,
// 128 resumed. Bits are atomic; compound changes happen under the task's lock.
//
// Suspension is cooperative: threads cannot be frozen from outside here (and
// freezing one inside a lock would block others). A suspended task's worker
// parks at the next SuspendPoint() its Run passes; Run should call it between
// steps of its work. Stop must make Run return soon; a suspended task is
// resumed before it is asked to stop, so it can leave its SuspendPoint.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class ITask {
public:
    ITask() = default;
    virtual ~ITask() = default;
    ITask(const ITask&) = delete;
    ITask& operator=(const ITask&) = delete;

    // Worker thread, no pool lock held.
    virtual bool Run() = 0;
    // Any thread: ask Run to end soon.
    virtual bool Stop() = 0;
    virtual bool StopWithCode(int /*code*/) { return true; }

    bool HasState(int bits) const { return (m_state.load() & bits) == bits; }
    void AddState(int bits) { m_state.fetch_or(bits); }
    void RemoveState(int bits) { m_state.fetch_and(~bits); }
    void SetState(int value) { m_state.store(value); }
    int GetState() const { return m_state.load(); }
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    std::mutex& GetLock() { return m_lock; }

    // Worker thread: remembers the thread, then Run.
    bool Execute();
    std::thread::id GetThreadId() const;

    // Cooperative suspension (see above).
    void SuspendTaskThread();
    void ResumeTaskThread();
    // Called by Run on its own thread: waits while the task is suspended.
    void SuspendPoint();
    bool InvokeStop() { return Stop(); }

private:
    std::mutex m_lock;
    std::atomic<int> m_state{1};
    mutable std::mutex m_threadLock;
    std::thread::id m_thread;

    std::mutex m_suspendLock;
    std::condition_variable m_resumed;
    bool m_suspended = false;
};
