/*
 * Binds the library at run time, so the program can run without it. The constructor does all the
 * work: it builds the path, opens the library and looks up the exports. Each failure leaves a
 * message and null function pointers, which the forwarding calls test before use.
 */
#include "ios/airplay/AirPlayLibrary.h"

#include <dlfcn.h>

#include "foundation/utility/PathUtil.h"
#include "platform/CodePage.h"

namespace IOS {

AirPlayLibrary& AirPlayLibrary::Instance() {
    static AirPlayLibrary library;
    return library;
}

AirPlayLibrary::AirPlayLibrary() {
    std::wstring dir;
    if (!GetModuleDir(dir)) {
        m_error = "the program's folder is unknown";
        return;
    }
    // A full path, so the library is never searched for on the system paths.
    std::string path = CodePage::WideToUtf8(dir) + kFileName;
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols from serving others loaded later.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* err = dlerror();
        m_error = err ? err : ("cannot load " + path);
        return;
    }
    // dlsym matches names exactly, so these spellings must stay.
    m_create = reinterpret_cast<CreateFn>(dlsym(m_handle, "Zv_MutilPlayCreate"));
    m_destroy = reinterpret_cast<DestroyFn>(dlsym(m_handle, "Zv_MutilPlayDestory"));
    m_connectUsb = reinterpret_cast<ConnectUsbFn>(dlsym(m_handle, "Zv_ConnectUsbDevices"));
    if (!IsLoaded()) {
        m_error = path + ": an export is missing";
        // All or nothing: otherwise Create could still work while IsLoaded says false.
        m_create = nullptr;
        m_destroy = nullptr;
        m_connectUsb = nullptr;
    }
}

IMutilPlay* AirPlayLibrary::Create() const { return m_create ? m_create() : nullptr; }

void AirPlayLibrary::Destroy(IMutilPlay* player) const {
    if (player && m_destroy)
        m_destroy(player);
}

int AirPlayLibrary::ConnectUsbDevices(UsbIPhoneBase* phone, IAirPlayUsbInstance* instance) const {
    return m_connectUsb ? m_connectUsb(phone, instance) : -1;
}

}  // namespace IOS
