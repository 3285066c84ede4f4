#pragma once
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

private:
    std::mutex m_mutex;
    media::AVFramePtr m_frame;
};
