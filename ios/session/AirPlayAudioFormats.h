#pragma once
// The decoder set-up for each sound type an iPhone announces: the codec and
// the configuration bytes the decoder needs (all three coded types describe
// 44100 Hz stereo).
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace IOS {

struct AirPlayAudioCodec {
    AVCodecID codecId = AV_CODEC_ID_NONE;
    std::vector<uint8_t> extradata;
};

// 0 AAC-ELD (480 samples a frame), 1 AAC-LC (1024), 2 ALAC (352); any other
// type is signed 16-bit little-endian PCM without extradata.
AirPlayAudioCodec AudioCodecForType(int type);

}  // namespace IOS
