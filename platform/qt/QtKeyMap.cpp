#include "platform/qt/QtKeyMap.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <unordered_map>

#include "platform/KeyState.h"
#include "platform/VirtualKeys.h"
#include "platform/WinUser.h"
#include "platform/qt/X11LockKeys.h"

namespace {

// Keys whose code does not depend on the keypad modifier.
const std::unordered_map<int, UINT>& PlainKeys() {
    static const std::unordered_map<int, UINT> table = {
        {Qt::Key_Backspace, VK_BACK},
        {Qt::Key_Tab, VK_TAB},
        {Qt::Key_Backtab, VK_TAB},  // Shift+Tab
        {Qt::Key_Clear, VK_CLEAR},
        {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN},  // the keypad's Enter is VK_RETURN on Windows too
        {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL},
        {Qt::Key_Alt, VK_MENU},
        {Qt::Key_AltGr, VK_MENU},
        {Qt::Key_Pause, VK_PAUSE},
        {Qt::Key_CapsLock, VK_CAPITAL},
        {Qt::Key_Kana_Lock, VK_KANA},
        {Qt::Key_Hangul, VK_HANGUL},
        {Qt::Key_Hangul_Jeonja, VK_JUNJA},
        {Qt::Key_Hangul_Hanja, VK_HANJA},
        {Qt::Key_Kanji, VK_KANJI},
        {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Henkan, VK_CONVERT},
        {Qt::Key_Muhenkan, VK_NONCONVERT},
        {Qt::Key_Mode_switch, VK_MODECHANGE},
        {Qt::Key_Space, VK_SPACE},
        {Qt::Key_PageUp, VK_PRIOR},
        {Qt::Key_PageDown, VK_NEXT},
        {Qt::Key_End, VK_END},
        {Qt::Key_Home, VK_HOME},
        {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Up, VK_UP},
        {Qt::Key_Right, VK_RIGHT},
        {Qt::Key_Down, VK_DOWN},
        {Qt::Key_Select, VK_SELECT},
        {Qt::Key_Printer, VK_PRINT},
        {Qt::Key_Execute, VK_EXECUTE},
        {Qt::Key_Print, VK_SNAPSHOT},
        {Qt::Key_SysReq, VK_SNAPSHOT},  // Alt+Print Screen
        {Qt::Key_Insert, VK_INSERT},
        {Qt::Key_Delete, VK_DELETE},
        {Qt::Key_Help, VK_HELP},
        {Qt::Key_Meta, VK_LWIN},
        {Qt::Key_Super_L, VK_LWIN},
        {Qt::Key_Super_R, VK_RWIN},
        {Qt::Key_Menu, VK_APPS},
        {Qt::Key_Sleep, VK_SLEEP},
        {Qt::Key_NumLock, VK_NUMLOCK},
        {Qt::Key_ScrollLock, VK_SCROLL},
        {Qt::Key_Back, VK_BROWSER_BACK},
        {Qt::Key_Forward, VK_BROWSER_FORWARD},
        {Qt::Key_Refresh, VK_BROWSER_REFRESH},
        {Qt::Key_Stop, VK_BROWSER_STOP},
        {Qt::Key_Search, VK_BROWSER_SEARCH},
        {Qt::Key_Favorites, VK_BROWSER_FAVORITES},
        {Qt::Key_HomePage, VK_BROWSER_HOME},
        {Qt::Key_VolumeMute, VK_VOLUME_MUTE},
        {Qt::Key_VolumeDown, VK_VOLUME_DOWN},
        {Qt::Key_VolumeUp, VK_VOLUME_UP},
        {Qt::Key_MediaNext, VK_MEDIA_NEXT_TRACK},
        {Qt::Key_MediaPrevious, VK_MEDIA_PREV_TRACK},
        {Qt::Key_MediaStop, VK_MEDIA_STOP},
        {Qt::Key_MediaPlay, VK_MEDIA_PLAY_PAUSE},
        {Qt::Key_MediaTogglePlayPause, VK_MEDIA_PLAY_PAUSE},
        {Qt::Key_LaunchMail, VK_LAUNCH_MAIL},
        // Punctuation, unshifted and shifted, as laid out on a US keyboard.
        {Qt::Key_Semicolon, VK_OEM_1},
        {Qt::Key_Colon, VK_OEM_1},
        {Qt::Key_Equal, VK_OEM_PLUS},
        {Qt::Key_Comma, VK_OEM_COMMA},
        {Qt::Key_Less, VK_OEM_COMMA},
        {Qt::Key_Underscore, VK_OEM_MINUS},
        {Qt::Key_Greater, VK_OEM_PERIOD},
        {Qt::Key_Question, VK_OEM_2},
        {Qt::Key_QuoteLeft, VK_OEM_3},
        {Qt::Key_AsciiTilde, VK_OEM_3},
        {Qt::Key_BracketLeft, VK_OEM_4},
        {Qt::Key_BraceLeft, VK_OEM_4},
        {Qt::Key_Backslash, VK_OEM_5},
        {Qt::Key_Bar, VK_OEM_5},
        {Qt::Key_BracketRight, VK_OEM_6},
        {Qt::Key_BraceRight, VK_OEM_6},
        {Qt::Key_Apostrophe, VK_OEM_7},
        {Qt::Key_QuoteDbl, VK_OEM_7},
        // The shifted digits of a US keyboard.
        {Qt::Key_Exclam, '1'},
        {Qt::Key_At, '2'},
        {Qt::Key_NumberSign, '3'},
        {Qt::Key_Dollar, '4'},
        {Qt::Key_Percent, '5'},
        {Qt::Key_AsciiCircum, '6'},
        {Qt::Key_Ampersand, '7'},
        {Qt::Key_ParenLeft, '9'},
        {Qt::Key_ParenRight, '0'},
    };
    return table;
}

// Keys that are one key on the main block and another on the numeric keypad.
UINT DualKey(int qtKey, bool keypad) {
    switch (qtKey) {
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : '8';
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : VK_OEM_2;
    default: return 0;
    }
}

// X11 keysyms of the left and right modifier keys, as Qt's xcb plug-in passes
// them in nativeVirtualKey.
constexpr quint32 kXkShiftL = 0xFFE1, kXkShiftR = 0xFFE2;
constexpr quint32 kXkControlL = 0xFFE3, kXkControlR = 0xFFE4;
constexpr quint32 kXkAltL = 0xFFE9, kXkAltR = 0xFFEA;

UINT SidedModifier(quint32 keysym) {
    switch (keysym) {
    case kXkShiftL: return VK_LSHIFT;
    case kXkShiftR: return VK_RSHIFT;
    case kXkControlL: return VK_LCONTROL;
    case kXkControlR: return VK_RCONTROL;
    case kXkAltL: return VK_LMENU;
    case kXkAltR: return VK_RMENU;
    default: return 0;
    }
}

}  // namespace

UINT QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + static_cast<UINT>(qtKey - Qt::Key_0) : static_cast<UINT>(qtKey);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<UINT>(qtKey);  // 'A' to 'Z'
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(qtKey - Qt::Key_F1);
    if (const UINT dual = DualKey(qtKey, keypad)) return dual;
    const auto& plain = PlainKeys();
    const auto it = plain.find(qtKey);
    return it == plain.end() ? 0 : it->second;
}

UINT FeedKeyState(const QKeyEvent& event) {
    const UINT vk = QtKeyToVirtualKey(event.key(), event.modifiers());
    const bool down = event.type() == QEvent::KeyPress;
    // An auto-repeated press (or the release X11 pairs with it) changes nothing:
    // the key stays down and a lock key must not toggle again.
    if (vk != 0 && !event.isAutoRepeat()) {
        // A release always reaches the generic key as well, so a key that went
        // down as one side cannot stay down under the other name.
        const UINT sided = SidedModifier(event.nativeVirtualKey());
        if (sided != 0) platform::KeyStateSetDown(sided, down);
        if (sided == 0 || !down) platform::KeyStateSetDown(vk, down);
    }
    // A lock key's own press toggles above; the server may not have applied it yet.
    if (vk != VK_CAPITAL && vk != VK_NUMLOCK) SyncLockKeysFromDesktop();
    // Qt's modifiers describe the state before this event on X11 and after it
    // elsewhere, so the key itself is left to the lines above.
    const Qt::KeyboardModifiers mods = event.modifiers();
    const struct {
        Qt::KeyboardModifier flag;
        UINT generic, left, right;
    } sync[] = {{Qt::ShiftModifier, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                {Qt::ControlModifier, VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                {Qt::AltModifier, VK_MENU, VK_LMENU, VK_RMENU}};
    for (const auto& m : sync) {
        if (vk == m.generic) continue;
        if (!mods.testFlag(m.flag)) {
            // The modifier is up although a key message said down: its release went elsewhere.
            platform::KeyStateSetDown(m.generic, false);
            platform::KeyStateSetDown(m.left, false);
            platform::KeyStateSetDown(m.right, false);
        } else if (!(GetKeyState(static_cast<int>(m.generic)) & 0x8000)) {
            platform::KeyStateSetDown(m.generic, true);
        }
    }
    return vk;
}

LPARAM KeyMessageLParam(const QKeyEvent& event, UINT vk) {
    const bool press = event.type() == QEvent::KeyPress;
    const bool extended = event.modifiers() & Qt::KeypadModifier
                              ? event.key() == Qt::Key_Enter || event.key() == Qt::Key_Slash
                              : (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
    unsigned flags = (event.nativeScanCode() >= 8 ? (event.nativeScanCode() - 8) & 0xFF : 0);
    if (extended) flags |= 0x100;
    if (event.modifiers() & Qt::AltModifier) flags |= 0x2000;
    if (!press || event.isAutoRepeat()) flags |= 0x4000;
    if (!press) flags |= 0x8000;
    return MAKELPARAM(1u, flags);
}

bool SyncLockKeysFromDesktop() {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    bool caps = false, num = false;
    if (!x11 || !ReadX11LockKeys(x11->display(), &caps, &num)) return false;
    platform::KeyStateSetToggled(VK_CAPITAL, caps);
    platform::KeyStateSetToggled(VK_NUMLOCK, num);
    return true;
#else
    return false;
#endif
}
