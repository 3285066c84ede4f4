#pragma once
// What the mirror window's input surface hands to a mirrored Android phone:
// mouse, wheel and keyboard input in device coordinates. Called on the UI
// thread only. Positions are already mapped into device pixels against the
// frame size passed with them; key calls carry Windows virtual-key codes and
// the repeat count of the key message (1 for a fresh press, more for a key
// held down and repeating).
#include <cstdint>

class IControlMsg {
public:
    virtual ~IControlMsg() = default;
    // Right button press: the phone's back key (or screen on).
    virtual void OnBackOrScreenOn(uint32_t keyFlags, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) = 0;
    // Left button press or double click.
    virtual void OnMouseDown(uint32_t keyFlags, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) = 0;
    // Left button release, also when the mouse leaves the surface with the button held.
    virtual void OnMouseUp(uint32_t keyFlags, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) = 0;
    virtual void OnMouseMove(uint32_t keyFlags, int32_t x, int32_t y, int32_t frameWidth, int32_t frameHeight) = 0;
    // delta: the wheel delta of the message (120 per notch, positive away from the user).
    virtual void OnMouseWheel(uint32_t keyFlags, int16_t delta, int32_t x, int32_t y, int32_t frameWidth,
                              int32_t frameHeight) = 0;
    virtual void OnKeyDown(uint32_t virtualKey, uint32_t repeatCount, uint32_t keyFlags) = 0;
    virtual void OnKeyUp(uint32_t virtualKey, uint32_t repeatCount, uint32_t keyFlags) = 0;
    virtual void OnChar(uint32_t character, uint32_t repeatCount, uint32_t keyFlags) = 0;
};
