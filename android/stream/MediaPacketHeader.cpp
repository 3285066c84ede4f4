/*
 * Decodes the big-endian stream and packet headers and builds FFmpeg packets from them, with the
 * packet bytes coming through the caller's RecvAllFn. A packet's size is checked against a cap
 * before memory is allocated, then the payload is read straight into the packet. ReadVideoPacket
 * may join several payloads into one packet, while ReadAudioPacket takes a single one. Failures go
 * through Fail, so the caller gets either a full packet or an unreferenced one.
 */
#include "android/stream/MediaPacketHeader.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t U32(const uint8_t* p) {
    // The casts come first because a byte of 0x80 or more, promoted to int, would overflow when
    // shifted by 24. Bytes 00 00 BB 80 give 48000.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t U64(const uint8_t* p) { return (static_cast<uint64_t>(U32(p)) << 32) | U32(p + 4); }

bool ReadHeader(const RecvAllFn& recvAll, MediaPacketHeader* header) {
    uint8_t bytes[MediaPacketHeader::kSize];
    if (recvAll(bytes, static_cast<int>(sizeof(bytes))) != static_cast<int>(sizeof(bytes))) return false;
    *header = MediaPacketHeader::Parse(bytes);
    return true;
}

bool Fail(AVPacket* packet) {
    av_packet_unref(packet);
    return false;
}

}  // namespace

MediaPacketHeader MediaPacketHeader::Parse(const uint8_t* bytes) {
    MediaPacketHeader h;
    h.ptsAndFlags = U64(bytes);
    h.size = U32(bytes + 8);
    return h;
}

ScrcpyVideoHeader ScrcpyVideoHeader::Parse(const uint8_t* bytes) {
    ScrcpyVideoHeader h;
    h.codecId = U32(bytes + 64);
    h.width = U32(bytes + 68);
    h.height = U32(bytes + 72);
    return h;
}

CompanionVideoHeader CompanionVideoHeader::Parse(const uint8_t* bytes) {
    CompanionVideoHeader h;
    h.width = U16(bytes + 64);
    h.height = U16(bytes + 66);
    return h;
}

bool CompanionAudioHeader::Parse(const uint8_t* bytes, CompanionAudioHeader* out) {
    if (bytes[0] != 's') return false;
    const uint32_t rate = static_cast<uint32_t>(U64(bytes + 2));
    const int channels = bytes[10];
    if (rate < kMinAudioRate || rate > kMaxAudioRate) return false;
    if (channels < kMinAudioChannels || channels > kMaxAudioChannels) return false;
    out->sampleRate = rate;
    out->channels = channels;
    return true;
}

bool ReadVideoPacket(const RecvAllFn& recvAll, AVPacket* packet, bool scrcpyFlags) {
    // Payload bytes already in the packet. It never exceeds the cap, so the subtraction below
    // cannot wrap: after 30 bytes of configuration the next payload may have 16777216 - 30 =
    // 16777186 bytes.
    uint32_t offset = 0;
    bool merging = false;
    int configHeaders = 0;
    do {
        MediaPacketHeader header;
        if (!ReadHeader(recvAll, &header)) return Fail(packet);
        // The total of a merged packet counts against the cap, so a chain of
        // configuration headers cannot grow it without end either.
        if (header.size > kMaxVideoPacketSize - offset) return Fail(packet);
        const int err = merging ? av_grow_packet(packet, static_cast<int>(header.size))
                                : av_new_packet(packet, static_cast<int>(header.size));
        if (err < 0) return Fail(packet);
        if (scrcpyFlags) {
            // A value of 0x40000000000003E8 has only the key frame bit set and gives pts 1000.
            if (header.ptsAndFlags & MediaPacketHeader::kFlagConfig) {
                packet->pts = AV_NOPTS_VALUE;
            } else {
                packet->pts = static_cast<int64_t>(header.ptsAndFlags & MediaPacketHeader::kPtsMask);
            }
            if (header.ptsAndFlags & MediaPacketHeader::kFlagKeyFrame) packet->flags |= AV_PKT_FLAG_KEY;
        }
        merging = header.ptsAndFlags == MediaPacketHeader::kCompanionConfig;
        // Empty configuration headers add nothing to offset, so their number is capped as well:
        // the 64th passes, the 65th fails.
        if (merging && ++configHeaders > kMaxCompanionConfigChain) return Fail(packet);
        if (header.size > 0) {
            const int got = recvAll(packet->data + offset, static_cast<int>(header.size));
            // The negative test comes first: -1 cast to unsigned would be 4294967295 and pass for
            // a full read.
            if (got < 0 || static_cast<uint32_t>(got) < header.size) return Fail(packet);
        }
        if (!scrcpyFlags) {
            packet->pts = merging ? AV_NOPTS_VALUE : static_cast<int64_t>(header.ptsAndFlags);
        }
        offset += header.size;
    } while (merging);
    packet->dts = packet->pts;
    return true;
}

bool ReadAudioPacket(const RecvAllFn& recvAll, AVPacket* packet) {
    MediaPacketHeader header;
    do {
        // The time of a skipped empty packet is dropped with it; the next header brings its own.
        if (!ReadHeader(recvAll, &header)) return Fail(packet);
    } while (header.size == 0);
    if (header.size > kMaxAudioPacketSize) return Fail(packet);
    if (av_new_packet(packet, static_cast<int>(header.size)) < 0) return Fail(packet);
    const int got = recvAll(packet->data, static_cast<int>(header.size));
    if (got < 0 || static_cast<uint32_t>(got) < header.size) return Fail(packet);
    packet->pts = static_cast<int64_t>(header.ptsAndFlags);
    packet->dts = packet->pts;
    return true;
}
