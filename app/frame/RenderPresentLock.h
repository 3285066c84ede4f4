#pragma once
// SDL's YUV conversion mode is one setting for the whole process, read when a
// YUV picture is converted: at texture upload by the software renderer, when
// the queued drawing is flushed by the OpenGL ones. The video windows whose
// lockrender flag is set hold this lock from setting the mode until their
// drawing is flushed, so each picture is converted with its own mode.
//
// Windows whose pictures need the same mode hold it together (five phones of
// one kind never wait for each other); a window that needs another mode waits
// until they are done, and newcomers wait behind it, so it is not starved.
// The present itself (the swap, or the copy to the X window) runs outside.
#include <SDL2/SDL.h>

#include <condition_variable>
#include <mutex>

class RenderPresentLock {
public:
    // The one lock of the process (render threads, any number).
    static RenderPresentLock& Instance();

    // Render thread: waits until the mode may be set, sets it (SDL) when it is
    // the first holder, and holds it until Unlock.
    void Lock(SDL_YUV_CONVERSION_MODE mode);
    void Unlock();
    // Threads waiting in Lock now (any thread; for tests).
    int Waiting();

private:
    static constexpr int kModes = 4;  // SDL's JPEG, BT601, BT709, AUTOMATIC
    static int Index(SDL_YUV_CONVERSION_MODE mode);
    bool OthersWait(int index) const;

    std::mutex m_mutex;
    std::condition_variable m_released;
    SDL_YUV_CONVERSION_MODE m_mode = SDL_YUV_CONVERSION_AUTOMATIC;
    int m_holders = 0;
    int m_waitingFor[kModes] = {};
};

// Holds the lock for one drawing when `enabled` (the window's lockrender);
// otherwise only sets the mode, as a window without the flag does.
class RenderPresentGuard {
public:
    RenderPresentGuard(bool enabled, SDL_YUV_CONVERSION_MODE mode);
    ~RenderPresentGuard();
    RenderPresentGuard(const RenderPresentGuard&) = delete;
    RenderPresentGuard& operator=(const RenderPresentGuard&) = delete;

private:
    bool m_enabled;
};
