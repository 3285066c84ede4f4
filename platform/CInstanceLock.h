#pragma once
// One running instance per name, across processes of this user:
// - CInstanceLock holds "<runtime>/<name>.lock" with flock; a second holder
//   (another process, or another lock object in this one) is refused.
// - CRaiseListener, run by the first instance, accepts raise requests on the
//   local socket "<runtime>/<name>.sock" (mode 0600, peers of the same user
//   only) and answers whether it found the window to raise.
// - RequestRaise is what a second instance sends.
// <runtime> is the user's runtime folder (platform/RuntimeFolder.h).
// Names are reduced to letters, digits, "-", "_" and "." for the file names.
//
// Request: "TVRS", class length and title length (32-bit little-endian, at
// most 1024 bytes each), then the UTF-8 class and title. Reply: one byte,
// 1 raised, 0 no such window. No pointer or handle crosses the socket.
#include <functional>
#include <string>

#include "platform/UserSocketListener.h"

class CInstanceLock {
public:
    enum class Result { First, Second, Failed };
    CInstanceLock() = default;
    ~CInstanceLock() { Release(); }
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    Result Acquire(const std::string& name);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

    // "<runtime>/<name><suffix>", or "" without a usable runtime folder.
    static std::string PathFor(const std::string& name, const char* suffix);

private:
    int m_fd = -1;
};

class CRaiseListener {
public:
    // Called on the listener's thread with the class and title asked for
    // (empty: any); true when a window was found and its raise was started.
    using RaiseHandler = std::function<bool(const std::string& className, const std::string& title)>;

    CRaiseListener() = default;
    CRaiseListener(const CRaiseListener&) = delete;
    CRaiseListener& operator=(const CRaiseListener&) = delete;

    // False when the socket cannot be made, e.g. a live listener answers there.
    bool Start(const std::string& name, RaiseHandler handler);
    // Any thread but the listener's: wakes and joins it, removes the socket.
    void Stop();

private:
    platform::UserSocketListener m_listener;
};

// Asks the first instance of name to raise its window, every 100 ms until it
// says it did or waitMs has passed (at least one try). True when raised.
bool RequestRaise(const std::string& name, const std::string& className, const std::string& title,
                  unsigned waitMs);
