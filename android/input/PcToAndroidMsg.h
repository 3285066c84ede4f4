#pragma once
// Turns the PC's mouse, wheel and keyboard input into control messages for the
// phone: touches of one pointer, scrolls, back-or-screen-on, Android key codes
// with the PC's meta state, and the PC clipboard for Ctrl+V. In keyboard mode
// keys go to the virtual HID keyboard instead. A member of the control stream;
// every message goes through its PushMsg.
#include <cstdint>

#include "android/input/IControlMsg.h"

namespace Android {

class AndroidPlayControlStream;
class InjectBase;

class PcToAndroidMsg : public IControlMsg {
public:
    // The one pointer id of all mouse input (bit 63 set).
    static constexpr uint64_t kMousePointerId = 0x8000000000000000ull;
    static constexpr uint32_t kKeycodeCopy = 278;
    static constexpr uint32_t kKeycodeCut = 277;

    explicit PcToAndroidMsg(AndroidPlayControlStream* stream) : m_stream(stream) {}

    // IControlMsg, UI thread.
    void OnBackOrScreenOn(uint32_t keyFlags, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) override;
    void OnMouseDown(uint32_t keyFlags, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) override;
    void OnMouseUp(uint32_t keyFlags, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) override;
    void OnMouseMove(uint32_t keyFlags, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) override;
    void OnMouseWheel(uint32_t keyFlags, int16_t delta, int32_t x, int32_t y, int32_t frameWidth,
                      int32_t frameHeight) override;
    void OnKeyDown(uint32_t virtualKey, uint32_t repeatCount, uint32_t keyFlags) override;
    void OnKeyUp(uint32_t virtualKey, uint32_t repeatCount, uint32_t keyFlags) override;
    void OnChar(uint32_t character, uint32_t repeatCount, uint32_t keyFlags) override;

    // The Android meta state of the PC keyboard now (key-state port).
    static uint32_t GetMetaState();
    // The Android key code of a Windows virtual key; false for a key without
    // one. The keypad's digits follow Num Lock as it is now.
    static bool VkToKeycode(uint32_t virtualKey, uint32_t* keycode);

    // One key code message with repeat 0 and meta state 0.
    void SendKeycode(uint32_t keycode, bool down);
    // The PC clipboard's text as a set-clipboard message; nothing for an empty
    // or unreadable clipboard.
    void SendClipboard(bool paste);

private:
    void OnKey(uint32_t virtualKey, uint32_t repeatCount, bool down);
    void SendTouch(uint32_t action, float pressure, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight);
    // Pushes msg; deletes it when the queue refuses it.
    void Push(InjectBase* msg);

    AndroidPlayControlStream* m_stream;
    bool m_leftButtonHeld = false;
};

}  // namespace Android
