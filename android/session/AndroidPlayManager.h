#pragma once
// One mirroring session with one Android phone: owns its video, audio and
// control streams, the three sockets they run on, and one worker thread that
// first runs the session runner (read the stream headers, start the streams)
// and later the stop sequence. Reports to an IServerNotifyEvent.
//
// Calling order: SetListener, SetAudioTimeout, sinks added to the streams,
// Start; then (another thread) SetSockets once; for Wi-Fi also SetWifiLink and
// RequestWifiStream before the sockets arrive; at the end Stop, Join, delete.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "android/control/AndroidPlayControlStream.h"
#include "android/session/IServerNotifyEvent.h"
#include "android/session/IWifiSessionLink.h"
#include "android/stream/AndroidPlayAudioStream.h"
#include "android/stream/AndroidPlayVideoStream.h"
#include "foundation/net/CTcpSocket.h"

namespace Android {

class AndroidPlayManager {
public:
    static constexpr int kHeaderTimeoutMs = 3000;

    AndroidPlayManager();
    // Destroys the members only; the owner has called Stop and Join.
    ~AndroidPlayManager();
    AndroidPlayManager(const AndroidPlayManager&) = delete;
    AndroidPlayManager& operator=(const AndroidPlayManager&) = delete;

    // UI thread, before Start.
    void SetListener(IServerNotifyEvent* listener) { m_listener = listener; }
    void SetAudioTimeout(int ms) { m_audio.SetRecvTimeout(ms); }
    // UI thread, before Start: how long each header read may wait in silence
    // (3000 ms unless a caller such as a test wants it shorter).
    void SetHeaderTimeout(int ms) { m_headerTimeoutMs = ms; }

    // UI thread (or the Wi-Fi link's loop). Starts the session runner on the
    // worker; usb picks the road (scrcpy server with a control connection, or
    // the companion app without one).
    void Start(bool usb);
    // USB server thread or Wi-Fi link loop: hands the sockets over (the session
    // owns them from now on) and releases the runner. Once per Start.
    void SetSockets(CTcpSocket video, CTcpSocket audio, CTcpSocket control);
    // Wi-Fi link loop; takes the mutex.
    void SetWifiLink(IWifiSessionLink* link, CTcpSocket linkSocket);
    // UI thread; takes the mutex. Asked before the link has attached, the
    // request is kept and sent once when SetWifiLink brings the link.
    void RequestWifiStream();
    // Teardown thread: starts the stop sequence once; does not wait for it.
    void Stop();
    // Teardown thread, after Stop: waits for the worker.
    void Join();

    AndroidPlayVideoStream& VideoStream() { return m_video; }
    AndroidPlayAudioStream& AudioStream() { return m_audio; }
    AndroidPlayControlStream& ControlStream() { return m_control; }

private:
    void Run(bool usb);
    // Returns the failure tag, or an empty text when the streams are running.
    std::wstring StartStreams(bool usb);
    void OnVideoEnd();
    void OnAudioEnd();
    void OnStreamEnd(const wchar_t* tag);
    void WaitStartReported();
    // Under the mutex: the first caller (Stop or a stream end) hands the old
    // worker to a new one that joins it and then runs the stop sequence. Flag
    // and pointer change in one step, so Join always finds the thread it must
    // wait for, never a pointer that another thread is about to set.
    void StartStopWorkerLocked();
    void StopStreams();
    void InstallEndCallbacks();

    AndroidPlayVideoStream m_video;
    AndroidPlayAudioStream m_audio;
    AndroidPlayControlStream m_control;
    CTcpSocket m_audioSocket;
    CTcpSocket m_videoSocket;
    CTcpSocket m_controlSocket;
    IServerNotifyEvent* m_listener = nullptr;
    IWifiSessionLink* m_wifiLink = nullptr;
    CTcpSocket m_linkSocket;
    // Under m_mutex: a stream request made while no link was attached.
    bool m_streamPending = false;
    std::unique_ptr<std::thread> m_worker;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_socketsSet{false};
    std::mutex m_mutex;
    // The runner waits for the sockets on its own lock: it never takes m_mutex.
    std::mutex m_socketsMutex;
    std::condition_variable m_socketsSignal;
    // Under m_socketsMutex: the runner has reported the start (OnConnectFinished
    // and OnVolume). A stream that ends before that reports its end only
    // after it, so that the listener never hears of an end before the start.
    bool m_startReported = false;
    std::condition_variable m_startReportedSignal;
    int m_headerTimeoutMs = kHeaderTimeoutMs;
};

}  // namespace Android
