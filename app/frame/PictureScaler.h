#pragma once
// Turns a decoded picture into packed RGB at the size it is shown at, on the
// CPU, for renderers that draw with the CPU: there every pixel converted costs
// CPU time, and a phone's picture shown in a window has several times the
// pixels the window shows. The full-size picture is read once: 4:2:0
// pictures are first halved by a 2 x 2 average while that stays at or above
// the shown size, then scaled to it in YUV, and only the shown pixels are
// converted to RGB, with the picture's own colour range and matrix.
//
// One scaler belongs to one thread (a video window's render thread); its
// swscale contexts and buffers are kept while the picture's size and format,
// the shown size and the colours stay, and made again when one changes.
#include <array>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "media/ffmpeg/FFmpegPtr.h"

struct SwsContextDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

// One swscale step and the context it keeps for the same sizes, formats and colours.
class ScaleStep {
public:
    // Makes the context again when anything differs from the last call;
    // false when swscale cannot convert this. matrix: SWS_CS_*, for YUV
    // sources; a YUV result keeps the source's range.
    bool Prepare(int srcW, int srcH, AVPixelFormat src, int dstW, int dstH, AVPixelFormat dst, int flags, int matrix,
                 bool fullRange);
    void Run(const uint8_t* const src[], const int srcStride[], int srcH, uint8_t* const dst[], const int dstStride[]);

private:
    SwsContextPtr m_context;
    std::array<int, 9> m_key{};
};

class PictureScaler {
public:
    // Writes `picture` scaled to w x h in the packed 32-bit format `out` into
    // dst (rows of pitch bytes, at least PaddedWidth(w) * 4: swscale's SIMD
    // writers run past a row's end). False when it cannot (nothing usable written).
    bool Convert(const AVFrame* picture, int w, int h, AVPixelFormat out, uint8_t* dst, int pitch);
    // w rounded up to whole runs of swscale's widest writers.
    static int PaddedWidth(int w) { return (w + 63) & ~63; }

    // The picture's YUV range and matrix (SWS_CS_*) as the drawing reads them.
    // A picture that names no matrix is read as the GPU path's automatic mode
    // reads it: BT.709 above 576 rows, BT.601 up to there.
    static bool IsFullRange(const AVFrame* picture);
    static int MatrixOf(const AVFrame* picture);
    // Whether a picture of this format is halved before scaling: 8-bit 4:2:0
    // planar with sides that halve into whole chroma samples.
    static bool CanHalve(AVPixelFormat format, int w, int h);

private:
    // Holds the level's planes (YUV 4:2:0, w x h) and makes them when the
    // size changes; false when out of memory.
    bool EnsureBuffer(media::AVFramePtr* buffer, int w, int h);

    static constexpr int kMaxHalvings = 4;
    std::array<media::AVFramePtr, kMaxHalvings> m_halved;
    media::AVFramePtr m_sized;  // the picture scaled to the shown size, still YUV
    ScaleStep m_scale, m_convert;
};
