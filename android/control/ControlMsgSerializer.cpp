/*
 * Turns one control message object into the bytes sent to the phone: a type byte, then the fields
 * in big-endian order at offsets fixed by the type. SerializeControlMsg picks the layout and
 * returns the number of bytes written, or 0 for an unknown type. The helpers write integers,
 * positions and length-prefixed texts, cutting texts at UTF-8 character borders. The buffer size
 * is not passed in, so the caller must supply room for the largest message.
 */
#include "android/control/ControlMsgSerializer.h"

#include <algorithm>
#include <cstring>

namespace Android {

// Shifts instead of copying memory, so the result does not depend on the host's byte order: 0x1234
// becomes 12 34.
void WriteU16BE(uint8_t* dst, uint16_t value) {
    dst[0] = static_cast<uint8_t>(value >> 8);
    dst[1] = static_cast<uint8_t>(value);
}

void WriteU32BE(uint8_t* dst, uint32_t value) {
    dst[0] = static_cast<uint8_t>(value >> 24);
    dst[1] = static_cast<uint8_t>(value >> 16);
    dst[2] = static_cast<uint8_t>(value >> 8);
    dst[3] = static_cast<uint8_t>(value);
}

void WriteU64BE(uint8_t* dst, uint64_t value) {
    WriteU32BE(dst, static_cast<uint32_t>(value >> 32));
    WriteU32BE(dst + 4, static_cast<uint32_t>(value));
}

// Takes 12 bytes. Negative coordinates keep their two's complement bits, so -1 is sent as FF FF FF
// FF.
void WritePosition(uint8_t* dst, const InjectPosition& position) {
    WriteU32BE(dst, static_cast<uint32_t>(position.x));
    WriteU32BE(dst + 4, static_cast<uint32_t>(position.y));
    WriteU16BE(dst + 8, position.frameWidth);
    WriteU16BE(dst + 10, position.frameHeight);
}

uint16_t FloatToU16Fixed(float value) {
    // Negative or NaN pressure would be undefined in the conversion; it means no pressure.
    if (!(value > 0.0f)) return 0;
    // Maps 0..1 to 16 bits: 0.5 gives 32768, while 1.0 would give 65536, which does not fit, and
    // is held at 0xFFFF by the next line.
    const double scaled = static_cast<double>(value) * 65536.0;
    if (scaled >= 65535.0) return 0xFFFF;
    return static_cast<uint16_t>(static_cast<uint32_t>(scaled));
}

size_t Utf8CutLength(const char* text, size_t length, size_t maxLen) {
    if (length <= maxLen) return length;
    // text[maxLen] is the first byte left out and exists because length is greater. If it
    // continues a character, the cut moves back to that character's start: 61 C3 A9 with maxLen 2
    // steps from A9 to C3 and returns 1.
    size_t index = maxLen;
    while (index > 0 && (static_cast<uint8_t>(text[index]) & 0xC0) == 0x80) --index;
    return index;
}

size_t Utf8CutLength(const char* text, size_t maxLen) { return Utf8CutLength(text, std::strlen(text), maxLen); }

size_t WriteString8(const char* text, size_t length, size_t maxLen, uint8_t* dst) {
    // The length prefix is a single byte, so a larger maxLen is lowered to 255.
    const size_t n = Utf8CutLength(text, length, std::min<size_t>(maxLen, 0xFF));
    dst[0] = static_cast<uint8_t>(n);
    std::memcpy(dst + 1, text, n);
    return 1 + n;
}

size_t WriteString32(const char* text, size_t length, size_t maxLen, uint8_t* dst) {
    const size_t n = Utf8CutLength(text, length, maxLen);
    // The prefix holds the byte count after the cut, not the character count, and no terminating
    // zero follows the text.
    WriteU32BE(dst, static_cast<uint32_t>(n));
    std::memcpy(dst + 4, text, n);
    return 4 + n;
}

// The static casts rely on type matching the real class of msg; a message with a wrong type would
// be read as another class.
int SerializeControlMsg(const InjectBase& msg, uint8_t* buf) {
    buf[0] = static_cast<uint8_t>(msg.type);
    switch (msg.type) {
    case CONTROL_MSG_INJECT_KEYCODE: {
        const auto& m = static_cast<const InjectKeyCode&>(msg);
        buf[1] = static_cast<uint8_t>(m.action);
        WriteU32BE(buf + 2, m.keycode);
        WriteU32BE(buf + 6, m.repeat);
        WriteU32BE(buf + 10, m.metaState);
        return 14;
    }
    case CONTROL_MSG_INJECT_TEXT: {
        // Only an InjectText carries a text; a bare message of this type sends an empty one.
        const auto* m = dynamic_cast<const InjectText*>(&msg);
        const std::string empty;
        const std::string& text = m ? m->text : empty;
        return static_cast<int>(1 + WriteString32(text.data(), text.size(), kInjectTextMax, buf + 1));
    }
    case CONTROL_MSG_INJECT_TOUCH_EVENT: {
        const auto& m = static_cast<const InjectTouchEvent&>(msg);
        buf[1] = static_cast<uint8_t>(m.action);
        WriteU64BE(buf + 2, m.pointerId);
        // Offsets add up as type 0, action 1, pointer id 2..9, position 10..21, pressure 22..23
        // and two button words up to 31, hence 32 bytes.
        WritePosition(buf + 10, m.position);
        WriteU16BE(buf + 22, FloatToU16Fixed(m.pressure));
        WriteU32BE(buf + 24, m.actionButton);
        WriteU32BE(buf + 28, m.buttons);
        return 32;
    }
    case CONTROL_MSG_INJECT_SCROLL_EVENT: {
        const auto& m = static_cast<const InjectScrollEvent&>(msg);
        WritePosition(buf + 1, m.position);
        WriteU16BE(buf + 13, static_cast<uint16_t>(m.hScroll));
        WriteU16BE(buf + 15, static_cast<uint16_t>(m.vScroll));
        WriteU32BE(buf + 17, m.buttons);
        return 21;
    }
    case CONTROL_MSG_BACK_OR_SCREEN_ON:
        buf[1] = static_cast<uint8_t>(static_cast<const InjectBackOrScreenOn&>(msg).action);
        return 2;
    // These commands have no fields; the type byte is the whole message.
    case CONTROL_MSG_EXPAND_NOTIFICATION_PANEL:
    case CONTROL_MSG_EXPAND_SETTINGS_PANEL:
    case CONTROL_MSG_COLLAPSE_PANELS:
    case CONTROL_MSG_GET_CLIPBOARD:
    case CONTROL_MSG_ROTATE_DEVICE:
        return 1;
    case CONTROL_MSG_SET_CLIPBOARD: {
        const auto& m = static_cast<const InjectSetClipBoard&>(msg);
        WriteU64BE(buf + 1, m.sequence);
        buf[9] = m.paste ? 1 : 0;
        // The text's length prefix starts at 10, after the type, the 8-byte sequence and the paste
        // byte.
        return static_cast<int>(10 + WriteString32(m.text.data(), m.text.size(), kClipboardTextMax, buf + 10));
    }
    case CONTROL_MSG_SET_SCREEN_POWER_MODE:
        buf[1] = static_cast<uint8_t>(static_cast<const InjectSetScreenPower&>(msg).mode);
        return 2;
    case CONTROL_MSG_UHID_CREATE: {
        const auto& m = static_cast<const InjectUHIDCreate&>(msg);
        WriteU16BE(buf + 1, m.id);
        const size_t nameLen = WriteString8(m.name.data(), m.name.size(), kUhidNameMax, buf + 3);
        // The descriptor's place depends on the name: a 4-byte name takes 5 bytes with its prefix,
        // so the size field lies at 8 and the descriptor starts at 10.
        uint8_t* p = buf + 3 + nameLen;
        // Never read past the descriptor the producer actually gave.
        const uint16_t descSize =
            static_cast<uint16_t>(std::min<size_t>(m.reportDescSize, m.reportDesc.size()));
        WriteU16BE(p, descSize);
        // Skipped for an empty descriptor, whose data pointer may be null.
        if (descSize) std::memcpy(p + 2, m.reportDesc.data(), descSize);
        return static_cast<int>(3 + nameLen + 2 + descSize);
    }
    case CONTROL_MSG_UHID_INPUT: {
        const auto& m = static_cast<const InjectUHIDInput&>(msg);
        // Held to the message's fixed array, so the copy below stays inside it whatever size was
        // set.
        const uint16_t size = std::min<uint16_t>(m.size, sizeof(m.data));
        WriteU16BE(buf + 1, m.id);
        WriteU16BE(buf + 3, size);
        std::memcpy(buf + 5, m.data, size);
        return 5 + size;
    }
    case CONTROL_MSG_UHID_DESTROY: {
        const auto* m = dynamic_cast<const InjectUHIDDestroy*>(&msg);
        // A message of this type that is not an InjectUHIDDestroy carries no id and is sent with
        // 0.
        WriteU16BE(buf + 1, m ? m->id : 0);
        return 3;
    }
    default:
        // The type byte is already in buf, but the 0 tells SendLoop to send nothing and end.
        return 0;
    }
}

}  // namespace Android
