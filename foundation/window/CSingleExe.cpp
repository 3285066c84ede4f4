/*
 * Lets one process per mutex name hold a lock and listen for requests to raise its window. Create
 * takes the lock and then starts the listener; when another process has the lock, it sends that
 * process a request instead. The names must be set before Create, which passes the mutex name to
 * both lock and listener.
 */
#include "foundation/window/CSingleExe.h"

#include "foundation/text/StringConvert.h"
#include "foundation/window/WindowFunctions.h"

CSingleExe::CSingleExe() { InitMember(); }

CSingleExe::CSingleExe(const std::wstring& mutexName, const std::wstring& windowClass,
                       const std::wstring& windowTitle) {
    // Must run before the assignments, as it clears all three names.
    InitMember();
    m_mutexName = mutexName;
    m_windowClass = windowClass;
    m_windowTitle = windowTitle;
}

// In a destructor the call reaches this class's Close, not an override in a derived class.
CSingleExe::~CSingleExe() { Close(); }

void CSingleExe::InitMember() {
    m_mutexName.clear();
    m_windowClass.clear();
    m_windowTitle.clear();
    m_activateExisting = true;
    m_waitTime = 120000;
}

bool CSingleExe::Create() {
    // Drops a listener and lock from an earlier Create, so that this object does not compete with
    // itself.
    UnInit();
    auto lock = std::make_unique<CInstanceLock>();
    const std::string name = Unicode2Utf8Str(m_mutexName);
    switch (lock->Acquire(name)) {
    case CInstanceLock::Result::Failed:
        return false;
    case CInstanceLock::Result::Second:
        if (m_activateExisting) ActivateExisting();
        return false;
    case CInstanceLock::Result::First:
        break;
    }
    m_mutex = std::move(lock);
    // The window is looked up when a request comes, so the listener works
    // before the main window exists (the request then retries). Its raise runs
    // on the window's own thread; this thread only starts it.
    m_listener.Start(name, [](const std::string& cls, const std::string& title) {
        HWND found = FindWindowByName(Utf82UnicodeStr(cls), Utf82UnicodeStr(title));
        if (!found) return false;
        return PostWindowCall(found, [found] { ActivateWindowAfter(found, nullptr); }) != FALSE;
    });
    return true;
}

bool CSingleExe::ActivateExisting() {
    // A negative time cast to unsigned would become a huge wait: -1 would be 4294967295 ms.
    const int wait = m_waitTime < 0 ? 0 : m_waitTime;
    return RequestRaise(Unicode2Utf8Str(m_mutexName), Unicode2Utf8Str(m_windowClass), Unicode2Utf8Str(m_windowTitle),
                        static_cast<unsigned>(wait));
}

bool CSingleExe::Close() {
    // The listener stops while the lock is still held, so a successor that gets the lock does not
    // meet this one still listening.
    m_listener.Stop();
    m_mutex.reset();
    return true;
}

bool CSingleExe::UnInit() { return Close(); }

bool CSingleExe::Release() {
    UnInit();
    return true;
}
