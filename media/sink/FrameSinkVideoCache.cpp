#include "media/sink/FrameSinkVideoCache.h"

bool FrameSinkVideoCache::Open(AVCodecContext*) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frame = media::MakeFrame();
    return m_frame != nullptr;
}

void FrameSinkVideoCache::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frame.reset();
}

bool FrameSinkVideoCache::PushFrame(AVFrame* frame) {
    bool stored = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_frame) {
            av_frame_unref(m_frame.get());
            stored = av_frame_ref(m_frame.get(), frame) == 0;
        }
    }
    if (stored) {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        if (m_listener) m_listener();
    }
    return true;
}

void FrameSinkVideoCache::SetArrivalListener(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listener = std::move(fn);
}

AVFrame* FrameSinkVideoCache::TakeFrame() {
    // Allocated outside the lock so the decoder thread never waits on malloc.
    media::AVFramePtr taken = media::MakeFrame();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_frame || !m_frame->buf[0] || !taken) {
        if (m_frame)
            av_frame_unref(m_frame.get());
        return nullptr;
    }
    // Moving the reference out hands over the picture and leaves the cache
    // empty in one step, without touching the buffers' reference counts.
    av_frame_move_ref(taken.get(), m_frame.get());
    return taken.release();
}
