#pragma once
// The phone's side of the wire: the bytes a phone (the scrcpy server over the
// USB road, or the companion app over Wi-Fi) writes on its video, audio and
// control connections, and the reader of the control messages the PC sends.
// Written from the protocol alone, independently of the PC's parser, so that
// tests compare two implementations.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace phonepeer {

using Bytes = std::vector<uint8_t>;

// Codec identifiers: the codec's ASCII name, most significant byte first.
inline constexpr uint32_t kCodecH264 = 0x68323634;
inline constexpr uint32_t kCodecH265 = 0x68323635;
inline constexpr uint32_t kCodecAv1 = 0x00617631;
inline constexpr uint32_t kCodecOpus = 0x6F707573;
inline constexpr uint32_t kCodecAac = 0x00616163;
inline constexpr uint32_t kCodecFlac = 0x666C6163;
inline constexpr uint32_t kCodecRaw = 0x00726177;

// First field of a packet header.
inline constexpr uint64_t kPacketConfig = 1ull << 63;    // scrcpy: codec configuration
inline constexpr uint64_t kPacketKeyFrame = 1ull << 62;  // scrcpy: key frame
inline constexpr uint64_t kCompanionConfig = ~0ull;      // companion: prepend to the next packet

void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);
void PutU64(Bytes& out, uint64_t v);

// 64-byte NUL-padded device name, codec, width, height (76 bytes).
Bytes ScrcpyVideoHeader(const std::string& deviceName, uint32_t codec, uint32_t width, uint32_t height);
// 64-byte device name, u16 width, u16 height (68 bytes).
Bytes CompanionVideoHeader(const std::string& deviceName, uint16_t width, uint16_t height);
// The 4-byte codec of the scrcpy audio connection.
Bytes ScrcpyAudioHeader(uint32_t codec);
// magic ('s'), one byte, u64 rate, u8 channels, one byte (12 bytes).
Bytes CompanionAudioHeader(uint64_t sampleRate, uint8_t channels, uint8_t magic = 's');
// u64 presentation time and flags, u32 size (12 bytes).
Bytes PacketHeader(uint64_t ptsAndFlags, uint32_t size);
// Packet header followed by the payload.
Bytes Packet(uint64_t ptsAndFlags, const Bytes& payload);

// Device messages, phone to PC.
Bytes ClipboardMsg(const std::string& text);                      // type 0
Bytes AckClipboardMsg(uint64_t sequence);                         // type 1
Bytes UhidOutputMsg(uint16_t id, const Bytes& report);            // type 2

// One control message as the phone received it.
struct ControlMessage {
    uint8_t type = 0;
    Bytes bytes;  // the whole message, type byte included
};

// Size of the control message at bytes: > 0 when complete, 0 when more bytes
// are needed, -1 for a type the protocol does not have.
long ControlMessageSize(const uint8_t* bytes, size_t available);

// H.264 Annex-B: splits the parameter sets (SPS, PPS) off an access unit, as
// the phone's encoder hands them out in a configuration packet of their own.
void SplitParameterSets(const Bytes& accessUnit, Bytes* parameterSets, Bytes* picture);

std::string Hex(const Bytes& bytes);

}  // namespace phonepeer
