#pragma once
// The SDL side of a video window: the SDL window made from the widget's native
// window, its renderer and what the renderer tells of itself, the picture's
// texture and the drawing board's overlay texture, and the pure tables the
// drawing uses (texture formats, display rectangles, YUV conversion modes).
//
// A renderer is used by one thread at a time: the video window's render
// thread while it runs, the UI thread otherwise. Making and destroying SDL
// windows and renderers changes lists SDL keeps for the whole process, so
// those steps run under SdlRenderer::ObjectLock for every video window.
#include <SDL2/SDL.h>

#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "app/frame/PictureScaler.h"

// One row of the texture-format table.
struct TextureFormatEntry {
    AVPixelFormat av;
    Uint32 sdl;
};

// What the drawing board hands to the render thread: a BGRA picture with
// straight alpha (bytes B, G, R, A; rows of width * 4 bytes) and where it lies
// in the video window's client area.
struct OverlayImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    SDL_Rect dest{0, 0, 0, 0};
    bool Empty() const { return width <= 0 || height <= 0 || bgra.size() < static_cast<size_t>(width) * height * 4; }
};

// Where a picture goes in a W x H client area at a rotation (quarter turns,
// clockwise on screen). display: the destination rectangle keeping the
// picture's aspect ratio, laid out with swapped sides for an odd rotation so
// that the quarter turn around its centre puts it in place; full: the same for
// filling the whole area; onScreen: the rectangle the turned picture covers.
struct VideoPlacement {
    SDL_Rect display{0, 0, 0, 0};
    SDL_Rect full{0, 0, 0, 0};
    SDL_Rect onScreen{0, 0, 0, 0};
};

class SdlRenderer {
public:
    SdlRenderer() = default;
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Serialises the creation and destruction of SDL windows and renderers of
    // all video windows (any thread).
    static std::mutex& ObjectLock();

    // ---- pure tables
    static const TextureFormatEntry* TextureFormats(size_t* count);
    // SDL format of an FFmpeg pixel format; SDL_PIXELFORMAT_UNKNOWN when the
    // table does not have it (the picture is then converted to BGRA).
    static Uint32 SdlFormatOf(AVPixelFormat format);
    // The FFmpeg format of a packed SDL format in the table; NONE for YUV
    // and formats it does not have.
    static AVPixelFormat PackedFormatOf(Uint32 sdlFormat);
    // SDL_BLENDMODE_BLEND for the four 32-bit formats with alpha, else NONE.
    static SDL_BlendMode BlendModeOf(AVPixelFormat format);
    static SDL_Rect DisplayRect(int x0, int y0, int areaW, int areaH, int picW, int picH, AVRational pixelAspect);
    static VideoPlacement PlaceVideo(int clientW, int clientH, int picW, int picH, int rotation);
    static SDL_YUV_CONVERSION_MODE YuvConversionModeOf(const AVFrame* frame);

    // ---- SDL objects (the owning thread)
    // Makes the SDL window over an existing native window (SDL does not
    // destroy that window later); false when SDL cannot.
    bool CreateWindowFrom(void* nativeWindow);
    void DestroyWindow();
    SDL_Window* Window() const { return m_window; }
    // The renderer: accelerated with vertical sync first, then any; 0 or -1.
    // Where the accelerated one is OpenGL drawn by the CPU (llvmpipe and the
    // like) and no driver is named by SDL_RENDER_DRIVER, SDL's software
    // renderer instead.
    int Create();
    // Whether an OpenGL renderer's name (GL_RENDERER) is a CPU rasteriser's.
    static bool IsCpuRasteriserName(const char* glRenderer);
    // Destroys the textures and the renderer.
    void Destroy();
    SDL_Renderer* Renderer() const { return m_renderer; }
    const SDL_RendererInfo& Info() const { return m_info; }

    // Whether the renderer draws with the CPU (SDL's software renderer, or
    // OpenGL on a CPU rasteriser): the picture is then scaled and converted
    // to the size it is shown at before it is uploaded, not at draw time.
    // False also when the renderer takes no packed 32-bit format.
    bool ScalesBeforeUpload() const { return m_cpuFormat != SDL_PIXELFORMAT_UNKNOWN; }

    // Puts the picture into the video texture (reused while format and size
    // stay); 0 or -1. shownW x shownH: the size of the rectangle it is drawn
    // into (before any turn); where the renderer draws with the CPU the
    // texture has that size, so that drawing it scales nothing.
    int UploadTexture(const AVFrame* frame, int shownW, int shownH);
    SDL_Texture* VideoTexture() const { return m_texture; }
    // The part of the video texture that holds the picture (null: all of it).
    const SDL_Rect* TextureSource() const { return m_source.w > 0 ? &m_source : nullptr; }
    // The last picture came bottom row first (negative line sizes): it is
    // uploaded from its last row and must be drawn flipped back.
    bool TextureFlipped() const { return m_flipped; }
    // Puts the overlay into its texture; false when it is empty or fails.
    bool UploadOverlay(const OverlayImage& overlay);
    SDL_Texture* OverlayTexture() const { return m_overlay; }
    void DropOverlay();

private:
    // Whether the renderer (made on this thread) is OpenGL drawn by the CPU.
    static bool DrawsOnTheCpu(SDL_Renderer* renderer);
    static int SoftwareDriverIndex();
    // The packed format a picture converted on the CPU is uploaded in: the
    // software renderer's window format (its copy is then a plain copy), or
    // the first packed format the renderer takes; UNKNOWN when none fits.
    Uint32 CpuTextureFormat() const;
    // The picture scaled and converted by swscale to w x h in the texture's
    // format, into the left of a texture as wide as swscale may write.
    int UploadConverted(const AVFrame* frame, int w, int h, Uint32 textureFormat);
    bool ReallocTexture(SDL_Texture** texture, Uint32 format, int w, int h, SDL_BlendMode blend);

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_RendererInfo m_info{};
    SDL_Texture* m_texture = nullptr;
    SDL_Texture* m_overlay = nullptr;
    PictureScaler m_scaler;
    Uint32 m_cpuFormat = SDL_PIXELFORMAT_UNKNOWN;  // set where the renderer draws with the CPU
    SDL_Rect m_source{0, 0, 0, 0};
    bool m_flipped = false;
};
