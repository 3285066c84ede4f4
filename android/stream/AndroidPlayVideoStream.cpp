/*
 * Reads the stream header on the caller's thread, then receives video packets on a thread of its
 * own and pushes them to the sinks. ReadHeader comes first, since RecvLoop takes the socket, the
 * codec parameters and the packet framing from what it stored. RequestStop is seen only between
 * packets, so a receive that blocks has to be ended through the socket before Stop joins.
 */
#include "android/stream/AndroidPlayVideoStream.h"

#include <vector>

#include "android/stream/MediaPacketHeader.h"
#include "foundation/utility/winutil/ScrcpyCodec.h"

AndroidPlayVideoStream::~AndroidPlayVideoStream() { Stop(); }

bool AndroidPlayVideoStream::ReadHeader(CTcpSocket socket, bool usb, int timeoutMs) {
    m_stop = false;
    m_socket = socket;
    const size_t size = usb ? ScrcpyVideoHeader::kSize : CompanionVideoHeader::kSize;
    std::vector<uint8_t> bytes(size);
    if (m_socket.RecvTimeout(bytes.data(), static_cast<unsigned>(size), timeoutMs) != static_cast<int>(size))
        return false;
    // The header had to be read off the connection even so, since the first packet header follows
    // it directly.
    if (m_params) return true;
    m_params = media::MakeCodecParameters();
    if (!m_params) return false;
    m_params->codec_type = AVMEDIA_TYPE_VIDEO;
    m_params->format = AV_PIX_FMT_YUV420P;
    if (usb) {
        const ScrcpyVideoHeader h = ScrcpyVideoHeader::Parse(bytes.data());
        m_params->codec_id = static_cast<AVCodecID>(WinUtil::ScrcpyToAVCodecID(h.codecId));
        // Sizes past int range come only from a broken peer; the decoder reads the real size from the stream.
        m_params->width = h.width > 0x7FFF ? 0 : static_cast<int>(h.width);
        m_params->height = h.height > 0x7FFF ? 0 : static_cast<int>(h.height);
        m_scrcpyFlags = true;
    } else {
        const CompanionVideoHeader h = CompanionVideoHeader::Parse(bytes.data());
        m_params->codec_id = AV_CODEC_ID_H264;
        m_params->width = h.width;
        m_params->height = h.height;
    }
    return true;
}

bool AndroidPlayVideoStream::Start() {
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    m_thread = std::make_unique<std::thread>([this] { RecvLoop(); });
    return true;
}

void AndroidPlayVideoStream::Stop() {
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
}

void AndroidPlayVideoStream::RecvLoop() {
    bool ok = OpenSinks(m_params.get());
    media::AVPacketPtr packet = media::MakePacket();
    if (packet) {
        CTcpSocket socket = m_socket;
        const RecvAllFn recvAll = [&socket](void* buffer, int length) { return socket.RecvAll(buffer, length); };
        while (!m_stop && ok) {
            if (!ReadVideoPacket(recvAll, packet.get(), m_scrcpyFlags)) break;
            ok = PushPacket(packet.get(), nullptr);
            // Leaves the packet blank for the next read; a sink that keeps the data needs a
            // reference of its own.
            av_packet_unref(packet.get());
        }
    }
    packet.reset();
    // Reached on every way out of the loop, and after a failed OpenSinks too; the end callback
    // follows once the sinks are closed.
    CloseSinks();
    CallEndCallback();
}
