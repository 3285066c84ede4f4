#pragma once
// SPageDevice: the device page of the main window ("page_device"). It scans
// for phones on USB (adb devices, iPhones), lists them with the sessions the
// other pages announce, starts and ends USB mirroring when a row is clicked,
// and runs the setup helper for an iPhone's access rule and the usbmuxd
// check the iPhone capture needs.
//
// Threads: everything runs on the UI thread except the scan task, the helper
// job and the usbmuxd start (std::async each); they report only by calls
// posted to the main window, which run while the page is alive and not
// stopping. Stop and IsStopped are called from the main window's closing
// thread. Every wait is bounded.
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "android/adb/AdbDeviceList.h"
#include "app/pages/CPageHandlerBase.h"
#include "app/pages/DeviceAdapter.h"
#include "app/pages/DevicePageHost.h"
#include "foundation/process/CChildProcess.h"
#include "ios/usb/UsbIPhoneList.h"
#include "platform/UdevMonitor.h"

namespace SOUI {
class SListView;
}

class SPageDevice : public CPageHandlerBase {
public:
    static constexpr UINT_PTR kScanTimerId = 55;
    static constexpr int kScanCountdown = 10;
    static constexpr uint16_t kUsbMuxdPort = 27015;

    SPageDevice(IDevicePageHost* host, IDeviceFrameOps* frames);
    ~SPageDevice() override;

    void Init(SOUI::SWindow* root) override;
    void Stop() override;
    bool IsStopped() override;
    int OnEvent(SOUI::EventArgs* evt) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // The row whose frame is `frame` (and that has not failed) takes the
    // state; true when found. A USB row back at idle forgets its frame and
    // has usbmuxd checked again.
    bool UpdateItemState(SDlgFrame* frame, int state);
    void Scan(bool force);

    DeviceAdapter* GetAdapter() const { return m_adapter; }
    int ScanCountdown() const { return m_countdown; }
    bool IsUsbMuxdHeld() const { return m_usbmuxd == UsbMuxdState::Running; }
    bool IsUsbMuxdStarting() const { return m_usbmuxd == UsbMuxdState::Starting; }
    // UI thread: a scan task runs or its report has not been handled yet.
    bool IsScanPending() const { return m_scanReporting; }

    // Before Init (tests): the setup helper to run (default "kelprep" beside
    // the program), the bound of a helper run, the port usbmuxd needs, the
    // bound of the usbmuxd start.
    void SetKelprepPath(const std::wstring& path) { m_kelprepPath = path; }
    void SetHelperLimit(std::chrono::milliseconds limit) { m_helperLimit = limit; }
    void SetUsbMuxdPort(uint16_t port) { m_usbmuxdPort = port; }
    // Whether the udev monitor runs (false where udev cannot be watched).
    bool IsWatchingDevices() const { return m_udev.IsRunning(); }

    // The texts of the helper results.
    static constexpr const wchar_t* kDriverInstalledText = L"苹果驱动安装完成，请解锁手机进行配对连接！";
    static constexpr const wchar_t* kDriverInstallFailedText = L"苹果驱动安装失败，请重新插入手机后重试！";
    static constexpr const wchar_t* kDriverRestoredText = L"苹果驱动还原完毕，请重启电脑！";
    static constexpr const wchar_t* kDriverRestoreFailedText = L"苹果驱动还原失败，请稍后重试！";

private:
    enum class UsbMuxdState { None, Starting, Running };

    void ScanTask();
    void OnTimer(UINT_PTR id, bool fromScanTask);
    void OnDeviceChange(WPARAM event);
    // An Android debug interface is attached that adb cannot open.
    static bool HasProblemAdbDevice();
    void UpdateDeviceCount();
    void OnDeviceListUpdate(const DeviceListItem* item);
    void ConnectUsbDevice(WPARAM ticket);
    void ConnectIPhone(DeviceListItem& item);
    void StartMirror(int position);
    bool OnSessionStarted(SDlgFrame* frame);
    bool OnSessionStopped(SDlgFrame* frame);
    bool OnDisconnectText(const wchar_t* reason, SDlgFrame* frame);
    bool OnFrameFinished(SDlgFrame* frame);
    bool HasFrame(SDlgFrame* frame);

    // Helper processes.
    void InstallIPhoneDriver(std::wstring serial);
    bool HelperJobRunning();
    void OnDriverInstalled(bool ok);
    void OnDriverRestored(bool ok);
    void UpdateRestoreButton();
    void StartUsbMuxd();
    // Worker: true once the system's usbmuxd runs (started when it does not).
    bool EnsureUsbMuxdRuns();
    void OnUsbMuxd(bool start);
    void ReportPortConflicts();

    // Runs call on the UI thread later, unless the page is gone or stopping.
    void PostToPage(std::function<void()> call);
    // A box with the title "提示", modal over the main window; its result.
    int ShowBox(const wchar_t* text, const wchar_t* okText, const wchar_t* noText);

    IDevicePageHost* m_host;
    IDeviceFrameOps* m_frames;
    HWND m_mainHwnd = nullptr;
    SOUI::SListView* m_listView = nullptr;
    DeviceAdapter* m_adapter = nullptr;
    Android::AdbDeviceList m_adbList;
    IOS::UsbIPhoneList m_iPhoneList;
    platform::UdevMonitor m_udev;

    std::mutex m_frameLock;  // guards m_frameTable (Stop reads it on the closing thread)
    std::map<SDlgFrame*, SDlgPlayWnd*> m_frameTable;

    int m_countdown = 0;
    std::mutex m_scanLock;  // guards m_scanTask
    std::future<void> m_scanTask;
    bool m_scanReporting = false;  // UI thread: the task's own timer message is still on its way
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_refreshIPhonesOnce{true};
    std::atomic<int> m_devicesChanged{0};

    std::future<void> m_helperJob;
    bool m_helperRunning = false;  // UI thread: a helper job started, its result not handled yet
    std::unique_ptr<CChildProcess> m_helperProcess;
    std::wstring m_kelprepPath;
    std::chrono::milliseconds m_helperLimit{std::chrono::minutes(3)};

    UsbMuxdState m_usbmuxd = UsbMuxdState::None;
    std::future<void> m_usbmuxdJob;
    uint16_t m_usbmuxdPort = kUsbMuxdPort;
    std::set<pid_t> m_reportedConflicts;

    // Shared with the posted calls: false once the page is destroyed.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
