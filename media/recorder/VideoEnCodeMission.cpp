#include "media/recorder/VideoEnCodeMission.h"

#include "media/recorder/FrameCache.h"
#include "media/recorder/MCEnCoderBase.h"

VideoEnCodeMission::~VideoEnCodeMission() {
    RequestStop();
    Join(true);
}

void VideoEnCodeMission::ResetCounters() {
    m_missedTicks = 0;
    m_encodedTicks = 0;
}

int VideoEnCodeMission::RunLoop() {
    int result = 0;
    const AVRational tb = m_encoder->Context()->time_base;
    m_filter.Init(m_encoder->Context());
    int64_t lastTick = -1;
    do {
        const int64_t tick = av_rescale_q(m_clock->NowUs() - m_startTime, kMicroseconds, tb);
        if (tick <= lastTick) {
            m_clock->SleepMs(kIdleSleepMs);
            continue;
        }
        m_missedTicks += tick - lastTick - 1;
        lastTick = tick;
        media::AVFramePtr picture(m_cache->GetVideoFrame());
        media::AVFramePtr overlay(m_cache->GetPaintFrame());
        if (picture && overlay) {
            picture->pts = tick;
            overlay->pts = tick;
            result = EnCode(picture.get(), overlay.get());
            ++m_encodedTicks;
            if (result != 0)
                break;
        }
    } while (!StopRequested());
    if (result == 0)
        result = EncodeFiltered(true);
    return result;
}

int VideoEnCodeMission::EnCode(AVFrame* picture, AVFrame* overlay) {
    const int ret = m_filter.SendFilterFrame(picture, overlay);
    if (ret < 0)
        return IsSoftEnd(ret) ? 0 : ret;
    return EncodeFiltered(false);
}
