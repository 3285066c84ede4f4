#pragma once
#include <cstdint>

#include "media/recorder/AudioFilter.h"
#include "media/recorder/EnCodeMissionBase.h"

// The audio encode thread of a recording: takes the queued decoded sound,
// fills gaps with silence and keeps the audio clock within three encoder
// frames of the wall clock. Start, RequestStop, Join, SetVolume and the
// destructor: the UI thread; GetError: the thread that ends last.
class AudioEnCodeMission : public EnCodeMissionBase {
public:
    static constexpr int kLeadFrames = 3;

    explicit AudioEnCodeMission(IWorkNotify* listener) : EnCodeMissionBase(listener) {}
    ~AudioEnCodeMission() override;

    void SetVolume(int percent) { m_filter.SetVolume(percent); }

    // Diagnostics, read after the end.
    int64_t DroppedFrames() const { return m_droppedFrames; }
    int64_t SilenceFrames() const { return m_silenceFrames; }
    int64_t Gaps() const { return m_gaps; }
    // Frames queued before the start, left out.
    int64_t StaleFrames() const { return m_staleFrames; }

private:
    void ResetCounters() override;
    void BeforeThreadStarts() override;
    int RunLoop() override;
    int PullFiltered(AVFrame* out) override;
    const MCErrorInfo& FilterError() const override { return m_filter.GetError(); }
    int EnCode(AVFrame* frame);

    AudioFilter m_filter;
    int64_t m_nextPts = 0;
    int64_t m_droppedFrames = 0;
    int64_t m_silenceFrames = 0;
    int64_t m_gaps = 0;
    int64_t m_staleFrames = 0;
};
