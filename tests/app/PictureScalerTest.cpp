// The CPU path's picture scaler: whatever road a picture takes (halved first
// or not, scaled in YUV then converted, or converted in one step) the result
// matches a single careful swscale conversion of the same picture to the same
// size with the picture's own range and matrix; a picture stored bottom up
// comes out upright; a picture naming no matrix is read as the GPU path reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame/PictureScaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Smooth ramps and waves in the planes (any 8-bit format swscale reads): what a fair scaling keeps.
media::AVFramePtr MakePicture(AVPixelFormat format, int w, int h, AVColorSpace space, AVColorRange range) {
    media::AVFramePtr f = media::MakeFrame();
    f->format = format;
    f->width = w;
    f->height = h;
    f->colorspace = space;
    f->color_range = range;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        const int ph = p == 0 || p == 3 ? h : AV_CEIL_RSHIFT(h, d->log2_chroma_h);
        const int bytes = f->linesize[p];
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < bytes; ++x) {
                const double u = static_cast<double>(x) / bytes, v = static_cast<double>(y) / ph;
                const double wave = 60 * std::sin(6.2831853 * (2 * u + p)) * std::cos(6.2831853 * 3 * v);
                f->data[p][y * bytes + x] = static_cast<uint8_t>(std::lround(128 + 50 * (u - v) + wave));
            }
    }
    return f;
}

// w x h BGRA pixels, rows end to end, from rows of pitch bytes.
std::vector<uint8_t> Rows(const std::vector<uint8_t>& padded, int w, int h, int pitch) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::copy_n(&padded[static_cast<size_t>(y) * pitch], w * 4, &out[static_cast<size_t>(y) * w * 4]);
    return out;
}

// The picture converted by the scaler, rows end to end; empty when it refused.
std::vector<uint8_t> Convert(PictureScaler& scaler, const AVFrame* f, int w, int h) {
    const int pitch = PictureScaler::PaddedWidth(w) * 4;
    std::vector<uint8_t> padded(static_cast<size_t>(pitch) * h);
    if (!scaler.Convert(f, w, h, AV_PIX_FMT_BGRA, padded.data(), pitch)) return {};
    return Rows(padded, w, h, pitch);
}

// The picture converted in one careful swscale step.
std::vector<uint8_t> Reference(const AVFrame* f, int w, int h) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    SwsContext* c = sws_getContext(f->width, f->height, format, w, h, AV_PIX_FMT_BGRA,
                                   SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!(d->flags & AV_PIX_FMT_FLAG_RGB))
        sws_setColorspaceDetails(c, sws_getCoefficients(PictureScaler::MatrixOf(f)), PictureScaler::IsFullRange(f),
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    const int pitch = PictureScaler::PaddedWidth(w) * 4;
    std::vector<uint8_t> padded(static_cast<size_t>(pitch) * h);
    uint8_t* dst[4] = {padded.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {pitch, 0, 0, 0};
    sws_scale(c, f->data, f->linesize, 0, f->height, dst, stride);
    sws_freeContext(c);
    return Rows(padded, w, h, pitch);
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    long n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;  // alpha
        sum += std::abs(a[i] - b[i]);
        ++n;
    }
    return n ? sum / n : 255;
}

TEST(PictureScaler, EveryRoadMatchesOneCarefulConversion) {
    struct Case {
        const char* what;
        AVPixelFormat format;
        int srcW, srcH, w, h;
        AVColorSpace space;
        AVColorRange range;
    } cases[] = {
        {"phone into a window: halved once", AV_PIX_FMT_YUV420P, 1080, 2400, 432, 960, AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG},
        {"small window: halved twice", AV_PIX_FMT_YUV420P, 1080, 2400, 200, 444, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"odd sides: not halved", AV_PIX_FMT_YUV420P, 1082, 2402, 433, 961, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG},
        {"full screen: scaled up", AV_PIX_FMT_YUV420P, 720, 1600, 900, 2000, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"shown at its own size", AV_PIX_FMT_YUV420P, 720, 1600, 720, 1600, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG},
        {"full range", AV_PIX_FMT_YUVJ420P, 1080, 2400, 432, 960, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
        {"full range named by the frame", AV_PIX_FMT_YUV420P, 1080, 2400, 432, 960, AVCOL_SPC_BT470BG,
         AVCOL_RANGE_JPEG},
        {"NV12 in one step", AV_PIX_FMT_NV12, 1080, 2400, 432, 960, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"BGRA in one step", AV_PIX_FMT_BGRA, 1080, 2400, 432, 960, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
    };
    PictureScaler scaler;  // one scaler for all: each change of size or format makes its steps again
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media::AVFramePtr picture = MakePicture(c.format, c.srcW, c.srcH, c.space, c.range);
        ASSERT_TRUE(picture);
        const std::vector<uint8_t> got = Convert(scaler, picture.get(), c.w, c.h);
        ASSERT_FALSE(got.empty());
        EXPECT_LT(MeanDifference(got, Reference(picture.get(), c.w, c.h)), 2.0);
    }
}

TEST(PictureScaler, ARowShorterThanSwscaleMayWriteIsRefused) {
    media::AVFramePtr picture = MakePicture(AV_PIX_FMT_YUV420P, 1080, 2400, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    ASSERT_TRUE(picture);
    PictureScaler scaler;
    std::vector<uint8_t> exact(static_cast<size_t>(200) * 444 * 4);
    EXPECT_FALSE(scaler.Convert(picture.get(), 200, 444, AV_PIX_FMT_BGRA, exact.data(), 200 * 4));
}

TEST(PictureScaler, APictureStoredBottomUpComesOutUpright) {
    media::AVFramePtr picture = MakePicture(AV_PIX_FMT_YUV420P, 1080, 2400, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    ASSERT_TRUE(picture);
    // The same picture stored bottom row first, as some decoders and filters hand it over:
    // row y lies at (rows - 1 - y) and the line sizes are negative.
    media::AVFramePtr flipped = media::MakeFrame();
    flipped->format = picture->format;
    flipped->width = picture->width;
    flipped->height = picture->height;
    flipped->colorspace = picture->colorspace;
    flipped->color_range = picture->color_range;
    std::vector<std::vector<uint8_t>> planes(3);
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? 2400 : 1200, bytes = picture->linesize[p];
        planes[p].resize(static_cast<size_t>(rows) * bytes + 64);
        for (int y = 0; y < rows; ++y)
            std::copy_n(picture->data[p] + static_cast<size_t>(y) * bytes, bytes,
                        &planes[p][static_cast<size_t>(rows - 1 - y) * bytes]);
        flipped->data[p] = &planes[p][static_cast<size_t>(rows - 1) * bytes];
        flipped->linesize[p] = -bytes;
    }
    const int w = 432, h = 960;
    PictureScaler scaler;
    const std::vector<uint8_t> upright = Convert(scaler, picture.get(), w, h);
    const std::vector<uint8_t> fromBottom = Convert(scaler, flipped.get(), w, h);
    ASSERT_FALSE(upright.empty() || fromBottom.empty());
    // Upside down, compared row for row with the upright result.
    std::vector<uint8_t> turned(upright.size());
    for (int y = 0; y < h; ++y)
        std::copy_n(&fromBottom[static_cast<size_t>(h - 1 - y) * w * 4], w * 4, &turned[static_cast<size_t>(y) * w * 4]);
    EXPECT_LT(MeanDifference(fromBottom, upright), 1.0);
    EXPECT_GT(MeanDifference(turned, upright), 5.0) << "upside down would look alike: the picture proves nothing";
}

TEST(PictureScaler, ColoursAsThePictureNamesThem) {
    struct Case {
        AVColorSpace space;
        int height;
        int want;
    } cases[] = {
        {AVCOL_SPC_BT709, 480, SWS_CS_ITU709},
        {AVCOL_SPC_BT470BG, 2400, SWS_CS_ITU601},
        {AVCOL_SPC_SMPTE170M, 2400, SWS_CS_ITU601},
        {AVCOL_SPC_BT2020_NCL, 2400, SWS_CS_BT2020},
        // Named by none: as the GPU path's automatic mode reads it, by its height.
        {AVCOL_SPC_UNSPECIFIED, 2400, SWS_CS_ITU709},
        {AVCOL_SPC_UNSPECIFIED, 577, SWS_CS_ITU709},
        {AVCOL_SPC_UNSPECIFIED, 576, SWS_CS_ITU601},
    };
    for (const Case& c : cases) {
        media::AVFramePtr f = media::MakeFrame();
        f->colorspace = c.space;
        f->height = c.height;
        EXPECT_EQ(PictureScaler::MatrixOf(f.get()), c.want) << av_color_space_name(c.space) << " " << c.height;
    }
    media::AVFramePtr f = media::MakeFrame();
    f->format = AV_PIX_FMT_YUVJ420P;
    EXPECT_TRUE(PictureScaler::IsFullRange(f.get())) << "a J format says full range unless the frame says otherwise";
    f->color_range = AVCOL_RANGE_MPEG;
    EXPECT_FALSE(PictureScaler::IsFullRange(f.get()));
    f->format = AV_PIX_FMT_YUV420P;
    f->color_range = AVCOL_RANGE_JPEG;
    EXPECT_TRUE(PictureScaler::IsFullRange(f.get()));
}

}  // namespace
