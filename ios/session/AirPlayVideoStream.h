#pragma once
// The video half of an iPhone session: a demultiplexer thread that takes the
// packets the library callbacks put into the video ring and pushes them to
// the stream's sinks (the frame's video decoder). It carries H.264 or, while
// the phone shows a photo, single PNG or JPEG pictures.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/StreamBase.h"
#include "media/ring/PacketRingBuffer.h"

namespace IOS {

class AirPlayVideoStream : public StreamBase {
public:
    // The ring stays the caller's and must outlive the stream.
    explicit AirPlayVideoStream(PacketRingBuffer* ring);
    ~AirPlayVideoStream() override;
    AirPlayVideoStream(const AirPlayVideoStream&) = delete;
    AirPlayVideoStream& operator=(const AirPlayVideoStream&) = delete;

    // The next Start opens the sinks with H.264 of this size; extradata may
    // be null. False only when the parameter record cannot be allocated.
    // Library thread, under the session's stream-control lock.
    bool SetVideoFormat(const uint8_t* extradata, int length, int width, int height);
    // The next Start opens the sinks for still pictures like this one (PNG
    // when it starts with the PNG signature byte, else JPEG). False for 2
    // bytes or fewer, or when the record cannot be allocated.
    bool SetPhotoFormat(const uint8_t* bytes, int length);

    // Any thread: asks the demultiplexer thread to end; Stop joins it.
    void RequestStop();
    // Ends a running thread, drops what is queued in the ring and starts a new
    // thread. Never two callers at once (the owner serialises them).
    bool Start() override;
    // Joins the thread; callers call RequestStop first.
    void Stop() override;

    // The parameters the next thread will open its sinks with (tests).
    media::AVCodecParametersPtr CopyParameters() const;

private:
    void Run();
    // Under m_paramsMutex: the record, created on first use; null when out of memory.
    AVCodecParameters* ParamsLocked();

    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::thread> m_thread;
    PacketRingBuffer* m_ring;
    mutable std::mutex m_paramsMutex;
    media::AVCodecParametersPtr m_params;
};

}  // namespace IOS
