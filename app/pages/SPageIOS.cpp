/*
 * Brings the AirPlay receiver up step by step and then follows its sessions. StartAirPlay first
 * goes through CheckBonjour; when the service is missing or down and the user agrees, the helper
 * runs and a one-second timer polls until the service is up, then calls the main window's
 * StartIPhoneService. With the service running, a start thread restarts the receiver and posts its
 * result back as a window message. After that the receiver calls OnConnectQuery, OnSessionStart
 * and OnSessionEnd on its own threads. For shutdown, Stop comes first, and IsStopped has to be
 * asked again until it returns true.
 */
#include "app/pages/SPageIOS.h"

#include "app/frame/FrameConnectionTexts.h"
#include "app/pages/PageMainWindow.h"
#include "app/setting/MirrorSetting.h"
#include "foundation/process/CChildProcess.h"
#include "foundation/system/ServiceControl.h"
#include "foundation/ui/UserMessages.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/WinMessage.h"
#include "shell/statistics/CBLLCollectReport.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

using namespace SOUI;

namespace {

constexpr size_t kReceiverNameCharacters = 20;

SStringW Tr(const wchar_t* text) { return TR(text, L"text"); }

// A box with one button; owned by nobody or by the top of the modal stack.
int ShowOneButtonBox(const wchar_t* title, const wchar_t* ok, const SStringW& text, bool ownedByModalTop) {
    SDlgTipChina box(Tr(title), Tr(ok), L"");
    box.AddText(text);
    return ownedByModalTop ? box.DoModalAuto() : box.DoModal(nullptr);
}

// The lead byte alone decides: 0xE4 is 1110 0100 in bits, with 0x20 set and 0x10 clear, so 3. A
// continuation byte such as 0x80 would count as 2, so the caller must stand at the start of a
// character.
size_t Utf8CharLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (!(b & 0x20)) return 2;
    if (b & 0x10) return 4;
    return 3;
}

bool IsServiceRunning(DWORD* queryResult = nullptr) {
    ServiceInfo info;
    const DWORD result = QueryServiceInfo(SPageIOS::kBonjourService, info);
    if (queryResult) *queryResult = result;
    return result == 0 && info.CurrentState == SERVICE_RUNNING;
}

}  // namespace

SPageIOS::SPageIOS() {
    m_receiver.SetListener(this);
    std::wstring dir;
    if (GetModuleDir(dir)) m_helperPath = dir + L"kelprep";
}

SPageIOS::~SPageIOS() {
    if (m_bonjourJob) {
        m_bonjourJob->Terminate();
        m_bonjourJob.reset();
    }
    // The start thread uses this object's members, so it has to end before they are destroyed.
    // This join has no time limit, unlike the wait in IsStopped.
    if (m_startThread) {
        m_startThread->join();
        m_startThread.reset();
    }
    // No callback of the receiver may reach a page being destroyed.
    m_receiver.SetListener(nullptr);
}

void SPageIOS::Init(SWindow* root) {
    CPageHandlerBase::Init(root);
    // A main window set earlier is kept. With a null root m_loading becomes null, and ShowLoading
    // then does nothing.
    if (!m_main && root) m_main = dynamic_cast<IPageMainWindow*>(root->GetContainer());
    SHostWnd* host = root ? root->GetContainer() : nullptr;
    m_loading = host ? host->FindChildByName(L"do_loading") : nullptr;
    m_receiver.SetListener(this);
}

HWND SPageIOS::MainHwnd() const { return m_main ? m_main->GetPageHostHwnd() : nullptr; }

std::string SPageIOS::Utf8Truncate(const std::string& text, size_t characters) {
    size_t pos = 0;
    for (size_t n = 0; n < characters && pos < text.size(); ++n) {
        pos += Utf8CharLength(static_cast<unsigned char>(text[pos]));
        // A lead byte can promise more bytes than the text has left; the clamp keeps pos inside
        // the text.
        if (pos > text.size()) pos = text.size();
    }
    return text.substr(0, pos);
}

std::string SPageIOS::ReceiverName(const std::wstring& computerName) {
    // The prefix uses up four of the 20 characters, which leaves 16 for the computer's name: 16
    // letters pass whole, 17 lose the last one and gain the dots.
    const std::string name = "[Zv]" + WinUtil::UnicodeToUtf8S(computerName);
    const std::string cut = Utf8Truncate(name, kReceiverNameCharacters);
    return cut.size() < name.size() ? cut + "..." : name;
}

// ---------------------------------------------------------------- Bonjour

int SPageIOS::CheckBonjour() {
    // A helper still at work blocks a second one. A finished one is dropped whatever its exit
    // code, because the service query below decides.
    if (m_bonjourJob) {
        DWORD code = 0;
        if (!m_bonjourJob->Wait(false, &code)) {
            ShowOneButtonBox(L"错误", L"确认", Tr(L"Bonjour服务支持启动组件正在运行"), false);
            return kBonjourNotReady;
        }
        m_bonjourJob.reset();
    }
    ServiceInfo info;
    // A failed query is treated as a service that is not installed, so the helper gets kind 0. A
    // service that exists but does not run gets kind 1 further down.
    if (QueryServiceInfo(kBonjourService, info) != 0) {
        const int answer = ShowOneButtonBox(L"错误", L"安装服务",
                                            Tr(L"苹果投屏需要Bonjour服务支持,请进行Bonjour服务的安装"), false);
        if (answer == 1) {
            ::SetTimer(MainHwnd(), kBonjourTimerId, kBonjourTimerMs, nullptr);
            RunBonjourHelper(0);
        }
        return kBonjourNotReady;
    }
    // The timer may still tick from an earlier helper run. Killed here, it cannot call
    // StartIPhoneService on top of the start now under way.
    if (info.CurrentState == SERVICE_RUNNING) {
        ::KillTimer(MainHwnd(), kBonjourTimerId);
        return 0;
    }
    const int answer = ShowOneButtonBox(L"提示", L"启动服务",
                                        Tr(L"检测到Bonjour服务处于关闭状态,苹果投屏需要Bonjour服务支持"), true);
    if (answer == 1) {
        ::SetTimer(MainHwnd(), kBonjourTimerId, kBonjourTimerMs, nullptr);
        RunBonjourHelper(1);
    }
    return kBonjourNotReady;
}

void SPageIOS::RunBonjourHelper(int kind) {
    m_bonjourJob = std::make_unique<CChildProcess>();
    // An argument vector: the service name is one argument as it stands.
    m_bonjourJob->StartShell(m_helperPath, {L"--type", kind == 1 ? L"1" : L"0", L"--name", kBonjourService}, true);
}

std::wstring SPageIOS::BonjourJobCommandLine() const {
    return m_bonjourJob ? m_bonjourJob->GetCmdLine() : std::wstring();
}

bool SPageIOS::OnBonjourTimer(UINT_PTR id) {
    if (id != kBonjourTimerId) return false;
    // Whether the helper had already ended before the service was asked: if
    // it had and the service still does not run, nothing will start it any
    // more, and polling on would only run systemctl for ever.
    DWORD code = 0;
    const bool helperEnded = !m_bonjourJob || m_bonjourJob->Wait(false, &code);
    if (IsServiceRunning()) {
        // The job is dropped and the timer killed before the main window is told, so a
        // CheckBonjour reached from that call finds no helper in its way.
        if (m_bonjourJob) {
            m_bonjourJob->Terminate();
            m_bonjourJob.reset();
        }
        ::KillTimer(MainHwnd(), kBonjourTimerId);
        if (m_main) m_main->StartIPhoneService();
        return true;
    }
    if (helperEnded) {
        m_bonjourJob.reset();
        ::KillTimer(MainHwnd(), kBonjourTimerId);
    }
    return true;
}

// ---------------------------------------------------------------- receiver start

void SPageIOS::ShowLoading(bool show, const wchar_t* tip) {
    if (!m_loading) return;
    if (tip) {
        if (SWindow* text = m_loading->GetContainer()->FindChildByName(L"txt_loadtip"))
            text->SetWindowText(Tr(tip));
    }
    m_loading->SetVisible(show ? TRUE : FALSE, TRUE);
}

int SPageIOS::StartAirPlay() {
    if (const int check = CheckBonjour()) return check;
    ShowLoading(true, L"投屏服务启动中");

    std::wstring computerName;
    if (m_pRoot && m_pRoot->GetContainer()) {
        if (SWindow* name = m_pRoot->GetContainer()->FindChildByName(L"text_devicename"))
            computerName = name->GetWindowText().c_str();
    }
    m_receiverName = ReceiverName(computerName);
    ApplyMirrorSettings();

    JoinStartThread(std::chrono::hours(1));  // at most one start thread at a time
    {
        // Cleared before the new thread exists: a true left over from the previous run would let
        // JoinStartThread skip its timed wait and block in join for as long as the start takes.
        std::lock_guard<std::mutex> lock(m_startLock);
        m_startDone = false;
    }
    m_startThread = std::make_unique<std::thread>([this] { StartThreadProc(); });
    return 0;
}

void SPageIOS::ApplyMirrorSettings() {
    // Without a main window the size stays as it was, at first 1920 x 1080.
    if (!m_main) return;
    const MirrorSetting::Size size = m_main->GetPageSettings().ResolutionSize();
    m_mirrorWidth = size.width;
    m_mirrorHeight = size.height;
    m_receiver.SetMirrorParam(m_mirrorWidth, m_mirrorHeight, 60, 60);
}

void SPageIOS::StartThreadProc() {
    // Stopping first makes every start a restart, so a changed name or mirror size takes effect.
    m_receiver.StopServer();
    int result = m_receiver.StartServer(m_receiverName, m_mirrorWidth, m_mirrorHeight, 5);
    // OnServerResult tells apart 0, -1 (the Bonjour text) and the rest; any other code, say 5, is
    // folded into 1.
    if (result != 0 && result != 1 && result != -1) result = 1;
    ::PostMessageW(MainHwnd(), UM_AIRPLAY_SERVER_RESULT, 0, static_cast<LPARAM>(result));
    // The flag is set last, so once JoinStartThread sees it the thread has only to leave this
    // function and the join is short.
    std::lock_guard<std::mutex> lock(m_startLock);
    m_startDone = true;
    m_startEnded.notify_all();
}

bool SPageIOS::JoinStartThread(std::chrono::milliseconds wait) {
    if (!m_startThread) return true;
    {
        // std::thread has no timed join, so the wait is on the flag. After a timeout the thread is
        // left untouched and a later call can try again.
        std::unique_lock<std::mutex> lock(m_startLock);
        if (!m_startEnded.wait_for(lock, wait, [this] { return m_startDone; })) return false;
    }
    m_startThread->join();
    m_startThread.reset();
    return true;
}

bool SPageIOS::OnServerResult(WPARAM wParam, LPARAM result) {
    if (wParam != 0) return true;
    // The loading tip goes away on failure too, and before the modal box opens.
    ShowLoading(false);
    if (result == 0) return true;
    // These two texts are shown as they stand.
    const wchar_t* text = result == -1 ? L"Bonjour服务异常,请修复" : L"未知错误";
    ShowOneButtonBox(L"错误", L"确认", SStringW(text), false);
    return true;
}

void SPageIOS::Stop() {
    m_receiver.StopServer();
    // The closes are only posted; IsStopped tells when the frames have left the table.
    m_frames.PostCloseToAll(m_main);
}

bool SPageIOS::IsStopped() {
    // A start blocked inside the receiver must not hold the closing thread:
    // each call waits a little and reports "not yet".
    if (!JoinStartThread(kStartThreadWait)) return false;
    // Asked only once the start thread is gone: a thread still inside StartServer could bring the
    // receiver up again after Stop.
    if (!m_receiver.IsServerStopped(10)) return false;
    return m_frames.Count() == 0;
}

int SPageIOS::OnEvent(EventArgs*) { return 0; }

// ---------------------------------------------------------------- frames

size_t SPageIOS::KnownDeviceCount() {
    std::lock_guard<std::mutex> lock(m_knownLock);
    return m_knownDevices.size();
}

BOOL SPageIOS::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
    if (dwMsgMapID != 0) return FALSE;
    bool handled = false;
    switch (uMsg) {
    case UM_AIRPLAY_SERVER_RESULT:
        handled = OnServerResult(wParam, lParam);
        break;
    case UM_SESSION_STARTED:
        handled = OnSessionStarted(reinterpret_cast<SDlgFrame*>(wParam));
        break;
    case WM_TIMER:
        handled = OnBonjourTimer(static_cast<UINT_PTR>(wParam));
        break;
    default:
        handled = m_frames.OnFrameMessage(m_main, uMsg, wParam, lParam);
        break;
    }
    if (handled) lResult = 0;
    return handled ? TRUE : FALSE;
}

bool SPageIOS::OnSessionStarted(SDlgFrame* frame) {
    bool shown = false;
    if (!m_frames.OnSessionStarted(m_main, frame, &shown)) return false;
    // With shown false the message still counts as handled, but the frame rate and the report are
    // skipped.
    if (!shown) return true;
    MirrorSetting& settings = m_main->GetPageSettings();
    m_main->SetFrameRate(frame, MirrorSetting::FrameRate(settings.framenum));
    ReportMirrorSetting(settings.resoulution, settings.framenum, true);
    return true;
}

// ---------------------------------------------------------------- receiver callbacks

bool SPageIOS::OnConnectQuery(int connectionId, const char* data, int length) {
    std::vector<uint8_t> key;
    // Null or empty data gives the empty key, so all connections without data count as one device.
    if (data && length > 0) key.assign(data, data + length);
    // Asked before the lock is taken, so m_knownLock is not held during a call into the main
    // window.
    const bool limit = m_main && m_main->IsDeviceLimitReached();
    std::lock_guard<std::mutex> lock(m_knownLock);
    // The limit turns away new phones only: a key already in the table may open further
    // connections, each with its own entry.
    if (limit && m_knownDevices.find(key) == m_knownDevices.end()) {
        ::PostMessageW(MainHwnd(), UM_DEVICE_LIMIT, 0, 0);
        return false;
    }
    m_knownDevices.emplace(std::move(key), connectionId);
    return true;
}

IOS::AirPlayPlayManager* SPageIOS::OnSessionStart(int, const std::wstring* deviceName) {
    if (!m_main) return nullptr;
    // The name comes from the phone: capped, and only ever a value.
    const std::wstring name = FrameConnection::CapDeviceName(deviceName ? *deviceName : std::wstring());
    // SendMessageW returns only after the window's thread has handled the message, so it can fill
    // these two locals through their addresses. The UI thread must not be waiting for this thread
    // meanwhile.
    SDlgPlayWnd* playWnd = nullptr;
    SDlgFrame* frame = nullptr;
    ::SendMessageW(MainHwnd(), UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&playWnd),
                   reinterpret_cast<LPARAM>(&frame));
    if (!frame || !playWnd) return nullptr;
    // Entered before the session is created, so that a Stop from here on also closes this frame
    // and IsStopped waits for it.
    m_frames.Add(frame, playWnd);
    SendDeviceListUpdate(MainHwnd(), frame, 1, true, name);
    return m_main->CreateAirPlaySession(frame, name);
}

// The end of one connection forgets the whole phone: with connections 3 and 4 under one key, the
// end of 3 erases both entries, and the later end of 4 finds nothing and returns.
void SPageIOS::OnSessionEnd(int id) {
    std::lock_guard<std::mutex> lock(m_knownLock);
    auto it = m_knownDevices.begin();
    while (it != m_knownDevices.end() && it->second != id) ++it;
    if (it == m_knownDevices.end()) return;
    // Copied, because erasing the entry destroys the key that the second erase needs.
    const std::vector<uint8_t> key = it->first;
    m_knownDevices.erase(it);
    m_knownDevices.erase(key);
}
