#pragma once
// The control messages the PC sends to an Android phone. A producer allocates
// one with new and hands it to AndroidPlayControlStream::PushMsg, which owns it
// when it returns true; on false the producer deletes it. The message type
// decides the byte layout on the wire (ControlMsgSerializer).
#include <cstdint>
#include <string>
#include <vector>

namespace Android {

// Type codes of the phone's control protocol.
enum ControlMsgType : uint32_t {
    CONTROL_MSG_INJECT_KEYCODE = 0,
    CONTROL_MSG_INJECT_TEXT = 1,
    CONTROL_MSG_INJECT_TOUCH_EVENT = 2,
    CONTROL_MSG_INJECT_SCROLL_EVENT = 3,
    CONTROL_MSG_BACK_OR_SCREEN_ON = 4,
    CONTROL_MSG_EXPAND_NOTIFICATION_PANEL = 5,
    CONTROL_MSG_EXPAND_SETTINGS_PANEL = 6,
    CONTROL_MSG_COLLAPSE_PANELS = 7,
    CONTROL_MSG_GET_CLIPBOARD = 8,
    CONTROL_MSG_SET_CLIPBOARD = 9,
    CONTROL_MSG_SET_SCREEN_POWER_MODE = 10,
    CONTROL_MSG_ROTATE_DEVICE = 11,
    CONTROL_MSG_UHID_CREATE = 12,
    CONTROL_MSG_UHID_INPUT = 13,
    CONTROL_MSG_UHID_DESTROY = 14,
    CONTROL_MSG_NONE = 15,  // the base's own value: serialises to nothing
};

class InjectBase {
public:
    InjectBase() = default;
    virtual ~InjectBase() = default;

    uint32_t type = CONTROL_MSG_NONE;
};

// A point in device pixels against the size of the video frame it was mapped into.
struct InjectPosition {
    uint16_t frameWidth = 0;
    uint16_t frameHeight = 0;
    int32_t x = 0;
    int32_t y = 0;
};

class InjectKeyCode : public InjectBase {
public:
    InjectKeyCode() { type = CONTROL_MSG_INJECT_KEYCODE; }
    uint32_t action = 0;  // 0 down, 1 up
    uint32_t keycode = 0;
    uint32_t repeat = 0;
    uint32_t metaState = 0;
};

class InjectTouchEvent : public InjectBase {
public:
    InjectTouchEvent() { type = CONTROL_MSG_INJECT_TOUCH_EVENT; }
    uint32_t action = 0;  // 0 down, 1 up, 2 move
    uint32_t buttons = 0;
    uint32_t actionButton = 0;
    uint64_t pointerId = 0;
    InjectPosition position;
    float pressure = 0.0f;  // 0.0 to 1.0
};

class InjectScrollEvent : public InjectBase {
public:
    InjectScrollEvent() { type = CONTROL_MSG_INJECT_SCROLL_EVENT; }
    InjectPosition position;
    int32_t hScroll = 0;
    int32_t vScroll = 0;
    uint32_t buttons = 0;
};

class InjectBackOrScreenOn : public InjectBase {
public:
    InjectBackOrScreenOn() { type = CONTROL_MSG_BACK_OR_SCREEN_ON; }
    uint32_t action = 0;  // 0 down, 1 up
};

class InjectSetClipBoard : public InjectBase {
public:
    InjectSetClipBoard() { type = CONTROL_MSG_SET_CLIPBOARD; }
    uint64_t sequence = 0;
    std::string text;  // UTF-8
    bool paste = false;
};

class InjectSetScreenPower : public InjectBase {
public:
    InjectSetScreenPower() { type = CONTROL_MSG_SET_SCREEN_POWER_MODE; }
    uint32_t mode = 2;  // 0 screen off, 2 normal
};

class InjectUHIDCreate : public InjectBase {
public:
    InjectUHIDCreate() { type = CONTROL_MSG_UHID_CREATE; }
    uint16_t id = 0;
    std::string name;
    uint16_t reportDescSize = 0;
    std::vector<uint8_t> reportDesc;  // reportDescSize bytes
};

class InjectUHIDInput : public InjectBase {
public:
    InjectUHIDInput() { type = CONTROL_MSG_UHID_INPUT; }
    uint16_t id = 0;
    uint16_t size = 0;  // used bytes of data
    uint8_t data[16] = {};
};

// The serialiser knows these two layouts too; the program itself sends neither.
class InjectText : public InjectBase {
public:
    InjectText() { type = CONTROL_MSG_INJECT_TEXT; }
    std::string text;  // UTF-8
};

class InjectUHIDDestroy : public InjectBase {
public:
    InjectUHIDDestroy() { type = CONTROL_MSG_UHID_DESTROY; }
    uint16_t id = 0;
};

}  // namespace Android
