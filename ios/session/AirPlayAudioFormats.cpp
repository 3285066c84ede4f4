#include "ios/session/AirPlayAudioFormats.h"

namespace IOS {

AirPlayAudioCodec AudioCodecForType(int type) {
    switch (type) {
    case 0:
        // MPEG-4 AudioSpecificConfig: object type 39 (ELD), 44100 Hz, stereo,
        // 480-sample frames.
        return {AV_CODEC_ID_AAC, {0xF8, 0xE8, 0x50, 0x00}};
    case 1:
        // MPEG-4 AudioSpecificConfig: object type 2 (LC), 44100 Hz, stereo.
        return {AV_CODEC_ID_AAC, {0x12, 0x10}};
    case 2:
        // The ALAC magic cookie: an "alac" atom around the specific config.
        return {AV_CODEC_ID_ALAC,
                {
                    0x00, 0x00, 0x00, 0x24, 'a',  'l',  'a',  'c',   // atom size 36, type
                    0x00, 0x00, 0x00, 0x00,                          // version, flags
                    0x00, 0x00, 0x01, 0x60,                          // frame length 352
                    0x00, 0x10, 0x28, 0x0A, 0x0E, 0x02,              // compat 0, 16 bit, pb 40, mb 10, kb 14, 2 ch
                    0x00, 0xFF,                                      // max run 255
                    0x00, 0x00, 0x00, 0x00,                          // max frame bytes
                    0x00, 0x00, 0x00, 0x00,                          // average bit rate
                    0x00, 0x00, 0xAC, 0x44,                          // 44100 Hz
                }};
    default:
        return {AV_CODEC_ID_PCM_S16LE, {}};
    }
}

}  // namespace IOS
