#pragma once
#include <atomic>
#include <cstdint>

#include "media/recorder/EnCodeMissionBase.h"
#include "media/recorder/PictureSampler.h"
#include "media/recorder/VideoFilter.h"

// The video encode thread of a recording: a sampler takes the newest picture
// and the overlay on a fixed clock of encoder ticks; this thread filters and
// encodes them in tick order and hands the packets to the muxer. When the
// stop is requested the ticks already taken are still encoded. Start,
// RequestStop, Join and the destructor: the UI thread; GetError: the thread
// that ends last, after this one has reported; the counters: any thread.
class VideoEnCodeMission : public EnCodeMissionBase {
public:
    static constexpr int kIdleSleepMs = PictureSampler::kIdleSleepMs;

    explicit VideoEnCodeMission(IWorkNotify* listener) : EnCodeMissionBase(listener) {}
    ~VideoEnCodeMission() override;

    // Ticks that never reached the encoder: the sampler came too late to
    // them or the queue was full (diagnostics).
    int64_t MissedTicks() const { return m_sampler.MissedTicks(); }
    int64_t EncodedTicks() const { return m_encodedTicks; }
    // The most ticks that waited for the encoder at once.
    int64_t MaxQueueDepth() const { return m_sampler.MaxQueueDepth(); }

private:
    void ResetCounters() override;
    int RunLoop() override;
    int PullFiltered(AVFrame* out) override { return m_filter.GetFilterFrame(out); }
    const MCErrorInfo& FilterError() const override { return m_filter.GetError(); }
    int EnCode(const PictureSampler::Tick& tick);

    VideoFilter m_filter;
    PictureSampler m_sampler;
    std::atomic<int64_t> m_encodedTicks{0};
};
