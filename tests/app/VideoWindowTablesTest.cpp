// The video window's pure tables: where a picture goes in the window at each
// rotation, in aspect and in fill mode; the texture formats by FFmpeg name;
// the YUV conversion modes; and the real-window handler's lookups.
#include <gtest/gtest.h>

#include "app/frame/CSouiRealWndHandler.h"
#include "app/frame/SdlRenderer.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

bool Same(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
std::string Str(const SDL_Rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

TEST(DisplayRect, KeepsTheAspectRatioCentredInTheArea) {
    struct Case {
        int x0, y0, aw, ah, pw, ph;
        AVRational sar;
        SDL_Rect want;
    } cases[] = {
        // A portrait phone in a landscape window: bars left and right.
        {0, 0, 600, 400, 1080, 2400, {1, 1}, {210, 0, 180, 400}},
        // A landscape picture in a portrait window: bars above and below.
        {0, 0, 400, 600, 2400, 1080, {1, 1}, {0, 210, 400, 180}},
        // Exactly the area's shape: no bars.
        {0, 0, 540, 1200, 1080, 2400, {1, 1}, {0, 0, 540, 1200}},
        // The area's origin is kept; odd leftovers truncate.
        {10, 20, 101, 100, 100, 100, {1, 1}, {10, 20, 100, 100}},
        // A pixel aspect of 0 (unknown) counts as 1:1; 2:1 doubles the width.
        {0, 0, 600, 400, 100, 100, {0, 1}, {100, 0, 400, 400}},
        {0, 0, 800, 400, 100, 100, {2, 1}, {0, 0, 800, 400}},
        // Widths and heights are at least one pixel and not forced to even numbers.
        {0, 0, 1000, 3, 3, 1000, {1, 1}, {500, 0, 1, 3}},
        {0, 0, 301, 100, 301, 100, {1, 1}, {0, 0, 301, 100}},
    };
    for (const Case& c : cases) {
        SDL_Rect got = SdlRenderer::DisplayRect(c.x0, c.y0, c.aw, c.ah, c.pw, c.ph, c.sar);
        EXPECT_TRUE(Same(got, c.want)) << c.aw << "x" << c.ah << " pic " << c.pw << "x" << c.ph << ": " << Str(got);
    }
}

TEST(DisplayRect, EmptyPictureOrAreaGivesTheAreaWithoutDividingByZero) {
    EXPECT_TRUE(Same(SdlRenderer::DisplayRect(0, 0, 300, 200, 0, 0, {1, 1}), SDL_Rect{0, 0, 300, 200}));
    EXPECT_TRUE(Same(SdlRenderer::DisplayRect(0, 0, 0, 0, 100, 100, {1, 1}), SDL_Rect{0, 0, 1, 1}));
}

TEST(PlaceVideo, RotationRectanglesInAspectAndFillMode) {
    // A 300 x 200 window showing a 100 x 200 (portrait) picture.
    struct Case {
        int r;
        SDL_Rect display, full, onScreen;
    } cases[] = {
        {0, {100, 0, 100, 200}, {0, 0, 300, 200}, {100, 0, 100, 200}},
        {2, {100, 0, 100, 200}, {0, 0, 300, 200}, {100, 0, 100, 200}},
        // Odd turns: laid out in the swapped area (50, -50, 200 x 300) so that
        // the turn around the centre covers (0, 25, 300 x 150) on screen.
        {1, {75, -50, 150, 300}, {50, -50, 200, 300}, {0, 25, 300, 150}},
        {3, {75, -50, 150, 300}, {50, -50, 200, 300}, {0, 25, 300, 150}},
    };
    for (const Case& c : cases) {
        VideoPlacement p = SdlRenderer::PlaceVideo(300, 200, 100, 200, c.r);
        EXPECT_TRUE(Same(p.display, c.display)) << "r=" << c.r << " display " << Str(p.display);
        EXPECT_TRUE(Same(p.full, c.full)) << "r=" << c.r << " full " << Str(p.full);
        EXPECT_TRUE(Same(p.onScreen, c.onScreen)) << "r=" << c.r << " onScreen " << Str(p.onScreen);
    }
}

TEST(PlaceVideo, FillWithOddTurnAndOddSideDifferenceShiftsOnePixelRight) {
    // 301 x 200: W - H = 101 is odd; (W - H) / 2 = 50, shifted to 51 so that
    // the turned 200 x 301 rectangle covers the client area.
    VideoPlacement p = SdlRenderer::PlaceVideo(301, 200, 100, 100, 1);
    EXPECT_TRUE(Same(p.full, SDL_Rect{51, -50, 200, 301})) << Str(p.full);
    // Even turns and even differences are not shifted.
    EXPECT_TRUE(Same(SdlRenderer::PlaceVideo(301, 200, 100, 100, 2).full, SDL_Rect{0, 0, 301, 200}));
    EXPECT_TRUE(Same(SdlRenderer::PlaceVideo(300, 200, 100, 100, 1).full, SDL_Rect{50, -50, 200, 300}));
    // A taller than wide window: W - H = -101 truncates toward zero to -50, then +1.
    EXPECT_TRUE(Same(SdlRenderer::PlaceVideo(200, 301, 100, 100, 3).full, SDL_Rect{-49, 50, 301, 200}));
}

TEST(TextureFormats, TableFromFFmpegNamesInOrder) {
    size_t n = 0;
    const TextureFormatEntry* t = SdlRenderer::TextureFormats(&n);
    ASSERT_EQ(n, 20u);
    EXPECT_EQ(t[0].av, AV_PIX_FMT_RGB8);
    EXPECT_EQ(t[19].av, AV_PIX_FMT_UYVY422);
    struct Row {
        AVPixelFormat av;
        Uint32 sdl;
    } rows[] = {
        {AV_PIX_FMT_RGB8, SDL_PIXELFORMAT_RGB332},       {AV_PIX_FMT_RGB444LE, SDL_PIXELFORMAT_RGB444},
        {AV_PIX_FMT_RGB555LE, SDL_PIXELFORMAT_RGB555},   {AV_PIX_FMT_BGR555LE, SDL_PIXELFORMAT_BGR555},
        {AV_PIX_FMT_RGB565LE, SDL_PIXELFORMAT_RGB565},   {AV_PIX_FMT_BGR565LE, SDL_PIXELFORMAT_BGR565},
        {AV_PIX_FMT_RGB24, SDL_PIXELFORMAT_RGB24},       {AV_PIX_FMT_BGR24, SDL_PIXELFORMAT_BGR24},
        {AV_PIX_FMT_BGR0, SDL_PIXELFORMAT_RGB888},       {AV_PIX_FMT_RGB0, SDL_PIXELFORMAT_BGR888},
        {AV_PIX_FMT_0BGR, SDL_PIXELFORMAT_RGBX8888},     {AV_PIX_FMT_0RGB, SDL_PIXELFORMAT_BGRX8888},
        {AV_PIX_FMT_BGRA, SDL_PIXELFORMAT_ARGB8888},     {AV_PIX_FMT_ABGR, SDL_PIXELFORMAT_RGBA8888},
        {AV_PIX_FMT_RGBA, SDL_PIXELFORMAT_ABGR8888},     {AV_PIX_FMT_ARGB, SDL_PIXELFORMAT_BGRA8888},
        {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV},      {AV_PIX_FMT_YUVJ420P, SDL_PIXELFORMAT_IYUV},
        {AV_PIX_FMT_YUYV422, SDL_PIXELFORMAT_YUY2},      {AV_PIX_FMT_UYVY422, SDL_PIXELFORMAT_UYVY},
    };
    for (const Row& r : rows) EXPECT_EQ(SdlRenderer::SdlFormatOf(r.av), r.sdl) << av_get_pix_fmt_name(r.av);
    // The older numbering put BGR0 at 123 and RGB444LE at 54; this FFmpeg
    // gives them other numbers, and the table follows the names.
    EXPECT_NE(static_cast<int>(AV_PIX_FMT_BGR0), 123);
    EXPECT_NE(static_cast<int>(AV_PIX_FMT_RGB444LE), 54);
    // Formats SDL cannot take are converted (to BGRA) instead.
    EXPECT_EQ(SdlRenderer::SdlFormatOf(AV_PIX_FMT_NV12), static_cast<Uint32>(SDL_PIXELFORMAT_UNKNOWN));
    EXPECT_EQ(SdlRenderer::SdlFormatOf(AV_PIX_FMT_YUV444P), static_cast<Uint32>(SDL_PIXELFORMAT_UNKNOWN));
    // Only the four 32-bit formats with alpha blend.
    for (AVPixelFormat f : {AV_PIX_FMT_BGRA, AV_PIX_FMT_ABGR, AV_PIX_FMT_RGBA, AV_PIX_FMT_ARGB})
        EXPECT_EQ(SdlRenderer::BlendModeOf(f), SDL_BLENDMODE_BLEND) << av_get_pix_fmt_name(f);
    for (AVPixelFormat f : {AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_RGB24})
        EXPECT_EQ(SdlRenderer::BlendModeOf(f), SDL_BLENDMODE_NONE) << av_get_pix_fmt_name(f);
}

TEST(YuvConversionMode, ByFormatRangeAndColourSpace) {
    AVFrame* f = av_frame_alloc();
    ASSERT_NE(f, nullptr);
    struct Case {
        AVPixelFormat fmt;
        AVColorRange range;
        AVColorSpace space;
        SDL_YUV_CONVERSION_MODE want;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, SDL_YUV_CONVERSION_JPEG},
        {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED, SDL_YUV_CONVERSION_JPEG},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, SDL_YUV_CONVERSION_BT709},
        {AV_PIX_FMT_YUYV422, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG, SDL_YUV_CONVERSION_BT601},
        {AV_PIX_FMT_UYVY422, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_SMPTE170M, SDL_YUV_CONVERSION_BT601},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE240M, SDL_YUV_CONVERSION_BT601},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL, SDL_YUV_CONVERSION_AUTOMATIC},
        // Other formats never change the mode.
        {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, SDL_YUV_CONVERSION_AUTOMATIC},
        {AV_PIX_FMT_BGRA, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, SDL_YUV_CONVERSION_AUTOMATIC},
    };
    for (const Case& c : cases) {
        f->format = c.fmt;
        f->color_range = c.range;
        f->colorspace = c.space;
        EXPECT_EQ(SdlRenderer::YuvConversionModeOf(f), c.want) << av_get_pix_fmt_name(c.fmt);
    }
    EXPECT_EQ(SdlRenderer::YuvConversionModeOf(nullptr), SDL_YUV_CONVERSION_AUTOMATIC);
    av_frame_free(&f);
}

TEST(RendererChoice, OnlyCpuRasterisersAreRecognised) {
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI Intel(R) HD Graphics (SKL GT2)", false},
        {"Software Rasterizer", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
    };
    for (const auto& [name, cpu] : cases) EXPECT_EQ(SdlRenderer::IsCpuRasteriserName(name), cpu) << name;
}

TEST(RealWndHandler, UnregisteredHostHasNoVideoWindowAndIsNotAdded) {
    auto* handler = new SOUI::CSouiRealWndHandler;
    HWND host = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(handler->FindPlayWnd(host), nullptr);
    EXPECT_EQ(handler->FindPlayWnd(host), nullptr);
    auto* fake = reinterpret_cast<SDlgPlayWnd*>(0x5678);
    handler->RegisterHost(host, fake);
    EXPECT_EQ(handler->FindPlayWnd(host), fake);
    EXPECT_EQ(handler->FindPlayWnd(reinterpret_cast<HWND>(0x9999)), nullptr);
    handler->UnregisterHost(host);
    EXPECT_EQ(handler->FindPlayWnd(host), nullptr);
    // Other window classes and controls without a host get no window.
    EXPECT_EQ(handler->OnRealWndCreate(nullptr), nullptr);
    handler->Release();
}

}  // namespace
