#include "app/startup/SessionEndWatch.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/main/CMainDlg.h"
#include "platform/DebugOutput.h"
#include "platform/SessionEndSignals.h"
#include "platform/WinMessage.h"

SessionEndWatch::SessionEndWatch(HWND mainWindow) : m_main(mainWindow) {
    // Again here: a library started since the program's start may have put
    // the signals back to their defaults.
    if (!platform::SessionEndSignals::Install()) return;
    m_notifier = std::make_unique<QSocketNotifier>(platform::SessionEndSignals::ReadFd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnSignal(); });
}

SessionEndWatch::~SessionEndWatch() {
    m_notifier.reset();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_cond.notify_all();
    if (m_bound.joinable()) m_bound.join();
}

void SessionEndWatch::OnSignal() {
    const int signo = platform::SessionEndSignals::Take();
    if (signo == 0) return;
    OutputDebugStringA(("Tovanel: session end (signal " + std::to_string(signo) + ")\n").c_str());
    if (!m_bound.joinable()) m_bound = std::thread(&SessionEndWatch::BoundThread, this);
    // A later signal while the close runs changes nothing: the window ignores it.
    ::PostMessageW(m_main, CMainDlg::kEndSessionMessage, TRUE, 0);
}

void SessionEndWatch::BoundThread() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_cond.wait_for(lock, std::chrono::milliseconds(kBoundMs), [this] { return m_done; })) return;
    OutputDebugStringA("Tovanel: the session's end took too long; ending now\n");
    std::fflush(nullptr);
    _exit(1);
}
