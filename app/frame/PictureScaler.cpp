/*
 * Scales a decoded picture to the shown size and writes it as packed 32-bit pixels. Convert sends
 * formats other than 8-bit 4:2:0 through one swscale step; 4:2:0 pictures pass through up to
 * kMaxHalvings HalvePlane levels, an optional YUV resize and a last colour conversion. Each stage
 * reads the planes the previous one left, through the pointers that the take lambda moves on. The
 * halved and resized buffers and both swscale contexts are members reused from call to call, so
 * calls on one scaler must not overlap.
 */
#include "app/frame/PictureScaler.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Both formats share one plane layout and differ in range alone, which IsFullRange reports
// separately.
bool IsYuv420(AVPixelFormat format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// Each output sample is the rounded mean of a 2 x 2 block of the source; w x h
// is the output's size. Line sizes may be negative (a picture stored bottom up).
void HalvePlane(const uint8_t* src, ptrdiff_t srcStride, int w, int h, uint8_t* dst, ptrdiff_t dstStride) {
    // The decoder wrote the picture on another thread: it is read from
    // memory, and asking for the rows a few pairs ahead halves the time spent
    // waiting for them (measured).
    constexpr int kPairsAhead = 4;
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = src + 2 * y * srcStride;
        const uint8_t* b = a + srcStride;
        uint8_t* d = dst + y * dstStride;
        int x = 0;
#if defined(__SSE2__)
        // The bound keeps the prefetch on row pairs that exist; near the bottom it is skipped. One
        // request is made per 64 bytes.
        if (y + kPairsAhead < h) {
            const uint8_t* next = a + 2 * kPairsAhead * srcStride;
            for (int at = 0; at < 2 * w; at += 64) {
                _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(next + srcStride + at), _MM_HINT_T0);
            }
        }
        const __m128i low = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
        // Gives eight means from 16 bytes of each row. Every 16-bit lane is split into its even
        // and odd byte, and the four values are added; the largest sum, 4 * 255 + 2 = 1022, fits
        // the lane, so nothing wraps before the shift.
        auto pairSums = [&](const uint8_t* row0, const uint8_t* row1) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1));
            const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(r0, low), _mm_srli_epi16(r0, 8)),
                                            _mm_add_epi16(_mm_and_si128(r1, low), _mm_srli_epi16(r1, 8)));
            return _mm_srli_epi16(_mm_add_epi16(s, two), 2);
        };
        // Each turn reads 32 bytes from both rows and writes 16; the condition keeps reads within
        // 2 * w bytes.
        for (; x + 16 <= w; x += 16) {
            const __m128i first = pairSums(a + 2 * x, b + 2 * x);
            const __m128i second = pairSums(a + 2 * x + 16, b + 2 * x + 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(first, second));
        }
#endif
        // Finishes the columns left over, or the whole row without SSE2, with the same rounding:
        // 10, 11, 12 and 14 give (47 + 2) >> 2 = 12.
        for (; x < w; ++x) d[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
}

bool IsYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
}

}  // namespace

// ---------------------------------------------------------------- one step

bool ScaleStep::Prepare(int srcW, int srcH, AVPixelFormat src, int dstW, int dstH, AVPixelFormat dst, int flags,
                        int matrix, bool fullRange) {
    const std::array<int, 9> key{srcW, srcH, src, dstW, dstH, dst, flags, matrix, fullRange ? 1 : 0};
    if (m_context && key == m_key) return true;
    // After a failure the context is null, so the next call tries again whatever m_key still
    // holds.
    m_context.reset(sws_getContext(srcW, srcH, src, dstW, dstH, dst, flags, nullptr, nullptr, nullptr));
    if (!m_context) return false;
    m_key = key;
    if (IsYuv(src)) {
        // RGB comes out full range; a YUV result keeps the source's range and matrix.
        const bool yuvOut = IsYuv(dst);
        const int* coefficients = sws_getCoefficients(matrix);
        // The closing arguments are neutral picture settings: brightness 0, then contrast and
        // saturation at 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(m_context.get(), coefficients, fullRange ? 1 : 0,
                                 yuvOut ? coefficients : sws_getCoefficients(SWS_CS_DEFAULT),
                                 yuvOut ? (fullRange ? 1 : 0) : 1, 0, 1 << 16, 1 << 16);
    }
    return true;
}

void ScaleStep::Run(const uint8_t* const src[], const int srcStride[], int srcH, uint8_t* const dst[],
                    const int dstStride[]) {
    sws_scale(m_context.get(), src, srcStride, 0, srcH, dst, dstStride);
}

// ---------------------------------------------------------------- the picture

bool PictureScaler::IsFullRange(const AVFrame* f) {
    if (f->color_range == AVCOL_RANGE_JPEG) return true;
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        // The YUVJ formats imply full range unless the frame itself says limited.
        return f->color_range != AVCOL_RANGE_MPEG;
    default:
        return false;
    }
}

int PictureScaler::MatrixOf(const AVFrame* f) {
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return f->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Sides must divide by 4 because the chroma planes, already half size, are halved as well. 1080
// passes and gives 540, 540 passes and gives 270, and 270 stops.
bool PictureScaler::CanHalve(AVPixelFormat format, int w, int h) { return IsYuv420(format) && w % 4 == 0 && h % 4 == 0; }

bool PictureScaler::EnsureBuffer(media::AVFramePtr* buffer, int w, int h) {
    if (*buffer && (*buffer)->width == w && (*buffer)->height == h) return true;
    // Built aside and moved in on success, so a failed allocation leaves the old buffer intact.
    media::AVFramePtr frame = media::MakeFrame();
    if (!frame) return false;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    *buffer = std::move(frame);
    return true;
}

bool PictureScaler::Convert(const AVFrame* f, int w, int h, AVPixelFormat out, uint8_t* dst, int pitch) {
    // The pitch must cover the padded width: w = 500 pads to 512, so at least 2048 bytes a row.
    if (!f || f->width <= 0 || f->height <= 0 || w <= 0 || h <= 0 || !dst || pitch < PaddedWidth(w) * 4) return false;
    const auto format = static_cast<AVPixelFormat>(f->format);
    const bool full = IsFullRange(f);
    // Range and matrix are read once from the source frame. Taken from a halved level, an untagged
    // picture of 1080 rows would fall to 540 and switch to BT.601.
    const int matrix = MatrixOf(f);
    uint8_t* const dstPlanes[4] = {dst, nullptr, nullptr, nullptr};
    const int dstStrides[4] = {pitch, 0, 0, 0};
    if (!IsYuv420(format)) {
        if (!m_convert.Prepare(f->width, f->height, format, w, h, out, SWS_BILINEAR, matrix, full)) return false;
        m_convert.Run(f->data, f->linesize, f->height, dstPlanes, dstStrides);
        return true;
    }

    // The planes at the current level, in 8-bit 4:2:0 (the range is carried in `full`).
    const uint8_t* planes[4] = {f->data[0], f->data[1], f->data[2], nullptr};
    int strides[4] = {f->linesize[0], f->linesize[1], f->linesize[2], 0};
    auto take = [&](const AVFrame* level) {
        for (int p = 0; p < 3; ++p) {
            planes[p] = level->data[p];
            strides[p] = level->linesize[p];
        }
    };
    int cw = f->width, ch = f->height;
    // Halves while the result still covers the shown size on both sides. For 1080 x 2400 shown at
    // 400 x 888, one level gives 540 x 1200; a second would be narrower than 400, so the loop ends
    // and the resize below does the rest.
    for (int level = 0; level < kMaxHalvings && CanHalve(format, cw, ch) && w * 2 <= cw && h * 2 <= ch; ++level) {
        if (!EnsureBuffer(&m_halved[level], cw / 2, ch / 2)) return false;
        AVFrame* half = m_halved[level].get();
        HalvePlane(planes[0], strides[0], cw / 2, ch / 2, half->data[0], half->linesize[0]);
        // The chroma planes of this level are cw / 2 x ch / 2, hence outputs of a quarter of the
        // luma sides.
        for (int p = 1; p < 3; ++p) HalvePlane(planes[p], strides[p], cw / 4, ch / 4, half->data[p], half->linesize[p]);
        take(half);
        cw /= 2;
        ch /= 2;
    }
    if (cw != w || ch != h) {
        // Scaled in YUV: the conversion to RGB then touches only the shown pixels.
        if (!EnsureBuffer(&m_sized, w, h)) return false;
        // Resize and conversion use separate ScaleStep objects; sharing one would rebuild its
        // context twice per picture.
        if (!m_scale.Prepare(cw, ch, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, matrix, full))
            return false;
        m_scale.Run(planes, strides, ch, m_sized->data, m_sized->linesize);
        take(m_sized.get());
    }
    // Source and target sizes are equal here, so this step changes the pixel format alone.
    if (!m_convert.Prepare(w, h, AV_PIX_FMT_YUV420P, w, h, out, SWS_BILINEAR, matrix, full)) return false;
    m_convert.Run(planes, strides, h, dstPlanes, dstStrides);
    return true;
}
