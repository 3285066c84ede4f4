#pragma once
// Byte layout of the PC-to-phone control messages. All integers big-endian;
// byte 0 is the message type. Stateless; any thread.
#include <cstddef>
#include <cstdint>

#include "android/control/InjectBase.h"

namespace Android {

// Size of the sender's buffer; every message layout fits into it.
inline constexpr int kControlMsgMaxSize = 262144;
// Longest clipboard text: the buffer less the 14 bytes in front of the text.
inline constexpr int kClipboardTextMax = kControlMsgMaxSize - 14;
inline constexpr int kInjectTextMax = 300;
inline constexpr int kUhidNameMax = 127;

void WriteU16BE(uint8_t* dst, uint16_t value);
void WriteU32BE(uint8_t* dst, uint32_t value);
void WriteU64BE(uint8_t* dst, uint64_t value);
// x, y, frame width, frame height: 12 bytes.
void WritePosition(uint8_t* dst, const InjectPosition& position);

// value * 65536 truncated, 0xFFFF at most (1.0 gives 0xFFFF).
uint16_t FloatToU16Fixed(float value);

// How many leading bytes of the NUL-terminated UTF-8 text may be sent when at
// most maxLen fit, never splitting a multi-byte character.
size_t Utf8CutLength(const char* text, size_t maxLen);
// The same for a text with a known length (it may hold NUL bytes).
size_t Utf8CutLength(const char* text, size_t length, size_t maxLen);

// A 1-byte (WriteString8) or 4-byte big-endian (WriteString32) length and the
// cut text; return the bytes written.
size_t WriteString8(const char* text, size_t length, size_t maxLen, uint8_t* dst);
size_t WriteString32(const char* text, size_t length, size_t maxLen, uint8_t* dst);

// Writes the message into buf (kControlMsgMaxSize bytes) and returns its
// length; 0 for a type above 14 (only the type byte is written), which ends
// the sender.
int SerializeControlMsg(const InjectBase& msg, uint8_t* buf);

}  // namespace Android
