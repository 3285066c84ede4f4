#pragma once
// One AirPlay mirroring session with one iPhone. The receiver forwards the
// library's media callbacks for this session's id; they become packets in two
// rings, which the video and audio demultiplexer streams hand to the frame's
// decoders. The mirror frame owns the object and wires its streams.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "android/session/IServerNotifyEvent.h"
#include "ios/session/AirPlayAudioStream.h"
#include "ios/session/AirPlayVideoStream.h"
#include "media/ring/PacketRingBuffer.h"

namespace IOS {

class AirPlayServerManager;

class AirPlayPlayManager {
public:
    static constexpr int kVideoRingSize = 3;
    static constexpr int kAudioRingSize = 30;
    // How long a user stop waits for the library to confirm the end.
    static constexpr int kDefaultEndWaitMs = 3000;
    // Sizes beyond this are not a phone's screen.
    static constexpr int kMaxVideoSide = 16384;

    AirPlayPlayManager();
    ~AirPlayPlayManager();
    AirPlayPlayManager(const AirPlayPlayManager&) = delete;
    AirPlayPlayManager& operator=(const AirPlayPlayManager&) = delete;

    // Frame, before the receiver gets the session. The listener is called on
    // the library's threads and on the stop thread.
    void SetListener(IServerNotifyEvent* listener) { m_listener = listener; }
    // Frame, before the session runs (tests shorten it).
    void SetEndWaitMs(int ms) { m_endWaitMs = ms; }
    AirPlayVideoStream& VideoStream() { return m_videoStream; }
    AirPlayAudioStream& AudioStream() { return m_audioStream; }

    // Receiver, on a library thread, at the session's start.
    void Bind(AirPlayServerManager* receiver, int id);
    // Frame teardown thread: ends mirroring (see the .cpp); then Join.
    void Stop();
    // Frame teardown thread: returns once the stop thread has ended, at the
    // latest the end wait after Stop.
    void Join();
    // Receiver, on a library thread, once the session's entry has left its
    // table and no other callback for it is running.
    void OnSessionEnd();

    // Receiver, when it goes away with the session still in its table: a
    // later Stop must not call it.
    void DetachReceiver(AirPlayServerManager* receiver);

    // Receiver, on library threads, no lock held. Invalid sizes, lengths and
    // pointers are ignored.
    void OnVideoSize(float, float, float width, float height);
    void OnVideoData(const uint8_t* data, int length, int, int64_t pts);
    void OnAudioFormat(int, int channels, int sampleRate, int type);
    void OnAudioData(const uint8_t* data, int length, int64_t pts);
    void OnVolume(int volume);
    void OnPhotoData(const uint8_t* data, int length);
    void OnAudioEnd();

    bool IsEnded() const { return m_ended; }

private:
    void StopThreadProc();
    // Pushes into the video ring in 10 ms waits until taken or aborted; the
    // packet is freed when not taken.
    void PushVideo(media::AVPacketPtr packet);

    PacketRingBuffer m_videoRing{kVideoRingSize};
    PacketRingBuffer m_audioRing{kAudioRingSize};
    AirPlayVideoStream m_videoStream{&m_videoRing};
    AirPlayAudioStream m_audioStream{&m_audioRing};

    // Receiver and id: set by Bind, forgotten at the end so that a later
    // stop never closes an id the library may have given to another phone.
    std::mutex m_bindMutex;
    AirPlayServerManager* m_receiver = nullptr;
    int m_id = 0;

    // Serialises stream (re)starts of the library threads with the stop
    // thread's final stop, so no stream starts again after it.
    std::mutex m_streamMutex;

    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_stopRequested{true};
    std::atomic<bool> m_ended{false};
    std::unique_ptr<std::thread> m_stopThread;  // frame teardown thread only
    IServerNotifyEvent* m_listener = nullptr;
    int m_endWaitMs = kDefaultEndWaitMs;
    uint8_t m_lastPictureByte = 0;  // under m_streamMutex
};

}  // namespace IOS
