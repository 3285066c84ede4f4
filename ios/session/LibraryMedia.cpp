/*
 * Copies packets and checks audio formats for the library callbacks. CopyToPacket expects its
 * caller to have ruled out null data and non-positive lengths.
 */
#include "ios/session/LibraryMedia.h"

#include <cstring>

namespace IOS {

namespace {
constexpr int kMinChannels = 1;
constexpr int kMaxChannels = 8;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
}  // namespace

media::AVPacketPtr CopyToPacket(const uint8_t* data, int length) {
    media::AVPacketPtr packet = media::MakePacket();
    // av_new_packet allocates a buffer the packet owns, with the zeroed padding libavcodec readers
    // need behind the payload.
    if (!packet || av_new_packet(packet.get(), length) < 0)
        return nullptr;
    std::memcpy(packet->data, data, static_cast<size_t>(length));
    return packet;
}

bool IsUsableAudioFormat(int channels, int sampleRate) {
    return channels >= kMinChannels && channels <= kMaxChannels && sampleRate >= kMinSampleRate &&
           sampleRate <= kMaxSampleRate;
}

}  // namespace IOS
