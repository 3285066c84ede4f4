#pragma once
#include <functional>
#include <mutex>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/FrameSinkBase.h"

// Holds only the newest decoded picture for the video window's render thread.
// A picture replaced before it was taken is never drawn: lowest latency over
// completeness. Open, Close and PushFrame: the video stream's receive thread;
// TakeFrame: the render thread. The mutex covers the cached frame.
class FrameSinkVideoCache : public FrameSinkBase {
public:
    FrameSinkVideoCache() = default;
    ~FrameSinkVideoCache() override = default;
    FrameSinkVideoCache(const FrameSinkVideoCache&) = delete;
    FrameSinkVideoCache& operator=(const FrameSinkVideoCache&) = delete;

    bool Open(AVCodecContext* ctx) override;
    void Close() override;
    // Keeps a reference to the picture (data shared, not copied); always true.
    bool PushFrame(AVFrame* frame) override;

    // The newest picture not yet taken, as a new frame the caller frees with
    // av_frame_free; null when there is none or the cache is closed.
    AVFrame* TakeFrame();

    // The render thread: fn runs on the pushing thread each time a picture
    // enters the open cache, so the render thread can sleep until then (null:
    // none). Returns only once no call of the previous listener is running.
    void SetArrivalListener(std::function<void()> fn);

private:
    std::mutex m_mutex;
    media::AVFramePtr m_frame;
    // Apart from m_mutex: the listener may take the render thread's locks,
    // which must never wait for the picture lock's holder.
    std::mutex m_listenerMutex;
    std::function<void()> m_listener;
};
