#pragma once
// Loads the AirPlay and USB-capture library (libZeZadEvod.so beside the
// program) once per process and reaches its three exports. The library stays
// loaded until the process ends: its threads may outlive any one user.
#include <string>

#include "ios/airplay/IAirPlayUsbInstance.h"
#include "ios/airplay/IMutilPlay.h"
#include "ios/airplay/UsbIPhoneBase.h"

namespace IOS {

class AirPlayLibrary {
public:
    // The file name looked for in the program's folder.
    static constexpr const char* kFileName = "libZeZadEvod.so";

    // Any thread; the first call loads (thread-safe, once per process).
    static AirPlayLibrary& Instance();

    bool IsLoaded() const { return m_create && m_destroy && m_connectUsb; }
    // Why loading failed; empty when it succeeded.
    const std::string& LoadError() const { return m_error; }

    // Any thread. Null when the library is missing.
    IMutilPlay* Create() const;
    // Any thread; ignores null.
    void Destroy(IMutilPlay* player) const;
    // Blocks for the whole capture: 0 normal end, anything else a failure
    // (-1 when the library is missing). May throw what the library throws.
    int ConnectUsbDevices(UsbIPhoneBase* phone, IAirPlayUsbInstance* instance) const;

private:
    AirPlayLibrary();

    using CreateFn = IMutilPlay* (*)();
    using DestroyFn = void (*)(IMutilPlay*);
    using ConnectUsbFn = int (*)(UsbIPhoneBase*, IAirPlayUsbInstance*);

    void* m_handle = nullptr;
    CreateFn m_create = nullptr;
    DestroyFn m_destroy = nullptr;
    ConnectUsbFn m_connectUsb = nullptr;
    std::string m_error;
};

}  // namespace IOS
