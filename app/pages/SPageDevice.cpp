#include "app/pages/SPageDevice.h"

#include <unistd.h>

#include <algorithm>

#include "app/frame/FrameConnectionTexts.h"
#include "app/setting/MirrorSetting.h"
#include "foundation/system/ServiceControl.h"
#include "foundation/text/StringConvert.h"
#include "foundation/ui/UserMessages.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "ios/usb/WdiHelper.h"
#include "platform/TcpPortOwners.h"
#include "platform/UsbAdbAccess.h"
#include "platform/WinMessage.h"
#include "shell/statistics/CBLLCollectReport.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SEvents.h"
#include "uikit/soui/SListView.h"

using namespace SOUI;
using FrameConnection::CapDeviceName;
using FrameConnection::FillPlaceholder;

namespace {

constexpr uint16_t kAppleVid = 0x05AC;
// The system's usbmuxd stands in for the program's own.
constexpr const wchar_t* kUsbMuxdService = L"Apple Mobile Device Service";
constexpr std::chrono::milliseconds kHelperPollStep{200};
constexpr std::chrono::seconds kUsbMuxdStartLimit{30};

bool Ready(const std::future<void>& f) {
    return !f.valid() || f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::wstring DefaultKelprepPath() {
    std::wstring dir;
    if (!GetModuleDir(dir)) return L"kelprep";
    PathAddSlash(dir);
    return dir + L"kelprep";
}

}  // namespace

SPageDevice::SPageDevice(IDevicePageHost* host, IDeviceFrameOps* frames)
    : m_host(host), m_frames(frames), m_kelprepPath(DefaultKelprepPath()) {}

SPageDevice::~SPageDevice() {
    *m_alive = false;
    m_stopping = true;
    m_udev.Stop();
    m_adbList.Cancel();
    m_iPhoneList.SetExit();
    if (m_adapter) m_adapter->Release();
    m_adapter = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_scanLock);
        if (m_scanTask.valid()) m_scanTask.wait();
    }
    // The job sees the stop within one poll step and ends the helper itself
    // (it is the only thread that touches the holder while it runs).
    if (m_helperJob.valid()) m_helperJob.wait();
    m_helperProcess.reset();
    if (m_usbmuxdJob.valid()) m_usbmuxdJob.wait();
}

void SPageDevice::Init(SWindow* root) {
    CPageHandlerBase::Init(root);
    m_mainHwnd = m_host->GetHwnd();
    m_listView = root ? root->FindChildByName2<SListView>(L"lv_devicelist") : nullptr;
    m_adapter = new DeviceAdapter(m_listView);
    if (m_listView) m_listView->SetAdapter(m_adapter);
    m_udev.Start(m_mainHwnd);
    Scan(true);
    OnDeviceChange(DBT_DEVICEARRIVAL);
    StartUsbMuxd();
    UpdateRestoreButton();
}

void SPageDevice::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        for (const auto& entry : m_frameTable) ::PostMessageW(m_frames->FrameHwnd(entry.first), UM_CLOSE_FRAME, 0, 0);
    }
    m_adbList.Cancel();
    m_iPhoneList.SetExit();
    m_stopping = true;
}

bool SPageDevice::IsStopped() {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (!m_frameTable.empty()) return false;
    }
    std::lock_guard<std::mutex> lock(m_scanLock);
    return Ready(m_scanTask);
}

int SPageDevice::OnEvent(EventArgs* evt) {
    if (!evt || evt->GetID() != EVT_CMD || evt->nameFrom != SStringW(L"btn_flush")) return 0;
    // Only the page's own refresh control.
    for (SWindow* w = evt->Sender(); w; w = w->GetParent())
        if (w == m_pRoot) {
            Scan(true);
            return 1;
        }
    return 0;
}

BOOL SPageDevice::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    if (dwMsgMapID != 0) return FALSE;
    lResult = 0;
    auto* frame = reinterpret_cast<SDlgFrame*>(wParam);
    switch (uMsg) {
        case UM_CONNECT_USB_DEVICE: ConnectUsbDevice(wParam); return TRUE;
        case UM_SESSION_STARTED: return OnSessionStarted(frame);
        case UM_FRAME_FINISHED: return OnFrameFinished(frame);
        case UM_SESSION_STOPPED: return OnSessionStopped(frame);
        case WM_DEVICECHANGE: OnDeviceChange(wParam); return TRUE;
        case UM_DISCONNECT_TEXT:
            return OnDisconnectText(wParam ? reinterpret_cast<const std::wstring*>(wParam)->c_str() : nullptr,
                                    reinterpret_cast<SDlgFrame*>(lParam));
        case UM_DEVICE_LIST_UPDATE: OnDeviceListUpdate(reinterpret_cast<const DeviceListItem*>(wParam)); return TRUE;
        case UM_USBMUXD: OnUsbMuxd(wParam != 0); return TRUE;
        case UM_DRIVER_INSTALLED: OnDriverInstalled(wParam != 0); return TRUE;
        case UM_DRIVER_RESTORED: OnDriverRestored(wParam == 0); return TRUE;
        case WM_TIMER:
            OnTimer(static_cast<UINT_PTR>(wParam), false);
            return FALSE;  // every page may keep timers on the main window
        default: return FALSE;
    }
}

void SPageDevice::PostToPage(std::function<void()> call) {
    if (m_stopping) return;
    std::shared_ptr<bool> alive = m_alive;
    ::PostWindowCall(m_mainHwnd, [this, alive, call = std::move(call)] {
        if (*alive && !m_stopping) call();
    });
}

int SPageDevice::ShowBox(const wchar_t* text, const wchar_t* okText, const wchar_t* noText) {
    SDlgTipChina box(TR(L"提示", L"text"), TR(okText, L"text"), *noText ? TR(noText, L"text") : SStringW());
    box.AddText(TR(text, L"text"));
    return box.DoModal(m_mainHwnd);
}

// ---- scanning ----

void SPageDevice::Scan(bool force) {
    if (force) m_refreshIPhonesOnce = true;
    {
        std::lock_guard<std::mutex> lock(m_scanLock);
        // The task's own timer message has not been handled yet: it counts as
        // running, so that message starts no new task. Once it is handled the
        // task has nothing left but to return; a scan asked for in that moment
        // (a refresh) waits for it instead of being dropped.
        if (!m_scanReporting && !m_stopping) {
            if (m_scanTask.valid()) m_scanTask.wait();
            m_scanReporting = true;
            m_scanTask = std::async(std::launch::async, [this] { ScanTask(); });
        }
    }
    if (!m_adapter) return;
    std::vector<Android::AdbDevice> adb = m_adbList.GetDevices();
    adb.erase(std::remove_if(adb.begin(), adb.end(), [](const Android::AdbDevice& d) { return !d.ready; }), adb.end());
    m_adapter->Update(std::move(adb), m_iPhoneList.GetDevices(), force);
    UpdateDeviceCount();
}

void SPageDevice::ScanTask() {
    const bool once = m_refreshIPhonesOnce.exchange(false);
    m_adbList.Refresh(once);
    if (once || m_devicesChanged == 1) m_iPhoneList.Refresh();
    if (m_stopping) return;
    if (m_host->IsAutoWifiAdb()) m_adbList.AutoConnectWifi();
    PostToPage([this] { OnTimer(kScanTimerId, true); });
}

void SPageDevice::OnTimer(UINT_PTR id, bool fromScanTask) {
    if (id != kScanTimerId) return;
    Scan(false);
    if (fromScanTask) m_scanReporting = false;
    if (m_countdown-- == 1) ::KillTimer(m_mainHwnd, kScanTimerId);
}

void SPageDevice::OnDeviceChange(WPARAM event) {
    if (event != DBT_DEVNODES_CHANGED && event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    SWindow* link = m_host->FindMainChild(L"link_installdev");
    if (!link) return;
    if (HasProblemAdbDevice()) {
        link->SetAttribute(L"class", L"style_hrefred_text");
        link->SetWindowText(TR(L"存在未安装驱动设备", L"text"));
    } else {
        link->SetAttribute(L"class", L"style_href_text");
        link->SetWindowText(TR(L"已连接但无法识别设备？", L"text"));
    }
    ::SetTimer(m_mainHwnd, kScanTimerId, 1000, nullptr);
    m_devicesChanged = 1;
    m_countdown = kScanCountdown;
}

bool SPageDevice::HasProblemAdbDevice() { return platform::HasUnopenableAdbInterface(); }

void SPageDevice::UpdateDeviceCount() {
    if (!m_adapter) return;
    if (m_pRoot)
        if (SWindow* empty = m_pRoot->FindChildByName(L"wnd_device"))
            empty->SetVisible(m_adapter->GetCount() == 0 ? TRUE : FALSE, TRUE);
    SWindow* count = m_host->FindMainChild(L"btn_checkdevice");
    if (!count) return;
    const int usb = static_cast<int>(m_adapter->UsbItems().size());
    if (usb == 0) {
        count->SetVisible(FALSE, TRUE);
        return;
    }
    count->SetWindowText(FillPlaceholder(TR(L"已识别%d台设备", L"text"), std::to_wstring(usb)));
    count->SetVisible(TRUE, TRUE);
}

// ---- rows and sessions ----

bool SPageDevice::UpdateItemState(SDlgFrame* frame, int state) {
    // Rows without a frame never match: a record without one names no row.
    if (!frame || !m_adapter) return false;
    std::vector<DeviceListItem>& usb = m_adapter->UsbItems();
    for (size_t i = 0; i < usb.size(); ++i) {
        DeviceListItem& item = usb[i];
        if (item.frame != frame || item.state == DeviceListItem::kFailed) continue;
        if (state == DeviceListItem::kIdle) {
            item.frame = nullptr;
            OnUsbMuxd(false);
            OnUsbMuxd(true);
        }
        item.state = state;
        m_adapter->RedrawItem(static_cast<int>(i));
        return true;
    }
    std::vector<DeviceListItem>& sessions = m_adapter->SessionItems();
    for (size_t i = 0; i < sessions.size(); ++i) {
        DeviceListItem& item = sessions[i];
        if (item.frame != frame || item.state == DeviceListItem::kFailed) continue;
        if (state == DeviceListItem::kRemove) {
            sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(i));
            m_adapter->RedrawAll();
        } else {
            item.state = state;
            m_adapter->RedrawItem(static_cast<int>(usb.size() + i));
        }
        return true;
    }
    return false;
}

void SPageDevice::OnDeviceListUpdate(const DeviceListItem* item) {
    if (!item || !m_adapter) return;
    // A removal of a row that is not listed adds nothing.
    if (!UpdateItemState(item->frame, item->state) && !item->name.empty() && item->state != DeviceListItem::kRemove) {
        m_adapter->SessionItems().push_back(*item);
        m_adapter->RedrawAll();
    }
    UpdateDeviceCount();
}

bool SPageDevice::HasFrame(SDlgFrame* frame) {
    std::lock_guard<std::mutex> lock(m_frameLock);
    return frame && m_frameTable.count(frame) != 0;
}

void SPageDevice::ConnectUsbDevice(WPARAM ticket) {
    if (!m_adapter) return;
    const std::optional<DeviceAdapter::RowKey> key = m_adapter->TakeClick(ticket);
    if (!key) return;
    const int position = m_adapter->FindRow(*key);
    DeviceListItem* item = m_adapter->ItemAt(position);
    if (!item) return;  // the phone's row went away since the click
    if (!key->usb) {
        if (item->state == DeviceListItem::kRunning)
            ::PostMessageW(m_mainHwnd, UM_SHOW_FRAME, reinterpret_cast<WPARAM>(item->frame), 0);
        return;
    }
    if (item->state == DeviceListItem::kRunning) {
        if (HasFrame(item->frame)) ::PostMessageW(m_frames->FrameHwnd(item->frame), WM_CLOSE, 0, 0);
        return;
    }
    if (item->state != DeviceListItem::kIdle) return;  // connecting or failed: the button is disabled
    if (item->iPhone)
        ConnectIPhone(*item);
    else
        StartMirror(position);
}

void SPageDevice::ConnectIPhone(DeviceListItem& item) {
    // Copies: a box runs a message loop in which a scan may change the rows.
    const std::wstring serial = item.serial;
    const bool driverMissing = item.driverMissing;
    const bool paired = item.paired;
    if (HelperJobRunning()) {
        ShowBox(L"服务未完成，请耐心等待（如果超过3分钟，请重启电脑重试）", L"确认", L"");
        return;
    }
    // Apple's mobile-device service is this system's usbmuxd, which the
    // capture needs running: there is nothing to stop before a capture.
    if (driverMissing) {
        if (WinUtil::IsArm64()) {
            if (ShowBox(L"暂不支持arm64系统安装苹果驱动！", L"问题反馈", L"取消") == 1) m_host->ShowFeedbackDlg();
            return;
        }
        if (ShowBox(L"首次使用苹果USB投屏，需安装苹果驱动后才能进行投屏！", L"安装驱动", L"取消") == 1 &&
            !HelperJobRunning()) {
            m_helperRunning = true;
            m_helperProcess = std::make_unique<CChildProcess>();
            m_helperJob = std::async(std::launch::async, [this, serial] { InstallIPhoneDriver(serial); });
        }
        return;
    }
    if (!paired) {
        ShowBox(L"手机未完成配对！请在手机上点击信任并在配对后点击刷新。", L"确认", L"");
        return;
    }
    DeviceAdapter::RowKey key;
    key.serial = serial;
    StartMirror(m_adapter->FindRow(key));
}

void SPageDevice::StartMirror(int position) {
    const DeviceListItem* item = m_adapter->ItemAt(position);
    if (!item) return;
    DeviceAdapter::RowKey key;
    key.serial = item->serial;
    const std::wstring name = item->name;
    const bool iPhone = item->iPhone;

    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* playWnd = nullptr;
    ::SendMessageW(m_mainHwnd, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&playWnd),
                   reinterpret_cast<LPARAM>(&frame));
    if (!frame || !playWnd) return;  // refused; the main window said why
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_frameTable[frame] = playWnd;
    }
    if (iPhone) {
        m_frames->StartQuickTime(frame, name, key.serial);
    } else {
        int width = 0, height = 0;
        m_host->ResolutionSize(width, height);
        m_frames->StartAndroidUsb(frame, name, key.serial, width, height);
    }
    // Found again: making the frame may have run a message loop.
    const int now = m_adapter->FindRow(key);
    if (DeviceListItem* row = m_adapter->ItemAt(now)) {
        row->state = DeviceListItem::kConnecting;
        row->frame = frame;
        m_adapter->RedrawItem(now);
    }
    m_frames->ShowFrame(frame, false);
}

bool SPageDevice::OnSessionStarted(SDlgFrame* frame) {
    if (!HasFrame(frame)) return FALSE;
    m_frames->ShowFrame(frame, true);
    m_frames->SetFrameRate(frame, MirrorSetting::FrameRate(m_host->FrameRateIndex()));
    UpdateItemState(frame, DeviceListItem::kRunning);
    ReportMirrorSetting(m_host->ResolutionIndex(), m_host->FrameRateIndex(), m_frames->IsIPhone(frame));
    return TRUE;
}

bool SPageDevice::OnSessionStopped(SDlgFrame* frame) {
    if (!HasFrame(frame)) return FALSE;
    ReportMirrorUsage(m_frames->Usage(frame), m_frames->IsIPhone(frame));
    if (UpdateItemState(frame, DeviceListItem::kIdle)) m_frames->Close(frame);
    return TRUE;
}

bool SPageDevice::OnDisconnectText(const wchar_t* reason, SDlgFrame* frame) {
    if (!HasFrame(frame)) return FALSE;
    const int state = reason && *reason ? DeviceListItem::kFailed : DeviceListItem::kIdle;
    if (state == DeviceListItem::kFailed && m_frames->IsConnected(frame))
        ::SendMessageW(m_frames->FrameHwnd(frame), UM_CLOSE_FRAME, 0, 0);
    UpdateItemState(frame, state);
    return TRUE;
}

bool SPageDevice::OnFrameFinished(SDlgFrame* frame) {
    SDlgPlayWnd* playWnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        auto it = frame ? m_frameTable.find(frame) : m_frameTable.end();
        if (it == m_frameTable.end()) return FALSE;
        playWnd = it->second;
        m_frameTable.erase(it);
    }
    m_frames->Destroy(frame, playWnd);
    // A row whose session failed (a lost phone) kept the frame until now: it
    // may connect again, or goes when its phone is no longer listed.
    if (m_adapter) m_adapter->ForgetFrame(frame);
    if (m_adapter && !m_stopping) Scan(false);
    return TRUE;
}

// ---- helper processes ----

// Until its result is handled: the job posts the result as its last step, so
// its thread may not have returned yet when a click comes straight after it.
bool SPageDevice::HelperJobRunning() { return m_helperRunning; }

void SPageDevice::InstallIPhoneDriver(std::wstring serial) {
    // The serial is one argument of its own: no quoting, nothing a shell reads.
    const int started =
        m_helperProcess->StartShell(m_kelprepPath, {L"--type", L"install_libusbwin32", L"--serial", serial}, true);
    bool ok = false;
    if (started == CHILD_START_OK) {
        const auto deadline = std::chrono::steady_clock::now() + m_helperLimit;
        DWORD code = 1;
        bool ended = false;
        while (!(ended = m_helperProcess->WaitFor(static_cast<DWORD>(kHelperPollStep.count()), &code))) {
            // The program is closing or the helper hangs: cut it off. An
            // elevated helper may outlive its launcher; this wait does not.
            if (m_stopping || std::chrono::steady_clock::now() >= deadline) {
                m_helperProcess->Terminate();
                m_helperProcess->WaitFor(static_cast<DWORD>(kHelperPollStep.count()) * 10, &code);
                break;
            }
        }
        ok = ended && code == 0;
    }
    PostToPage([this, ok] {
        m_helperRunning = false;
        m_devicesChanged = 1;
        m_countdown = kScanCountdown;
        OnTimer(kScanTimerId, false);
        OnDriverInstalled(ok);
    });
}

void SPageDevice::OnDriverInstalled(bool ok) {
    UpdateRestoreButton();
    if (!ok) {
        ShowBox(kDriverInstallFailedText, L"确认", L"");
        return;
    }
    OnUsbMuxd(false);
    OnUsbMuxd(true);
    ShowBox(kDriverInstalledText, L"确认", L"取消");
}

void SPageDevice::OnDriverRestored(bool ok) {
    UpdateRestoreButton();
    if (ok)
        ShowBox(kDriverRestoredText, L"确认", L"取消");
    else
        ShowBox(kDriverRestoreFailedText, L"确认", L"");
}

void SPageDevice::UpdateRestoreButton() {
    SWindow* button = m_host->FindMainChild(L"btn_restoreitunes");
    if (!button) return;
    // An Apple device with its access rule is what "the libusb driver bound
    // to an Apple device" is here.
    bool bound = false;
    for (const auto& [serial, records] : WdiHelper().ListDevices(kAppleVid, 0))
        for (const WdiDeviceRecord& r : records) bound = bound || (!r.IsComposite && r.Driver == "libusb0");
    button->SetVisible(bound ? TRUE : FALSE, TRUE);
}

void SPageDevice::ReportPortConflicts() {
    // Whatever listens on the port is not ours to end: tell the user once
    // per process.
    for (pid_t pid : platform::GetTcpPortOwners(m_usbmuxdPort)) {
        if (pid == getpid() || !m_reportedConflicts.insert(pid).second) continue;
        // The name comes from the other program: filled in, capped, never a format.
        const std::wstring name = CapDeviceName(Utf82UnicodeStr(platform::ProcessName(pid)));
        const std::wstring line1 =
            FillPlaceholder(TR(L"端口%d已被其他程序占用，苹果USB投屏可能无法使用，请关闭该程序后重试。", L"text"),
                            std::to_wstring(m_usbmuxdPort));
        const std::wstring line2 = FillPlaceholder(TR(L"占用端口的程序：%s", L"text"),
                                                   name + L"（进程" + std::to_wstring(pid) + L"）");
        PostToPage([this, line1, line2] {
            SDlgTipChina box(TR(L"提示", L"text"), TR(L"确认", L"text"), SStringW());
            box.AddText(line1).AddText(line2);
            box.DoModal(m_mainHwnd);
        });
    }
}

void SPageDevice::StartUsbMuxd() {
    if (m_usbmuxd != UsbMuxdState::None || m_stopping) return;
    ReportPortConflicts();
    m_usbmuxd = UsbMuxdState::Starting;
    m_usbmuxdJob = std::async(std::launch::async, [this] {
        const bool ok = EnsureUsbMuxdRuns();
        // A failed start leaves no holder behind, so the next ask starts again.
        PostToPage([this, ok] {
            if (m_usbmuxd == UsbMuxdState::Starting) m_usbmuxd = ok ? UsbMuxdState::Running : UsbMuxdState::None;
        });
    });
}

bool SPageDevice::EnsureUsbMuxdRuns() {
    ServiceInfo info;
    QueryServiceInfo(kUsbMuxdService, info);
    if (info.CurrentState == SERVICE_RUNNING) return true;
    if (info.CurrentState == 0 || m_stopping) return false;  // no such service here
    // systemctl may wait for an authorisation prompt: never asked for here,
    // and the start is bounded, so the page can always close.
    const std::wstring unit = Utf82UnicodeStr(ServiceUnitForName(kUsbMuxdService));
    CChildProcess systemctl;
    if (systemctl.StartProcess(L"systemctl", {L"--no-ask-password", L"start", unit}, true) != CHILD_START_OK)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kUsbMuxdStartLimit;
    DWORD code = 1;
    while (!systemctl.WaitFor(static_cast<DWORD>(kHelperPollStep.count()), &code)) {
        if (m_stopping || std::chrono::steady_clock::now() >= deadline) {
            systemctl.Terminate();
            systemctl.Wait(true, &code);
            return false;
        }
    }
    QueryServiceInfo(kUsbMuxdService, info);
    return info.CurrentState == SERVICE_RUNNING;
}

void SPageDevice::OnUsbMuxd(bool start) {
    if (start) {
        StartUsbMuxd();
        return;
    }
    // The system's daemon serves every program: letting go of it does not
    // stop it (a start that is under way reports on its own).
    if (m_usbmuxd == UsbMuxdState::Running) m_usbmuxd = UsbMuxdState::None;
}
