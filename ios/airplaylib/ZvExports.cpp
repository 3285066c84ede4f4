// The library's exports: the three the program loads, plus the test controller.
#include "SimWorld.h"

#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

ZV_EXPORT IMutilPlay* Zv_MutilPlayCreate() { return zvsim::SimWorld::Get().CreateReceiver(); }

ZV_EXPORT void Zv_MutilPlayDestory(IMutilPlay* player) {
    if (player)
        zvsim::SimWorld::Get().DestroyReceiver(player);
}

// Blocks for the whole capture; throws when the simulated capture breaks down.
ZV_EXPORT int Zv_ConnectUsbDevices(UsbIPhoneBase* phone, IAirPlayUsbInstance* instance) {
    return zvsim::SimWorld::Get().RunCapture(phone, instance);
}

ZV_EXPORT IZvSimController* ZvSim_GetController() { return &zvsim::SimWorld::Get(); }
