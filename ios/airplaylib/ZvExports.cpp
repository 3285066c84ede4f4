// The library's exports: the three the program loads, plus the test controller.
#include "SimControlServer.h"
#include "SimWorld.h"

#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

ZV_EXPORT IMutilPlay* Zv_MutilPlayCreate() {
    zvsim::SimControlServer::EnsureStarted();
    return zvsim::SimWorld::Get().CreateReceiver();
}

ZV_EXPORT void Zv_MutilPlayDestory(IMutilPlay* player) {
    if (player)
        zvsim::SimWorld::Get().DestroyReceiver(player);
}

// Blocks for the whole capture; throws when the simulated capture breaks down.
ZV_EXPORT int Zv_ConnectUsbDevices(UsbIPhoneBase* phone, IAirPlayUsbInstance* instance) {
    return zvsim::SimWorld::Get().RunCapture(phone, instance);
}

ZV_EXPORT IZvSimController* ZvSim_GetController() { return &zvsim::SimWorld::Get(); }

// Tests: the control socket on this name, as the environment would switch it on.
ZV_EXPORT bool ZvSim_StartControl(const char* name) {
    return name && zvsim::SimControlServer::StartProcessServer(name);
}
