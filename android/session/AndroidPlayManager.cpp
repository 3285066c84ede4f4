#include "android/session/AndroidPlayManager.h"

#include <cstdint>

#include "foundation/utility/winutil/ScrcpyCodec.h"
#include "platform/SocketTypes.h"

namespace Android {

namespace {
constexpr wchar_t kTagApp[] = L"msg:app";
constexpr wchar_t kTagVideo[] = L"msg:video";
constexpr wchar_t kTagAudio[] = L"msg:audio";

uint32_t BigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Shut down first, so that a thread blocked in a receive on it wakes up (closing
// alone does not wake it on Linux); the descriptor is closed after the joins.
void ShutdownIfValid(CTcpSocket& socket) {
    if (socket.IsValid()) socket.Shutdown(SD_BOTH);
}

void CloseAndForget(CTcpSocket& socket) {
    if (socket.IsValid()) socket.Close();
    socket = CTcpSocket();
}
}  // namespace

AndroidPlayManager::AndroidPlayManager() { InstallEndCallbacks(); }

AndroidPlayManager::~AndroidPlayManager() {
    // The owner has joined; this only keeps a forgotten worker from outliving us.
    Join();
}

void AndroidPlayManager::InstallEndCallbacks() {
    m_video.SetEndCallback([this] { OnVideoEnd(); });
    m_audio.SetEndCallback([this] { OnAudioEnd(); });
}

void AndroidPlayManager::Start(bool usb) {
    std::unique_ptr<std::thread> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = std::move(m_worker);
    }
    if (old) old->join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_videoSocket = CTcpSocket();
    m_audioSocket = CTcpSocket();
    m_controlSocket = CTcpSocket();
    m_socketsSet = false;
    {
        std::lock_guard<std::mutex> reported(m_socketsMutex);
        m_startReported = false;
    }
    m_stopping = false;
    m_streamPending = false;
    m_worker = std::make_unique<std::thread>([this, usb] { Run(usb); });
}

void AndroidPlayManager::SetSockets(CTcpSocket video, CTcpSocket audio, CTcpSocket control) {
    // Signalled under the lock: once the runner has the sockets, the session
    // may be stopped and deleted, and this thread must be done with it by then.
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    m_videoSocket = video;
    m_audioSocket = audio;
    m_controlSocket = control;
    m_socketsSet = true;
    m_socketsSignal.notify_all();
}

void AndroidPlayManager::SetWifiLink(IWifiSessionLink* link, CTcpSocket linkSocket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wifiLink = link;
    m_linkSocket = linkSocket;
    if (!m_wifiLink) {
        // The media connections are complete (or the link gave up): an
        // unsent request has nothing left to ask for.
        m_streamPending = false;
        return;
    }
    // The frame may be closed before the link has attached itself (the link
    // attaches after the page's OnConnect returns): the stop's close request
    // goes out now, or the phone's first connection would stay open.
    if (m_stopping) {
        m_streamPending = false;
        m_wifiLink->RequestClose(m_linkSocket);
        return;
    }
    // The frame may ask before the link has attached itself: the kept request
    // goes out now, once.
    if (m_streamPending) {
        m_streamPending = false;
        m_wifiLink->RequestStream(m_linkSocket);
    }
}

void AndroidPlayManager::RequestWifiStream() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    if (m_wifiLink)
        m_wifiLink->RequestStream(m_linkSocket);
    else
        m_streamPending = true;
}

void AndroidPlayManager::Run(bool usb) {
    {
        std::unique_lock<std::mutex> lock(m_socketsMutex);
        m_socketsSignal.wait(lock, [this] { return m_socketsSet.load(); });
    }
    const std::wstring tag = StartStreams(usb);
    if (!tag.empty()) {
        if (m_listener) m_listener->OnError(tag);
        StopStreams();
    }
    if (m_listener) {
        m_listener->OnConnectFinished();
        m_listener->OnVolume(100);
    }
    {
        std::lock_guard<std::mutex> lock(m_socketsMutex);
        m_startReported = true;
    }
    m_startReportedSignal.notify_all();
}

std::wstring AndroidPlayManager::StartStreams(bool usb) {
    if (!m_videoSocket.IsValid() || !m_audioSocket.IsValid() || (usb && !m_controlSocket.IsValid()))
        return kTagApp;
    if (!m_video.ReadHeader(m_videoSocket, usb, m_headerTimeoutMs)) return kTagVideo;
    int audioCodec = 0;
    if (usb) {
        uint8_t codec[4];
        if (m_audioSocket.RecvTimeout(codec, sizeof(codec), m_headerTimeoutMs) != static_cast<int>(sizeof(codec)))
            return kTagAudio;
        audioCodec = WinUtil::ScrcpyToAVCodecID(BigEndian32(codec));
        if (!m_audio.SetScrcpyCodec(m_audioSocket, audioCodec)) return kTagAudio;
    } else {
        uint8_t header[12];
        if (m_audioSocket.RecvTimeout(header, sizeof(header), m_headerTimeoutMs) != static_cast<int>(sizeof(header)))
            return kTagApp;
        if (!m_audio.ReadCompanionHeader(m_audioSocket, header)) return kTagApp;
    }
    m_video.Start();
    // A codec the PC does not know (or none) leaves the session without sound; no error.
    if (!usb || audioCodec != 0) m_audio.Start();
    if (usb) {
        m_control.SetSocket(m_controlSocket);
        m_control.Start();
    }
    return std::wstring();
}

void AndroidPlayManager::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streamPending = false;
    if (m_wifiLink) m_wifiLink->RequestClose(m_linkSocket);
    StartStopWorkerLocked();
}

void AndroidPlayManager::OnVideoEnd() { OnStreamEnd(kTagVideo); }

void AndroidPlayManager::OnAudioEnd() { OnStreamEnd(kTagAudio); }

void AndroidPlayManager::WaitStartReported() {
    // Streams run only once the runner has started them, and the runner
    // reports right after that, waiting for nothing: this wait is short.
    std::unique_lock<std::mutex> lock(m_socketsMutex);
    m_startReportedSignal.wait(lock, [this] { return m_startReported; });
}

void AndroidPlayManager::OnStreamEnd(const wchar_t* tag) {
    // A phone that closes its streams at once must not look like a failed
    // start: its end comes after the start, as it happened.
    WaitStartReported();
    if (m_listener) m_listener->OnError(tag);
    std::lock_guard<std::mutex> lock(m_mutex);
    StartStopWorkerLocked();
}

void AndroidPlayManager::StartStopWorkerLocked() {
    if (m_stopping.exchange(true)) return;
    // The runner may still wait for its sockets or read headers: the new worker
    // waits for it before it stops anything.
    std::shared_ptr<std::thread> previous(m_worker.release());
    m_worker = std::make_unique<std::thread>([this, previous] {
        if (previous) previous->join();
        StopStreams();
    });
}

void AndroidPlayManager::Join() {
    std::unique_ptr<std::thread> worker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        worker = std::move(m_worker);
    }
    if (worker) worker->join();
}

void AndroidPlayManager::StopStreams() {
    // The stops below end the receive loops; they are no errors to report.
    m_video.SetEndCallback([] {});
    m_audio.SetEndCallback([] {});
    m_video.RequestStop();
    m_audio.RequestStop();
    m_control.RequestStop();
    ShutdownIfValid(m_videoSocket);
    ShutdownIfValid(m_audioSocket);
    ShutdownIfValid(m_controlSocket);
    m_video.Stop();
    m_audio.Stop();
    m_control.Stop();
    CloseAndForget(m_videoSocket);
    CloseAndForget(m_audioSocket);
    CloseAndForget(m_controlSocket);
    InstallEndCallbacks();
    if (m_listener) m_listener->OnStopped();
}

}  // namespace Android
