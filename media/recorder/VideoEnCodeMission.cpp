/*
 * Drives a recording's video from sampler to encoder. RunLoop takes ticks until Next returns false
 * or EnCode fails, and EnCode sends each pair of frames to the filter before it calls
 * EncodeFiltered. The closing EncodeFiltered(true) runs only when no step failed.
 */
#include "media/recorder/VideoEnCodeMission.h"

#include "media/recorder/MCEnCoderBase.h"

VideoEnCodeMission::~VideoEnCodeMission() {
    RequestStop();
    Join(true);
}

void VideoEnCodeMission::ResetCounters() {
    m_sampler.ResetCounters();
    m_encodedTicks = 0;
}

int VideoEnCodeMission::RunLoop() {
    int result = 0;
    m_filter.Init(m_encoder->Context());
    m_sampler.Start(m_clock, m_cache, m_startTime, m_encoder->Context()->time_base,
                    [this] { return StopRequested(); });
    PictureSampler::Tick tick;
    while (m_sampler.Next(tick)) {
        result = EnCode(tick);
        tick = {};
        ++m_encodedTicks;
        if (result != 0)
            break;
    }
    // After an encode error the sampler thread may still run; this joins it and drops its queue.
    m_sampler.Stop();
    if (result == 0)
        result = EncodeFiltered(true);
    return result;
}

int VideoEnCodeMission::EnCode(const PictureSampler::Tick& tick) {
    const int ret = m_filter.SendFilterFrame(tick.picture.get(), tick.overlay.get(), tick.overlayBlank);
    if (ret < 0)
        return IsSoftEnd(ret) ? 0 : ret;
    return EncodeFiltered(false);
}
