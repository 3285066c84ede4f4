/*
 * Opens the Wi-Fi link and turns its port and the local addresses into a QR code and a digit code,
 * which are drawn again when the address changes. A connecting phone enters through OnConnect on
 * the link's loop, which gets a pair of windows from the main window, records them in m_frames and
 * starts a session. UM_SESSION_STARTED then applies the frame rate and updates the device list,
 * and other messages go to m_frames. Init has to precede Start, because the codes are drawn into
 * the page's controls.
 */
#include "app/pages/SPageAndroid.h"

#include <arpa/inet.h>

#include <memory>
#include <vector>

#include "android/session/AndroidPlayManager.h"
#include "android/wifi/WifiLinkCode.h"
#include "app/frame/FrameConnectionTexts.h"
#include "app/pages/PageMainWindow.h"
#include "app/setting/MirrorSetting.h"
#include "foundation/net/NetAdapterInfo.h"
#include "foundation/text/UrlUtil.h"
#include "foundation/ui/UserMessages.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/WinMessage.h"
#include "shell/profile/ProductProfile.h"
#include "shell/statistics/CBLLCollectReport.h"
#include "uikit/controls/SCtrlImgCore.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

using namespace SOUI;

namespace {

constexpr int kNotStarted = -22;
constexpr int kIfTypeEthernet = 6;
constexpr int kIfTypeWifi = 71;
constexpr size_t kMaxQrAddresses = 10;

// The companion-app page's site: the profile's host without its final "/".
std::string QrSite() {
    // Removes every trailing slash, so "site//" gives "site". The emptiness test keeps back() off
    // an empty string.
    std::string site = WinUtil::UnicodeToUtf8(ProductProfile::Instance().GetHost(ProfileHostKind::QrPage));
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}

}  // namespace

SPageAndroid::SPageAndroid() { m_link.SetListener(this); }

SPageAndroid::~SPageAndroid() {
    // The link's loop may still call OnConnect until it has stopped; it must
    // not find a half-destroyed page.
    m_link.Stop();
    // Members are destroyed in reverse order, m_frames before m_link, so the loop has to end here,
    // before OnConnect could add to a table that is gone. The wait is up to an hour, not the short
    // poll of IsStopped.
    m_link.IsStopped(std::chrono::hours(1));
}

void SPageAndroid::Init(SWindow* root) {
    CPageHandlerBase::Init(root);
    // A window given to SetMainWindow wins. The cast yields null for a container without this
    // interface, which is why other methods test m_main.
    if (!m_main && root) m_main = dynamic_cast<IPageMainWindow*>(root->GetContainer());
    if (!root) return;
    if (SWindow* link = root->FindChildByName(L"link_androidlink")) {
        const SStringW href = SApplication::getSingleton().GetString(L"@string/androidlink");
        // An empty result or the resource key itself counts as no text, and the link keeps its own
        // href.
        if (!href.IsEmpty() && href != L"@string/androidlink") link->SetAttribute(L"href", href);
    }
}

HWND SPageAndroid::MainHwnd() const { return m_main ? m_main->GetPageHostHwnd() : nullptr; }

int SPageAndroid::Start() {
    m_currentIPv4 = GetLocalIPv4();
    // The size limit and the token reach the link before it starts, so they are in place for the
    // first phone.
    ApplySettings();
    const std::wstring token = ProductProfile::Instance().GetWifiHandshakeToken();
    if (!token.empty()) m_link.SetHandshakeToken(WinUtil::UnicodeToUtf8(token));
    if (!m_link.Start()) return kNotStarted;
    // The port is known only once the link listens, so it is read back here, before the two codes
    // that contain it.
    m_listenPort = ntohs(m_link.GetListenAddress().sin_port);
    UpdateQrCode();
    UpdateConnectCode(m_currentIPv4, m_listenPort);
    return 0;
}

void SPageAndroid::ApplySettings() {
    if (!m_main) return;
    MirrorSetting& settings = m_main->GetPageSettings();
    m_resolutionIndex = settings.resoulution;
    m_frameRateIndex = settings.framenum;
    m_link.SetMaxSize(settings.ResolutionSize().width);
}

uint32_t SPageAndroid::LocalIPv4Of(const NetAdapterInfo* best) {
    if (!best || (best->IfType != kIfTypeWifi && best->IfType != kIfTypeEthernet)) return 0;
    if (best->IPv4.empty()) return 0;
    return ntohl(best->IPv4.front().sin_addr.s_addr);
}

uint32_t SPageAndroid::GetLocalIPv4() {
    // The unique_ptr takes ownership of the returned adapter and frees it; a null one ends up as
    // address 0.
    std::unique_ptr<NetAdapterInfo> best(GetBestNetAdapter());
    return LocalIPv4Of(best.get());
}

std::wstring SPageAndroid::QrCodeText(const std::vector<NetAdapterInfo>& adapters, uint16_t port) {
    const std::vector<std::string> addresses = Android::CollectQrAddresses(adapters, kMaxQrAddresses);
    if (addresses.empty()) return {};
    const std::string channel = WinUtil::UnicodeToUtf8(ProductProfile::Instance().GetChannelCode());
    const std::string address = Android::BuildQrAddress(QrSite(), port, addresses, channel);
    return WinUtil::Utf8ToSStr(UrlEncode(address, true));
}

void SPageAndroid::UpdateQrCode() {
    const std::wstring text = QrCodeText(GetNetAdapters(), m_listenPort);
    if (text.empty() || !m_pRoot) return;
    if (auto* qr = m_pRoot->FindChildByName2<SCtrlImgCore>(L"imgcore_qrcode"))
        qr->SetCodeText(SStringW(text.c_str()), 1, 0, 0);
}

void SPageAndroid::UpdateConnectCode(uint32_t ip, uint16_t port) {
    if (!m_pRoot) return;
    SWindow* digits = m_pRoot->FindChildByName(L"wnd_mathcode");
    if (!digits) return;
    const std::wstring code = Android::FormatConnectCode(ip, port);
    int n = 0;
    // Child n shows character n, so the order of the children is the order of the digits. Surplus
    // children keep their text.
    for (SWindow* child = digits->GetFirstChild(); child; child = child->GetNextSibling(), ++n) {
        if (n >= static_cast<int>(code.size())) break;
        child->SetWindowText(SStringW(std::wstring(1, code[n]).c_str()));
    }
}

void SPageAndroid::OnNetworkChanged() {
    const uint32_t ip = GetLocalIPv4();
    // Losing the network gives 0, which counts as a change, so coming back to the old address
    // updates the digits again.
    if (ip != m_currentIPv4) {
        m_currentIPv4 = ip;
        UpdateQrCode();
        UpdateConnectCode(ip, m_listenPort);
    }
    m_link.RequestAnnounce();
}

void SPageAndroid::Stop() {
    m_link.Stop();
    m_frames.PostCloseToAll(m_main);
}

bool SPageAndroid::IsStopped() {
    // The link is checked before the table because a running loop could still add a frame after a
    // count of 0. The short wait lets the caller poll.
    if (!m_link.IsStopped(std::chrono::milliseconds(10))) return false;
    return m_frames.Count() == 0;
}

int SPageAndroid::OnEvent(EventArgs*) { return 0; }

BOOL SPageAndroid::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID) {
    if (dwMsgMapID != 0) return FALSE;
    bool handled = false;
    switch (uMsg) {
    case UM_SESSION_STARTED:
        handled = OnSessionStarted(reinterpret_cast<SDlgFrame*>(wParam));
        break;
    case WM_DEVICECHANGE:
        // Never handled: the other pages see the change too.
        OnDeviceChange(wParam, lParam);
        break;
    default:
        handled = m_frames.OnFrameMessage(m_main, uMsg, wParam, lParam);
        break;
    }
    if (handled) lResult = 0;
    return handled ? TRUE : FALSE;
}

bool SPageAndroid::OnSessionStarted(SDlgFrame* frame) {
    bool shown = false;
    // A false result leaves the message to the other pages. If shown stays false, the message is
    // handled but nothing is set or reported.
    if (!m_frames.OnSessionStarted(m_main, frame, &shown)) return false;
    if (!shown) return true;
    m_main->SetFrameRate(frame, MirrorSetting::FrameRate(m_frameRateIndex));
    ReportMirrorSetting(m_resolutionIndex, m_frameRateIndex, false);
    SendDeviceListUpdate(MainHwnd(), frame, 1, false);
    return true;
}

void SPageAndroid::OnDeviceChange(WPARAM wParam, LPARAM lParam) {
    // Only the pair 5 and 0 is taken as a network change.
    if (wParam == 5 && lParam == 0) OnNetworkChanged();
}

Android::AndroidPlayManager* SPageAndroid::OnConnect(std::wstring deviceName) {
    if (!m_main) return nullptr;
    // The name comes from the phone: capped, and only ever a value.
    const std::wstring name = FrameConnection::CapDeviceName(deviceName);
    const HWND mainWnd = MainHwnd();
    // SendMessageW returns only after the UI thread has handled the message, so it can fill these
    // two locals through their addresses.
    SDlgPlayWnd* playWnd = nullptr;
    SDlgFrame* frame = nullptr;
    ::SendMessageW(mainWnd, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&playWnd),
                   reinterpret_cast<LPARAM>(&frame));
    if (!frame || !playWnd) return nullptr;
    // Recorded before the session exists, so messages about the frame already find it in the
    // table.
    m_frames.Add(frame, playWnd);
    Android::AndroidPlayManager* session = m_main->CreateAndroidSession(frame, name);
    if (!session) return nullptr;
    session->Start(false);
    const HWND frameHwnd = m_main->GetFrameHwnd(frame);
    ::ShowWindow(frameHwnd, SW_SHOWNORMAL);
    ::PostMessageW(frameHwnd, UM_CONNECT_STATE, 1, 0);
    // The name is needed here: the device page adds a row for an unknown frame only if the update
    // carries one.
    SendDeviceListUpdate(mainWnd, frame, 2, false, name);
    return session;
}

void SPageAndroid::OnDisconnect(Android::AndroidPlayManager* session, std::wstring* reason, std::wstring) {
    if (!reason || reason->empty()) return;
    // The comparison uses the translated text, so a deliberate disconnect is recognised only if
    // its reason was translated the same way. It shows no message, but its sockets are still
    // replaced below.
    if (*reason != std::wstring(TR(L"主动断开", L"text").c_str())) {
        const std::wstring text = *reason;
        ::SendMessageW(MainHwnd(), UM_DISCONNECT_TEXT, reinterpret_cast<WPARAM>(&text), 0);
    }
    if (session) session->SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
}
