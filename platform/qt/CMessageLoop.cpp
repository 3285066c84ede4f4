/*
 * Runs nested message loops as QEventLoops on the stack of Run. A thread-local list holds the
 * loops running on the thread, and a thread-local pending quit is passed from the innermost loop
 * outwards as each Run unwinds. Quit ends one loop and may come from another thread, so m_lock
 * guards the pointer to the running QEventLoop and a quit that arrives before Run.
 */
#include "platform/qt/CMessageLoop.h"

#include <QEventLoop>
#include <QThread>
#include <algorithm>

#include "platform/qt/QtAppHost.h"

namespace {
// The running loops of this thread, outermost first, and a pending WM_QUIT.
thread_local std::vector<CMessageLoop*> t_running;
thread_local bool t_quitPending = false;
thread_local int t_quitCode = 0;
}  // namespace

CMessageLoop::CMessageLoop() = default;

CMessageLoop::~CMessageLoop() = default;

BOOL CMessageLoop::AddMessageFilter(IMessageFilter* filter) {
    if (!filter) return FALSE;
    m_filters.push_back(filter);
    return TRUE;
}

BOOL CMessageLoop::RemoveMessageFilter(IMessageFilter* filter) {
    auto it = std::find(m_filters.begin(), m_filters.end(), filter);
    if (it == m_filters.end()) return FALSE;
    m_filters.erase(it);
    return TRUE;
}

BOOL CMessageLoop::PreTranslateMessage(MSG* msg) {
    // A filter may remove itself (or others) while it runs: walk a copy.
    std::vector<IMessageFilter*> filters = m_filters;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        // A filter removed by one that ran earlier in this walk may already be deleted, so it is
        // looked up in the live list before the call.
        if (std::find(m_filters.begin(), m_filters.end(), *it) == m_filters.end()) continue;
        if ((*it)->PreTranslateMessage(msg)) return TRUE;
    }
    return FALSE;
}

int CMessageLoop::Run() {
    if (t_quitPending) {
        int code = t_quitCode;
        // Only a run with no loop around it uses up the quit. A nested one leaves it pending for
        // the loops that enclose it.
        if (t_running.empty()) t_quitPending = false;
        return code;
    }
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Tested under the same lock that publishes m_running, so a Quit from another thread is
        // either seen here or finds the loop.
        if (m_quitRequested) {
            m_quitRequested = false;
            return m_quitCode;
        }
        m_running = &loop;
    }
    t_running.push_back(this);
    int code = loop.exec();
    t_running.pop_back();
    {
        // m_running is cleared under the lock before `loop` leaves the stack, so Quit, which holds
        // the lock, cannot reach a dead loop.
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = nullptr;
        m_quitRequested = false;
    }
    // With two loops and PostQuit(7), the inner Run tells the outer loop to exit and returns 7.
    // The outer Run then finds the list empty, clears the pending quit and returns 7 too.
    if (t_quitPending) {
        code = t_quitCode;
        if (t_running.empty()) {
            t_quitPending = false;
        } else {
            // Hand WM_QUIT on to the enclosing loop, as a modal loop does.
            CMessageLoop* outer = t_running.back();
            std::lock_guard<std::mutex> guard(outer->m_lock);
            if (outer->m_running) outer->m_running->exit(code);
        }
    }
    return code;
}

void CMessageLoop::Quit(int code) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running) {
        m_quitRequested = true;
        m_quitCode = code;
        return;
    }
    if (m_running->thread() == QThread::currentThread()) {
        m_running->exit(code);
    } else {
        QEventLoop* loop = m_running;
        // exit() has no effect on a loop that has not entered exec yet. Queued, the call waits
        // until the loop handles events, and it is dropped if the loop is destroyed first.
        QMetaObject::invokeMethod(loop, [loop, code] { loop->exit(code); }, Qt::QueuedConnection);
    }
}

bool CMessageLoop::IsRunning() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running != nullptr;
}

CMessageLoop* CMessageLoop::Current() { return t_running.empty() ? nullptr : t_running.back(); }

void CMessageLoop::PostQuitForCurrentThread(int code) {
    t_quitPending = true;
    t_quitCode = code;
    // Without a running loop the quit stays pending, and the thread's next Run returns at once.
    if (t_running.empty()) return;
    CMessageLoop* inner = t_running.back();
    std::lock_guard<std::mutex> guard(inner->m_lock);
    if (inner->m_running) inner->m_running->exit(code);
}

int CMessageLoop::RunningDepth() { return static_cast<int>(t_running.size()); }
