#pragma once
// The video window of a mirror frame: a toolkit host window ("LAYOUT:
// XML_PLAYWND") embedded in the frame's "real_phone" control, whose native
// child surface SDL draws the phone's picture into from a render thread of its
// own. The render thread takes the newest picture from the frame's cache,
// turns it by the user's quarter turns, keeps its aspect ratio (or fills the
// window), lays the drawing board's strokes over it, and reports the picture
// size, the rotation and the picture rectangle to the owner frame.
//
// Threads: the window's messages run on the UI thread; StartRender and
// StopRender may be called from any thread except the render thread (they are
// serialised by the window); the render thread only posts to the owner.
#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/frame/SdlRenderer.h"
#include "foundation/ui/UserMessages.h"
#include "uikit/soui/SHostWnd.h"

class FrameSinkVideoCache;
class SCtrlControlWnd;
class VideoSurfaceWidget;
class QEvent;

class SDlgPlayWnd : public SOUI::SHostWnd {
public:
    // lockrender: draw under RenderPresentLock (each picture converted with its
    // own YUV mode). UI thread.
    explicit SDlgPlayWnd(bool lockrender);
    ~SDlgPlayWnd() override;

    // Any thread but the render thread: stops a running render thread, makes
    // the SDL window on the UI thread when there is none, and renders from the
    // cache (which must outlive the rendering) with rotation 0.
    void StartRender(FrameSinkVideoCache* cache);
    // Any thread: ends the render thread and its renderer; a second call, or a
    // call when nothing runs, does nothing. On the render thread itself it only
    // asks the thread to end.
    void StopRender();
    bool IsRendering();

    // Any thread. One quarter turn counter-clockwise.
    void Rotate();
    int GetRotation() const { return m_rotation.load(); }
    // Most pictures a second the render thread draws; -1 (or any value not
    // above 0) unlimited, which draws at most every 10 ms. A picture is taken
    // as soon as it arrives, at most one in each frame period.
    void SetFrameRate(int fps) { m_frameRate.store(fps); }
    void SetFillMode(bool fill);
    // The rectangle of the last drawn picture in client pixels; when the
    // window changes size, at once the place that picture takes in the new
    // size (before the render thread draws it there).
    RECT GetVideoRect();
    HWND GetOwner() const { return m_owner.load(); }

    // Any thread: the drawing board's strokes to lay over the picture (empty
    // image: none).
    void SetOverlay(OverlayImage overlay);
    void ClearOverlay() { SetOverlay(OverlayImage()); }

    // UI thread: the input surface that receives the mouse, wheel and key
    // events landing on the picture (null: none).
    void SetInputSurface(SCtrlControlWnd* surface);

    // The renderer's name once the render thread made one ("software",
    // "opengl", ...), empty before.
    std::string GetRendererName();
    // Pictures presented so far (black frames not counted).
    uint64_t GetPresentCount() const { return m_presents.load(); }
    // Times the render thread looked into the newest-frame cache (it looks
    // only when a picture arrived, or once when it starts). A look is
    // counted at the moment it is decided, under the lock this takes: a
    // count read before a moment holds no look decided after it.
    uint64_t GetCacheLooks();
    // Called on the render thread after each presented picture with its pts
    // (set before StartRender; for measurements).
    void SetPresentHook(std::function<void(int64_t pts)> hook) { m_presentHook = std::move(hook); }
    // The native surface SDL draws into (UI thread).
    VideoSurfaceWidget* GetSurface() const { return m_surface; }

    BEGIN_MSG_MAP(SDlgPlayWnd)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(UM_CREATE_SDL_WINDOW, OnCreateSdlWindow)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroyPlay)
        CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

protected:
    int OnCreate(CREATESTRUCTW* cs) override;
    void OnFinalMessage(HWND hwnd) override;

private:
    LRESULT OnInitDialog(UINT, WPARAM wp, LPARAM, BOOL&);
    LRESULT OnCreateSdlWindow(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM wp, LPARAM, BOOL& handled);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroyPlay(UINT, WPARAM, LPARAM, BOOL& handled);

    void StopRenderLocked();
    void RenderLoop(FrameSinkVideoCache* cache);
    struct DrawState;
    void Draw(DrawState& st, const AVFrame* picture);
    bool MakeSdlWindow(void* native, int w, int h);
    // UI thread: the surface changed size or native window / needs drawing.
    void OnSurfaceResized();
    void OnSurfaceExposed();
    // UI thread: the last drawn picture's rectangle for a new client size,
    // and the owner told (UM_VIDEO_ROTATION) when it moved.
    void PlaceForNewSize(int clientW, int clientH);
    bool OnSurfaceInput(QEvent* e);
    void SendToInputSurface(UINT msg, WPARAM wp, LPARAM lp);

    const bool m_lockRender;
    bool m_sdlInited = false;
    std::atomic<HWND> m_owner{nullptr};
    std::atomic<int> m_rotation{0};
    std::atomic<bool> m_fill{true};
    std::atomic<int> m_frameRate{30};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_presents{0};
    std::function<void(int64_t)> m_presentHook;

    // Start and stop, and the thread object.
    std::mutex m_threadMutex;
    std::unique_ptr<std::thread> m_thread;
    std::atomic<std::thread::id> m_renderThreadId{};
    bool m_destroyed = false;

    // What the UI thread tells the render thread, under m_stateMutex.
    std::mutex m_stateMutex;
    std::condition_variable m_wake;
    void* m_native = nullptr;
    int m_clientW = 0, m_clientH = 0;
    bool m_recreateRequest = false;
    bool m_redrawRequest = false;
    bool m_pictureArrived = false;  // the cache got a picture the render thread has not looked for
    uint64_t m_cacheLooks = 0;
    OverlayImage m_overlay;
    bool m_overlayChanged = false;
    std::string m_rendererName;

    // The SDL objects: the render thread's while it runs, else the UI thread's.
    SdlRenderer m_sdl;
    void* m_sdlNative = nullptr;
    int m_sdlW = 0, m_sdlH = 0;

    std::mutex m_rectMutex;
    RECT m_videoRect{0, 0, 0, 0};
    int m_placedW = 0, m_placedH = 0, m_placedRotation = 0;  // the last drawn picture's size and turn
    int m_rectClientW = 0, m_rectClientH = 0;                  // the size the rectangle is placed in

    VideoSurfaceWidget* m_surface = nullptr;
    std::shared_ptr<SCtrlControlWnd*> m_input;
    bool m_mouseInside = false;
};
