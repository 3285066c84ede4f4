/*
 * Receives one audio connection on a thread of its own and pushes each packet to the sinks.
 * SetScrcpyCodec or ReadCompanionHeader must succeed before Start, because they store the socket
 * and the codec parameters that RecvLoop works with. Stop only joins, so the owner first calls
 * RequestStop and shuts the socket down, or the join lasts as long as a blocked receive.
 */
#include "android/stream/AndroidPlayAudioStream.h"

#include "android/stream/MediaPacketHeader.h"

namespace Android {

AndroidPlayAudioStream::~AndroidPlayAudioStream() { Stop(); }

bool AndroidPlayAudioStream::EnsureParams() {
    if (!m_params) m_params = media::MakeCodecParameters();
    return m_params != nullptr;
}

bool AndroidPlayAudioStream::SetScrcpyCodec(CTcpSocket socket, int codecId) {
    // Lowered here and not in Start, so a RequestStop that comes between the two still ends the
    // loop before its first packet.
    m_stop = false;
    if (!EnsureParams()) return false;
    m_params->codec_type = AVMEDIA_TYPE_AUDIO;
    m_params->codec_id = static_cast<AVCodecID>(codecId);
    m_params->sample_rate = 48000;
    av_channel_layout_uninit(&m_params->ch_layout);
    m_params->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    m_params->format = AV_SAMPLE_FMT_S16;
    m_socket = socket;
    m_noRecvTimeout = true;
    return true;
}

bool AndroidPlayAudioStream::ReadCompanionHeader(CTcpSocket socket, const uint8_t* header) {
    m_stop = false;
    if (!EnsureParams()) return false;
    CompanionAudioHeader h;
    if (!CompanionAudioHeader::Parse(header, &h)) return false;
    m_params->codec_type = AVMEDIA_TYPE_AUDIO;
    m_params->codec_id = AV_CODEC_ID_PCM_S16LE;
    m_params->sample_rate = static_cast<int>(h.sampleRate);
    av_channel_layout_uninit(&m_params->ch_layout);
    av_channel_layout_default(&m_params->ch_layout, h.channels);
    m_params->format = AV_SAMPLE_FMT_S16;
    m_socket = socket;
    m_noRecvTimeout = false;
    return true;
}

bool AndroidPlayAudioStream::Start() {
    // A thread that ended by itself is still joinable, and destroying it unjoined would terminate
    // the program.
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    m_thread = std::make_unique<std::thread>([this] { RecvLoop(); });
    return true;
}

void AndroidPlayAudioStream::Stop() {
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
}

void AndroidPlayAudioStream::RecvLoop() {
    bool ok = OpenSinks(m_params.get());
    media::AVPacketPtr packet = media::MakePacket();
    CTcpSocket socket = m_socket;
    // On the Wi-Fi road a silent connection ends the stream after the time-out.
    if (!m_noRecvTimeout) socket.SetRecvTimeout(m_recvTimeoutMs);
    if (packet) {
        const RecvAllFn recvAll = [&socket](void* buffer, int length) { return socket.RecvAll(buffer, length); };
        while (!m_stop && ok) {
            if (!ReadAudioPacket(recvAll, packet.get())) break;
            ok = PushPacket(packet.get(), nullptr);
            av_packet_unref(packet.get());
        }
    }
    packet.reset();
    CloseSinks();
    // Runs on the receive thread, also after a failed open, so the callback must not call Stop,
    // which would join its own thread.
    CallEndCallback();
}

}  // namespace Android
