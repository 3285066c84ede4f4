#pragma once
// What the AirPlay receiver tells the iPhone page. Called on the library's
// threads, possibly several at once, with no receiver lock held.
#include <string>

namespace IOS {

class AirPlayPlayManager;

class IAirPlayConnectNotify {
public:
    // true accepts the phone; the bytes identify it.
    virtual bool OnConnectQuery(int connectionId, const char* data, int length) = 0;
    // The session object that receives this session's media, or null when
    // the phone is not shown (the receiver then closes the session).
    virtual AirPlayPlayManager* OnSessionStart(int id, const std::wstring* deviceName) = 0;
    virtual void OnSessionEnd(int id) = 0;

protected:
    ~IAirPlayConnectNotify() = default;
};

}  // namespace IOS
