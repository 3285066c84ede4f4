#pragma once
// What a session asks of the Wi-Fi link that accepted its companion app while
// the app's first connection is still open (the Wi-Fi link implements it).
// Called under the session's mutex; the link must not call back into the
// session from inside these calls.
#include "foundation/net/CTcpSocket.h"

namespace Android {

class IWifiSessionLink {
public:
    // Send the stream parameters to the app on its first connection.
    virtual void RequestStream(CTcpSocket linkSocket) = 0;
    // Close the first connection with the reason "主动断开".
    virtual void RequestClose(CTcpSocket linkSocket) = 0;

protected:
    ~IWifiSessionLink() = default;
};

}  // namespace Android
