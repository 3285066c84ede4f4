#include "android/usb/USBServerManager.h"

#include <chrono>

#include "android/adb/AdbCommand.h"
#include "foundation/utility/FileUtil.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/SocketTypes.h"

namespace Android {

namespace {

constexpr int kPushAttempts = 10;
constexpr int kPushRetryPauseMs = 100;
constexpr int kAcceptSliceMs = 100;
constexpr int kWatchPollMs = 100;
constexpr int kServerResourceId = 118;

constexpr wchar_t kTextPushFailed[] = L"推送投屏软件失败";
constexpr wchar_t kTextNoPort[] = L"服务端口无法开启";
constexpr wchar_t kTextServerFailed[] = L"scrcpy服务启动异常";

bool RunToSuccess(std::unique_ptr<CChildProcess> process, int timeoutMs, const std::atomic<bool>* stop) {
    if (!process) return false;
    DWORD code = 1;
    return AdbWait(*process, timeoutMs, stop, &code) == AdbEnd::Exited && code == 0;
}

}  // namespace

USBServerManager::~USBServerManager() { Stop(); }

void USBServerManager::Start(std::wstring serial, std::wstring deviceName) {
    Stop();
    m_params.serial = std::move(serial);
    m_deviceName = std::move(deviceName);
    m_thread = std::make_unique<std::thread>([this] { Run(); });
}

void USBServerManager::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
    }
    m_stopAsked.notify_all();
    if (m_thread) {
        m_thread->join();
        m_thread.reset();
    }
    m_listenSocket = CTcpSocket();  // the thread has closed it
    m_stop = false;
    m_listenClosable = true;
}

bool USBServerManager::StartCompanionApp() {
    const AdbResult r = AdbExec(m_params.serial, {L"shell", L"am", L"start", L"vid.ed.evuveduraz/.MainActivity"},
                                kAdbCommandTimeoutMs);
    return r.Succeeded();
}

void USBServerManager::Progress(int percent) {
    if (m_listener) m_listener->OnProgress(percent);
}

void USBServerManager::Run() {
    std::wstring error;
    CTcpSocket video, audio, control;
    bool tunnelOpen = false;
    Progress(25);
    if (!PushServer()) {
        error = kTextPushFailed;
    } else {
        Progress(50);
        tunnelOpen = OpenTunnel();
        if (!tunnelOpen) {
            error = kTextNoPort;
        } else {
            Progress(75);
            m_serverProcess = StartServer();
            if (!m_serverProcess) {
                error = kTextServerFailed;
            } else {
                Progress(100);
                // The server connects in this order; a missing connection
                // stays invalid and the session reports it.
                video = AcceptConnection();
                audio = AcceptConnection();
                control = AcceptConnection();
                CloseListenSocket();
            }
        }
    }
    if (m_listener) m_listener->OnServerReady(&video, &control, &audio, &error, m_deviceName);

    // Watched in slices until it ends; a stop ends the wait at once instead
    // of at the end of a slice.
    while (m_serverProcess && !m_serverProcess->WaitFor(0, nullptr)) {
        std::unique_lock<std::mutex> lock(m_stopMutex);
        if (m_stopAsked.wait_for(lock, std::chrono::milliseconds(kWatchPollMs), [this] { return Stopping(); })) break;
    }
    CleanUp(tunnelOpen);
    CloseListenSocket();
}

void USBServerManager::CleanUp(bool tunnelOpen) {
    if (m_serverProcess) m_serverProcess->Terminate();
    std::shared_ptr<CChildProcess> server(std::move(m_serverProcess));
    // A tunnel left behind would keep the phone's socket pointing at a port
    // that nobody serves; it goes whether or not the server started. Not cut
    // short by the stop flag: the removal is part of stopping.
    auto work = [server, serial = m_params.serial, port = m_port.load(), tunnelOpen] {
        if (server) server->Wait(true, nullptr);
        if (tunnelOpen) RunToSuccess(AdbReverseRemove(serial, port, kSocketName), kAdbCommandTimeoutMs, nullptr);
    };
    if (m_cleanup)
        m_cleanup->Add(m_params.serial, std::move(work));
    else
        work();
}

bool USBServerManager::PushServer() {
    std::wstring folder = m_programDir;
    if (folder.empty() && !GetModuleDir(folder)) folder.clear();
    PathFormatDir(folder);
    const std::wstring beside = folder + kLocalServerFile;
    for (int attempt = 0; attempt < kPushAttempts && !Stopping(); ++attempt) {
        std::wstring local = beside;
        if (!FileExists(beside)) {
            // The copy built into the program, written out afresh each time.
            const std::wstring tempDir = WinUtil::GetTempDir();
            WinUtil::CreateDirs(tempDir);
            local = tempDir + L"scrcpy-server.apk";
            if (!WinUtil::SaveResToFile(L"APK", kServerResourceId, local)) return false;
        }
        std::unique_ptr<CChildProcess> push = AdbPush(m_params.serial, local, kRemoteServerPath);
        if (!push) return false;
        DWORD code = 1;
        const AdbEnd end = AdbWait(*push, kAdbPushTimeoutMs, &m_stop, &code);
        if (end == AdbEnd::Exited && code == 0) return true;
        if (end == AdbEnd::Stopped) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPushRetryPauseMs));
    }
    return false;
}

bool USBServerManager::OpenTunnel() {
    const std::wstring& serial = m_params.serial;
    // An earlier run's removal of this phone's tunnel, still on its way, would
    // remove the one made now.
    if (m_cleanup && !m_cleanup->WaitIdle(serial, &m_stop)) return false;
    for (uint32_t port = kFirstPort; port < static_cast<uint32_t>(kFirstPort) + kPortCount && !Stopping(); ++port) {
        const uint16_t p = static_cast<uint16_t>(port);
        if (!RunToSuccess(AdbReverse(serial, p, kSocketName), kAdbCommandTimeoutMs, &m_stop)) return false;
        m_listenSocket = CTcpSocket::Listen(0x7F000001, p, 3);
        if (m_listenSocket.IsValid()) {
            m_port = p;
            return true;
        }
        RunToSuccess(AdbReverseRemove(serial, p, kSocketName), kAdbCommandTimeoutMs, &m_stop);
    }
    return m_listenSocket.IsValid();
}

std::unique_ptr<CChildProcess> USBServerManager::StartServer() {
    std::vector<std::wstring> arguments;
    if (!m_params.BuildServerArguments(arguments)) return nullptr;
    return AdbRun(m_params.serial, arguments, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

CTcpSocket USBServerManager::AcceptConnection() {
    // In slices, so that Stop does not wait for the whole time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_acceptTimeoutMs);
    while (!Stopping()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        const auto sliceStart = std::chrono::steady_clock::now();
        CTcpSocket s = m_listenSocket.AcceptTimeout(static_cast<int>(std::min<long long>(left, kAcceptSliceMs)));
        if (s.IsValid()) return s;
        // A listener in error returns at once; do not spin on it.
        if (std::chrono::steady_clock::now() - sliceStart < std::chrono::milliseconds(kAcceptSliceMs / 2))
            std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptSliceMs / 2));
    }
    return CTcpSocket();
}

void USBServerManager::CloseListenSocket() {
    if (m_listenSocket.IsValid() && m_listenClosable.exchange(false)) {
        m_listenSocket.Shutdown(SD_BOTH);
        m_listenSocket.Close();
    }
}

}  // namespace Android
