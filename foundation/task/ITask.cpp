/*
 * Records which thread runs a task and lets that thread pause itself: other threads set or clear a
 * flag, and the running task waits on it.
 */
#include "foundation/task/ITask.h"

bool ITask::Execute() {
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_thread = std::this_thread::get_id();
    }
    return Run();
}

std::thread::id ITask::GetThreadId() const {
    std::lock_guard<std::mutex> guard(m_threadLock);
    return m_thread;
}

void ITask::SuspendTaskThread() {
    std::lock_guard<std::mutex> guard(m_suspendLock);
    m_suspended = true;
}

void ITask::ResumeTaskThread() {
    {
        std::lock_guard<std::mutex> guard(m_suspendLock);
        m_suspended = false;
    }
    m_resumed.notify_all();
}

void ITask::SuspendPoint() {
    std::unique_lock<std::mutex> lk(m_suspendLock);
    // The predicate absorbs spurious wake-ups and lets an unsuspended task pass at once.
    m_resumed.wait(lk, [this] { return !m_suspended; });
}
