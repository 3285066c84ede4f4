// The Android page: the QR text and the address choice on tables; then the
// page in a small main window of the tests whose UI thread lives in a
// private "pc" network namespace, the simulated companion app in the "phone"
// namespace: the connection code and the QR code (read back by zbar) from the
// namespace's address, a network change renewing both and the multicast DNS
// announcement (seen by dig), and the Wi-Fi road from the app's hello to
// decoded pictures in the mirror frame, with the disconnect reasons the user
// sees and the one ("主动断开") they do not. Nothing leaves the namespaces.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CompanionApp.h"
#include "PageTestHost.h"
#include "app/pages/SPageAndroid.h"
#include "foundation/net/NetAdapterInfo.h"
#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"
#include "shell/profile/ProductProfile.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "uikit/controls/SCtrlImgCore.h"

using namespace pagetest;
using testsupport::Ceiling;
using testsupport::CeilingMs;
using testsupport::NetnsPair;
using testsupport::PumpUntil;

namespace {

constexpr uint32_t kPc = 0x0A4D0001;     // 10.77.0.1
constexpr uint32_t kPhone = 0x0A4D0002;  // 10.77.0.2
const std::wstring kSite = L"https://www.tovanel.com/Index/Ferrolin/RecordingScreen";

NetAdapterInfo Adapter(int ifType, std::vector<uint32_t> addresses) {
    NetAdapterInfo a;
    a.IfType = ifType;
    a.OperStatus = 1;
    for (uint32_t ip : addresses) {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(ip);
        a.IPv4.push_back(s);
    }
    return a;
}

TEST(SPageAndroidText, LocalAddressIsTheBestWifiOrEthernetAdaptersFirst) {
    const NetAdapterInfo wifi = Adapter(71, {0xC0A80117, 0xC0A80118});
    const NetAdapterInfo ethernet = Adapter(6, {0x0A0000FF});
    const NetAdapterInfo other = Adapter(243, {0x0A000001});
    const NetAdapterInfo noAddress = Adapter(71, {});
    EXPECT_EQ(SPageAndroid::LocalIPv4Of(&wifi), 0xC0A80117u);
    EXPECT_EQ(SPageAndroid::LocalIPv4Of(&ethernet), 0x0A0000FFu);
    EXPECT_EQ(SPageAndroid::LocalIPv4Of(&other), 0u) << "neither Wi-Fi nor Ethernet";
    EXPECT_EQ(SPageAndroid::LocalIPv4Of(&noAddress), 0u);
    EXPECT_EQ(SPageAndroid::LocalIPv4Of(nullptr), 0u);
}

TEST(SPageAndroidText, QrTextHoldsTenAddressesWithEncodedCommas) {
    ProductProfile::Instance().Reset();
    EXPECT_EQ(SPageAndroid::QrCodeText({Adapter(71, {0xC0A80117}), Adapter(6, {0x0A000001})}, 5678),
              kSite + L"?port=5678&ip=192.168.1.23%2C10.0.0.1%2C&vform=tovanel_linux");

    std::vector<uint32_t> eleven;
    for (uint32_t i = 1; i <= 11; ++i) eleven.push_back(0x0A000000 + i);
    const std::wstring text = SPageAndroid::QrCodeText({Adapter(71, eleven)}, 80);
    EXPECT_NE(text.find(L"ip=10.0.0.1%2C"), std::wstring::npos);
    EXPECT_NE(text.find(L"10.0.0.10%2C&vform="), std::wstring::npos);
    EXPECT_EQ(text.find(L"10.0.0.11"), std::wstring::npos) << "only the first ten addresses";

    EXPECT_EQ(SPageAndroid::QrCodeText({Adapter(71, {})}, 80), L"") << "no address: the QR code stays";

    // The host is a setting; a channel with characters outside URLs is encoded.
    testsupport::TempDir dir("tovanel-profile");
    std::ofstream(dir.path() / "profile.json")
        << R"({"hosts": {"qrpage": "https://qr.example.org"}, "channel_code": "渠道 7"})";
    ASSERT_TRUE(ProductProfile::Instance().LoadFile((dir.path() / "profile.json").wstring()));
    EXPECT_EQ(SPageAndroid::QrCodeText({Adapter(6, {0x0A4D0001})}, 1),
              L"https://qr.example.org/Index/Ferrolin/RecordingScreen?port=1&ip=10.77.0.1%2C&vform="
              L"%E6%B8%A0%E9%81%93%207");
    ProductProfile::Instance().Reset();
}

class SPageAndroidNetTest : public testing::Test {
protected:
    void SetUp() override {
        ns = std::make_unique<NetnsPair>();
        if (!ns->Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns->Error());
        inPc = std::make_unique<ThreadNetns>(*ns, "pc");
        ASSERT_TRUE(inPc->Entered());
        ProductProfile::Instance().Reset();
        toolkit = std::make_unique<PageToolkit>();
        host = std::make_unique<PageTestHost>(L"LAYOUT:page_host");
        ASSERT_TRUE(host->Create());
        page = std::make_unique<SPageAndroid>();
        page->Init(host->FindChildByName(L"page_android"));
        host->SetPages({page.get()});
    }
    void TearDown() override {
        apps.clear();
        if (page) {
            page->Stop();
            EXPECT_TRUE(PumpUntil([&] { return page->IsStopped(); })) << "the page stops";
        }
        page.reset();
        host.reset();
        toolkit.reset();
        ProductProfile::Instance().Reset();
        inPc.reset();
    }

    void Start() {
        ASSERT_EQ(page->Start(), 0);
        port = page->GetListenPort();
        ASSERT_NE(port, 0);
    }

    std::wstring Code() {
        std::wstring code;
        SOUI::SWindow* digits = host->FindChildByName(L"wnd_mathcode");
        for (SOUI::SWindow* d = digits->GetFirstChild(); d; d = d->GetNextSibling()) code += d->GetWindowText().c_str();
        return code;
    }

    // The QR control as drawn, read by zbar.
    std::string ReadQr() {
        auto* qr = host->FindChildByName2<SOUI::SCtrlImgCore>(L"imgcore_qrcode");
        host->UpdateLayoutNow(true);
        const SOUI::CRect rc = qr->GetWindowRect();
        return ReadQrCode(host->GetHostWidget()->grab(QRect(rc.left, rc.top, rc.Width(), rc.Height())).toImage(),
                          shots.str());
    }

    // The TXT time and the A record of the announcement as dig sees it from the phone.
    std::pair<std::string, std::string> Dig(const std::string& server) {
        const auto wait = std::chrono::duration_cast<std::chrono::seconds>(Ceiling(std::chrono::seconds(5)));
        auto r = testsupport::RunProcess(
            ns->In("phone", {"dig", "@" + server, "-p", "5353", "-c", "CLASS32769", "-t", "PTR", "-q",
                             "_vavaroro._rar.avozo.", "+notcp", "+time=" + std::to_string(wait.count()), "+tries=1",
                             "+noall", "+answer", "+additional", "+nottlunits"}),
            Ceiling());
        std::smatch time, a;
        std::regex_search(r.output, time, std::regex(R"re("time=(\d+)")re"));
        std::regex_search(r.output, a, std::regex(R"(\sA\s+\\# 4 ([0-9A-F]{8}))"));
        return {time.size() > 1 ? time[1].str() : "", a.size() > 1 ? a[1].str() : ""};
    }

    void SendNetworkChange() { ::SendMessageW(host->m_hWnd, WM_DEVICECHANGE, 5, 0); }

    companionpeer::CompanionApp& App() {
        companionpeer::Target t;
        t.netns = ns->Namespace("phone");
        t.pcAddress = kPc;
        t.port = port;
        t.localAddress = kPhone;
        apps.push_back(std::make_unique<companionpeer::CompanionApp>(t));
        return *apps.back();
    }

    bool Ip(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"ip", "-n", ns->Namespace("pc")};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::RunProcess(argv, Ceiling()).exitCode == 0;
    }

    std::unique_ptr<NetnsPair> ns;
    std::unique_ptr<ThreadNetns> inPc;
    std::unique_ptr<PageToolkit> toolkit;
    std::unique_ptr<PageTestHost> host;
    std::unique_ptr<SPageAndroid> page;
    std::vector<std::unique_ptr<companionpeer::CompanionApp>> apps;
    testsupport::TempDir shots{"tovanel-qr"};
    uint16_t port = 0;
};

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

bool HasMessage(PageTestFrame* frame, const std::wstring& message) {
    const auto m = frame->Messages();
    return std::find(m.begin(), m.end(), message) != m.end();
}

TEST_F(SPageAndroidNetTest, CodeAndQrComeFromTheAddressAndFollowItsChanges) {
    const std::string before = ReadQr();
    EXPECT_EQ(before, "https://www.tovanel.com/Index/Ferrolin/Download") << "the layout's download page first";
    Start();
    char expected[16];
    std::snprintf(expected, sizeof expected, "001%05d", port);
    EXPECT_EQ(Narrow(Code()), expected);
    EXPECT_EQ(page->GetCurrentIPv4(), kPc);
    const std::string site = Narrow(kSite);
    EXPECT_EQ(ReadQr(), site + "?port=" + std::to_string(port) + "&ip=10.77.0.1%2C&vform=tovanel_linux");

    // The link's thread starts the announcement after Start returns.
    std::pair<std::string, std::string> first;
    ASSERT_TRUE(PumpUntil([&] {
        first = Dig("10.77.0.1");
        return !first.first.empty();
    })) << "the link is announced";
    EXPECT_EQ(first.second, "0A4D0001");

    // A second address that does not change the best adapter's first one
    // changes neither the code nor the QR code.
    ASSERT_TRUE(Ip({"addr", "add", "10.77.0.5/24", "dev", "eth0"}));
    SendNetworkChange();
    EXPECT_EQ(Narrow(Code()), expected);
    EXPECT_EQ(ReadQr(), site + "?port=" + std::to_string(port) + "&ip=10.77.0.1%2C&vform=tovanel_linux");

    // The address goes (and its secondary with it): the code starts with
    // "000", the QR code keeps what it showed.
    ASSERT_TRUE(Ip({"addr", "del", "10.77.0.1/24", "dev", "eth0"}));
    SendNetworkChange();
    std::snprintf(expected, sizeof expected, "000%05d", port);
    EXPECT_EQ(Narrow(Code()), expected);
    EXPECT_EQ(page->GetCurrentIPv4(), 0u);
    EXPECT_EQ(ReadQr(), site + "?port=" + std::to_string(port) + "&ip=10.77.0.1%2C&vform=tovanel_linux");

    // A new address: code and QR code follow, and the renewed announcement
    // carries the new address and a new time.
    ASSERT_TRUE(Ip({"addr", "add", "10.77.0.9/24", "dev", "eth0"}));
    SendNetworkChange();
    std::snprintf(expected, sizeof expected, "009%05d", port);
    EXPECT_EQ(Narrow(Code()), expected);
    EXPECT_EQ(page->GetCurrentIPv4(), 0x0A4D0009u);
    EXPECT_EQ(ReadQr(), site + "?port=" + std::to_string(port) + "&ip=10.77.0.9%2C&vform=tovanel_linux");
    std::pair<std::string, std::string> renewed;
    ASSERT_TRUE(PumpUntil([&] {
        renewed = Dig("10.77.0.9");
        return !renewed.first.empty() && renewed.first != first.first;
    })) << "dig sees the renewed announcement";
    EXPECT_EQ(renewed.second, "0A4D0009");

    // A change that keeps the address only renews the announcement.
    const std::wstring code = Code();
    SendNetworkChange();
    EXPECT_EQ(Code(), code);
    ASSERT_TRUE(PumpUntil([&] {
        const auto again = Dig("10.77.0.9");
        return !again.first.empty() && again.first != renewed.first;
    }));
}

TEST_F(SPageAndroidNetTest, WifiRoadMirrorsFromTheCompanionAppIntoAFrame) {
    host->settings.resoulution = 1;  // 1280 x 720
    host->settings.framenum = 1;     // 60 frames per second
    Start();
    companionpeer::CompanionApp& app = App();
    ASSERT_TRUE(app.Connect());
    ASSERT_TRUE(app.SendHello());
    ASSERT_TRUE(app.SendDeviceInfo("Pixel 9 像素"));
    ASSERT_TRUE(PumpUntil([&] { return page->FrameCount() == 1; }));
    PageTestFrame* frame = host->Frame(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return HasMessage(frame, L"connect_state:1"); }))
        << "the frame shows the phone's request";
    EXPECT_EQ(frame->deviceName, L"Pixel 9 像素");
    // The link's thread tells the list after it has posted the frame its state.
    ASSERT_TRUE(PumpUntil([&] { return !host->Record().listUpdates.empty(); }));
    HostRecord r = host->Record();
    ASSERT_EQ(r.listUpdates.size(), 1u);
    EXPECT_EQ(r.listUpdates[0].state, 2);
    EXPECT_EQ(r.listUpdates[0].name, L"Pixel 9 像素");
    EXPECT_FALSE(r.listUpdates[0].iPhone);

    // The user accepts in the frame: the phone gets the stream parameters
    // with the maximum size of the settings, then mirrors.
    frame->android->RequestWifiStream();
    phonepeer::Bytes params;
    ASSERT_TRUE(OffUi([&] { return app.ReadStreamParams(&params, CeilingMs()); }));
    EXPECT_EQ(std::string(params.begin() + 1, params.end()), "bitRate=8000000,maxFps=-1,maxSize=1280");
    ASSERT_TRUE(app.SendReply());
    phonepeer::PeerOptions media;
    media.videoFrames = 8;
    media.audioPackets = 5;
    ASSERT_TRUE(app.OpenMedia(media));
    EXPECT_EQ(frame->WaitPicture(7), 7) << "decoded pictures in the frame";

    ASSERT_TRUE(PumpUntil([&] { return host->Record().listUpdates.size() >= 2; }));
    r = host->Record();
    EXPECT_EQ(r.listUpdates[1].state, 1) << "the session started";
    const auto m = frame->Messages();
    EXPECT_NE(std::find(m.begin(), m.end(), L"frame_rate:60"), m.end());
    EXPECT_TRUE(r.disconnectTexts.empty()) << "a completed handshake reports nothing";

    // The program closes: the frame goes through its close road and is destroyed.
    page->Stop();
    ASSERT_TRUE(PumpUntil([&] { return page->IsStopped(); }));
    r = host->Record();
    EXPECT_EQ(r.listUpdates.back().state, 4);
    const auto last = frame->Messages();
    EXPECT_NE(std::find(last.begin(), last.end(), L"destroyed"), last.end());
}

TEST_F(SPageAndroidNetTest, APhoneThatEndsItsCastLeavesNoFailedRow) {
    Start();
    companionpeer::CompanionApp& app = App();
    ASSERT_TRUE(app.Connect());
    ASSERT_TRUE(app.SendHello());
    ASSERT_TRUE(app.SendDeviceInfo("ending"));
    ASSERT_TRUE(PumpUntil([&] { return page->FrameCount() == 1; }));
    PageTestFrame* frame = host->Frame(0);
    ASSERT_TRUE(PumpUntil([&] { return HasMessage(frame, L"connect_state:1"); }));
    frame->android->RequestWifiStream();
    phonepeer::Bytes params;
    ASSERT_TRUE(OffUi([&] { return app.ReadStreamParams(&params, CeilingMs()); }));
    ASSERT_TRUE(app.SendReply());
    phonepeer::PeerOptions media;
    media.videoFrames = 4;
    media.audioPackets = 2;
    ASSERT_TRUE(app.OpenMedia(media));
    ASSERT_TRUE(PumpUntil([&] {
        const auto updates = host->Record().listUpdates;
        return !updates.empty() && updates.back().state == 1;
    })) << "the session started";
    // The phone stops casting: its media connections close. The session ends
    // ("msg:video" / "msg:audio" reach the main window) and the row goes.
    app.Peer()->Stop();
    ASSERT_TRUE(PumpUntil([&] { return host->Record().listUpdates.back().state == 4; }));
    for (const auto& update : host->Record().listUpdates) EXPECT_NE(update.state, 3) << "no failed row";
    ASSERT_TRUE(PumpUntil([&] { return page->FrameCount() == 0; }));
}

TEST_F(SPageAndroidNetTest, ReasonsReachTheUserExceptThePcsOwnClose) {
    Start();
    // A phone whose frame is closed before it was accepted: the link ends
    // with "主动断开", which the user does not need to hear about.
    companionpeer::CompanionApp& closed = App();
    ASSERT_TRUE(closed.Connect());
    ASSERT_TRUE(closed.SendHello());
    ASSERT_TRUE(closed.SendDeviceInfo("closed"));
    ASSERT_TRUE(PumpUntil([&] { return page->FrameCount() == 1; }));
    // Closed once it shows the phone's request, as a user can: the frame is
    // counted a moment before its session is made.
    ASSERT_TRUE(PumpUntil([&] { return HasMessage(host->Frame(0), L"connect_state:1"); }));
    host->CloseFrame(reinterpret_cast<SDlgFrame*>(host->Frame(0)));
    ASSERT_TRUE(OffUi([&] { return closed.WaitClosedByPc(); }));
    ASSERT_TRUE(PumpUntil([&] { return page->FrameCount() == 0; }));
    EXPECT_TRUE(host->Record().disconnectTexts.empty());

    // A phone with the wrong token: "验证过程错误" reaches the main window.
    companionpeer::CompanionApp& wrong = App();
    ASSERT_TRUE(wrong.Connect());
    ASSERT_TRUE(wrong.SendHello("not-the-companion-app-token!!!"));
    ASSERT_TRUE(PumpUntil([&] { return !host->Record().disconnectTexts.empty(); }));
    EXPECT_EQ(host->Record().disconnectTexts, std::vector<std::wstring>{L"验证过程错误"});
    EXPECT_EQ(host->FrameCount(), 1u) << "no frame for it";

    // The main window refuses a frame: the link refuses the phone.
    host->refuseFrames = true;
    companionpeer::CompanionApp& refused = App();
    ASSERT_TRUE(refused.Connect());
    ASSERT_TRUE(refused.SendHello());
    ASSERT_TRUE(refused.SendDeviceInfo("refused"));
    EXPECT_TRUE(OffUi([&] { return refused.WaitClosedByPc(); }));
    EXPECT_EQ(page->FrameCount(), 0u);
}

TEST_F(SPageAndroidNetTest, TheHandshakeTokenComesFromTheProfile) {
    testsupport::TempDir dir("tovanel-profile");
    const std::string token = "Another-Token-For-The-App-0001";
    std::ofstream(dir.path() / "profile.json") << R"({"wifi_token": ")" + token + R"("})";
    ASSERT_TRUE(ProductProfile::Instance().LoadFile((dir.path() / "profile.json").wstring()));
    Start();

    companionpeer::CompanionApp& old = App();
    ASSERT_TRUE(old.Connect());
    ASSERT_TRUE(old.SendHello());
    ASSERT_TRUE(PumpUntil([&] { return !host->Record().disconnectTexts.empty(); }));
    EXPECT_EQ(host->Record().disconnectTexts, std::vector<std::wstring>{L"验证过程错误"});

    companionpeer::CompanionApp& configured = App();
    ASSERT_TRUE(configured.Connect());
    ASSERT_TRUE(configured.SendHello(token));
    ASSERT_TRUE(configured.SendDeviceInfo("configured"));
    EXPECT_TRUE(PumpUntil([&] { return page->FrameCount() == 1; }));
}

TEST_F(SPageAndroidNetTest, PhoneNamesAreCappedValues) {
    Start();
    companionpeer::CompanionApp& app = App();
    ASSERT_TRUE(app.Connect());
    ASSERT_TRUE(app.SendHello());
    ASSERT_TRUE(app.SendDeviceInfo("%s%n%x" + std::string(300, 'y')));
    ASSERT_TRUE(PumpUntil([&] { return !host->Record().listUpdates.empty(); }));
    const std::wstring name = host->Record().listUpdates[0].name;
    EXPECT_EQ(name.size(), 64u);
    EXPECT_EQ(name.substr(0, 6), L"%s%n%x");
}

}  // namespace
