#pragma once
// The AirPlay receiver object that the library creates. The slot order is the
// library's binary interface: never reorder, insert or remove a slot. It is
// created and destroyed only through the library's exports.
#include <cstdint>

class IAirPlayServerInterface;

class IMutilPlay {
public:
    // The first slot exists in the library's table but is never called.
    virtual void Reserved() = 0;
    // deviceId: 6 bytes naming this PC to the phones. Returns 0 started,
    // -1 the service announcement failed, anything else another failure.
    virtual int StartServer(const uint8_t* deviceId, const char* nameUtf8, int width, int height, int, int, int,
                            int) = 0;
    virtual void SetNotify(IAirPlayServerInterface* notify) = 0;
    // Once, right after a StartServer that returned 0.
    virtual void CompleteStart() = 0;
    // Blocks until the receiver has stopped; every session is ended first.
    virtual void StopServer() = 0;
    // Ends one session; the library answers with OnSessionEnd for it.
    virtual void CloseConnect(int id) = 0;
    virtual void SetMirrorParam(int width, int height, int, int) = 0;

protected:
    ~IMutilPlay() = default;
};
