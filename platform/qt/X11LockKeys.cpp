#include "platform/qt/X11LockKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

bool ReadX11LockKeys(Display* display, bool* capsLock, bool* numLock) {
    if (!display) return false;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return false;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
    // Caps Lock is always the Lock modifier; Num Lock is whichever modifier the
    // keymap binds it to (Mod2 on most).
    const unsigned numMask = XkbKeysymToModifiers(display, XK_Num_Lock);
    *capsLock = (state.locked_mods & LockMask) != 0;
    *numLock = numMask != 0 && (state.locked_mods & numMask) != 0;
    return true;
}
