#include "media/recorder/AudioEnCodeMission.h"

#include "media/recorder/FrameCache.h"
#include "media/recorder/MCEnCoderBase.h"

AudioEnCodeMission::~AudioEnCodeMission() {
    RequestStop();
    Join(true);
}

void AudioEnCodeMission::ResetCounters() {
    m_nextPts = 0;
    m_droppedFrames = m_silenceFrames = m_gaps = m_staleFrames = 0;
}

void AudioEnCodeMission::BeforeThreadStarts() {
    // Sound queued before the start belongs before the first picture: while
    // no recording reads, the cache keeps its oldest frames, possibly minutes
    // old. Stamped from 0 they would open the file with stale sound and push
    // the audio clock ahead of the pictures for the whole recording.
    while (m_cache && media::AVFramePtr(m_cache->PopAudioFrame()))
        ++m_staleFrames;
}

int AudioEnCodeMission::RunLoop() {
    const AVCodecContext* ctx = m_encoder->Context();
    const AVRational tb = ctx->time_base;
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : AudioFilter::kDefaultFrameSize;
    const int64_t lead = static_cast<int64_t>(kLeadFrames) * frameSize;
    const int64_t frameTimeMs = av_rescale_q(frameSize, tb, AVRational{1, 1000});
    int result = m_filter.Init(ctx);
    while (result >= 0 && !StopRequested()) {
        media::AVFramePtr frame(m_cache->PopAudioFrame());
        if (!frame) {
            const int64_t elapsedUs = m_clock->NowUs() - m_startTime;
            if (elapsedUs > av_rescale_q(m_nextPts + frameSize, tb, kMicroseconds)) {
                AVFrame* silence = nullptr;
                result = m_filter.MakeEmptyVoice(frameTimeMs * 1000, &silence);
                if (result < 0)
                    break;
                frame.reset(silence);
                ++m_silenceFrames;
            }
        }
        const int64_t now = av_rescale_q(m_clock->NowUs() - m_startTime, kMicroseconds, tb);
        if (frame) {
            if (m_nextPts > now + lead) {
                ++m_droppedFrames;  // more than three frames ahead of the clock
                continue;
            }
            result = EnCode(frame.get());
            frame.reset();
            if (result < 0)
                break;
        }
        if (now > m_nextPts + lead) {
            m_nextPts = now;  // more than three frames behind: leave a gap
            ++m_gaps;
            continue;
        }
        if (now - m_nextPts < frameSize)
            m_clock->SleepMs(static_cast<int>(frameTimeMs / 2));
    }
    if (result >= 0)
        result = EncodeFiltered(true);
    return result;
}

int AudioEnCodeMission::EnCode(AVFrame* frame) {
    const int ret = m_filter.SendFilterFrame(frame);
    if (ret < 0)
        return IsSoftEnd(ret) ? 0 : ret;
    return EncodeFiltered(false);
}

// The samples are stamped in order: the audio clock is the count of samples
// written (gaps move it on).
int AudioEnCodeMission::PullFiltered(AVFrame* out) {
    const int ret = m_filter.GetFilterFrame(out);
    if (ret >= 0) {
        out->pts = m_nextPts;
        m_nextPts += out->nb_samples;
    }
    return ret;
}
