#pragma once
// What the closed library hands over is checked and copied here: its buffers
// live only for the callback, and its values are not trusted. Stateless; any
// thread (the library's callback threads).
#include <cstdint>

#include "media/ffmpeg/FFmpegPtr.h"

namespace IOS {

// A packet holding a copy of the bytes; null when out of memory.
media::AVPacketPtr CopyToPacket(const uint8_t* data, int length);

// 1 to 8 channels at 8 to 384 kHz; anything else is ignored by the sessions.
bool IsUsableAudioFormat(int channels, int sampleRate);

}  // namespace IOS
