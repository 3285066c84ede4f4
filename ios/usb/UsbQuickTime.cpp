/*
 * Runs one blocking USB capture on its own thread and turns the library's callbacks into packets
 * for two demultiplexer streams. The first usable size or format callback starts the matching
 * stream; data callbacks then copy bytes into that stream's ring. When the capture call returns or
 * throws, the same thread reports the outcome, tells the session listener and stops both streams.
 * The stop flag ends the capture early, and m_formatMutex keeps stream starts and the final stop
 * apart.
 */
#include "ios/usb/UsbQuickTime.h"

#include <cstring>

#include "foundation/utility/winutil/WinUtil.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplay/UsbIPhoneBase.h"
#include "ios/session/LibraryMedia.h"
#include "platform/DebugOutput.h"

namespace IOS {

UsbQuickTime::UsbQuickTime() = default;

UsbQuickTime::~UsbQuickTime() {
    // The flag must be set before joining: the capture call learns of the stop through IsStopped,
    // and Join blocks until that call has returned.
    RequestStop();
    Join();
}

void UsbQuickTime::SetListener(IQuickTimeUsb* usbListener, IServerNotifyEvent* listener) {
    m_usbListener = usbListener;
    m_listener = listener;
}

void UsbQuickTime::Start(const std::wstring& udid) {
    {
        std::lock_guard<std::mutex> lock(m_udidMutex);
        m_udid = WinUtil::UnicodeToUtf8(udid);
    }
    // A finished capture still counts as existing until Join resets the pointer, so a second Start
    // only replaces the stored UDID.
    if (!m_captureThread)
        m_captureThread = std::make_unique<std::thread>([this] { CaptureThreadProc(); });
}

void UsbQuickTime::Join() {
    if (m_captureThread) {
        if (m_captureThread->joinable())
            m_captureThread->join();
        m_captureThread.reset();
    }
}

void UsbQuickTime::CaptureThreadProc() {
    UsbIPhoneBase phone;
    // Zeroing first also supplies the terminator: the strncpy below copies at most one byte less
    // than the field holds.
    std::memset(&phone, 0, sizeof(phone));
    {
        std::lock_guard<std::mutex> lock(m_udidMutex);
        std::strncpy(phone.Udid, m_udid.c_str(), sizeof(phone.Udid) - 1);
    }
    std::wstring report;
    // An exception leaving a thread function would end the whole process, so everything the
    // library throws is caught and turned into a report.
    try {
        int result = AirPlayLibrary::Instance().ConnectUsbDevices(&phone, this);
        report = result != 0 ? L"msg:usb" : L"";
    } catch (...) {
        report = L"msg:recv";
    }
    if (m_usbListener)
        m_usbListener->OnError(report);
    // Every way out tells the frame the session stopped, the exception too:
    // otherwise the frame would stay "connected" to a dead capture.
    if (m_listener)
        m_listener->OnStopped();
    {
        std::lock_guard<std::mutex> lock(m_formatMutex);
        // A late callback from a library thread must not start them again.
        m_finished = true;
        m_audioStream.RequestStop();
        m_audioStream.Stop();
        m_videoStream.RequestStop();
        m_videoStream.Stop();
    }
}

void UsbQuickTime::OnVideoSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxVideoSide || height > kMaxVideoSide)
        return;
    {
        std::lock_guard<std::mutex> lock(m_formatMutex);
        // Later size callbacks end here, so the stream keeps the first accepted size. Checking
        // m_finished under the lock means a start either precedes the final stop or does not
        // happen.
        if (m_videoStarted || m_finished || m_stop)
            return;
        m_videoStarted = true;
        m_videoStream.SetVideoFormat(nullptr, 0, width, height);
        m_videoStream.Start();
    }
    // Called after the lock is released, so the listener does not run while m_formatMutex is held.
    if (m_listener)
        m_listener->OnConnectFinished();
}

void UsbQuickTime::OnVideoData(const uint8_t* data, int length) {
    if (!data || length <= 0 || m_stop)
        return;
    media::AVPacketPtr packet = CopyToPacket(data, length);
    if (!packet)
        return;
    packet->pts = 0;  // USB capture packets carry no time of their own
    // Video is never dropped: wait for the demultiplexer unless stopping.
    while (!m_videoRing.Push(packet.get(), 10)) {
        // Once the capture has finished, the stopped stream no longer empties the ring, so waiting
        // on would never end.
        if (m_stop || m_finished)
            return;
    }
}

void UsbQuickTime::OnAudioFormat(int channels, int, int sampleRate) {
    if (!IsUsableAudioFormat(channels, sampleRate))
        return;
    std::lock_guard<std::mutex> lock(m_formatMutex);
    if (m_audioStarted || m_finished || m_stop)
        return;
    m_audioStarted = true;
    m_audioStream.SetAudioFormat(sampleRate, channels, AV_CODEC_ID_PCM_S16LE, nullptr, 0);
    m_audioStream.Start();
}

void UsbQuickTime::OnAudioData(const uint8_t* data, int length) {
    if (!data || length <= 0 || m_stop)
        return;
    media::AVPacketPtr packet = CopyToPacket(data, length);
    if (!packet)
        return;
    packet->pts = 0;  // USB capture packets carry no time of their own
    // One attempt only, unlike video: when the ring stays full the audio packet is dropped and the
    // library's thread moves on.
    if (!m_audioRing.Push(packet.get(), 10))
        OutputDebugStringW(L"推送失败");
}

void UsbQuickTime::OnProgress(int percent, int) {
    if (m_usbListener)
        m_usbListener->OnProgress(percent);
}

void UsbQuickTime::OnUsbMuxd(bool start) {
    if (m_usbListener)
        m_usbListener->OnUsbMuxd(start);
}

}  // namespace IOS
