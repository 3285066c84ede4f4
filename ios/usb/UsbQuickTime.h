#pragma once
// Mirrors one iPhone over its USB cable: a capture thread runs the library's
// blocking capture call, whose callbacks become packets for the same video and
// audio demultiplexer streams that AirPlay sessions use. One object serves
// one capture; the mirror frame owns it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "android/session/IServerNotifyEvent.h"
#include "ios/airplay/IAirPlayUsbInstance.h"
#include "ios/session/AirPlayAudioStream.h"
#include "ios/session/AirPlayVideoStream.h"
#include "ios/usb/IQuickTimeUsb.h"
#include "media/ring/PacketRingBuffer.h"

namespace IOS {

class UsbQuickTime : public IAirPlayUsbInstance {
public:
    static constexpr int kVideoRingSize = 3;
    static constexpr int kAudioRingSize = 30;
    static constexpr int kMaxVideoSide = 16384;

    UsbQuickTime();
    // Stops and joins what is still running.
    ~UsbQuickTime();
    UsbQuickTime(const UsbQuickTime&) = delete;
    UsbQuickTime& operator=(const UsbQuickTime&) = delete;

    // Frame, before Start.
    void SetListener(IQuickTimeUsb* usbListener, IServerNotifyEvent* listener);
    AirPlayVideoStream& VideoStream() { return m_videoStream; }
    AirPlayAudioStream& AudioStream() { return m_audioStream; }

    // UI thread: keeps the UDID and starts the capture thread unless one exists.
    void Start(const std::wstring& udid);
    // Any thread: the library sees it through IsStopped and returns.
    void RequestStop() { m_stop = true; }
    // Teardown thread: joins the capture thread.
    void Join();

    // IAirPlayUsbInstance, called by the library during the capture.
    void OnVideoSize(int width, int height) override;
    void OnVideoData(const uint8_t* data, int length) override;
    void OnAudioFormat(int channels, int, int sampleRate) override;
    void OnAudioData(const uint8_t* data, int length) override;
    bool IsStopped() override { return m_stop; }
    void OnProgress(int percent, int) override;
    void OnNoOp(int) override {}
    void OnUsbMuxd(bool start) override;

private:
    void CaptureThreadProc();

    PacketRingBuffer m_videoRing{kVideoRingSize};
    PacketRingBuffer m_audioRing{kAudioRingSize};
    AirPlayVideoStream m_videoStream{&m_videoRing};
    AirPlayAudioStream m_audioStream{&m_audioRing};

    std::unique_ptr<std::thread> m_captureThread;  // UI and teardown thread
    // Serialise the first size and format callbacks, which may come from
    // different library threads.
    std::mutex m_formatMutex;
    bool m_videoStarted = false;
    bool m_audioStarted = false;
    std::atomic<bool> m_stop{false};
    // The capture call has returned: its streams are stopped for good.
    std::atomic<bool> m_finished{false};

    std::mutex m_udidMutex;
    std::string m_udid;
    IQuickTimeUsb* m_usbListener = nullptr;
    IServerNotifyEvent* m_listener = nullptr;
};

}  // namespace IOS
