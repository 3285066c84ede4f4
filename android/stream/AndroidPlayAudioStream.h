#pragma once
// The audio connection of an Android session: takes the codec from the audio
// header, then runs a receive thread that frames the packets and pushes them
// to the sinks (the mirror frame's audio decoder).
#include <atomic>
#include <memory>
#include <thread>

#include "foundation/net/CTcpSocket.h"
#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/StreamBase.h"

namespace Android {

class AndroidPlayAudioStream : public StreamBase {
public:
    AndroidPlayAudioStream() = default;
    // The owner has stopped the stream before.
    ~AndroidPlayAudioStream() override;
    AndroidPlayAudioStream(const AndroidPlayAudioStream&) = delete;
    AndroidPlayAudioStream& operator=(const AndroidPlayAudioStream&) = delete;

    // Session runner, USB road: the scrcpy server's sound is 48000 Hz stereo
    // in the given FFmpeg codec; packets then wait without a time-out. True
    // also for codec 0 (the session then runs without sound).
    bool SetScrcpyCodec(CTcpSocket socket, int codecId);
    // Session runner, Wi-Fi road: the companion app's 12-byte header (PCM
    // s16le at its rate and channel count). False for a header that does not
    // begin with 's' or names an unusable sound format.
    bool ReadCompanionHeader(CTcpSocket socket, const uint8_t* header);
    // UI thread, before Start: how long a Wi-Fi audio connection may stay silent.
    void SetRecvTimeout(int ms) { m_recvTimeoutMs = ms; }

    bool Start() override;
    void Stop() override;
    void RequestStop() { m_stop = true; }

    const AVCodecParameters* CodecParameters() const { return m_params.get(); }

private:
    void RecvLoop();
    bool EnsureParams();

    CTcpSocket m_socket;
    media::AVCodecParametersPtr m_params;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::thread> m_thread;
    int m_recvTimeoutMs = 3000;
    bool m_noRecvTimeout = false;
};

}  // namespace Android
