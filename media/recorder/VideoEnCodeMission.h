#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/recorder/IWorkNotify.h"
#include "media/recorder/MCErrorInfo.h"
#include "media/recorder/RecordClock.h"
#include "media/recorder/VideoFilter.h"

extern "C" {
#include <libavformat/avformat.h>
}

class MCEnCoderBase;
class MCMuxerBase;
namespace MediaCache {
class FrameCache;
}

// The video encode thread of a recording: on a fixed clock of encoder ticks
// it takes the newest picture and the overlay, filters, encodes and hands the
// packets to the muxer. Start, RequestStop, Join and the destructor: the UI
// thread; GetError: the thread that ends last, after this one has reported.
class VideoEnCodeMission {
public:
    static constexpr int kIdleSleepMs = 10;

    explicit VideoEnCodeMission(IWorkNotify* listener);
    ~VideoEnCodeMission();
    VideoEnCodeMission(const VideoEnCodeMission&) = delete;
    VideoEnCodeMission& operator=(const VideoEnCodeMission&) = delete;

    void Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, int64_t startTime,
               MediaCache::FrameCache* cache);
    void RequestStop() { m_stop = true; }
    // Not forced: false while the thread still runs.
    bool Join(bool force);
    MCErrorInfo GetError() const;
    // UI thread, before Start: the pacing clock (the wall clock by default).
    void SetClock(IRecordClock* clock) { m_clock = clock ? clock : IRecordClock::Wall(); }

    // Ticks the loop reached too late to take (diagnostics; read after the end).
    int64_t MissedTicks() const { return m_missedTicks; }
    int64_t EncodedTicks() const { return m_encodedTicks; }

private:
    void Run();
    int EnCode(AVFrame* picture, AVFrame* overlay, bool flushing);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_thread;
    AVStream* m_stream = nullptr;
    MCEnCoderBase* m_encoder = nullptr;
    int64_t m_startTime = 0;
    MCMuxerBase* m_muxer = nullptr;
    MediaCache::FrameCache* m_cache = nullptr;
    IWorkNotify* m_listener;
    VideoFilter m_filter;
    media::AVFramePtr m_workFrame;
    media::AVPacketPtr m_workPacket;
    IRecordClock* m_clock = IRecordClock::Wall();
    int64_t m_missedTicks = 0;
    int64_t m_encodedTicks = 0;
};
