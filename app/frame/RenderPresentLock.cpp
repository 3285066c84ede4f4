#include "app/frame/RenderPresentLock.h"

RenderPresentLock& RenderPresentLock::Instance() {
    static RenderPresentLock lock;
    return lock;
}

int RenderPresentLock::Index(SDL_YUV_CONVERSION_MODE mode) {
    const int i = static_cast<int>(mode);
    return i >= 0 && i < kModes ? i : kModes - 1;
}

bool RenderPresentLock::OthersWait(int index) const {
    for (int i = 0; i < kModes; ++i)
        if (i != index && m_waitingFor[i] > 0) return true;
    return false;
}

void RenderPresentLock::Lock(SDL_YUV_CONVERSION_MODE mode) {
    const int index = Index(mode);
    std::unique_lock<std::mutex> lock(m_mutex);
    // Joining the holders is fine while they use the same mode and nobody
    // waits for another one; once they are done, the other modes go first.
    auto mayEnter = [&] {
        if (m_holders > 0) return m_mode == mode && !OthersWait(index);
        return m_mode != mode || !OthersWait(index);
    };
    if (!mayEnter()) {
        ++m_waitingFor[index];
        m_released.wait(lock, mayEnter);
        --m_waitingFor[index];
    }
    const bool first = m_holders == 0;
    if (first) {
        m_mode = mode;
        SDL_SetYUVConversionMode(mode);
    }
    ++m_holders;
    // Waiters of the same mode may join a hold that has just begun.
    if (first) m_released.notify_all();
}

void RenderPresentLock::Unlock() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_holders;
        if (m_holders > 0) return;
    }
    m_released.notify_all();
}

int RenderPresentLock::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (int w : m_waitingFor) n += w;
    return n;
}

RenderPresentGuard::RenderPresentGuard(bool enabled, SDL_YUV_CONVERSION_MODE mode) : m_enabled(enabled) {
    if (m_enabled) RenderPresentLock::Instance().Lock(mode);
    else SDL_SetYUVConversionMode(mode);
}

RenderPresentGuard::~RenderPresentGuard() {
    if (m_enabled) RenderPresentLock::Instance().Unlock();
}
