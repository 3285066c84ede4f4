// Fuzz target for what a phone sends the PC: the device messages of the
// control connection, the stream headers and the packet framing of both
// media connections. The first byte picks the reader; the rest is the
// connection's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "android/control/DeviceMsg.h"
#include "android/stream/MediaPacketHeader.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

// Reads the way RecvAll does: as many of the asked bytes as are left.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    RecvAllFn Fn() {
        return [this](void* buffer, int length) {
            const size_t n = std::min<size_t>(static_cast<size_t>(length), m_size - m_pos);
            if (n) std::memcpy(buffer, m_data + m_pos, n);
            m_pos += n;
            return static_cast<int>(n);
        };
    }
    bool AtEnd() const { return m_pos >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

void DeviceMessages(const uint8_t* data, size_t size) {
    size_t used = 0;
    Android::DeviceMsg msg;
    while (used < size) {
        const long n = Android::ParseDeviceMsg(data + used, size - used, &msg);
        if (n <= 0) break;
        if (static_cast<size_t>(n) > size - used) __builtin_trap();  // consumed past the bytes given
        used += static_cast<size_t>(n);
    }
}

void Packets(const uint8_t* data, size_t size, int mode) {
    Input in(data, size);
    AVPacket* packet = av_packet_alloc();
    if (!packet) return;
    for (int i = 0; i < 64 && !in.AtEnd(); ++i) {
        const bool ok = mode == 3 ? ReadAudioPacket(in.Fn(), packet) : ReadVideoPacket(in.Fn(), packet, mode == 1);
        if (!ok) {
            if (packet->buf || packet->size) __builtin_trap();  // a failed read leaves the packet blank
            break;
        }
        if (packet->size < 0 || static_cast<uint32_t>(packet->size) > kMaxVideoPacketSize) __builtin_trap();
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}

void Headers(const uint8_t* data, size_t size) {
    if (size >= ScrcpyVideoHeader::kSize) (void)ScrcpyVideoHeader::Parse(data);
    if (size >= CompanionVideoHeader::kSize) (void)CompanionVideoHeader::Parse(data);
    CompanionAudioHeader audio;
    if (size >= CompanionAudioHeader::kSize && CompanionAudioHeader::Parse(data, &audio)) {
        if (audio.sampleRate < kMinAudioRate || audio.sampleRate > kMaxAudioRate) __builtin_trap();
        if (audio.channels < kMinAudioChannels || audio.channels > kMaxAudioChannels) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[0] % 5;
    ++data;
    --size;
    switch (mode) {
    case 0: DeviceMessages(data, size); break;
    case 1: case 2: case 3: Packets(data, size, mode); break;
    default: Headers(data, size); break;
    }
    return 0;
}
