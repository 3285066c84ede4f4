#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/recorder/IWorkNotify.h"
#include "media/recorder/MCErrorInfo.h"
#include "media/recorder/RecordClock.h"

extern "C" {
#include <libavformat/avformat.h>
}

class MCEnCoderBase;
class MCMuxerBase;
namespace MediaCache {
class FrameCache;
}

// What the audio and the video encode thread of a recording share: the
// thread with its stop flag, the muxer, stream and encoder it writes to, and
// the road of a filtered frame through the encoder into the muxer.
// Start, RequestStop, Join, SetClock and the destructor: the UI thread;
// GetError: the thread that ends last, after this one has reported.
// A derived class stops and joins the thread in its own destructor, before
// its filter goes (RequestStop(); Join(true);).
class EnCodeMissionBase {
public:
    virtual ~EnCodeMissionBase();
    EnCodeMissionBase(const EnCodeMissionBase&) = delete;
    EnCodeMissionBase& operator=(const EnCodeMissionBase&) = delete;

    void Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, int64_t startTime,
               MediaCache::FrameCache* cache);
    void RequestStop() { m_stop = true; }
    // Not forced: false while the thread still runs.
    bool Join(bool force);
    // The muxer's error first, then the encoder's, then the filter's.
    MCErrorInfo GetError() const;
    // UI thread, before Start: the pacing clock (the wall clock by default).
    void SetClock(IRecordClock* clock) { m_clock = clock ? clock : IRecordClock::Wall(); }

protected:
    static constexpr AVRational kMicroseconds{1, 1000000};
    static bool IsSoftEnd(int ret) { return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF; }

    explicit EnCodeMissionBase(IWorkNotify* listener);

    // UI thread, in Start before the thread runs: clears the diagnostics.
    virtual void ResetCounters() = 0;
    // UI thread, in Start after ResetCounters, the arguments stored.
    virtual void BeforeThreadStarts() {}
    // Mission thread: the pacing loop and the final flush; 0 or an FFmpeg
    // error code. The encoder and the work frame and packet are there.
    virtual int RunLoop() = 0;
    // Mission thread: the next filtered frame into out (empty on entry).
    virtual int PullFiltered(AVFrame* out) = 0;
    virtual const MCErrorInfo& FilterError() const = 0;

    // Mission thread: every filtered frame through the encoder into the
    // muxer; flushing drains the encoder instead. AVERROR(EAGAIN) and
    // AVERROR_EOF end the round as success.
    int EncodeFiltered(bool flushing);
    bool StopRequested() const { return m_stop; }

    AVStream* m_stream = nullptr;
    MCEnCoderBase* m_encoder = nullptr;
    int64_t m_startTime = 0;
    MCMuxerBase* m_muxer = nullptr;
    MediaCache::FrameCache* m_cache = nullptr;
    IRecordClock* m_clock = IRecordClock::Wall();

private:
    void ThreadMain();

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_thread;
    IWorkNotify* m_listener;
    media::AVFramePtr m_workFrame;
    media::AVPacketPtr m_workPacket;
};
