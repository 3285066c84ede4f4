#pragma once
// The sound half of an iPhone session: a demultiplexer thread that takes the
// packets from the audio ring and pushes them to the stream's sinks (the
// frame's audio decoder) with a format record, so the decoder re-opens itself
// when the phone switches codec.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/StreamBase.h"
#include "media/ring/PacketRingBuffer.h"

namespace IOS {

class AirPlayAudioStream : public StreamBase {
public:
    // The ring stays the caller's and must outlive the stream.
    explicit AirPlayAudioStream(PacketRingBuffer* ring);
    ~AirPlayAudioStream() override;
    AirPlayAudioStream(const AirPlayAudioStream&) = delete;
    AirPlayAudioStream& operator=(const AirPlayAudioStream&) = delete;

    // Any thread, under the stream's format lock: the format of the packets
    // that follow (codecId an AVCodecID; extradata may be null). Drops the
    // queued packets of the old format. False only when the parameter record
    // cannot be allocated.
    bool SetAudioFormat(int sampleRate, int channels, int codecId, const uint8_t* extradata, int length);

    // Any thread: asks the demultiplexer thread to end; Stop joins it.
    void RequestStop();
    // Ends a running thread and starts a new one (the ring is kept). Never two
    // callers at once (the owner serialises them).
    bool Start() override;
    // Joins the thread; callers call RequestStop first.
    void Stop() override;

    // True while a demultiplexer thread has not ended its loop (tests).
    bool IsRunning() const { return m_running; }
    media::AVCodecParametersPtr CopyParameters() const;

private:
    void Run();

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_thread;
    PacketRingBuffer* m_ring;

    mutable std::mutex m_formatMutex;  // guards everything below
    media::AVCodecParametersPtr m_params;
    bool m_formatChanged = false;
};

}  // namespace IOS
