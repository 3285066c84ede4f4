/*
 * Turns FFmpeg pictures into SDL textures and works out where they go on screen. CreateWindowFrom
 * comes first, then Create, whose choice of renderer sets m_cpuFormat; that field later decides
 * whether UploadTexture hands over the picture's own bytes or has swscale convert them. An upload
 * also leaves m_source and m_flipped behind, which the drawing code needs along with the texture.
 * Teardown runs the other way: textures, renderer, window. ObjectLock is not recursive, so methods
 * that take it call Destroy or DestroyWindow before locking.
 */
#include "app/frame/SdlRenderer.h"

#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

// Built from FFmpeg's enum names: the numbers of these formats moved between
// FFmpeg releases, the names did not.
const TextureFormatEntry kTextureFormats[] = {
    {AV_PIX_FMT_RGB8, SDL_PIXELFORMAT_RGB332},
    {AV_PIX_FMT_RGB444LE, SDL_PIXELFORMAT_RGB444},
    {AV_PIX_FMT_RGB555LE, SDL_PIXELFORMAT_RGB555},
    {AV_PIX_FMT_BGR555LE, SDL_PIXELFORMAT_BGR555},
    {AV_PIX_FMT_RGB565LE, SDL_PIXELFORMAT_RGB565},
    {AV_PIX_FMT_BGR565LE, SDL_PIXELFORMAT_BGR565},
    {AV_PIX_FMT_RGB24, SDL_PIXELFORMAT_RGB24},
    {AV_PIX_FMT_BGR24, SDL_PIXELFORMAT_BGR24},
    {AV_PIX_FMT_BGR0, SDL_PIXELFORMAT_RGB888},
    {AV_PIX_FMT_RGB0, SDL_PIXELFORMAT_BGR888},
    {AV_PIX_FMT_0BGR, SDL_PIXELFORMAT_RGBX8888},
    {AV_PIX_FMT_0RGB, SDL_PIXELFORMAT_BGRX8888},
    {AV_PIX_FMT_BGRA, SDL_PIXELFORMAT_ARGB8888},
    {AV_PIX_FMT_ABGR, SDL_PIXELFORMAT_RGBA8888},
    {AV_PIX_FMT_RGBA, SDL_PIXELFORMAT_ABGR8888},
    {AV_PIX_FMT_ARGB, SDL_PIXELFORMAT_BGRA8888},
    {AV_PIX_FMT_YUV420P, SDL_PIXELFORMAT_IYUV},
    {AV_PIX_FMT_YUVJ420P, SDL_PIXELFORMAT_IYUV},
    {AV_PIX_FMT_YUYV422, SDL_PIXELFORMAT_YUY2},
    {AV_PIX_FMT_UYVY422, SDL_PIXELFORMAT_UYVY},
};

}  // namespace

SdlRenderer::~SdlRenderer() {
    Destroy();
    DestroyWindow();
}

// A function-local static is built on first use, and C++ makes that safe even when two threads
// arrive together.
std::mutex& SdlRenderer::ObjectLock() {
    static std::mutex lock;
    return lock;
}

const TextureFormatEntry* SdlRenderer::TextureFormats(size_t* count) {
    if (count) *count = sizeof(kTextureFormats) / sizeof(kTextureFormats[0]);
    return kTextureFormats;
}

// FFmpeg names 32-bit formats by byte order in memory, SDL by value from the high byte down. On a
// little-endian machine BGRA therefore pairs with ARGB8888.
Uint32 SdlRenderer::SdlFormatOf(AVPixelFormat format) {
    for (const auto& e : kTextureFormats)
        if (e.av == format) return e.sdl;
    return SDL_PIXELFORMAT_UNKNOWN;
}

SDL_BlendMode SdlRenderer::BlendModeOf(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_ARGB:
        return SDL_BLENDMODE_BLEND;
    default:
        return SDL_BLENDMODE_NONE;
    }
}

SDL_Rect SdlRenderer::DisplayRect(int x0, int y0, int areaW, int areaH, int picW, int picH, AVRational pixelAspect) {
    // Without a usable size there is no ratio to keep, so the area itself is returned, at least 1
    // x 1, which also avoids dividing by zero below.
    if (picW <= 0 || picH <= 0 || areaW <= 0 || areaH <= 0)
        return SDL_Rect{x0, y0, areaW > 1 ? areaW : 1, areaH > 1 ? areaH : 1};
    // FFmpeg uses 0/1 for an unknown pixel aspect; such values count as square pixels.
    if (av_cmp_q(pixelAspect, av_make_q(0, 1)) <= 0) pixelAspect = av_make_q(1, 1);
    AVRational ratio = av_mul_q(pixelAspect, av_make_q(picW, picH));
    int64_t height = areaH;
    // Full height is tried first, and width only becomes the limit when that overflows. For 1920 x
    // 1080 in 800 x 600, height 600 gives width 1067, too wide, so width is 800, height 450 and y
    // is 75.
    int64_t width = av_rescale(height, ratio.num, ratio.den);
    if (width > areaW) {
        width = areaW;
        height = av_rescale(width, ratio.den, ratio.num);
    }
    SDL_Rect r;
    r.x = x0 + static_cast<int>((areaW - width) / 2);
    r.y = y0 + static_cast<int>((areaH - height) / 2);
    // Rounding can reach 0 for extreme shapes: a 1000 x 1 picture in 100 x 100 gets height 0,
    // raised to 1 here.
    r.w = width > 1 ? static_cast<int>(width) : 1;
    r.h = height > 1 ? static_cast<int>(height) : 1;
    return r;
}

// Only the lowest bit of rotation matters here, since a half turn covers the same rectangle.
// Example for an odd turn: a 1200 x 600 picture in a 300 x 600 client area gets display at (-150,
// 150) sized 600 x 300, centred on (150, 300); once turned it covers the whole area, which is what
// onScreen says.
VideoPlacement SdlRenderer::PlaceVideo(int W, int H, int w, int h, int rotation) {
    VideoPlacement p;
    const bool odd = (rotation & 1) != 0;
    if (odd) {
        // The rectangle is laid out with swapped sides around the area's
        // centre; the quarter turn around its own centre brings it back.
        p.display = DisplayRect((W - H) / 2, (H - W) / 2, H, W, w, h, av_make_q(1, 1));
        p.full = SDL_Rect{(W - H) / 2, (H - W) / 2, H, W};
        // The remainder of a negative odd difference is -1 in C++, hence the comparison with 0 and
        // not 1.
        if ((W - H) % 2 != 0) p.full.x += 1;
        p.onScreen = DisplayRect(0, 0, W, H, h, w, av_make_q(1, 1));
    } else {
        p.display = DisplayRect(0, 0, W, H, w, h, av_make_q(1, 1));
        p.full = SDL_Rect{0, 0, W, H};
        p.onScreen = p.display;
    }
    return p;
}

SDL_YUV_CONVERSION_MODE SdlRenderer::YuvConversionModeOf(const AVFrame* f) {
    if (!f) return SDL_YUV_CONVERSION_AUTOMATIC;
    switch (f->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_UYVY422:
        break;
    default:
        return SDL_YUV_CONVERSION_AUTOMATIC;
    }
    // Range is tested before the matrix, so a full-range picture tagged BT.709 still gets the JPEG
    // mode.
    if (f->color_range == AVCOL_RANGE_JPEG) return SDL_YUV_CONVERSION_JPEG;
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        return SDL_YUV_CONVERSION_BT709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
        return SDL_YUV_CONVERSION_BT601;
    default:
        return SDL_YUV_CONVERSION_AUTOMATIC;
    }
}

bool SdlRenderer::CreateWindowFrom(void* nativeWindow) {
    // Must stay ahead of the lock, which DestroyWindow takes itself. A null nativeWindow thus
    // still drops the previous window.
    DestroyWindow();
    if (!nativeWindow) return false;
    std::lock_guard<std::mutex> lock(ObjectLock());
    m_window = SDL_CreateWindowFrom(nativeWindow);
    return m_window != nullptr;
}

void SdlRenderer::DestroyWindow() {
    if (!m_window) return;
    // The renderer belongs to the window and has to go first; Destroy also takes ObjectLock, so it
    // cannot move below the guard.
    Destroy();
    std::lock_guard<std::mutex> lock(ObjectLock());
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
}

bool SdlRenderer::DrawsOnTheCpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    // Six characters are compared so that "opengles2" and similar names match as well as "opengl".
    // SDL's "software" renderer gives false here, which is why Create tests for it separately.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    // The renderer's context is current on this thread since it was made.
    using GetStringFn = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    return name && IsCpuRasteriserName(reinterpret_cast<const char*>(name));
}

bool SdlRenderer::IsCpuRasteriserName(const char* glRenderer) {
    // Substrings are searched because drivers add details around the name, as in "llvmpipe (LLVM
    // ...)". The match is case-sensitive.
    for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
        if (std::strstr(glRenderer, cpu)) return true;
    return false;
}

// Tries an accelerated renderer, swaps it for the software one if OpenGL turns out to run on the
// CPU, and finally accepts whatever SDL offers. Needs a window; calling it again replaces the
// renderer and loses its textures.
int SdlRenderer::Create() {
    Destroy();
    if (!m_window) return -1;
    std::lock_guard<std::mutex> lock(ObjectLock());
    m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // OpenGL rasterised by the CPU costs more CPU per picture than SDL's own
    // software renderer (its threads convert, scale and copy the picture
    // again); a driver named by SDL_RENDER_DRIVER is kept as asked.
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (m_renderer && (!asked || !*asked) && DrawsOnTheCpu(m_renderer)) {
        // SDL allows one renderer per window, so the first must be gone before the next is made.
        // If the software one then fails, the accelerated one is made again.
        SDL_DestroyRenderer(m_renderer);
        m_renderer = SDL_CreateRenderer(m_window, SoftwareDriverIndex(), 0);
        if (!m_renderer)
            m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    }
    if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (!m_renderer) return -1;
    // CpuTextureFormat reads m_info, so it has to be filled from the final renderer before that
    // call.
    SDL_GetRendererInfo(m_renderer, &m_info);
    // Without a GPU the YUV texture would be converted at full size and then
    // scaled down, every pixel by the CPU; a GPU converts and scales for free.
    const bool software = m_info.name && std::strcmp(m_info.name, "software") == 0;
    // The second test still matters: OpenGL on the CPU remains when SDL_RENDER_DRIVER asked for it
    // or the software renderer could not be made. Otherwise m_cpuFormat keeps the UNKNOWN that
    // Destroy left.
    if (software || DrawsOnTheCpu(m_renderer)) m_cpuFormat = CpuTextureFormat();
    return 0;
}

Uint32 SdlRenderer::CpuTextureFormat() const {
    // The format must take four bytes a pixel and have a table row, because UploadConverted needs
    // its FFmpeg counterpart. A 16-bit RGB565 window fails this and the renderer's own list is
    // searched.
    auto packed = [](Uint32 format) {
        return !SDL_ISPIXELFORMAT_FOURCC(format) && SDL_BYTESPERPIXEL(format) == 4 &&
               PackedFormatOf(format) != AV_PIX_FMT_NONE;
    };
    if (m_info.name && std::strcmp(m_info.name, "software") == 0) {
        const Uint32 window = SDL_GetWindowPixelFormat(m_window);
        if (packed(window)) return window;
    }
    for (Uint32 i = 0; i < m_info.num_texture_formats; ++i)
        if (packed(m_info.texture_formats[i])) return m_info.texture_formats[i];
    return SDL_PIXELFORMAT_UNKNOWN;
}

AVPixelFormat SdlRenderer::PackedFormatOf(Uint32 sdlFormat) {
    // IYUV stands in two rows of the table, so YUV formats have no single way back; the packed
    // ones each appear once.
    if (SDL_ISPIXELFORMAT_FOURCC(sdlFormat)) return AV_PIX_FMT_NONE;
    for (const auto& e : kTextureFormats)
        if (e.sdl == sdlFormat) return e.av;
    return AV_PIX_FMT_NONE;
}

int SdlRenderer::SoftwareDriverIndex() {
    for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i) {
        SDL_RendererInfo info{};
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0) return i;
    }
    // As an index for SDL_CreateRenderer, -1 lets SDL choose the driver.
    return -1;
}

void SdlRenderer::Destroy() {
    // SDL_DestroyRenderer frees the textures it still owns, so destroying them afterwards would
    // use dead pointers.
    if (m_texture) SDL_DestroyTexture(m_texture);
    if (m_overlay) SDL_DestroyTexture(m_overlay);
    m_texture = nullptr;
    m_overlay = nullptr;
    m_source = SDL_Rect{0, 0, 0, 0};
    m_cpuFormat = SDL_PIXELFORMAT_UNKNOWN;
    if (!m_renderer) return;
    std::lock_guard<std::mutex> lock(ObjectLock());
    SDL_DestroyRenderer(m_renderer);
    m_renderer = nullptr;
    m_info = SDL_RendererInfo{};
}

bool SdlRenderer::ReallocTexture(SDL_Texture** texture, Uint32 format, int w, int h, SDL_BlendMode blend) {
    if (*texture) {
        Uint32 f = 0;
        int access = 0, tw = 0, th = 0;
        // Only format and size are compared; a reused texture keeps the blend mode it was made
        // with. On failure further down the pointer is left null.
        if (SDL_QueryTexture(*texture, &f, &access, &tw, &th) == 0 && f == format && tw == w && th == h) return true;
        SDL_DestroyTexture(*texture);
        *texture = nullptr;
    }
    if (!m_renderer) return false;
    *texture = SDL_CreateTexture(m_renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!*texture) return false;
    if (SDL_SetTextureBlendMode(*texture, blend) < 0) {
        SDL_DestroyTexture(*texture);
        *texture = nullptr;
        return false;
    }
    return true;
}

int SdlRenderer::UploadTexture(const AVFrame* f, int shownW, int shownH) {
    if (!f || f->width <= 0 || f->height <= 0) return -1;
    // The converted path serves CPU renderers when the shown size is known; without one the
    // picture goes up at its own size.
    if (ScalesBeforeUpload() && shownW > 0 && shownH > 0) return UploadConverted(f, shownW, shownH, m_cpuFormat);
    const auto format = static_cast<AVPixelFormat>(f->format);
    const Uint32 sdlFormat = SdlFormatOf(format);
    if (sdlFormat == SDL_PIXELFORMAT_UNKNOWN)  // converted at its own size; the renderer scales it
        return UploadConverted(f, f->width, f->height, SDL_PIXELFORMAT_ARGB8888);
    if (!ReallocTexture(&m_texture, sdlFormat, f->width, f->height, BlendModeOf(format))) return -1;

    // An empty m_source makes TextureSource return null, meaning the whole texture.
    m_source = SDL_Rect{0, 0, 0, 0};
    m_flipped = false;
    if (sdlFormat == SDL_PIXELFORMAT_IYUV) {
        if (f->linesize[0] > 0 && f->linesize[1] > 0 && f->linesize[2] > 0)
            return SDL_UpdateYUVTexture(m_texture, nullptr, f->data[0], f->linesize[0], f->data[1], f->linesize[1],
                                        f->data[2], f->linesize[2]);
        // With negative line sizes data[0] is the top row and later rows lie at lower addresses.
        // SDL gets the last row and a positive pitch: for height 4 and line size -100 it starts at
        // data[0] - 300 with pitch 100. Planes of mixed sign are refused.
        if (f->linesize[0] < 0 && f->linesize[1] < 0 && f->linesize[2] < 0) {
            m_flipped = true;
            // Negating around the shift rounds up: height 5 gives 3 chroma rows, where 5 >> 1
            // would give 2 and lose the last.
            const int chromaRows = -((-f->height) >> 1);  // ceil(h / 2)
            return SDL_UpdateYUVTexture(m_texture, nullptr, f->data[0] + f->linesize[0] * (f->height - 1),
                                        -f->linesize[0], f->data[1] + f->linesize[1] * (chromaRows - 1),
                                        -f->linesize[1], f->data[2] + f->linesize[2] * (chromaRows - 1),
                                        -f->linesize[2]);
        }
        return -1;
    }
    m_flipped = f->linesize[0] < 0;
    if (m_flipped)
        return SDL_UpdateTexture(m_texture, nullptr, f->data[0] + f->linesize[0] * (f->height - 1), -f->linesize[0]);
    return SDL_UpdateTexture(m_texture, nullptr, f->data[0], f->linesize[0]);
}

int SdlRenderer::UploadConverted(const AVFrame* f, int w, int h, Uint32 textureFormat) {
    // Blended as the picture's own format is (the four with alpha); YUV is opaque.
    const auto format = static_cast<AVPixelFormat>(f->format);
    if (!ReallocTexture(&m_texture, textureFormat, PictureScaler::PaddedWidth(w), h, BlendModeOf(format))) return -1;
    // The texture may be wider than the picture, so drawing must be limited to these w columns.
    m_source = SDL_Rect{0, 0, w, h};
    m_flipped = false;  // swscale reads a bottom-up picture upright
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(m_texture, nullptr, &pixels, &pitch) < 0) return -1;
    const bool ok = m_scaler.Convert(f, w, h, PackedFormatOf(textureFormat), static_cast<uint8_t*>(pixels), pitch);
    // Unlocked before the result is checked, so a failed conversion does not leave the texture
    // locked.
    SDL_UnlockTexture(m_texture);
    return ok ? 0 : -1;
}

bool SdlRenderer::UploadOverlay(const OverlayImage& overlay) {
    // Empty also rejects a buffer shorter than width * height * 4, so the update below cannot read
    // past its end. The old texture stays in place on this return; DropOverlay removes it.
    if (overlay.Empty()) return false;
    if (!ReallocTexture(&m_overlay, SDL_PIXELFORMAT_ARGB8888, overlay.width, overlay.height, SDL_BLENDMODE_BLEND))
        return false;
    return SDL_UpdateTexture(m_overlay, nullptr, overlay.bgra.data(), overlay.width * 4) == 0;
}

void SdlRenderer::DropOverlay() {
    if (m_overlay) SDL_DestroyTexture(m_overlay);
    m_overlay = nullptr;
}
