#include "ios/session/AirPlayPlayManager.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "ios/airplay/AirPlayServerManager.h"
#include "ios/session/AirPlayAudioFormats.h"
#include "ios/session/LibraryMedia.h"
#include "platform/DebugOutput.h"

namespace IOS {

AirPlayPlayManager::AirPlayPlayManager() = default;

AirPlayPlayManager::~AirPlayPlayManager() {
    Join();
    // The streams' own destructors end threads that a missing Stop left behind.
}

void AirPlayPlayManager::Bind(AirPlayServerManager* receiver, int id) {
    m_stopRequested = false;
    {
        std::lock_guard<std::mutex> lock(m_bindMutex);
        m_receiver = receiver;
        m_id = id;
    }
    if (m_listener)
        m_listener->OnConnectFinished();
}

// A user stop: the stop thread silences the streams, then the library is asked
// to end the session and answers with OnSessionEnd. A second Stop only asks
// the library again.
void AirPlayPlayManager::Stop() {
    if (!m_stopRequested.exchange(true)) {
        Join();
        m_stopThread = std::make_unique<std::thread>([this] { StopThreadProc(); });
    }
    AirPlayServerManager* receiver = nullptr;
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_bindMutex);
        receiver = m_receiver;
        id = m_id;
    }
    if (receiver)
        receiver->CloseConnect(id);
}

void AirPlayPlayManager::Join() {
    if (m_stopThread) {
        if (m_stopThread->joinable())
            m_stopThread->join();
        m_stopThread.reset();
    }
}

void AirPlayPlayManager::StopThreadProc() {
    m_abort = true;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_videoStream.RequestStop();
        m_audioStream.RequestStop();
        m_videoStream.Stop();
        m_audioStream.Stop();
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_endWaitMs);
    while (!m_ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (m_ended)
        return;
    // The library has not confirmed the end: leave the receiver's table
    // ourselves, so that no late callback reaches this object once the frame
    // deletes it.
    AirPlayServerManager* receiver = nullptr;
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_bindMutex);
        receiver = m_receiver;
        id = m_id;
        m_receiver = nullptr;
        m_id = 0;
    }
    if (receiver)
        receiver->ForgetSession(id, this);
}

void AirPlayPlayManager::DetachReceiver(AirPlayServerManager* receiver) {
    std::lock_guard<std::mutex> lock(m_bindMutex);
    if (m_receiver == receiver) {
        m_receiver = nullptr;
        m_id = 0;
    }
}

void AirPlayPlayManager::OnSessionEnd() {
    bool userStop = m_stopRequested;
    {
        std::lock_guard<std::mutex> lock(m_bindMutex);
        m_receiver = nullptr;
        m_id = 0;
    }
    if (m_listener) {
        if (!userStop)
            m_listener->OnError(L"msg:mirror");
        m_listener->OnStopped();
    }
    m_ended = true;
}

void AirPlayPlayManager::OnVideoSize(float, float, float width, float height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1.0f || height < 1.0f ||
        width > static_cast<float>(kMaxVideoSide) || height > static_cast<float>(kMaxVideoSide))
        return;
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_abort)
        return;
    m_videoStream.SetVideoFormat(nullptr, 0, static_cast<int>(width), static_cast<int>(height));
    m_videoStream.Start();
    // The stream is H.264 again: the next picture must reopen the picture decoder.
    m_lastPictureByte = 0;
}

void AirPlayPlayManager::PushVideo(media::AVPacketPtr packet) {
    while (!m_videoRing.Push(packet.get(), 10)) {
        if (m_abort)
            return;
    }
}

void AirPlayPlayManager::OnVideoData(const uint8_t* data, int length, int, int64_t pts) {
    if (!data || length <= 0 || m_abort)
        return;
    media::AVPacketPtr packet = CopyToPacket(data, length);
    if (!packet)
        return;
    packet->pts = pts;
    PushVideo(std::move(packet));
}

void AirPlayPlayManager::OnAudioFormat(int, int channels, int sampleRate, int type) {
    if (!IsUsableAudioFormat(channels, sampleRate))
        return;
    AirPlayAudioCodec codec = AudioCodecForType(type);
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_abort)
        return;
    m_audioStream.SetAudioFormat(sampleRate, channels, codec.codecId, codec.extradata.data(),
                                 static_cast<int>(codec.extradata.size()));
    m_audioStream.Start();
}

void AirPlayPlayManager::OnAudioData(const uint8_t* data, int length, int64_t pts) {
    if (!data || length <= 0 || m_abort)
        return;
    media::AVPacketPtr packet = CopyToPacket(data, length);
    if (!packet)
        return;
    packet->pts = pts;
    // Sound is never worth stalling the library's audio thread for.
    if (!m_audioRing.Push(packet.get(), 10))
        OutputDebugStringW(L"推送失败");
}

void AirPlayPlayManager::OnVolume(int volume) {
    if (m_listener)
        m_listener->OnVolume(volume);
}

void AirPlayPlayManager::OnPhotoData(const uint8_t* data, int length) {
    // No PNG or JPEG picture is 2 bytes or shorter.
    if (!data || length <= 2 || m_abort)
        return;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        if (m_abort)
            return;
        if (data[0] != m_lastPictureByte) {
            // PNG and JPEG need different decoders.
            m_videoStream.RequestStop();
            m_videoStream.Stop();
            m_videoStream.SetPhotoFormat(data, length);
            m_videoStream.Start();
            m_lastPictureByte = data[0];
        }
    }
    media::AVPacketPtr packet = CopyToPacket(data, length);
    if (packet)
        PushVideo(std::move(packet));
}

void AirPlayPlayManager::OnAudioEnd() { m_audioStream.RequestStop(); }

}  // namespace IOS
