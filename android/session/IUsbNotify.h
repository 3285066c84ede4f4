#pragma once
// What the USB server tells the mirror frame while it brings up a session's
// USB road. Calls come from the USB server's thread.
#include <string>

#include "foundation/net/CTcpSocket.h"

namespace Android {

class IUsbNotify {
public:
    // 25, 50, 75 and 100 as the start proceeds.
    virtual void OnProgress(int percent) = 0;
    // Once per run, after the accepts or after a failure (then the sockets are
    // invalid). The pointed-to values live only during the call.
    virtual void OnServerReady(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio, std::wstring* error,
                               std::wstring deviceName) = 0;

protected:
    ~IUsbNotify() = default;
};

}  // namespace Android
