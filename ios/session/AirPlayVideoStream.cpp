#include "ios/session/AirPlayVideoStream.h"

#include <cstring>

namespace IOS {

namespace {

constexpr uint8_t kPngFirstByte = 0x89;

// Replaces the extradata of params with a padded copy of bytes (none when
// length is 0); false when out of memory.
bool SetExtraData(AVCodecParameters* params, const uint8_t* bytes, int length) {
    av_freep(&params->extradata);
    params->extradata_size = 0;
    if (!bytes || length <= 0)
        return true;
    params->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!params->extradata)
        return false;
    std::memcpy(params->extradata, bytes, static_cast<size_t>(length));
    params->extradata_size = length;
    return true;
}

}  // namespace

AirPlayVideoStream::AirPlayVideoStream(PacketRingBuffer* ring) : m_ring(ring) {}

AirPlayVideoStream::~AirPlayVideoStream() {
    // Owners join first; this only keeps a forgotten thread from outliving us.
    RequestStop();
    Stop();
}

AVCodecParameters* AirPlayVideoStream::ParamsLocked() {
    if (!m_params)
        m_params = media::MakeCodecParameters();
    return m_params.get();
}

bool AirPlayVideoStream::SetVideoFormat(const uint8_t* extradata, int length, int width, int height) {
    m_stop = false;
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    AVCodecParameters* p = ParamsLocked();
    if (!p)
        return false;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_H264;
    p->format = AV_PIX_FMT_YUVJ420P;
    p->width = width;
    p->height = height;
    return SetExtraData(p, extradata, length);
}

bool AirPlayVideoStream::SetPhotoFormat(const uint8_t* bytes, int length) {
    m_stop = false;
    if (!bytes || length <= 2)
        return false;
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    AVCodecParameters* p = ParamsLocked();
    if (!p)
        return false;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = bytes[0] == kPngFirstByte ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
    p->format = AV_PIX_FMT_YUVJ420P;
    p->width = 0;
    p->height = 0;
    return SetExtraData(p, nullptr, 0);
}

void AirPlayVideoStream::RequestStop() { m_stop = true; }

bool AirPlayVideoStream::Start() {
    m_stop = true;
    Stop();
    m_stop = false;
    // Packets queued for the previous format would reach the new decoder.
    m_ring->Clear();
    m_thread = std::make_unique<std::thread>([this] { Run(); });
    return true;
}

void AirPlayVideoStream::Stop() {
    if (m_thread) {
        if (m_thread->joinable())
            m_thread->join();
        m_thread.reset();
    }
}

media::AVCodecParametersPtr AirPlayVideoStream::CopyParameters() const {
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    media::AVCodecParametersPtr copy = media::MakeCodecParameters();
    if (copy && m_params)
        avcodec_parameters_copy(copy.get(), m_params.get());
    return copy;
}

void AirPlayVideoStream::Run() {
    // The sinks get their own copy: a format change for the next thread must
    // not touch what this one opened with.
    media::AVCodecParametersPtr params = CopyParameters();
    OpenSinks(params.get());
    // A sink that failed to open refuses packets; the thread still drains the
    // ring so that the library's video pushes never stall.
    media::AVPacketPtr packet = media::MakePacket();
    while (packet && !m_stop) {
        if (m_ring->Pop(packet.get(), 10)) {
            PushPacket(packet.get(), nullptr);
            av_packet_unref(packet.get());
        }
    }
    packet.reset();
    CloseSinks();
    CallEndCallback();
}

}  // namespace IOS
