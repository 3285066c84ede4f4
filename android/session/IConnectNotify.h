#pragma once
// What the Wi-Fi link tells the Android page about companion-app connections.
// Calls come from the Wi-Fi link's loop task.
#include <string>

namespace Android {

class AndroidPlayManager;

class IConnectNotify {
public:
    // An app passed the handshake: a new session started on the Wi-Fi road,
    // or null to refuse the app.
    virtual AndroidPlayManager* OnConnect(std::wstring deviceName) = 0;
    // The first connection is finished; an empty reason means success (the
    // media connections were handed to the session).
    virtual void OnDisconnect(AndroidPlayManager* session, std::wstring* reason, std::wstring deviceName) = 0;

protected:
    ~IConnectNotify() = default;
};

}  // namespace Android
