#include "app/frame/SDlgPlayWnd.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <chrono>

#include "app/frame/RenderPresentLock.h"
#include "app/frame/SCtrlControlWnd.h"
#include "app/frame/VideoSurfaceWidget.h"
#include "media/ffmpeg/FFmpegPtr.h"
#include "media/sdl/SdlProcess.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "platform/FreedMemory.h"
#include "platform/qt/WindowSystemSync.h"

namespace {

int PeriodMs(int fps) { return fps > 0 ? 1000 / fps : 10; }

// Where a w x h picture turned by rotation shows in a client area, in client pixels.
RECT PlacedRect(int clientW, int clientH, int w, int h, int rotation) {
    const SDL_Rect v = SdlRenderer::PlaceVideo(clientW, clientH, w, h, rotation).onScreen;
    return RECT{v.x, v.y, v.x + v.w, v.y + v.h};
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

WPARAM MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (mods & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

}  // namespace

// ---------------------------------------------------------------- window

SDlgPlayWnd::SDlgPlayWnd(bool lockrender) : SHostWnd(L"LAYOUT:XML_PLAYWND"), m_lockRender(lockrender) {
    // SDL's video and its process-wide settings belong to the process, not to
    // a window: they stay up when this window goes.
    m_sdlInited = SdlProcess::Instance().EnsureVideo();
    // Before the session's threads allocate their first pictures.
    platform::SetUpAllocator();
}

SDlgPlayWnd::~SDlgPlayWnd() {
    StopRender();
    m_sdl.DestroyWindow();
    // The last of a mirror's windows (its frame went first): what the
    // session's threads freed goes back to the system, or every ended session
    // would leave it resident.
    platform::ReturnFreedMemory();
}

int SDlgPlayWnd::OnCreate(CREATESTRUCTW* cs) {
    int rc = SHostWnd::OnCreate(cs);
    if (rc != 0) return rc;
    QWidget* host = GetHostWidget();
    m_surface = new VideoSurfaceWidget(host);
    m_surface->setGeometry(0, 0, host->width(), host->height());
    m_surface->SetCallbacks({[this] { OnSurfaceResized(); }, [this] { OnSurfaceExposed(); },
                             [this](QEvent* e) { return OnSurfaceInput(e); }});
    m_surface->show();
    OnSurfaceResized();
    return 0;
}

void SDlgPlayWnd::OnFinalMessage(HWND hwnd) {
    SHostWnd::OnFinalMessage(hwnd);
    delete this;
}

LRESULT SDlgPlayWnd::OnInitDialog(UINT, WPARAM wp, LPARAM, BOOL&) {
    m_owner.store(reinterpret_cast<HWND>(wp));
    return 0;
}

LRESULT SDlgPlayWnd::OnCreateSdlWindow(UINT, WPARAM, LPARAM, BOOL&) {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread || m_sdl.Window() || !m_sdlInited || !m_surface) return 0;
    void* native = m_surface->NativeWindow();
    MakeSdlWindow(native, m_surface->width(), m_surface->height());
    return 0;
}

LRESULT SDlgPlayWnd::OnSize(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    handled = FALSE;  // the host lays its root out too
    if (m_surface) {
        if (QWidget* host = GetHostWidget()) m_surface->setGeometry(0, 0, host->width(), host->height());
    }
    if (wp == SIZE_MAXIMIZED) ::PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    return 0;
}

LRESULT SDlgPlayWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    // Closing the video window closes its frame, through the frame's own road.
    if (HWND owner = m_owner.load()) ::PostMessageW(owner, WM_CLOSE, 0, 0);
    return 0;
}

LRESULT SDlgPlayWnd::OnDestroyPlay(UINT, WPARAM, LPARAM, BOOL& handled) {
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_destroyed = true;
        StopRenderLocked();
        m_sdl.DestroyWindow();
        m_sdlNative = nullptr;
    }
    if (m_surface) m_surface->SetCallbacks({});
    m_input.reset();
    handled = FALSE;
    return 0;
}

// ---------------------------------------------------------------- start and stop

void SDlgPlayWnd::StartRender(FrameSinkVideoCache* cache) {
    if (std::this_thread::get_id() == m_renderThreadId.load()) return;  // cannot restart itself
    m_rotation.store(0);
    StopRender();
    // Sent without holding the thread lock: the UI thread may be waiting for it.
    if (m_hWnd) ::SendMessageW(m_hWnd, UM_CREATE_SDL_WINDOW, 0, 0);
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_destroyed || !cache) return;
    StopRenderLocked();  // another thread may have started one meanwhile
    m_stop.store(false);
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_redrawRequest = true;
        m_pictureArrived = true;  // the cache may hold one already
    }
    m_thread = std::make_unique<std::thread>(&SDlgPlayWnd::RenderLoop, this, cache);
}

void SDlgPlayWnd::StopRender() {
    if (std::this_thread::get_id() == m_renderThreadId.load()) {
        m_stop.store(true);  // never joins itself
        return;
    }
    std::lock_guard<std::mutex> lock(m_threadMutex);
    StopRenderLocked();
}

void SDlgPlayWnd::StopRenderLocked() {
    if (!m_thread) return;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_stop.store(true);
    }
    m_wake.notify_all();
    m_thread->join();
    m_thread.reset();
    m_stop.store(false);
}

bool SDlgPlayWnd::IsRendering() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    return m_thread != nullptr;
}

void SDlgPlayWnd::Rotate() {
    int r = m_rotation.load();
    {
        std::lock_guard<std::mutex> state(m_stateMutex);  // the render thread must not miss the wake
        while (!m_rotation.compare_exchange_weak(r, (r + 3) % 4)) {
        }
    }
    m_wake.notify_all();
}

void SDlgPlayWnd::SetFillMode(bool fill) {
    if (m_fill.exchange(fill) == fill) return;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_redrawRequest = true;
    }
    m_wake.notify_all();
}

RECT SDlgPlayWnd::GetVideoRect() {
    std::lock_guard<std::mutex> lock(m_rectMutex);
    return m_videoRect;
}

void SDlgPlayWnd::SetOverlay(OverlayImage overlay) {
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_overlay = std::move(overlay);
        m_overlayChanged = true;
        m_redrawRequest = true;
    }
    m_wake.notify_all();
}

uint64_t SDlgPlayWnd::GetCacheLooks() {
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_cacheLooks;
}

std::string SDlgPlayWnd::GetRendererName() {
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_rendererName;
}

// ---------------------------------------------------------------- render thread

bool SDlgPlayWnd::MakeSdlWindow(void* native, int w, int h) {
    m_sdlNative = nullptr;
    if (!native || !m_sdl.CreateWindowFrom(native)) return false;
    m_sdlNative = native;
    m_sdlW = w;
    m_sdlH = h;
    return true;
}

struct SDlgPlayWnd::DrawState {
    int W = 0, H = 0;
    int lastW = 0, lastH = 0;
    int lastReportedRotation = 0;
    SDL_Rect overlayDest{0, 0, 0, 0};
    bool haveOverlay = false;
};

void SDlgPlayWnd::RenderLoop(FrameSinkVideoCache* cache) {
    m_renderThreadId.store(std::this_thread::get_id());
    // The thread sleeps until a picture arrives instead of looking on a timer:
    // a picture is drawn as soon as it is decoded, not up to a period later.
    cache->SetArrivalListener([this] {
        {
            std::lock_guard<std::mutex> state(m_stateMutex);
            m_pictureArrived = true;
        }
        m_wake.notify_all();
    });
    DrawState st;
    media::AVFramePtr held;
    bool redraw = true;
    bool recreate = true;
    using Clock = std::chrono::steady_clock;
    // Time is cut into frame periods from the thread's start and at most one
    // picture is taken in each, so a window draws at most its frame rate; a
    // picture that arrived late does not hold the next one back a whole period.
    const Clock::time_point origin = Clock::now();
    bool takenBefore = false;
    Clock::time_point lastTake = origin;
    // When the next picture may be taken: where the period after the last take's begins.
    auto nextTakeAt = [&] {
        if (!takenBefore) return origin;
        const std::chrono::milliseconds period(PeriodMs(m_frameRate.load()));
        return origin + period * ((lastTake - origin) / period + 1);
    };

    while (!m_stop.load()) {
        void* native = nullptr;
        OverlayImage overlay;
        bool overlayChanged = false;
        bool takePicture = false;
        {
            std::unique_lock<std::mutex> lock(m_stateMutex);
            auto asked = [&] {
                return m_stop.load() || m_redrawRequest || m_recreateRequest ||
                       m_rotation.load() != st.lastReportedRotation;
            };
            while (!redraw && !recreate && !asked()) {
                if (!m_pictureArrived) {
                    m_wake.wait(lock);
                    continue;
                }
                const Clock::time_point due = nextTakeAt();
                if (Clock::now() >= due) break;
                m_wake.wait_until(lock, due);
            }
            if (m_stop.load()) break;
            if (m_pictureArrived) {
                const Clock::time_point now = Clock::now();
                if (now >= nextTakeAt()) {
                    m_pictureArrived = false;
                    takePicture = true;
                    lastTake = now;
                    takenBefore = true;
                    ++m_cacheLooks;  // counted with its time, under the lock GetCacheLooks takes
                }
            }
            recreate = recreate || m_recreateRequest;
            redraw = redraw || m_redrawRequest;
            m_recreateRequest = m_redrawRequest = false;
            native = m_native;
            st.W = m_clientW;
            st.H = m_clientH;
            if (m_overlayChanged) {
                // A copy stays here, so that a renderer made again can upload it.
                overlay = m_overlay;
                m_overlayChanged = false;
                overlayChanged = true;
            }
        }
        if (takePicture) {
            if (AVFrame* f = cache->TakeFrame()) {
                held.reset(f);
                redraw = true;
            }
        }
        if (m_rotation.load() != st.lastReportedRotation) redraw = true;

        if (recreate) {
            // SDL does not see a foreign window grow: a window and renderer made
            // again draw at the new size.
            recreate = false;
            if (native && (native != m_sdlNative || st.W != m_sdlW || st.H != m_sdlH || !m_sdl.Window()))
                MakeSdlWindow(native, st.W, st.H);
            m_sdl.Create();
            {
                std::lock_guard<std::mutex> state(m_stateMutex);
                m_rendererName = m_sdl.Renderer() && m_sdl.Info().name ? m_sdl.Info().name : "";
                overlay = m_overlay;
            }
            overlayChanged = true;
            redraw = true;
        }
        if (overlayChanged) {
            st.haveOverlay = m_sdl.UploadOverlay(overlay);
            if (!st.haveOverlay) m_sdl.DropOverlay();
            st.overlayDest = overlay.dest;
            redraw = true;
        }
        if (redraw) {
            redraw = false;
            Draw(st, held.get());
        }
    }
    cache->SetArrivalListener(nullptr);
    held.reset();
    m_sdl.Destroy();
    SDL_TLSCleanup();  // SDL's per-thread data (its error text) of a thread it did not create
    m_renderThreadId.store(std::thread::id());
}

void SDlgPlayWnd::Draw(DrawState& st, const AVFrame* p) {
    SDL_Renderer* renderer = m_sdl.Renderer();
    if (!renderer) return;
    if (!p || p->width <= 0 || p->height <= 0) {
        // Black uses no YUV conversion: no lock.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        return;
    }
    const int w = p->width, h = p->height;
    // A new picture size (the phone turned) starts again without the user's
    // turn, before this picture is drawn.
    const bool sizeChanged = w != st.lastW || h != st.lastH;
    if (sizeChanged) {
        st.lastW = w;
        st.lastH = h;
        m_rotation.store(0);
    }
    const int r = m_rotation.load();
    {
        // Every step that converts the picture runs with its own YUV mode:
        // the software renderer converts at upload, the OpenGL ones when the
        // queued drawing is flushed. The present (the swap, which waits for
        // the rasteriser and the display) runs after the lock is let go, so
        // windows never present one after the other.
        RenderPresentGuard mode(m_lockRender, SdlRenderer::YuvConversionModeOf(p));
        const VideoPlacement place = SdlRenderer::PlaceVideo(st.W, st.H, w, h, r);
        const SDL_Rect dest = m_fill.load() ? place.full : place.display;
        m_sdl.UploadTexture(p, dest.w, dest.h);  // on failure the texture's last content is drawn
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (SDL_Texture* tex = m_sdl.VideoTexture())
            SDL_RenderCopyEx(renderer, tex, m_sdl.TextureSource(), &dest, r * 90.0, nullptr,
                             m_sdl.TextureFlipped() ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
        if (st.haveOverlay && m_sdl.OverlayTexture())
            SDL_RenderCopy(renderer, m_sdl.OverlayTexture(), nullptr, &st.overlayDest);
        SDL_RenderFlush(renderer);
    }

    const HWND owner = m_owner.load();
    const bool odd = (r & 1) != 0;
    if (sizeChanged || r != st.lastReportedRotation) {
        ::PostMessageW(owner, UM_VIDEO_SIZE, static_cast<WPARAM>(odd ? h : w), static_cast<LPARAM>(odd ? w : h));
        st.lastReportedRotation = r;
    }
    // The rectangle is placed in the window's size as the UI thread knows it
    // now: it may have changed since this drawing began, and a rectangle of
    // the old size would undo PlaceForNewSize until the next drawing.
    bool placedChanged = false;
    {
        std::lock_guard<std::mutex> lock(m_rectMutex);
        const RECT now = PlacedRect(m_rectClientW, m_rectClientH, w, h, r);
        // Also when only the turn changed: two presses between two pictures turn
        // it from 3 to 1 with the same rectangle, and the input surface must learn it.
        placedChanged = sizeChanged || r != m_placedRotation || !SameRect(now, m_videoRect);
        m_videoRect = now;
        m_placedW = w;
        m_placedH = h;
        m_placedRotation = r;
    }
    if (placedChanged) ::PostMessageW(owner, UM_VIDEO_ROTATION, 0, static_cast<LPARAM>(r));
    SDL_RenderPresent(renderer);
    m_presents.fetch_add(1);
    if (m_presentHook) m_presentHook(p->pts);
}

// ---------------------------------------------------------------- surface (UI thread)

void SDlgPlayWnd::OnSurfaceResized() {
    if (!m_surface) return;
    void* native = m_surface->NativeWindow();
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (native == m_native && m_surface->width() == m_clientW && m_surface->height() == m_clientH) return;
        m_native = native;
        m_clientW = m_surface->width();
        m_clientH = m_surface->height();
    }
    PlaceForNewSize(m_surface->width(), m_surface->height());
    // SDL reads the window's size on its own connection when it makes the
    // window again: the server must have the new size first.
    SyncWindowSystem();
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_recreateRequest = true;
    }
    m_wake.notify_all();
}

void SDlgPlayWnd::PlaceForNewSize(int clientW, int clientH) {
    // The render thread draws at the new size only once it has made its
    // renderer again, which takes a while: until then the rectangle of the
    // last drawing would put the input surface where the picture no longer
    // goes, and a click in that time would land beside its point.
    int rotation = 0;
    {
        std::lock_guard<std::mutex> lock(m_rectMutex);
        m_rectClientW = clientW;
        m_rectClientH = clientH;
        if (m_placedW <= 0 || m_placedH <= 0) return;  // nothing drawn yet
        const RECT placed = PlacedRect(clientW, clientH, m_placedW, m_placedH, m_placedRotation);
        if (SameRect(placed, m_videoRect)) return;
        m_videoRect = placed;
        rotation = m_placedRotation;
    }
    if (HWND owner = m_owner.load()) ::PostMessageW(owner, UM_VIDEO_ROTATION, 0, static_cast<LPARAM>(rotation));
}

void SDlgPlayWnd::OnSurfaceExposed() {
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_redrawRequest = true;
    }
    m_wake.notify_all();
}

void SDlgPlayWnd::SetInputSurface(SCtrlControlWnd* surface) {
    if (SCtrlControlWnd* old = m_input ? *m_input : nullptr; old && old != surface) old->SetKeyboardWidget(nullptr);
    m_input = surface ? surface->GetInputLink() : nullptr;
    // The picture the user clicks keeps the keyboard for the input surface.
    if (surface) surface->SetKeyboardWidget(m_surface);
    m_mouseInside = false;
}

void SDlgPlayWnd::SendToInputSurface(UINT msg, WPARAM wp, LPARAM lp) {
    if (SCtrlControlWnd* ctrl = m_input ? *m_input : nullptr) ctrl->SSendMessage(msg, wp, lp);
}

bool SDlgPlayWnd::OnSurfaceInput(QEvent* e) {
    SCtrlControlWnd* ctrl = m_input ? *m_input : nullptr;
    if (!ctrl || !ctrl->GetContainer() || !ctrl->GetContainer()->GetHostWidget()) return false;
    const bool active = ctrl->IsVisible(TRUE) && !ctrl->IsDisabled(TRUE);
    auto leave = [&] {
        if (!m_mouseInside) return;
        m_mouseInside = false;
        SendToInputSurface(WM_MOUSELEAVE, 0, 0);
    };

    switch (e->type()) {
    case QEvent::Leave:
        leave();
        return false;
    case QEvent::FocusOut: {
        if (!active) return false;
        // The phone must not keep a finger down when the keyboard goes elsewhere.
        // Another window taking it leaves the surface the focused control, as
        // a window that comes back gives its focus back: keys flow again
        // without a new click. Another widget of this window taking it ends
        // the surface's focus.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        const bool windowLeft = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        if (ctrl->IsFocused() && !windowLeft) ctrl->KillFocus();
        else SendToInputSurface(WM_KILLFOCUS, 0, 0);
        m_mouseInside = false;
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (!active) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        if (e->type() == QEvent::KeyRelease && ke->isAutoRepeat()) return true;  // Windows repeats presses only
        // The frame sees its keys first (Esc leaves full screen), then the
        // focused control (the input surface) gets them, as keys typed in
        // the frame's own window do. Taken either way: Tab must not move Qt's
        // focus off the picture.
        ctrl->GetContainer()->RouteKeyEvent(ke);
        return true;
    }
    default:
        break;
    }

    QPointF local;
    WPARAM keys = 0;
    UINT msg = 0;
    WPARAM wp = 0;
    if (e->type() == QEvent::Wheel) {
        auto* we = static_cast<QWheelEvent*>(e);
        local = we->position();
        keys = MouseKeyState(we->buttons(), we->modifiers());
        // Only the vertical wheel is a WM_MOUSEWHEEL; a sideways tilt (and a
        // touchpad's phase event without a vertical part) is none.
        const int delta = we->angleDelta().y();
        if (delta == 0) return true;
        msg = WM_MOUSEWHEEL;
        wp = MAKEWPARAM(static_cast<unsigned>(keys), static_cast<unsigned>(static_cast<uint16_t>(delta)));
    } else {
        auto* me = static_cast<QMouseEvent*>(e);
        local = me->position();
        keys = MouseKeyState(me->buttons(), me->modifiers());
        wp = keys;
        const Qt::MouseButton b = me->button();
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            msg = b == Qt::LeftButton ? WM_LBUTTONDOWN : b == Qt::RightButton ? WM_RBUTTONDOWN : 0;
            break;
        case QEvent::MouseButtonRelease:
            msg = b == Qt::LeftButton ? WM_LBUTTONUP : b == Qt::RightButton ? WM_RBUTTONUP : 0;
            break;
        case QEvent::MouseButtonDblClick:
            msg = b == Qt::LeftButton ? WM_LBUTTONDBLCLK : b == Qt::RightButton ? WM_RBUTTONDOWN : 0;
            break;
        default:
            msg = WM_MOUSEMOVE;
            break;
        }
    }
    if (!active) {
        leave();
        return false;
    }
    QWidget* hostWidget = ctrl->GetContainer()->GetHostWidget();
    const QPoint hostPt = hostWidget->mapFromGlobal(m_surface->mapToGlobal(local.toPoint()));
    const SOUI::CRect rc = ctrl->GetWindowRect();
    if (!rc.PtInRect(SOUI::CPoint(hostPt.x(), hostPt.y()))) {
        // Off the picture (a black bar, or dragged out): the surface learns
        // that the mouse left it, as the control itself would.
        leave();
        return true;
    }
    if (!m_mouseInside) {
        m_mouseInside = true;
        SendToInputSurface(WM_MOUSEHOVER, keys, MAKELPARAM(static_cast<unsigned>(hostPt.x()), static_cast<unsigned>(hostPt.y())));
    }
    if (msg) SendToInputSurface(msg, wp, MAKELPARAM(static_cast<unsigned>(hostPt.x()), static_cast<unsigned>(hostPt.y())));
    return true;
}
