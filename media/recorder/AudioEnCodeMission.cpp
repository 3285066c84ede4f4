#include "media/recorder/AudioEnCodeMission.h"

#include "media/recorder/FrameCache.h"
#include "media/recorder/MCEnCoderBase.h"
#include "media/recorder/MCMuxerBase.h"

namespace {

bool IsSoftEnd(int ret) { return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF; }
constexpr AVRational kMicroseconds{1, 1000000};

}  // namespace

AudioEnCodeMission::AudioEnCodeMission(IWorkNotify* listener)
    : m_listener(listener), m_workFrame(media::MakeFrame()), m_workPacket(media::MakePacket()) {}

AudioEnCodeMission::~AudioEnCodeMission() {
    RequestStop();
    Join(true);
}

void AudioEnCodeMission::Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, int64_t startTime,
                               MediaCache::FrameCache* cache) {
    RequestStop();
    Join(true);
    m_muxer = muxer;
    m_stream = stream;
    m_encoder = encoder;
    m_startTime = startTime;
    m_cache = cache;
    m_droppedFrames = m_silenceFrames = m_gaps = 0;
    m_stop = false;
    m_running = true;
    m_thread = std::make_unique<std::thread>([this] { Run(); });
}

bool AudioEnCodeMission::Join(bool force) {
    if (!m_thread)
        return true;
    if (!force && m_running)
        return false;
    if (m_thread->joinable())
        m_thread->join();
    m_thread.reset();
    return true;
}

MCErrorInfo AudioEnCodeMission::GetError() const {
    if (m_muxer && m_muxer->GetError().HasError())
        return m_muxer->GetError();
    if (m_encoder && m_encoder->GetError().HasError())
        return m_encoder->GetError();
    if (m_filter.GetError().HasError())
        return m_filter.GetError();
    return {};
}

void AudioEnCodeMission::Run() {
    int result = 0;
    m_nextPts = 0;
    if (!m_workFrame || !m_workPacket || !m_encoder || !m_encoder->Context()) {
        result = AVERROR(ENOMEM);
    } else {
        const AVCodecContext* ctx = m_encoder->Context();
        const AVRational tb = ctx->time_base;
        const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : AudioFilter::kDefaultFrameSize;
        const int64_t lead = static_cast<int64_t>(kLeadFrames) * frameSize;
        const int64_t frameTimeMs = av_rescale_q(frameSize, tb, AVRational{1, 1000});
        result = m_filter.Init(ctx);
        while (result >= 0 && !m_stop) {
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
                result = EnCode(frame.get(), false);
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
            result = EnCode(nullptr, true);
    }
    av_frame_unref(m_workFrame.get());
    av_packet_unref(m_workPacket.get());
    m_running = false;
    m_listener->OnWorkEnd(result);
}

int AudioEnCodeMission::EnCode(AVFrame* frame, bool flushing) {
    AVCodecContext* ctx = m_encoder->Context();
    AVFrame* work = m_workFrame.get();
    AVPacket* pkt = m_workPacket.get();
    int state = flushing ? 3 : 1;
    for (;;) {
        int ret = 0;
        switch (state) {
        case 1:
            ret = m_filter.SendFilterFrame(frame);
            if (ret >= 0)
                state = 2;
            else
                return IsSoftEnd(ret) ? 0 : ret;
            break;
        case 2:
            av_frame_unref(work);
            ret = m_filter.GetFilterFrame(work);
            if (ret >= 0) {
                work->pts = m_nextPts;
                m_nextPts += work->nb_samples;
                state = 3;
            } else {
                return IsSoftEnd(ret) ? 0 : ret;
            }
            break;
        case 3:
            if (flushing) {
                av_frame_unref(work);
                m_encoder->SendFrame(nullptr, nullptr);
                ret = 0;
            } else {
                ret = m_encoder->SendFrame(work, nullptr);
            }
            if (ret >= 0)
                state = 4;
            else if (IsSoftEnd(ret))
                state = 2;
            else
                return ret;
            break;
        case 4:
            ret = m_encoder->EnCodeFrame(pkt);
            if (ret >= 0)
                state = 5;
            else if (IsSoftEnd(ret))
                state = 2;
            else
                return ret;
            break;
        case 5:
            av_packet_rescale_ts(pkt, ctx->time_base, m_stream->time_base);
            pkt->stream_index = m_stream->index;
            ret = m_muxer->WritePacket(pkt);
            av_packet_unref(pkt);
            if (ret < 0 && !IsSoftEnd(ret))
                return ret;
            state = 4;
            break;
        }
    }
}
