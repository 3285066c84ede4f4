#pragma once
// The codec identifiers of the scrcpy stream headers (the codec's ASCII name,
// most significant byte first) as FFmpeg codec identifiers. Stateless; any thread.
#include <cstdint>

namespace WinUtil {

// h264, h265, av1, opus, aac, flac and raw (signed 16-bit little-endian PCM);
// 0 (AV_CODEC_ID_NONE) and one error line on the debugger output otherwise.
int ScrcpyToAVCodecID(uint32_t scrcpyCodecId);

}  // namespace WinUtil
