#pragma once
// What a mirroring session tells its mirror frame. Calls come from the
// session's worker and from its streams' receive threads, never from the
// thread that started or stopped the session, and under no session lock.
#include <string>

class IServerNotifyEvent {
public:
    // With 100 after every start attempt, right after OnConnectFinished.
    virtual void OnVolume(int percent) = 0;
    // Last step of every stop sequence; may come twice for one session.
    virtual void OnStopped() = 0;
    // At the end of every start attempt, successful or not.
    virtual void OnConnectFinished() = 0;
    // A start attempt failed or a stream ended by itself: "msg:app",
    // "msg:video", "msg:audio" (iPhone sessions have tags of their own).
    virtual void OnError(std::wstring tag) = 0;

protected:
    ~IServerNotifyEvent() = default;
};
