#pragma once
// The video connection of an Android session: reads the stream header, then
// runs a receive thread that frames the packets and pushes them to the sinks
// (the mirror frame's video decoder).
#include <atomic>
#include <memory>
#include <thread>

#include "foundation/net/CTcpSocket.h"
#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/StreamBase.h"

class AndroidPlayVideoStream : public StreamBase {
public:
    static constexpr int kHeaderTimeoutMs = 3000;

    AndroidPlayVideoStream() = default;
    // The owner has stopped the stream before.
    ~AndroidPlayVideoStream() override;
    AndroidPlayVideoStream(const AndroidPlayVideoStream&) = delete;
    AndroidPlayVideoStream& operator=(const AndroidPlayVideoStream&) = delete;

    // Session runner, before Start: reads the 76-byte scrcpy header (usb) or
    // the 68-byte companion header within timeoutMs of silence. The first
    // header fills the codec parameters; later sessions on the same stream keep them.
    bool ReadHeader(CTcpSocket socket, bool usb, int timeoutMs = kHeaderTimeoutMs);
    // Session runner: starts the receive thread (joining an old one first). Always true.
    bool Start() override;
    // Stop-sequence thread, after the socket was shut down: joins the receive thread.
    void Stop() override;
    // Any thread: the receive loop ends before its next packet.
    void RequestStop() { m_stop = true; }

    // Read by tests between sessions; written only before the thread starts.
    const AVCodecParameters* CodecParameters() const { return m_params.get(); }
    bool HasScrcpyFlags() const { return m_scrcpyFlags; }

private:
    void RecvLoop();

    CTcpSocket m_socket;
    media::AVCodecParametersPtr m_params;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::thread> m_thread;
    bool m_scrcpyFlags = false;
};
