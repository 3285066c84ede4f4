/*
 * Runs the encode thread of one stream of a recording and carries its frames through the encoder
 * into the muxer. Start joins an earlier thread, stores the new targets and launches ThreadMain,
 * which runs the derived class's RunLoop and reports the result to the listener. RunLoop calls
 * EncodeFiltered, which in turn fetches frames through the derived PullFiltered, all using one
 * work frame and one work packet that belong to the thread.
 */
#include "media/recorder/EnCodeMissionBase.h"

#include "media/recorder/MCEnCoderBase.h"
#include "media/recorder/MCMuxerBase.h"

EnCodeMissionBase::EnCodeMissionBase(IWorkNotify* listener)
    : m_listener(listener), m_workFrame(media::MakeFrame()), m_workPacket(media::MakePacket()) {}

EnCodeMissionBase::~EnCodeMissionBase() {
    // Normally already joined by the derived destructor.
    RequestStop();
    Join(true);
}

void EnCodeMissionBase::Start(MCMuxerBase* muxer, AVStream* stream, MCEnCoderBase* encoder, int64_t startTime,
                              MediaCache::FrameCache* cache) {
    // The old thread must be gone before the fields below change, since it reads them without a
    // lock.
    RequestStop();
    Join(true);
    m_muxer = muxer;
    m_stream = stream;
    m_encoder = encoder;
    m_startTime = startTime;
    m_cache = cache;
    ResetCounters();
    BeforeThreadStarts();
    // Cleared only now, because RequestStop above has set it. m_running is set before the thread
    // exists, so that an unforced Join right after Start does not take the mission for finished.
    m_stop = false;
    m_running = true;
    m_thread = std::make_unique<std::thread>([this] { ThreadMain(); });
}

bool EnCodeMissionBase::Join(bool force) {
    if (!m_thread)
        return true;
    if (!force && m_running)
        return false;
    // m_running falls before OnWorkEnd is called, so even an unforced Join may wait here until the
    // listener returns.
    if (m_thread->joinable())
        m_thread->join();
    m_thread.reset();
    return true;
}

MCErrorInfo EnCodeMissionBase::GetError() const {
    // Both missions of a recording write to the same muxer, so its error shows up through either
    // of them.
    if (m_muxer && m_muxer->GetError().HasError())
        return m_muxer->GetError();
    if (m_encoder && m_encoder->GetError().HasError())
        return m_encoder->GetError();
    if (FilterError().HasError())
        return FilterError();
    return {};
}

void EnCodeMissionBase::ThreadMain() {
    int result = 0;
    // A missing part is reported like any other failure: each started thread must reach OnWorkEnd,
    // because the manager counts the reports.
    if (!m_workFrame || !m_workPacket || !m_encoder || !m_encoder->Context())
        result = AVERROR(ENOMEM);
    else
        result = RunLoop();
    av_frame_unref(m_workFrame.get());
    av_packet_unref(m_workPacket.get());
    m_running = false;
    m_listener->OnWorkEnd(result);
}

// A small state machine: pull a frame, send it, then receive and write packets until the encoder
// wants more input, and pull again. One frame may yield no packet or several. Flushing enters at
// kSend with a null frame, which makes the encoder give out the packets it still holds.
int EnCodeMissionBase::EncodeFiltered(bool flushing) {
    enum State { kPull, kSend, kReceive, kWrite };
    AVCodecContext* ctx = m_encoder->Context();
    AVFrame* work = m_workFrame.get();
    AVPacket* pkt = m_workPacket.get();
    State state = flushing ? kSend : kPull;
    for (;;) {
        int ret = 0;
        switch (state) {
        case kPull:
            av_frame_unref(work);
            ret = PullFiltered(work);
            if (ret < 0)
                return IsSoftEnd(ret) ? 0 : ret;
            state = kSend;
            break;
        case kSend:
            if (flushing) {
                av_frame_unref(work);
                m_encoder->SendFrame(nullptr, nullptr);
                // The result is not used: whether the encoder still holds packets shows in
                // kReceive.
                ret = 0;
            } else {
                ret = m_encoder->SendFrame(work, nullptr);
            }
            if (ret >= 0)
                state = kReceive;
            else if (IsSoftEnd(ret))
                state = kPull;
            else
                return ret;
            break;
        case kReceive:
            ret = m_encoder->EnCodeFrame(pkt);
            if (ret >= 0)
                state = kWrite;
            else if (IsSoftEnd(ret))
                state = kPull;
            else
                return ret;
            break;
        case kWrite:
            // A picture lasts one tick of the encoder's time base. Without a
            // duration the MP4 muxer ends the edit list at the last decoding
            // time, and players drop the pictures B-frames delayed past it.
            if (pkt->duration <= 0 && ctx->codec_type == AVMEDIA_TYPE_VIDEO)
                pkt->duration = 1;
            // The muxer may choose another time base than the encoder's. From 1/25 to 1/12800, a
            // pts of 3 becomes 1536 and a duration of 1 becomes 512, so the duration must be set
            // before this step.
            av_packet_rescale_ts(pkt, ctx->time_base, m_stream->time_base);
            pkt->stream_index = m_stream->index;
            ret = m_muxer->WritePacket(pkt);
            av_packet_unref(pkt);
            if (ret < 0 && !IsSoftEnd(ret))
                return ret;
            state = kReceive;
            break;
        }
    }
}
