/*
 * Each input callback builds one or more heap-allocated messages and hands them to Push, which
 * gives them to the control stream or deletes them. Mouse buttons and moves share SendTouch, and
 * key presses and releases share OnKey, which tries the clipboard shortcuts first, then the
 * virtual keyboard, then the key code table. The state kept between calls is the left-button flag,
 * set and cleared by the touch callbacks and read by the wheel; modifiers and lock keys are asked
 * for anew at each key.
 */
#include "android/input/PcToAndroidMsg.h"

#include <string>

#include "android/control/AndroidPlayControlStream.h"
#include "android/control/InjectBase.h"
#include "foundation/hooks/ClipboardPort.h"
#include "platform/KeyState.h"
#include "platform/VirtualKeys.h"

namespace Android {

namespace {

// Android meta-state bits.
constexpr uint32_t kMetaShiftOn = 0x40;
constexpr uint32_t kMetaAltOn = 0x10;
constexpr uint32_t kMetaCtrlOn = 0x2000;
constexpr uint32_t kMetaCapsLockOn = 0x100000;

// Scroll amounts as the phone reads them: signed 16-bit fixed point, one step up or down.
constexpr int32_t kScrollUp = 0x7FFF;
// As an int32_t this is +32768; its low 16 bits read as a signed number give -32768, the full step
// down.
constexpr int32_t kScrollDown = 0x8000;

// The 0x8000 bit tells that the key is held, the lowest bit that a lock key is switched on; the
// two are independent.
bool KeyDown(UINT vk) { return (GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; }
bool KeyToggled(UINT vk) { return (GetKeyState(static_cast<int>(vk)) & 1) != 0; }

// Frame sizes must fit 16 bits, as the casts keep just the low half; x and y pass through
// unclamped.
InjectPosition Position(int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) {
    InjectPosition p;
    p.frameWidth = static_cast<uint16_t>(frameWidth);
    p.frameHeight = static_cast<uint16_t>(frameHeight);
    p.x = x;
    p.y = y;
    return p;
}

}  // namespace

// Callers give up msg here whatever the outcome, so every field is filled in before the call and
// none is touched after it. Refused input is dropped without a retry.
void PcToAndroidMsg::Push(InjectBase* msg) {
    if (!m_stream->PushMsg(msg)) delete msg;
}

// The surface reports the right button's press but not its release, so both halves of the click
// are made here. The position plays no part.
void PcToAndroidMsg::OnBackOrScreenOn(uint32_t, int32_t, int32_t, int32_t, int32_t) {
    // Down and up go on their own: a full queue may keep one and refuse the other.
    for (uint32_t action : {0u, 1u}) {
        auto* msg = new InjectBackOrScreenOn;
        msg->action = action;
        Push(msg);
    }
}

// One pointer id for press, move and release lets the phone join them into a single gesture. The
// button fields stay 1 for all three actions; action and pressure tell them apart.
void PcToAndroidMsg::SendTouch(uint32_t action, float pressure, int32_t x, int32_t y, int32_t frameWidth,
                               int32_t frameHeight) {
    auto* msg = new InjectTouchEvent;
    msg->action = action;
    msg->pointerId = kMousePointerId;
    msg->position = Position(x, y, frameWidth, frameHeight);
    msg->pressure = pressure;
    msg->actionButton = 1;  // primary
    msg->buttons = 1;
    Push(msg);
}

void PcToAndroidMsg::OnMouseDown(uint32_t, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) {
    SendTouch(0, 1.0f, x, y, frameWidth, frameHeight);
    // Set even when the queue refused the touch: the flag follows the PC's button, not what the
    // phone received.
    m_leftButtonHeld = true;
}

void PcToAndroidMsg::OnMouseUp(uint32_t, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) {
    SendTouch(1, 0.0f, x, y, frameWidth, frameHeight);
    m_leftButtonHeld = false;
}

// Each call becomes a touch move without a look at m_leftButtonHeld, so the caller decides which
// moves count as a drag.
void PcToAndroidMsg::OnMouseMove(uint32_t, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) {
    SendTouch(2, 1.0f, x, y, frameWidth, frameHeight);
}

void PcToAndroidMsg::OnMouseWheel(uint32_t, int16_t delta, int32_t x, int32_t y, int32_t frameWidth,
                                  int32_t frameHeight) {
    // A delta of 0 comes with horizontal wheels and touchpads: no vertical
    // movement, so no scroll (it must not become a step down).
    if (delta == 0) return;
    auto* msg = new InjectScrollEvent;
    msg->position = Position(x, y, frameWidth, frameHeight);
    msg->hScroll = 0;
    // One step per message whatever the delta: the phone scrolls its own distance.
    msg->vScroll = delta > 0 ? kScrollUp : kScrollDown;
    // A wheel turn during a drag reports the primary button as held. Deltas of 30 and 360 both
    // give one step up.
    msg->buttons = m_leftButtonHeld ? 1 : 0;
    Push(msg);
}

void PcToAndroidMsg::OnKeyDown(uint32_t virtualKey, uint32_t repeatCount, uint32_t) {
    OnKey(virtualKey, repeatCount, true);
}

void PcToAndroidMsg::OnKeyUp(uint32_t virtualKey, uint32_t repeatCount, uint32_t) {
    OnKey(virtualKey, repeatCount, false);
}

void PcToAndroidMsg::OnChar(uint32_t, uint32_t, uint32_t) {
    // Characters reach the phone only as keys.
}

// The shortcuts stand before the keyboard-mode branch so that they work in both modes. They need
// Ctrl down at that moment and a count of exactly 1: a held Ctrl+C repeating with count 2 goes on
// as an ordinary C, and so does the release of C when Ctrl was let go first.
void PcToAndroidMsg::OnKey(uint32_t virtualKey, uint32_t repeatCount, bool down) {
    // Copy, cut and paste go by the phone's clipboard, not by key codes. The
    // release of Ctrl+V is an ordinary key below.
    if (KeyDown(VK_CONTROL) && repeatCount == 1) {
        if (virtualKey == 'C') return SendKeycode(kKeycodeCopy, down);
        if (virtualKey == 'X') return SendKeycode(kKeycodeCut, down);
        if (virtualKey == 'V' && down) return SendClipboard(true);
    }
    if (m_stream->IsKeyboardMode()) {
        // SendKey ignores repeats, because a HID report describes which keys are down; a count of
        // 0 or 1 passes as a change of state.
        m_stream->GetKeyboard().SendKey(virtualKey, down, repeatCount > 1);
        return;
    }
    uint32_t keycode = 0;
    // Checked before the allocation, so a key without a code leaves nothing to free.
    if (!VkToKeycode(virtualKey, &keycode)) return;
    auto* msg = new InjectKeyCode;
    msg->action = down ? 0 : 1;
    msg->keycode = keycode;
    // Android counts the repeats after the first press; a count of 0 is taken as a first press.
    msg->repeat = repeatCount > 0 ? repeatCount - 1 : 0;
    msg->metaState = GetMetaState();
    Push(msg);
}

// Shift and Ctrl together give 0x2040. Caps Lock counts by its toggle, not by being pressed, and
// left and right modifiers are not told apart.
uint32_t PcToAndroidMsg::GetMetaState() {
    uint32_t meta = 0;
    if (KeyDown(VK_SHIFT)) meta |= kMetaShiftOn;
    if (KeyDown(VK_CONTROL)) meta |= kMetaCtrlOn;
    if (KeyDown(VK_MENU)) meta |= kMetaAltOn;
    if (KeyToggled(VK_CAPITAL)) meta |= kMetaCapsLockOn;
    return meta;
}

// Digits and letters are offsets into consecutive runs: '7' gives 7 + 7 = 14, 'C' gives 29 + 2 =
// 31. On false, *keycode is left as it was.
bool PcToAndroidMsg::VkToKeycode(uint32_t vk, uint32_t* keycode) {
    // Android key codes.
    enum : uint32_t {
        AKEYCODE_0 = 7,
        AKEYCODE_DPAD_UP = 19,
        AKEYCODE_DPAD_DOWN = 20,
        AKEYCODE_DPAD_LEFT = 21,
        AKEYCODE_DPAD_RIGHT = 22,
        AKEYCODE_A = 29,
        AKEYCODE_COMMA = 55,
        AKEYCODE_PERIOD = 56,
        AKEYCODE_SHIFT_LEFT = 59,
        AKEYCODE_TAB = 61,
        AKEYCODE_SPACE = 62,
        AKEYCODE_ENTER = 66,
        AKEYCODE_DEL = 67,
        AKEYCODE_GRAVE = 68,
        AKEYCODE_MINUS = 69,
        AKEYCODE_EQUALS = 70,
        AKEYCODE_LEFT_BRACKET = 71,
        AKEYCODE_RIGHT_BRACKET = 72,
        AKEYCODE_BACKSLASH = 73,
        AKEYCODE_SEMICOLON = 74,
        AKEYCODE_APOSTROPHE = 75,
        AKEYCODE_SLASH = 76,
        AKEYCODE_PAGE_UP = 92,
        AKEYCODE_PAGE_DOWN = 93,
        AKEYCODE_ESCAPE = 111,
        AKEYCODE_FORWARD_DEL = 112,
        AKEYCODE_CAPS_LOCK = 115,
        AKEYCODE_MOVE_HOME = 122,
        AKEYCODE_MOVE_END = 123,
        AKEYCODE_INSERT = 124,
        AKEYCODE_NUMPAD_MULTIPLY = 155,
        AKEYCODE_NUMPAD_SUBTRACT = 156,
        AKEYCODE_NUMPAD_ADD = 157,
    };
    uint32_t code = 0;
    if (vk >= '0' && vk <= '9') {
        code = AKEYCODE_0 + (vk - '0');
    } else if (vk >= 'A' && vk <= 'Z') {
        code = AKEYCODE_A + (vk - 'A');
    } else if ((vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) || vk == VK_DECIMAL) {
        // Keypad 8 gives 7 + 8 = 15, the digit, with Num Lock on, and 19, the up arrow, with it
        // off.
        if (KeyToggled(VK_NUMLOCK)) {
            code = vk == VK_DECIMAL ? AKEYCODE_PERIOD : AKEYCODE_0 + (vk - VK_NUMPAD0);
        } else {
            // Without Num Lock the keypad is a second set of navigation keys; its 5 is nothing.
            static constexpr uint32_t kNavigation[10] = {
                AKEYCODE_INSERT,   AKEYCODE_MOVE_END,   AKEYCODE_DPAD_DOWN, AKEYCODE_PAGE_DOWN, AKEYCODE_DPAD_LEFT,
                0,                 AKEYCODE_DPAD_RIGHT, AKEYCODE_MOVE_HOME, AKEYCODE_DPAD_UP,   AKEYCODE_PAGE_UP};
            code = vk == VK_DECIMAL ? AKEYCODE_FORWARD_DEL : kNavigation[vk - VK_NUMPAD0];
        }
    } else {
        // Ctrl and Alt have no entry, so in this mode they reach the phone just as meta bits of
        // other keys.
        switch (vk) {
        // Android's DEL is the backspace key; the Delete key is FORWARD_DEL.
        case VK_BACK: code = AKEYCODE_DEL; break;
        case VK_TAB: code = AKEYCODE_TAB; break;
        case VK_RETURN: code = AKEYCODE_ENTER; break;
        case VK_SHIFT: code = AKEYCODE_SHIFT_LEFT; break;
        case VK_CAPITAL: code = AKEYCODE_CAPS_LOCK; break;
        case VK_ESCAPE: code = AKEYCODE_ESCAPE; break;
        case VK_SPACE: code = AKEYCODE_SPACE; break;
        case VK_PRIOR: code = AKEYCODE_PAGE_UP; break;
        case VK_NEXT: code = AKEYCODE_PAGE_DOWN; break;
        case VK_END: code = AKEYCODE_MOVE_END; break;
        case VK_HOME: code = AKEYCODE_MOVE_HOME; break;
        case VK_LEFT: code = AKEYCODE_DPAD_LEFT; break;
        case VK_UP: code = AKEYCODE_DPAD_UP; break;
        case VK_RIGHT: code = AKEYCODE_DPAD_RIGHT; break;
        case VK_DOWN: code = AKEYCODE_DPAD_DOWN; break;
        case VK_DELETE: code = AKEYCODE_FORWARD_DEL; break;
        case VK_MULTIPLY: code = AKEYCODE_NUMPAD_MULTIPLY; break;
        case VK_ADD: code = AKEYCODE_NUMPAD_ADD; break;
        case VK_SEPARATOR: code = AKEYCODE_ENTER; break;
        case VK_SUBTRACT: code = AKEYCODE_NUMPAD_SUBTRACT; break;
        case VK_DIVIDE: code = AKEYCODE_SLASH; break;
        // The characters behind VK_OEM_1 to VK_OEM_7 depend on the PC's keyboard layout; these
        // pairs follow the US one.
        case VK_OEM_1: code = AKEYCODE_SEMICOLON; break;
        case VK_OEM_PLUS: code = AKEYCODE_EQUALS; break;
        case VK_OEM_COMMA: code = AKEYCODE_COMMA; break;
        case VK_OEM_MINUS: code = AKEYCODE_MINUS; break;
        case VK_OEM_PERIOD: code = AKEYCODE_PERIOD; break;
        case VK_OEM_2: code = AKEYCODE_SLASH; break;
        case VK_OEM_3: code = AKEYCODE_GRAVE; break;
        case VK_OEM_4: code = AKEYCODE_LEFT_BRACKET; break;
        case VK_OEM_5: code = AKEYCODE_BACKSLASH; break;
        case VK_OEM_6: code = AKEYCODE_RIGHT_BRACKET; break;
        case VK_OEM_7: code = AKEYCODE_APOSTROPHE; break;
        default: break;
        }
    }
    // 0 can stand for "no code" because no entry in the tables maps to it on purpose; keypad 5
    // without Num Lock ends here too.
    if (code == 0) return false;
    *keycode = code;
    return true;
}

// Copy and cut arrive with Ctrl held on the PC, yet the meta state stays 0, so the phone gets the
// bare key.
void PcToAndroidMsg::SendKeycode(uint32_t keycode, bool down) {
    auto* msg = new InjectKeyCode;
    msg->action = down ? 0 : 1;
    msg->keycode = keycode;
    msg->repeat = 0;
    msg->metaState = 0;
    Push(msg);
}

void PcToAndroidMsg::SendClipboard(bool paste) {
    std::string text;
    // Leaving early on empty text also keeps the phone's own clipboard from being overwritten with
    // nothing.
    if (!GetClipboardPort()->GetText(text) || text.empty()) return;
    auto* msg = new InjectSetClipBoard;
    msg->sequence = 0;
    msg->text = std::move(text);
    // With paste set, as for Ctrl+V, the one message carries both the text and the request to
    // insert it, so no separate paste key has to follow.
    msg->paste = paste;
    Push(msg);
}

}  // namespace Android
