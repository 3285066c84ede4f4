#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/recorder/AudioFilter.h"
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

// The audio encode thread of a recording: takes the queued decoded sound,
// fills gaps with silence and keeps the audio clock within three encoder
// frames of the wall clock. Start, RequestStop, Join, SetVolume and the
// destructor: the UI thread; GetError: the thread that ends last.
class AudioEnCodeMission {
public:
    static constexpr int kLeadFrames = 3;

    explicit AudioEnCodeMission(IWorkNotify* listener);
    ~AudioEnCodeMission();
    AudioEnCodeMission(const AudioEnCodeMission&) = delete;
    AudioEnCodeMission& operator=(const AudioEnCodeMission&) = delete;

    void Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, int64_t startTime,
               MediaCache::FrameCache* cache);
    void RequestStop() { m_stop = true; }
    bool Join(bool force);
    MCErrorInfo GetError() const;
    void SetVolume(int percent) { m_filter.SetVolume(percent); }
    void SetClock(IRecordClock* clock) { m_clock = clock ? clock : IRecordClock::Wall(); }

    // Diagnostics, read after the end.
    int64_t DroppedFrames() const { return m_droppedFrames; }
    int64_t SilenceFrames() const { return m_silenceFrames; }
    int64_t Gaps() const { return m_gaps; }

private:
    void Run();
    int EnCode(AVFrame* frame, bool flushing);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_thread;
    AVStream* m_stream = nullptr;
    MCEnCoderBase* m_encoder = nullptr;
    int64_t m_startTime = 0;
    MCMuxerBase* m_muxer = nullptr;
    MediaCache::FrameCache* m_cache = nullptr;
    IWorkNotify* m_listener;
    AudioFilter m_filter;
    media::AVFramePtr m_workFrame;
    media::AVPacketPtr m_workPacket;
    int64_t m_nextPts = 0;
    IRecordClock* m_clock = IRecordClock::Wall();
    int64_t m_droppedFrames = 0;
    int64_t m_silenceFrames = 0;
    int64_t m_gaps = 0;
};
