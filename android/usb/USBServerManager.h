#pragma once
// The USB road of one Android session: copies the scrcpy server to the phone,
// opens the adb reverse tunnel from the phone's abstract socket to a listener
// on 127.0.0.1, starts the server, accepts its video, audio and control
// connections, hands them to the listener, and watches the server until it
// ends or the manager is stopped; then ends it and removes the tunnel. With a
// clean-up queue, the end of a run only kills the server's adb and leaves the
// reaping and the tunnel's removal to the queue, and a run waits for its
// phone's earlier clean-up before it opens a tunnel.
//
// One server thread per manager. Start, Stop and the destructor run on the
// owner's thread (UI or the frame's teardown thread) and join the server
// thread; listener calls come from the server thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "android/session/IUsbNotify.h"
#include "android/usb/AdbCleanupQueue.h"
#include "android/usb/ScrcpyServerParams.h"
#include "foundation/net/CTcpSocket.h"
#include "foundation/process/CChildProcess.h"

namespace Android {

class USBServerManager {
public:
    static constexpr uint16_t kFirstPort = 43490;
    static constexpr uint16_t kPortCount = 100;
    static constexpr int kAcceptTimeoutMs = 15000;
    static constexpr const wchar_t* kSocketName = L"scrcpy_001ff000";
    static constexpr const wchar_t* kRemoteServerPath = L"/data/local/tmp/scrcpy-server.jar";
    static constexpr const wchar_t* kLocalServerFile = L"scrcpy/scrcpy-server-release.apk";

    USBServerManager() = default;
    ~USBServerManager();
    USBServerManager(const USBServerManager&) = delete;
    USBServerManager& operator=(const USBServerManager&) = delete;

    // Owner's thread, while stopped.
    void SetListener(IUsbNotify* listener) { m_listener = listener; }
    ScrcpyServerParams& Params() { return m_params; }
    // Owner's thread, while stopped (tests): the folder searched for
    // "scrcpy/scrcpy-server-release.apk" instead of the program's own, and
    // the wait for each of the server's connections.
    void SetProgramDir(const std::wstring& folder) { m_programDir = folder; }
    void SetAcceptTimeout(int ms) { m_acceptTimeoutMs = ms; }
    // Owner's thread, while stopped: the queue that ends this manager's runs;
    // none: each run cleans up itself before its thread ends.
    void SetCleanupQueue(std::shared_ptr<AdbCleanupQueue> queue) { m_cleanup = std::move(queue); }

    // Owner's thread: stops a previous run completely, then starts a new one.
    void Start(std::wstring serial, std::wstring deviceName);
    // Owner's thread: ends the run (the server, the tunnel, the listener) and
    // joins the server thread. Every wait of the run looks at the stop flag.
    void Stop();

    // Starts the companion app on the phone; true when adb ended with 0.
    bool StartCompanionApp();

    // The tunnel port of the current or last run; 0 before one worked.
    uint16_t Port() const { return m_port.load(); }

private:
    void Run();
    bool PushServer();
    bool OpenTunnel();
    std::unique_ptr<CChildProcess> StartServer();
    CTcpSocket AcceptConnection();
    void CleanUp(bool tunnelOpen);
    void CloseListenSocket();
    void Progress(int percent);
    bool Stopping() const { return m_stop.load(); }

    ScrcpyServerParams m_params;
    std::atomic<uint16_t> m_port{0};
    IUsbNotify* m_listener = nullptr;
    std::atomic<bool> m_listenClosable{true};
    std::unique_ptr<std::thread> m_thread;
    CTcpSocket m_listenSocket;
    std::unique_ptr<CChildProcess> m_serverProcess;
    std::atomic<bool> m_stop{false};
    // Stop sets m_stop under this lock and wakes the server watch at once.
    std::mutex m_stopMutex;
    std::condition_variable m_stopAsked;
    std::wstring m_deviceName;
    std::wstring m_programDir;
    int m_acceptTimeoutMs = kAcceptTimeoutMs;
    std::shared_ptr<AdbCleanupQueue> m_cleanup;
};

}  // namespace Android
