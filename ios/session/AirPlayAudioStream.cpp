/*
 * Runs one thread that moves sound packets from a shared ring to the sinks, along with a record of
 * the current format. SetAudioFormat stores the format under the mutex and raises a flag, which
 * the loop in Run turns into a record for the sinks. Stop only joins, so m_stop must be set before
 * it is called.
 */
#include "ios/session/AirPlayAudioStream.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace IOS {

AirPlayAudioStream::AirPlayAudioStream(PacketRingBuffer* ring) : m_ring(ring) {}

AirPlayAudioStream::~AirPlayAudioStream() {
    // Owners join first; this only keeps a forgotten thread from outliving us.
    RequestStop();
    Stop();
}

bool AirPlayAudioStream::SetAudioFormat(int sampleRate, int channels, int codecId, const uint8_t* extradata,
                                        int length) {
    std::lock_guard<std::mutex> lock(m_formatMutex);
    if (!m_params)
        m_params = media::MakeCodecParameters();
    if (!m_params)
        return false;
    AVCodecParameters* p = m_params.get();
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = static_cast<AVCodecID>(codecId);
    p->sample_rate = sampleRate;
    // Frees any channel map the old layout holds, since the next call overwrites the struct
    // without freeing it.
    av_channel_layout_uninit(&p->ch_layout);
    av_channel_layout_default(&p->ch_layout, channels);
    p->format = AV_SAMPLE_FMT_S16;
    av_freep(&p->extradata);
    p->extradata_size = 0;
    if (extradata && length > 0) {
        // FFmpeg decoders may read past the end, so zeroed padding follows the data; for 2 bytes
        // of AAC-LC config, extradata_size is still 2.
        p->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!p->extradata)
            return false;
        std::memcpy(p->extradata, extradata, static_cast<size_t>(length));
        p->extradata_size = length;
    }
    m_ring->Clear();
    m_formatChanged = true;
    return true;
}

void AirPlayAudioStream::RequestStop() { m_stop = true; }

bool AirPlayAudioStream::Start() {
    // Without this the join in Stop would wait on a loop that has no reason to end.
    m_stop = true;
    Stop();
    m_stop = false;
    // Set before the thread exists, so IsRunning holds even if Run has not been scheduled yet.
    m_running = true;
    m_thread = std::make_unique<std::thread>([this] { Run(); });
    return true;
}

void AirPlayAudioStream::Stop() {
    if (m_thread) {
        if (m_thread->joinable())
            m_thread->join();
        m_thread.reset();
    }
}

media::AVCodecParametersPtr AirPlayAudioStream::CopyParameters() const {
    std::lock_guard<std::mutex> lock(m_formatMutex);
    media::AVCodecParametersPtr copy = media::MakeCodecParameters();
    if (copy && m_params)
        avcodec_parameters_copy(copy.get(), m_params.get());
    return copy;
}

void AirPlayAudioStream::Run() {
    media::AVCodecParametersPtr params = CopyParameters();
    bool ok = OpenSinks(params.get());
    AudioParamChange change;
    change.MediaType = 1;
    media::AVPacketPtr packet = media::MakePacket();
    while (packet && ok && !m_stop) {
        {
            std::lock_guard<std::mutex> lock(m_formatMutex);
            if (m_formatChanged && m_params) {
                change.SampleRate = m_params->sample_rate;
                change.Channels = m_params->ch_layout.nb_channels;
                change.CodecId = m_params->codec_id;
                // For PCM both pointers are null and the size is 0, which leaves ExtraData empty.
                change.ExtraData.assign(m_params->extradata, m_params->extradata + m_params->extradata_size);
                change.Changed = true;
                m_formatChanged = false;
            }
        }
        if (m_ring->Pop(packet.get(), 10)) {
            ok = PushPacket(packet.get(), &change);
            // Cleared only after a push, so an empty ring does not lose a pending change.
            change.Changed = false;
            av_packet_unref(packet.get());
        }
    }
    packet.reset();
    CloseSinks();
    CallEndCallback();
    // Comes last, so false means the sinks are closed and the end callback has returned.
    m_running = false;
}

}  // namespace IOS
