#pragma once
// A message loop of the calling thread over Qt's event loop: Run blocks (no
// busy waiting: an idle loop sleeps in the event dispatcher) until Quit or
// PostQuitMessage. Loops nest: a modal dialog runs its own loop inside the
// main one, and posted messages, sends from other threads and timers keep
// being delivered in the nested loop. Each loop has its own message filters,
// consulted for the messages dispatched while it is the innermost loop.
//
// PostQuitMessage(code) ends every running loop of the thread, innermost
// first; the outermost one returns code (a loop started later while the quit
// is still pending returns at once, as WM_QUIT waiting in the queue would do).
#include <memory>
#include <mutex>
#include <vector>

#include "platform/qt/IMessageFilter.h"

class QEventLoop;

class CMessageLoop {
public:
    CMessageLoop();
    virtual ~CMessageLoop();
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // Loop's thread.
    BOOL AddMessageFilter(IMessageFilter* filter);
    BOOL RemoveMessageFilter(IMessageFilter* filter);
    // Filters newest first; TRUE when one of them ate the message.
    virtual BOOL PreTranslateMessage(MSG* msg);

    // Loop's thread. Returns the code given to Quit or PostQuitMessage.
    int Run();
    // Any thread. Ends this loop; a loop that is not running yet returns at
    // once from its next Run.
    void Quit(int code);
    bool IsRunning() const;

    // The innermost running loop of the calling thread, or null.
    static CMessageLoop* Current();
    // Calling thread: what PostQuitMessage does.
    static void PostQuitForCurrentThread(int code);
    // Calling thread: how many loops run (nesting depth).
    static int RunningDepth();

private:
    std::vector<IMessageFilter*> m_filters;
    mutable std::mutex m_lock;  // guards the fields below against Quit from other threads
    QEventLoop* m_running = nullptr;
    bool m_quitRequested = false;
    int m_quitCode = 0;
};
