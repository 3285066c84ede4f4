/*
 * Runs the program's main window: builds its bars, pages and mirror frames, routes messages and
 * button commands to them, and shuts them down in order. Messages go to the window itself, then to
 * the pages, then to the base class, and the first taker ends the route. OnInitDialog must
 * complete before size changes and a session's end take effect, which m_initialised records.
 * Closing runs on a worker thread behind the loading panel and ends by posting WM_QUIT. That
 * thread and the driver-restore thread reach the window through m_hwndCopy, and the destructor
 * joins both.
 */
#include "app/main/CMainDlg.h"

#include <QWidget>
#include <chrono>
#include <cstdio>

#include "android/adb/AdbCommand.h"
#include "app/frame/FramePlacement.h"
#include "app/main/NetworkHeader.h"
#include "foundation/firewall/CFirewallHelper.h"
#include "foundation/net/NetAdapterInfo.h"
#include "foundation/process/CChildProcess.h"
#include "foundation/task/CMgrMainThreadTask.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "foundation/utility/winutil/WlanNetworkList.h"
#include "platform/HostName.h"
#include "platform/IpInterfaceMonitor.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/controls/SCtrlPart.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/STabCtrl.h"
#include "uikit/soui/WndTextFunctions.h"

using namespace SOUI;

namespace {

SStringW TrText(const wchar_t* text) { return TR(text, L"text"); }

// The rule name of the program's firewall rules.
constexpr const wchar_t* kFirewallRuleName = L"Tovanel投屏";
constexpr const wchar_t* kStyleNoNetwork = L"ft-wryh-14--ct-dd2421";
constexpr const wchar_t* kStyleAddress = L"ft-wryh-14--ct-252525";
// WM_DEVICECHANGE wParam/lParam of the network-change signal.
constexpr WPARAM kNetworkChangeCode = 5;

// Folds only the letters A to Z, so "C:\App" equals "c:\app" while accented or other letters must
// match exactly. CheckFirewallRule uses it to compare a rule's program path with this program's
// own.
bool EqualAsciiNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y) return false;
    }
    return true;
}

std::wstring ProgramPath() {
    std::wstring path;
    GetModulePath(path);
    return path;
}

}  // namespace

std::wstring GetKelprepPath() {
    std::wstring dir;
    GetModuleDir(dir);
    PathAddSlash(dir);
    return dir + L"kelprep";
}

CMainDlg::CMainDlg(std::unique_ptr<IMainDlgParts> parts)
    : SDlgBaseWnd(L"LAYOUT:XML_MAINWND"), m_parts(std::move(parts)), m_kelprepPath(GetKelprepPath()) {}

CMainDlg::~CMainDlg() {
    // The closing thread calls into the pages, the address monitor and the restore thread, so it
    // has to end before any of them is touched here. After a normal close it has already joined
    // the restore thread, and joinable() is then false below.
    if (m_closingThread && m_closingThread->joinable()) m_closingThread->join();
    m_closingThread.reset();
    if (m_ipMonitor) m_ipMonitor->Stop();
    // Without a close sequence (the window was destroyed some other way) the
    // restore wait thread is told to stop looking here.
    m_closing = true;
    if (m_restoreThread && m_restoreThread->joinable()) m_restoreThread->join();
    m_restoreThread.reset();
    // Unhooks the bars and pages from the controls before they are deleted. When OnDestroy has
    // already done this, the element pointers are null and only the pages' UnInit is repeated, so
    // UnInit has to accept a second call.
    ReleaseElements();
    m_pageAndroid.reset();
    m_pageIOS.reset();
    m_pageDevice.reset();
    m_caption.reset();
    m_bottom.reset();
    // Its destructor waits for a helper that still runs.
    m_restoreProcess.reset();
    // Saved only after set-up has finished: before OnInitDialog has loaded the file, m_setting
    // does not hold the user's values, and saving would write over the stored ones.
    if (m_initialised) m_setting.Save();
    m_frames.reset();
    if (GetMainDlg() == this) SetMainDlgPort(nullptr);
}

// Refreshes the copies of two settings kept in m_keyboard and m_autoWifiAdb. It has to run after
// every load or edit of m_setting, as it does after Load and after the settings dialog, or the
// copies go stale.
void CMainDlg::OnSettingsChanged() {
    m_keyboard.store(m_setting.keyboard);
    m_autoWifiAdb.store(m_setting.autowifiadb);
}

// ---------------------------------------------------------------- messages

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
    // Only message map 0 is routed here; any other goes straight to the base. A message OwnMessage
    // takes, such as WM_CLOSE, is not offered to the pages, while one it acts on but answers with
    // FALSE, such as WM_SIZE, still goes on to the pages and the base.
    if (dwMsgMapID == 0) {
        lResult = 0;
        if (OwnMessage(uMsg, wParam, lParam, lResult)) return TRUE;
        for (CPageHandlerBase* page : {m_pageAndroid.get(), m_pageIOS.get(), m_pageDevice.get()}) {
            if (page && page->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) return TRUE;
        }
        if (uMsg == UM_QUERY_NO_FRAMES) {
            lResult = (!m_frames || m_frames->Count() == 0) ? 1 : 0;
            return TRUE;
        }
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL CMainDlg::OwnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_TIMER:
        return OnTimer(static_cast<UINT_PTR>(wp));
    case WM_INITDIALOG: {
        // The desktop's scale first: the first-use questions run as modal
        // boxes inside OnInitDialog, and the window shows while they wait.
        // The base's DPI map later finds the scale taken and does nothing.
        LRESULT ignored = 0;
        ProcessDpiMessage(m_hWnd, WM_INITDIALOG, wp, lp, ignored);
        OnInitDialog();
        return FALSE;
    }
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_SIZE:
        OnSize(wp);
        return FALSE;
    case kEndSessionMessage:
        if (wp) OnEndSession();
        return TRUE;
    case UM_FRAME_FINISHED:
        if (!m_frames) return FALSE;
        {
            // The frames handle the message first and Count() is read afterwards, so a frame
            // removed by this very message is no longer counted.
            const BOOL handled = m_frames->ProcessWindowMessage(m_hWnd, msg, wp, lp, result);
            // The sound warning concerns the sessions: with the last one gone
            // it has nothing left to warn about, and must not block the window.
            if (m_frames->Count() == 0 && m_audioFailBox) m_audioFailBox->EndDialog(kDialogClosed);
            return handled;
        }
    case UM_CREATE_MIRROR_WINDOWS:
    case UM_SHOW_FRAME:
    case UM_PLAYWND_DESTROYED:
        if (m_frames) return m_frames->ProcessWindowMessage(m_hWnd, msg, wp, lp, result);
        if (msg == UM_CREATE_MIRROR_WINDOWS) {
            // No frame code: nothing can be made.
            if (wp) *reinterpret_cast<SDlgPlayWnd**>(wp) = nullptr;
            if (lp) *reinterpret_cast<SDlgFrame**>(lp) = nullptr;
            result = 1;
            return TRUE;
        }
        return FALSE;
    case UM_AUDIO_INIT_FAILED:
        OnAudioInitFailed();
        return TRUE;
    case UM_DISCONNECT_TEXT:
        // wParam: the reason as a const std::wstring*, valid while the message is sent.
        OnDisconnectText(reinterpret_cast<const std::wstring*>(wp), reinterpret_cast<SDlgFrame*>(lp));
        return FALSE;
    case WM_DEVICECHANGE:
        if (wp == kNetworkChangeCode && lp == 0) UpdateNetworkInfo();
        return FALSE;
    case UM_DEVICE_LIMIT:
        ShowResult(L"", TrText(L"设备总数达上限"));
        return TRUE;
    case WM_COMMAND:
        return OnCommand(wp, lp);
    case WM_QUIT:
        // Posted by the closing thread: ends the message loop.
        ::PostQuitMessage(static_cast<int>(wp));
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CMainDlg::OnTimer(UINT_PTR id) {
    if (id == kEndSessionTimerId) {
        ::KillTimer(m_hWnd, kEndSessionTimerId);
        // The timer is stopped before this call, because OnEndSession sets it again while the
        // loading panel still shows; stopping it afterwards would cancel that retry.
        OnEndSession();
        return TRUE;
    }
    if (id != kResultTimerId) return FALSE;
    if (SWindow* notice = FindChildByName(L"wnd_showresult")) notice->SetVisible(FALSE, TRUE);
    ::KillTimer(m_hWnd, kResultTimerId);
    return TRUE;
}

BOOL CMainDlg::_HandleEvent(EventArgs* evt) {
    if (evt->GetID() == EVT_CMD) {
        const SStringW& name = evt->nameFrom;
        if (name == L"btn_close") {
            OnClose();
            return TRUE;
        }
        if (name == L"btn_min" || name == L"btn_max" || name == L"btn_restore") {
            WPARAM cmd = name == L"btn_min" ? SC_MINIMIZE : name == L"btn_max" ? SC_MAXIMIZE : SC_RESTORE;
            ::SendMessageW(m_hWnd, WM_SYSCOMMAND, cmd, 0);
            return TRUE;
        }
        if (name == L"btn_installed") {
            OnGuideInstalled();
            return TRUE;
        }
        if (name == L"btn_android" || name == L"btn_ios" || name == L"btn_usb" || name == L"btn_device") {
            OnNavigate(evt->sender);
            return TRUE;
        }
        if (name == L"btn_checkdevice") {
            OnNavigate(FindChildByName(L"btn_device"));
            return TRUE;
        }
        if (name == L"btn_restoreitunes") {
            RestoreIPhoneDriver();
            return TRUE;
        }
        if (name == L"btn_setting") {
            ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(kSettingsCommandId, 0), 0);
            return TRUE;
        }
        if (name == L"wnd_usbhelp" || name == L"btn_closecourse") {
            if (auto* tab = FindChildByName2<STabCtrl>(L"tab_usb")) tab->SetCurSel(name == L"wnd_usbhelp" ? 1 : 0);
            return TRUE;
        }
        if (name == L"wnd_reconnect") {
            if (SWindow* tip = FindChildByName(L"wnd_flushtip")) tip->SetVisible(!tip->IsVisible(), TRUE);
            return TRUE;
        }
        if (name == L"btn_flush_ios") {
            StartIPhoneService();
            return TRUE;
        }
    }
    for (CPageHandlerBase* page : {m_pageAndroid.get(), m_pageIOS.get(), m_pageDevice.get()}) {
        if (page && page->OnEvent(evt)) return TRUE;
    }
    return SDlgBaseWnd::_HandleEvent(evt);
}

// ---------------------------------------------------------------- creation

int CMainDlg::OnCreate(CREATESTRUCTW* cs) {
    int result = SDlgBaseWnd::OnCreate(cs);
    if (result != 0) return result;
    m_hwndCopy.store(m_hWnd);
    // Drops reach the window's elements through Qt's drop events; accepting
    // them cannot fail here, so the registration error never shows.
    if (QWidget* w = GetHostWidget()) w->setAcceptDrops(true);

    // The first rectangle: a share of the work area, centred in it.
    HMONITOR monitor = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info;
    if (monitor && ::GetMonitorInfoW(monitor, &info)) {
        const int scale = GetWindowDpiScale(m_hWnd);
        CRect rc = FramePlacement::MainWindowFirstRect(CRect(info.rcWork), scale);
        // The layout follows the new size (the host's size attributes are pixels).
        SetAttribute(L"width", SStringW(std::to_wstring(rc.Width()).c_str()), TRUE);
        SetAttribute(L"height", SStringW(std::to_wstring(rc.Height()).c_str()), TRUE);
        ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.Width(), rc.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

void CMainDlg::OnDestroy() {
    if (m_ipMonitor) m_ipMonitor->Stop();
    ::KillTimer(m_hWnd, kResultTimerId);
    ::KillTimer(m_hWnd, kEndSessionTimerId);
    ReleaseElements();
    SDlgBaseWnd::OnDestroy();
}

void CMainDlg::ReleaseElements() {
    // The control tree goes with the window: nothing may point into it after.
    if (auto* part = dynamic_cast<SCtrlPart*>(m_partCaption)) part->SetHandler(nullptr);
    if (auto* part = dynamic_cast<SCtrlPart*>(m_partBottom)) part->SetHandler(nullptr);
    if (m_partCaption) RemoveMsgReceiver(m_partCaption);
    if (m_partBottom) RemoveMsgReceiver(m_partBottom);
    m_partCaption = m_partBottom = nullptr;
    for (CPageHandlerBase* page : {m_pageAndroid.get(), m_pageIOS.get(), m_pageDevice.get()})
        if (page) page->UnInit();
    m_tabHome = nullptr;
    m_loading = nullptr;
    m_currentNav = nullptr;
    m_txtDevice = nullptr;
}

void CMainDlg::OnInitDialog() {
    m_partCaption = FindChildByName(L"part_caption");
    m_partBottom = FindChildByName(L"part_bottom");
    if (m_partCaption) AddMsgReceiver(m_partCaption);
    if (m_partBottom) AddMsgReceiver(m_partBottom);
    if (m_partCaption) m_partCaption->SetAttribute(L"src", L"LAYOUTGLOBAL:part_main_caption");
    if (m_partBottom) m_partBottom->SetAttribute(L"src", L"LAYOUTGLOBAL:part_main_bottom");
    // The bars are made only once src has been set on their parts, and each is then made its
    // part's handler. The part is given a raw pointer, which ReleaseElements clears before the bar
    // objects are deleted.
    if (m_partCaption) m_caption = m_parts->MakeCaptionBar(*this, m_partCaption);
    if (m_partBottom) m_bottom = m_parts->MakeBottomBar(*this, m_partBottom);
    if (auto* part = dynamic_cast<SCtrlPart*>(m_partCaption); part && m_caption) part->SetHandler(m_caption.get());
    if (auto* part = dynamic_cast<SCtrlPart*>(m_partBottom); part && m_bottom) part->SetHandler(m_bottom.get());
    // The window buttons live in the caption bar's layout, so they exist from here on.
    if (SWindow* restore = FindChildByName(L"btn_restore")) restore->SetVisible(FALSE, TRUE);

    m_pageAndroid = m_parts->MakeAndroidPage(*this);
    if (m_pageAndroid) m_pageAndroid->Init(FindChildByName(L"page_android"));
    m_tabHome = FindChildByName2<STabCtrl>(L"tab_home");
    m_pageIOS = m_parts->MakeIOSPage(*this);
    if (m_pageIOS) m_pageIOS->Init(FindChildByName(L"page_ios"));
    m_loading = FindChildByName(L"do_loading");
    m_pageDevice = m_parts->MakeDevicePage(*this);
    if (m_pageDevice) m_pageDevice->Init(FindChildByName(L"page_device"));
    m_frames = m_parts->MakeFrames(*this);

    // The settings are loaded only after the pages and frames have been made, so their making and
    // Init cannot rely on stored values yet. The services started further down can.
    m_setting.SetFile(WinUtil::GetConfigPath().c_str());
    m_setting.Load();
    OnSettingsChanged();

    std::string host;
    if (GetDnsHostName(host)) {
        if (SWindow* name = FindChildByName(L"text_devicename")) name->SetWindowText(WinUtil::Utf8ToUnicode(host).c_str());
    }

    m_ipMonitor = std::make_unique<IpInterfaceMonitor>();
    // The callback captures the handle by value and not this, so a late call touches no member of
    // the dialog. It posts a message, which leaves the header update to the window's own thread. A
    // monitor that fails to start is dropped, and set-up goes on without it.
    const HWND self = m_hWnd;
    if (!m_ipMonitor->Start([self] { ::PostMessageW(self, WM_DEVICECHANGE, kNetworkChangeCode, 0); }))
        m_ipMonitor.reset();

    m_currentNav = FindChildByName(L"btn_android");
    MarkNavigation(m_currentNav, true);
    m_txtDevice = FindChildByName(L"txt_device");

    UpdateNetworkInfo();
    if (m_pageAndroid) m_parts->StartAndroidPage(*m_pageAndroid);
    StartIPhoneService();
    CheckFirewallRule();

    if (m_setting.AndroidGuide) {
        if (SWindow* guide = FindChildByName(L"guide_install")) guide->SetVisible(TRUE, TRUE);
        if (SWindow* hide = FindChildByName(L"wnd_hidelinkcode")) hide->SetVisible(TRUE, TRUE);
        m_setting.AndroidGuide = false;
    }
    // Set last, since OnSize, OnEndSession and the save in the destructor all take it as the sign
    // that controls and settings are in place. The firewall question asked above is modal, so
    // messages can arrive before this point.
    m_initialised = true;
    // The session ended while the window was still being set up.
    if (m_endSessionPending) ::PostMessageW(m_hWnd, kEndSessionMessage, TRUE, 0);
}

// ---------------------------------------------------------------- header line

void CMainDlg::UpdateNetworkInfo() {
    SWindow* netInfo = FindChildByName(L"text_netinfo");
    SWindow* address = FindChildByName(L"text_ipaddress");
    std::unique_ptr<NetAdapterInfo> adapter(GetBestNetAdapter());
    std::unique_ptr<WinUtil::WlanNetworkList> wlan;
    if (adapter && adapter->IfType == NetIfTypeWifi) wlan = WinUtil::GetWlanNetworkList(adapter->AdapterName);
    const NetworkHeader header = MakeNetworkHeader(adapter.get(), wlan.get());
    // Two cases share the address warning. With noNetwork set, both labels change and the method
    // ends. With only the address empty, the network name is still updated below, provided the
    // header carries one.
    if (header.noNetwork || header.address.empty()) {
        // Without an address the old one must not stay on show.
        if (address) {
            address->SetWindowText(TrText(L"请检查网络设置"));
            address->SetAttribute(L"class", kStyleNoNetwork);
        }
        if (header.noNetwork) {
            if (netInfo) netInfo->SetWindowText(TrText(L"无网络"));
            return;
        }
    } else if (address) {
        address->SetAttribute(L"class", kStyleAddress);
        address->SetWindowText(header.address.c_str());
    }
    if (header.network && netInfo) netInfo->SetWindowText(header.network->c_str());
}

// ---------------------------------------------------------------- overlays

void CMainDlg::ShowResult(const std::wstring& deviceName, const std::wstring& text) {
    if (SWindow* result = FindChildByName(L"text_result")) result->SetWindowText(text.c_str());
    if (m_txtDevice) {
        const SIZE size = MeasureTextSize(m_txtDevice, deviceName.c_str());
        m_txtDevice->SetWindowText(deviceName.c_str());
        // A short name is sized to its text; a wider one is held at 300 with dotted switched on.
        // Both attributes are set in both branches, because the label would otherwise keep the
        // values of the previous notice.
        if (size.cx <= kResultNameMaxWidth) {
            m_txtDevice->SetAttribute(L"size", L"-1,-1");
            m_txtDevice->SetAttribute(L"dotted", L"0");
        } else {
            m_txtDevice->SetAttribute(L"size", L"300,-1");
            m_txtDevice->SetAttribute(L"dotted", L"1");
        }
    }
    if (SWindow* notice = FindChildByName(L"wnd_showresult")) {
        notice->RequestRelayout();
        notice->SetVisible(TRUE, TRUE);
    }
    ::SetTimer(m_hWnd, kResultTimerId, kResultShowMs, nullptr);
}

void CMainDlg::OnDisconnectText(const std::wstring* reason, SDlgFrame* frame) {
    std::wstring name = frame && m_frames ? m_frames->DeviceName(frame) : std::wstring();
    // The reason is put in place of "%s" as text, never used as a format.
    std::wstring text = TrText(L"连接断开,请重新连接(%s)").c_str();
    // A null reason leaves the brackets empty, and a translation without "%s" is shown unchanged.
    // Only the first "%s" is replaced, so one inside the reason itself stays as text.
    if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, reason ? *reason : std::wstring());
    ShowResult(name, text);
}

void CMainDlg::OnNavigate(SWindow* button) {
    if (!button || button == m_currentNav) return;
    const SStringW data = button->GetAttribute(L"data");
    // The data attribute holds the tab index as text, so "2" selects tab 2. It has to begin with a
    // number, because std::stoi throws otherwise. With empty data the tab stays, yet the button is
    // still marked as the current one.
    if (m_tabHome && !data.empty()) m_tabHome->SetCurSel(std::stoi(data));
    MarkNavigation(m_currentNav, false);
    MarkNavigation(button, true);
    m_currentNav = button;
}

void CMainDlg::MarkNavigation(SWindow* button, bool current) {
    if (!button) return;
    button->SetCheck(current);
    // A checked button draws like any other: the current one gets its own look.
    button->SetAttribute(L"skin", current ? L"skin_main_nav_on" : L"skin_main_nav");
    button->SetAttribute(L"class", current ? L"ft-main-nav-on" : L"ft-main-nav");
}

void CMainDlg::OnGuideInstalled() {
    if (SWindow* guide = FindChildByName(L"guide_install")) guide->SetVisible(FALSE, TRUE);
    if (SWindow* hide = FindChildByName(L"wnd_hidelinkcode")) hide->SetVisible(FALSE, TRUE);
    m_setting.AndroidGuide = false;
}

void CMainDlg::StartIPhoneService() {
    const int result = m_pageIOS ? m_parts->StartAirPlay(*m_pageIOS) : 0;
    SWindow* tip = FindChildByName(L"wnd_flushtip");
    SWindow* warn = FindChildByName(L"wnd_reconnect");
    if (result == 0) {
        if (tip) tip->SetVisible(FALSE, TRUE);
        if (warn) warn->SetVisible(FALSE, TRUE);
    } else if (warn) {
        // A failure shows the warning and leaves the tip as it is. Clicking the warning opens or
        // closes the tip, and btn_flush_ios calls this method again for another try.
        warn->SetVisible(TRUE, TRUE);
    }
}

void CMainDlg::OnSize(WPARAM type) {
    if (!m_initialised || type == SIZE_MINIMIZED) return;
    SWindow* max = FindChildByName(L"btn_max");
    SWindow* restore = FindChildByName(L"btn_restore");
    const bool maximised = type == SIZE_MAXIMIZED;
    if (max) max->SetVisible(!maximised, TRUE);
    if (restore) restore->SetVisible(maximised, TRUE);
}

BOOL CMainDlg::OnCommand(WPARAM wp, LPARAM) {
    if (LOWORD(wp) != kSettingsCommandId || HIWORD(wp) != 0) return FALSE;
    m_parts->RunSettingsDialog(*this);
    OnSettingsChanged();
    return TRUE;
}

void CMainDlg::OnAudioInitFailed() {
    // DoModal runs messages while the box is open, so a second failure report can arrive here; the
    // pointer stops it from opening another box. UM_FRAME_FINISHED and StartClosing use the same
    // pointer to end the box early, but it is deleted only here, after DoModal has returned.
    if (m_audioFailBox) return;
    m_audioFailBox = new SDlgTipChina(TrText(L"异常"), TrText(L"确认"), L"");
    m_audioFailBox->AddText(TrText(L"音频环境初始化失败,请检测音频输出设备是否正常工作"));
    m_audioFailBox->DoModal(m_hWnd);
    delete m_audioFailBox;
    m_audioFailBox = nullptr;
}

// ---------------------------------------------------------------- firewall

void CMainDlg::CheckFirewallRule() {
    CFirewallHelper firewall(stdout, m_firewallStore);
    if (FAILED(firewall.CreatePolicy()) || !firewall.IsValid()) return;
    std::vector<FirewallRulePtr> rules;
    if (FAILED(firewall.FindRulesByName(rules, kFirewallRuleName))) return;
    const std::wstring program = ProgramPath();
    bool tcp = false, udp = false;
    const long bothProfiles = NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
    for (const FirewallRulePtr& rule : rules) {
        if (!EqualAsciiNoCase(rule->ApplicationName(), program)) continue;
        // A rule counts only when it is enabled and covers both the private and the public
        // profile; two rules covering one profile each do not add up.
        if ((rule->Profiles() & bothProfiles) != bothProfiles || !rule->Enabled()) continue;
        if (rule->Protocol() == NET_FW_IP_PROTOCOL_TCP) tcp = true;
        if (rule->Protocol() == NET_FW_IP_PROTOCOL_UDP) udp = true;
    }
    // TCP and UDP may come from two separate rules. If only one of them is found, the user is
    // still asked.
    if (tcp && udp) return;
    SDlgTipChina box(TrText(L"提示"), TrText(L"确认"), TrText(L"取消"));
    box.AddText(TrText(L"检测到防火墙规则未启用，可能会影响软件运行,是否启用规则？"));
    if (box.DoModal(m_hWnd) != 1) return;
    CChildProcess helper;
    // Arguments travel as an argument vector: the path and name need no quotes.
    if (helper.StartShell(m_kelprepPath, {L"--type", L"createrule", L"--path", program, L"--name", kFirewallRuleName},
                          true) == CHILD_START_OK)
        helper.Wait(true, nullptr);
}

// ---------------------------------------------------------------- driver restore

void CMainDlg::RestoreIPhoneDriver() {
    // One restore per run: the process object marks it as taken.
    if (m_restoreProcess) return;
    // Made before the question opens, because the modal box keeps handling messages: a second
    // click on the button meanwhile finds the object and returns at the check above.
    m_restoreProcess = std::make_unique<CChildProcess>();
    SDlgTipChina box(TrText(L"提示"), TrText(L"确认"), TrText(L"取消"));
    box.AddText(TrText(L"还原iTunes驱动后需要重启电脑生效，并且需要重新安装驱动才能进行投屏"));
    if (box.DoModal(m_hWnd) != 1) return;
    if (m_restoreProcess->StartShell(m_kelprepPath, {L"--type", L"uninstall_libusbwin32"}, true) != CHILD_START_OK) {
        // The page learns that nothing was restored (wParam non-zero: failed).
        ::SendMessageW(m_hWnd, UM_DRIVER_RESTORED, 1, 0);
        return;
    }
    m_restoreThread = std::make_unique<std::thread>(&CMainDlg::RestoreWaitThread, this);
}

void CMainDlg::RestoreWaitThread() {
    DWORD code = 1;
    bool ended = false;
    // The helper is polled before m_closing is tested, so one that has just finished is still
    // reported even while the program closes. The flag matters because ClosingThread joins this
    // thread and would otherwise wait for as long as the helper runs.
    while (!(ended = m_restoreProcess->Wait(false, &code)) && !m_closing.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A restore still running when the program closes is left to finish (the
    // process object waits for it): cutting the driver change off midway
    // could leave the phone with no driver at all.
    if (!ended) return;
    // wParam 0: the helper succeeded; otherwise the restore failed. Posted, not
    // sent: the UI thread may be joining this thread in the window's destructor.
    ::PostMessageW(m_hwndCopy.load(), UM_DRIVER_RESTORED, code == 0 ? 0 : 1, 0);
}

// ---------------------------------------------------------------- closing

void CMainDlg::OnClose() {
    if (m_loading && m_loading->IsVisible()) return;
    if (m_closingThread) return;
    const bool noFrames = ::SendMessageW(m_hWnd, UM_QUERY_NO_FRAMES, 0, 0) != 0;
    // The question is skipped when nothing is mirrored or when the caption bar is closing for an
    // update. Any answer but 1 ends this attempt, including the one forced when OnEndSession
    // closes the open boxes and then starts the close itself.
    if (!noFrames && !(m_caption && m_parts->IsClosingForUpdate(*m_caption))) {
        SDlgTipChina box(TrText(L"提示"), TrText(L"确认"), TrText(L"取消"));
        box.AddText(TrText(L"手机正在投屏，确定关闭软件并自动退出")).AddText(TrText(L"投屏吗？"));
        if (box.DoModal(m_hWnd) != 1) return;
    }
    if (m_caption && m_parts->QueryClose(*m_caption, false) != 1) return;
    StartClosing();
}

void CMainDlg::OnEndSession() {
    // Set before any early return, so that OnInitDialog posts the message again when the session's
    // end came during set-up.
    m_endSessionPending = true;
    // A close already under way is left to run. Starting another would replace the thread object,
    // and destroying a std::thread that is still joinable terminates the program.
    if (m_closingThread) return;
    // Nobody is there to answer a question: each open one is taken as declined.
    CMgrModalStack::Instance()->CloseAll();
    // Still setting up, or the iPhone service is starting (its loading panel
    // shows): the close follows as soon as it may.
    if (!m_initialised) return;
    if (m_loading && m_loading->IsVisible()) {
        ::SetTimer(m_hWnd, kEndSessionTimerId, kEndSessionRetryMs, nullptr);
        return;
    }
    // The settings first: whatever happens to the rest of the ending, what the
    // user changed in this run is kept.
    m_setting.Save();
    StartClosing();
}

void CMainDlg::StartClosing() {
    if (m_audioFailBox) m_audioFailBox->EndDialog(kDialogClosed);
    if (SWindow* tip = FindChildByName(L"txt_loadtip")) tip->SetWindowText(TrText(L"程序关闭中"));
    if (m_loading) m_loading->SetVisible(TRUE, TRUE);
    // Set before the thread starts, because ClosingThread joins the restore thread, whose loop
    // stops early only on this flag.
    m_closing = true;
    m_closingThread = std::make_unique<std::thread>(&CMainDlg::ClosingThread, this);
}

// Asks the page once a second and has no upper bound, so closing lasts as long as the page needs.
// It only waits: the caller must have called Stop first. A missing page counts as stopped.
void CMainDlg::StopPageAndWait(CPageHandlerBase* page) {
    if (!page) return;
    while (!page->IsStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

// Runs off the UI thread so that the waits below do not freeze the window. The pages stop one
// after another, device, Android, then iOS, and each has fully stopped before the next is told to.
void CMainDlg::ClosingThread() {
    std::unique_ptr<CChildProcess> adb;
    if (m_pageDevice) m_pageDevice->Stop();
    // Started once the device page has been told to stop, and left to run alongside the other
    // stops. Its process is collected near the end with a bounded wait; a null result means there
    // is nothing to wait for.
    adb = AdbKillServer();
    StopPageAndWait(m_pageDevice.get());
    if (m_pageAndroid) m_pageAndroid->Stop();
    StopPageAndWait(m_pageAndroid.get());
    if (m_pageIOS) m_pageIOS->Stop();
    StopPageAndWait(m_pageIOS.get());
    if (m_ipMonitor) m_ipMonitor->Stop();
    if (adb) {
        // A hanging adb must not keep the program alive: after the bound it is ended.
        DWORD code = 0;
        AdbWait(*adb, static_cast<int>(m_adbBoundMs), nullptr, &code);
        adb.reset();
    }
    // Joined before WM_QUIT is posted, so the restore thread is gone when the message loop ends.
    // The quit request is posted to the window because PostQuitMessage ends the loop of the thread
    // that calls it.
    if (m_restoreThread && m_restoreThread->joinable()) m_restoreThread->join();
    ::PostMessageW(m_hwndCopy.load(), WM_QUIT, 0, 0);
}

// ---------------------------------------------------------------- the one window

namespace {
CMainDlg* g_mainDlg = nullptr;
}

CMainDlg* GetMainDlgWindow() {
    if (!g_mainDlg) {
        g_mainDlg = new CMainDlg(MakeProgramMainDlgParts());
        // g_mainDlg is already set here, so a call to GetMainDlgWindow made while the window is
        // being created returns this object instead of making a second one. The dispatcher and the
        // port follow, once the handle exists.
        g_mainDlg->Create(nullptr, 0, 0, 0, 0, 0, 0);
        CMainThreadDispatcher::Instance()->SetWindow(g_mainDlg->m_hWnd);
        SetMainDlgPort(g_mainDlg);
    }
    return g_mainDlg;
}

void DeleteMainDlgWindow() {
    if (!g_mainDlg) return;
    SetMainDlgPort(nullptr);
    // The window is destroyed before the object is deleted, so OnDestroy still runs on a whole
    // CMainDlg; the destructor then joins the worker threads. A window that is already gone is
    // skipped.
    if (::IsWindow(g_mainDlg->m_hWnd)) ::DestroyWindow(g_mainDlg->m_hWnd);
    delete g_mainDlg;
    g_mainDlg = nullptr;
}
