#include "media/recorder/VideoEnCodeMission.h"

#include "media/recorder/FrameCache.h"
#include "media/recorder/MCEnCoderBase.h"
#include "media/recorder/MCMuxerBase.h"

namespace {

bool IsSoftEnd(int ret) { return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF; }

}  // namespace

VideoEnCodeMission::VideoEnCodeMission(IWorkNotify* listener)
    : m_listener(listener), m_workFrame(media::MakeFrame()), m_workPacket(media::MakePacket()) {}

VideoEnCodeMission::~VideoEnCodeMission() {
    RequestStop();
    Join(true);
}

void VideoEnCodeMission::Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, int64_t startTime,
                               MediaCache::FrameCache* cache) {
    RequestStop();
    Join(true);
    m_muxer = muxer;
    m_stream = stream;
    m_encoder = encoder;
    m_startTime = startTime;
    m_cache = cache;
    m_missedTicks = 0;
    m_encodedTicks = 0;
    m_stop = false;
    m_running = true;
    m_thread = std::make_unique<std::thread>([this] { Run(); });
}

bool VideoEnCodeMission::Join(bool force) {
    if (!m_thread)
        return true;
    if (!force && m_running)
        return false;
    if (m_thread->joinable())
        m_thread->join();
    m_thread.reset();
    return true;
}

MCErrorInfo VideoEnCodeMission::GetError() const {
    if (m_muxer && m_muxer->GetError().HasError())
        return m_muxer->GetError();
    if (m_encoder && m_encoder->GetError().HasError())
        return m_encoder->GetError();
    if (m_filter.GetError().HasError())
        return m_filter.GetError();
    return {};
}

void VideoEnCodeMission::Run() {
    int result = 0;
    if (!m_workFrame || !m_workPacket || !m_encoder || !m_encoder->Context()) {
        result = AVERROR(ENOMEM);
    } else {
        const AVRational tb = m_encoder->Context()->time_base;
        m_filter.Init(m_encoder->Context());
        int64_t lastTick = -1;
        do {
            const int64_t tick = av_rescale_q(m_clock->NowUs() - m_startTime, AVRational{1, 1000000}, tb);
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
                result = EnCode(picture.get(), overlay.get(), false);
                ++m_encodedTicks;
                if (result != 0)
                    break;
            }
        } while (!m_stop);
        if (result == 0)
            result = EnCode(nullptr, nullptr, true);
    }
    av_frame_unref(m_workFrame.get());
    av_packet_unref(m_workPacket.get());
    m_running = false;
    m_listener->OnWorkEnd(result);
}

int VideoEnCodeMission::EnCode(AVFrame* picture, AVFrame* overlay, bool flushing) {
    AVCodecContext* ctx = m_encoder->Context();
    AVFrame* work = m_workFrame.get();
    AVPacket* pkt = m_workPacket.get();
    int state = flushing ? 3 : 1;
    for (;;) {
        int ret = 0;
        switch (state) {
        case 1:
            ret = m_filter.SendFilterFrame(picture, overlay);
            if (ret >= 0)
                state = 2;
            else
                return IsSoftEnd(ret) ? 0 : ret;
            break;
        case 2:
            av_frame_unref(work);
            ret = m_filter.GetFilterFrame(work);
            if (ret >= 0)
                state = 3;
            else
                return IsSoftEnd(ret) ? 0 : ret;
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
