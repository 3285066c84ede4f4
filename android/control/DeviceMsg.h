#pragma once
// Messages from the phone to the PC on the control socket. Stateless parser;
// any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Android {

enum DeviceMsgType : uint32_t {
    DEVICE_MSG_CLIPBOARD = 0,      // u32 length, UTF-8 text
    DEVICE_MSG_ACK_CLIPBOARD = 1,  // u64 sequence
    DEVICE_MSG_UHID_OUTPUT = 2,    // u16 id, u16 size, report bytes
};

struct DeviceMsg {
    uint32_t type = DEVICE_MSG_CLIPBOARD;
    std::string text;  // the clipboard text; empty for the other types
};

uint16_t ReadU16BE(const uint8_t* p);
uint32_t ReadU32BE(const uint8_t* p);
uint64_t ReadU64BE(const uint8_t* p);

// Parses one message at bytes: its size, 0 when it is not complete yet, -1 for
// a type the phone's protocol does not have. Clipboard acknowledgements and
// virtual-device output reports are parsed by their length so the caller can
// skip them; only the clipboard carries text.
long ParseDeviceMsg(const uint8_t* bytes, size_t available, DeviceMsg* out);

}  // namespace Android
