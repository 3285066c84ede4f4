#pragma once
// Keeps the program to one running instance. The first instance holds a lock
// named after the mutex name (platform/CInstanceLock.h) and answers raise
// requests on a local socket; a second instance asks the first, every 100 ms
// for up to the wait time, to bring its main window (class and title) to the
// front, and exits. Create and ActivateExisting run on the UI thread during
// start-up.
#include <memory>
#include <string>

#include "platform/CInstanceLock.h"
#include "platform/WinTypes.h"

class CSingleExe {
public:
    CSingleExe();
    CSingleExe(const std::wstring& mutexName, const std::wstring& windowClass, const std::wstring& windowTitle);
    virtual ~CSingleExe();
    CSingleExe(const CSingleExe&) = delete;
    CSingleExe& operator=(const CSingleExe&) = delete;

    // True for the first instance. A second instance raises the first one's
    // window (when activate existing is set) and gets false; so does a lock
    // that cannot be made at all.
    virtual bool Create();
    virtual bool Close();
    virtual bool Release();
    virtual void InitMember();
    virtual bool UnInit();

    // True when the running instance said it raised its window.
    bool ActivateExisting();

    void SetMutexName(const std::wstring& v) { m_mutexName = v; }
    void SetWindowClass(const std::wstring& v) { m_windowClass = v; }
    void SetWindowTitle(const std::wstring& v) { m_windowTitle = v; }
    void SetWaitTime(int ms) { m_waitTime = ms; }
    void SetActivateExisting(bool v) { m_activateExisting = v; }
    const std::wstring& GetMutexName() const { return m_mutexName; }
    const std::wstring& GetWindowClass() const { return m_windowClass; }
    const std::wstring& GetWindowTitle() const { return m_windowTitle; }
    int GetWaitTime() const { return m_waitTime; }
    bool IsActivateExisting() const { return m_activateExisting; }
    // The held lock as an opaque handle; null when none is held.
    HANDLE GetMutex() const { return m_mutex.get(); }

private:
    std::wstring m_mutexName;
    std::wstring m_windowClass;
    std::wstring m_windowTitle;
    std::unique_ptr<CInstanceLock> m_mutex;
    bool m_activateExisting = true;
    int m_waitTime = 120000;
    CRaiseListener m_listener;
};
