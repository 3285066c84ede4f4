#pragma once
// The main window's iPhone page ("page_ios"). It owns the AirPlay receiver
// and is its listener; before the receiver starts it makes sure the Bonjour
// service (avahi-daemon here) exists and runs, and otherwise offers to install
// or start it through the setup helper. It starts the receiver on a start
// thread under "[Zv]" + the computer's name (cut to 20 characters), admits or
// refuses connecting iPhones, has the main window make a mirror frame for
// each AirPlay session and tracks those frames until they are destroyed.
//
// Threads: the UI thread for Init, StartAirPlay, the Bonjour check and its
// boxes, and the window messages; the receiver's library threads for
// OnConnectQuery, OnSessionStart and OnSessionEnd; the start thread; the main
// window's closing thread for Stop and IsStopped. The frame table
// (PageFrames) and the known-device table are each guarded by a mutex; no
// operation spans both.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/pages/CPageHandlerBase.h"
#include "app/pages/PageFrames.h"
#include "ios/airplay/AirPlayServerManager.h"
#include "ios/airplay/IAirPlayConnectNotify.h"

class CChildProcess;
class IPageMainWindow;
class SDlgFrame;
class SDlgPlayWnd;

class SPageIOS : public CPageHandlerBase, public IOS::IAirPlayConnectNotify {
public:
    static constexpr UINT_PTR kBonjourTimerId = 56;
    static constexpr UINT kBonjourTimerMs = 1000;
    static constexpr int kBonjourNotReady = -22;
    static constexpr const wchar_t* kBonjourService = L"Bonjour Service";
    // The longest a single IsStopped call waits for a start still running.
    static constexpr std::chrono::milliseconds kStartThreadWait{100};

    SPageIOS();
    // Ends a Bonjour job still running, joins the start thread; the receiver
    // then waits for its own stop.
    ~SPageIOS() override;
    SPageIOS(const SPageIOS&) = delete;
    SPageIOS& operator=(const SPageIOS&) = delete;

    // The main window the page reports to; when none is set before Init,
    // Init looks for it as the container of the page's root.
    void SetMainWindow(IPageMainWindow* main) { m_main = main; }
    void Init(SOUI::SWindow* root) override;
    // UI thread: 0 when the start thread was started, -22 when Bonjour is not
    // ready (a box was shown or a Bonjour job is under way).
    int StartAirPlay();
    // UI thread: the settings' resolution becomes the receiver's mirror size.
    void ApplyMirrorSettings();

    void Stop() override;
    bool IsStopped() override;
    int OnEvent(SOUI::EventArgs* evt) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // The receiver's threads.
    bool OnConnectQuery(int connectionId, const char* data, int length) override;
    IOS::AirPlayPlayManager* OnSessionStart(int id, const std::wstring* deviceName) override;
    void OnSessionEnd(int id) override;

    // "[Zv]" + the computer's name in UTF-8, cut to its first 20 characters
    // with "..." added when something was cut.
    static std::string ReceiverName(const std::wstring& computerName);
    static std::string Utf8Truncate(const std::string& text, size_t characters);

    // Tests and the main window.
    IOS::AirPlayServerManager& Receiver() { return m_receiver; }
    const std::string& GetReceiverName() const { return m_receiverName; }
    int GetMirrorWidth() const { return m_mirrorWidth; }
    int GetMirrorHeight() const { return m_mirrorHeight; }
    bool HasBonjourJob() const { return m_bonjourJob != nullptr; }
    std::wstring BonjourJobCommandLine() const;
    size_t FrameCount() { return m_frames.Count(); }
    size_t KnownDeviceCount();
    // The setup helper's path (beside the program); tests may point it elsewhere.
    void SetHelperPath(const std::wstring& path) { m_helperPath = path; }

private:
    int CheckBonjour();
    void RunBonjourHelper(int kind);
    void StartThreadProc();
    bool OnServerResult(WPARAM wParam, LPARAM result);
    bool OnSessionStarted(SDlgFrame* frame);
    bool OnBonjourTimer(UINT_PTR id);
    void ShowLoading(bool show, const wchar_t* tip = nullptr);
    // Waits up to wait for the start thread; joins it when it has ended.
    bool JoinStartThread(std::chrono::milliseconds wait);
    HWND MainHwnd() const;

    IOS::AirPlayServerManager m_receiver;
    IPageMainWindow* m_main = nullptr;
    SOUI::SWindow* m_loading = nullptr;
    std::unique_ptr<CChildProcess> m_bonjourJob;
    std::wstring m_helperPath;
    std::string m_receiverName;
    int m_mirrorWidth = 1920;
    int m_mirrorHeight = 1080;

    std::unique_ptr<std::thread> m_startThread;
    std::mutex m_startLock;
    std::condition_variable m_startEnded;
    bool m_startDone = false;  // guarded by m_startLock

    PageFrames m_frames{true};
    std::mutex m_knownLock;  // guards m_knownDevices (library threads)
    std::multimap<std::vector<uint8_t>, int> m_knownDevices;
};
