#include "foundation/utility/winutil/ScrcpyCodec.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "foundation/text/StringFormat.h"
#include "platform/DebugOutput.h"

namespace WinUtil {

int ScrcpyToAVCodecID(uint32_t scrcpyCodecId) {
    // By enum name: the numbers moved between FFmpeg releases (AV1 in 5.1).
    switch (scrcpyCodecId) {
        case 0x68323634: return AV_CODEC_ID_H264;       // "h264"
        case 0x68323635: return AV_CODEC_ID_HEVC;       // "h265"
        case 0x00617631: return AV_CODEC_ID_AV1;        // "av1"
        case 0x6F707573: return AV_CODEC_ID_OPUS;       // "opus"
        case 0x00616163: return AV_CODEC_ID_AAC;        // "aac"
        case 0x666C6163: return AV_CODEC_ID_FLAC;       // "flac"
        case 0x00726177: return AV_CODEC_ID_PCM_S16LE;  // "raw"
        default: break;
    }
    // There is no log manager below the toolkit: the line goes to the debugger output.
    const int line = __LINE__;
    OutputDebugStringA(FormatA("Unknown codec id 0x%08x WinUtil::ScrcpyToAVCodecID ScrcpyCodec.cpp:%d\n",
                               static_cast<unsigned>(scrcpyCodecId), line)
                           .c_str());
    return AV_CODEC_ID_NONE;
}

}  // namespace WinUtil
