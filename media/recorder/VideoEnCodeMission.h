#pragma once
#include <cstdint>

#include "media/recorder/EnCodeMissionBase.h"
#include "media/recorder/VideoFilter.h"

// The video encode thread of a recording: on a fixed clock of encoder ticks
// it takes the newest picture and the overlay, filters, encodes and hands the
// packets to the muxer. Start, RequestStop, Join and the destructor: the UI
// thread; GetError: the thread that ends last, after this one has reported.
class VideoEnCodeMission : public EnCodeMissionBase {
public:
    static constexpr int kIdleSleepMs = 10;

    explicit VideoEnCodeMission(IWorkNotify* listener) : EnCodeMissionBase(listener) {}
    ~VideoEnCodeMission() override;

    // Ticks the loop reached too late to take (diagnostics; read after the end).
    int64_t MissedTicks() const { return m_missedTicks; }
    int64_t EncodedTicks() const { return m_encodedTicks; }

private:
    void ResetCounters() override;
    int RunLoop() override;
    int PullFiltered(AVFrame* out) override { return m_filter.GetFilterFrame(out); }
    const MCErrorInfo& FilterError() const override { return m_filter.GetError(); }
    int EnCode(AVFrame* picture, AVFrame* overlay);

    VideoFilter m_filter;
    int64_t m_missedTicks = 0;
    int64_t m_encodedTicks = 0;
};
