#pragma once
// The end of the user's session (SIGTERM, SIGINT, SIGHUP; platform/
// SessionEndSignals.h) handed to the main window as Windows' WM_ENDSESSION
// (CMainDlg::kEndSessionMessage), which runs the close sequence without
// asking; and the bound on that ending: a close that has not ended the
// program within kBoundMs of the signal is cut short (exit code 1), since the
// session's manager kills us soon after anyway.
//
// UI thread: made once the main window exists, destroyed at the very end of
// the program (the bound covers the whole shutdown).
#include <QObject>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WinTypes.h"

class QSocketNotifier;

// A QObject only as the context of its notifier's connection.
class SessionEndWatch : public QObject {
public:
    static constexpr int kBoundMs = 25000;

    explicit SessionEndWatch(HWND mainWindow);
    ~SessionEndWatch() override;
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

private:
    void OnSignal();
    void BoundThread();

    HWND m_main;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::thread m_bound;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;  // guarded by m_mutex
};
