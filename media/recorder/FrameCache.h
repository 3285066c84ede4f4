#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/FrameSinkBase.h"
#include "media/ring/FrameRingBuffer.h"

namespace MediaCache {

class FrameCache;

// Second frame sink of the video decoder: keeps the newest picture in the
// cache. Open/Close/PushFrame: the video stream's receive thread.
class VideoFrameSink : public FrameSinkBase {
public:
    explicit VideoFrameSink(FrameCache* owner) : m_owner(owner) {}
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool PushFrame(AVFrame* frame) override;

private:
    FrameCache* m_owner;
};

// Second frame sink of the audio decoder: queues the decoded sound for a
// recording. Open/Close/PushFrame: the audio stream's receive thread.
class AudioFrameSink : public FrameSinkBase {
public:
    explicit AudioFrameSink(FrameCache* owner) : m_owner(owner) {}
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool PushFrame(AVFrame* frame) override;

private:
    FrameCache* m_owner;
};

// What a mirror frame shows, for its recordings and screenshots: the newest
// decoded picture, the drawing overlay (BGRA) and the last ten decoded audio
// frames. Frames handed out are new references the caller frees with
// av_frame_free; the mutex covers the picture and the overlay, the audio
// queue has its own.
class FrameCache {
public:
    static constexpr int kAudioQueueFrames = 10;
    static constexpr int kInitialPaintSize = 100;

    FrameCache();
    ~FrameCache() = default;
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    FrameSinkBase* GetAudioSink() { return &m_audioSink; }
    FrameSinkBase* GetVideoSink() { return &m_videoSink; }

    // UI thread, before any stream runs: empties the audio queue, turns audio
    // caching on and makes the overlay a transparent 100 x 100 picture. The
    // FFmpeg result.
    int Reset();
    // UI thread: turns audio caching off (the recorder never asks for it).
    void StopAudioCache() { m_audioCaching = false; }

    // UI thread: makes a copy of a 32-bit BGRA bitmap the overlay; stride is
    // the bitmap's bytes per row. On failure the overlay stays as it was and
    // the FFmpeg result is returned.
    int SetPaint(const uint8_t* bgra, int width, int height, int stride);
    // UI thread: makes the overlay fully transparent; copies handed out
    // earlier keep their pixels.
    void ClearPaint();

    // UI thread or video encode thread: the newest picture, null before the
    // first one.
    AVFrame* GetVideoFrame();
    // Video encode thread: the overlay; blank (may be null) tells whether
    // every pixel of it is fully transparent, read together with it.
    AVFrame* GetPaintFrame(bool* blank = nullptr);
    // Audio encode thread: the oldest queued audio frame, null when none.
    AVFrame* PopAudioFrame();

    int QueuedAudioFrames() const { return m_audioQueue.Count(); }

private:
    friend class VideoFrameSink;
    friend class AudioFrameSink;
    void PushVideo(AVFrame* frame);
    void PushAudio(AVFrame* frame);

    AudioFrameSink m_audioSink;
    VideoFrameSink m_videoSink;
    media::AVFramePtr m_videoFrame;
    media::AVFramePtr m_paintFrame;
    bool m_paintBlank = false;  // under the mutex
    FrameRingBuffer m_audioQueue;
    std::mutex m_mutex;
    std::atomic<bool> m_audioCaching{false};
};

}  // namespace MediaCache
