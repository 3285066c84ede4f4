#pragma once
#include <cstdint>
#include <vector>

// Travels with an audio packet when the sender's audio format may have
// changed; the decoder re-opens itself for it when Changed is set.
struct AudioParamChange {
    int MediaType = 1;  // 1 = audio; other kinds are not acted on
    int SampleRate = 0;
    int Channels = 0;
    int CodecId = 0;  // an AVCodecID value
    std::vector<uint8_t> ExtraData;  // decoder configuration, may be empty
    bool Changed = false;  // differs from what the decoder was last given
};
