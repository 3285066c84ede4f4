// The Android and iPhone pages on the test's own X server: the pages drawn
// from the program's layouts and read back from the screen (the eight digit
// boxes, the QR code decoded by zbar, the iPhone page's animation), and
// AirPlay sessions of the stand-in library opening real mirror frames through
// the program's frame factory, showing their picture and going again.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../PageTestHost.h"
#include "CompanionApp.h"
#include "PlayWndHarness.h"
#include "app/frame/MirrorFrameFactory.h"
#include "app/frame/SDlgFrame.h"
#include "app/pages/ProgramPageMainWindow.h"
#include "app/pages/SPageAndroid.h"
#include "app/pages/SPageIOS.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplaylib/ZvSimController.h"
#include "platform/WinMessage.h"
#include "shell/profile/ProductProfile.h"
#include "support/CiPolicy.h"
#include "support/FakeSystemctl.h"
#include "support/NetnsPair.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"
#include "uikit/controls/SGifPlayer.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace pagetest;
using testsupport::Ceiling;
using testsupport::CeilingMs;
using testsupport::PumpUntil;

namespace {

// Shows the host at (0, 0) and returns the screen's pixels of its area.
QImage ShowAndGrab(PageTestHost& host) {
    ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    QWidget* w = host.GetHostWidget();
    PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); });
    host.UpdateLayoutNow(true);
    w->repaint();
    PumpUntil([] { return false; }, 50);
    return w->screen()->grabWindow(0, 0, 0, w->width(), w->height()).toImage();
}

QRect RectOf(SOUI::SWindow* w) {
    const SOUI::CRect rc = w->GetWindowRect();
    return QRect(rc.left, rc.top, rc.Width(), rc.Height());
}

// Keeps a screenshot where TOVANEL_PAGE_SHOTS names a folder (to look at by eye).
void Keep(const QImage& shot, const std::string& name) {
    if (const char* dir = std::getenv("TOVANEL_PAGE_SHOTS")) shot.save(QString::fromStdString(std::string(dir) + "/" + name));
}

int CountNear(const QImage& img, const QRect& r, QColor c, int tolerance = 40) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += xt::Near(QColor(img.pixel(x, y)), c, tolerance);
    return n;
}

// The Android page of a page host with the program's frame factory, inside
// the "pc" side of a namespace pair, and the address the companion app on
// the "phone" side reaches it at. Members are made in the order the page
// needs them and go in the reverse order.
class CompanionPageWorld {
public:
    explicit CompanionPageWorld(const testsupport::NetnsPair& ns) : m_ns(ns), m_inPc(ns, "pc") {}

    // Creates the host and the page (not started); `configure` sets the
    // host's settings before the frame factory takes them.
    ::testing::AssertionResult Open(const std::function<void(PageTestHost&)>& configure = nullptr) {
        if (!m_inPc.Entered()) return ::testing::AssertionFailure() << "could not enter the pc namespace";
        if (!host.Create()) return ::testing::AssertionFailure() << "the page host was not created";
        host.settings.knowtip = 3;
        if (configure) configure(host);
        host.factory = std::make_unique<MirrorFrameFactory>(host.m_hWnd, &host.settings, xt::Handler());
        m_view = std::make_unique<ProgramPageMainWindow>(
            [this] { return host.m_hWnd; }, &host.settings,
            [this] { return host.factory->IsDeviceLimitReached(); }, [] {});
        page.SetMainWindow(m_view.get());
        page.Init(host.FindChildByName(L"page_android"));
        host.SetPages({&page});
        return ::testing::AssertionSuccess();
    }

    // Where the companion app connects from and to; the page has started.
    companionpeer::Target Target() {
        companionpeer::Target target;
        target.netns = m_ns.Namespace("phone");
        target.pcAddress = 0x0A4D0001;
        target.port = page.GetListenPort();
        target.localAddress = 0x0A4D0002;
        return target;
    }

private:
    struct ProfileReset {
        ProfileReset() { ProductProfile::Instance().Reset(); }
    };
    const testsupport::NetnsPair& m_ns;
    ThreadNetns m_inPc;
    ProfileReset m_profileReset;
    PageToolkit m_toolkit;

public:
    PageTestHost host{L"LAYOUT:page_host"};
    SPageAndroid page;

private:
    std::unique_ptr<ProgramPageMainWindow> m_view;
};

TEST(PagesXvfb, AndroidPageShowsTheCodeAndAReadableQrCode) {
    ASSERT_TRUE(xt::EnsureToolkit());
    testsupport::NetnsPair ns;
    if (!ns.Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns.Error());
    ThreadNetns inPc(ns, "pc");
    ASSERT_TRUE(inPc.Entered());
    ProductProfile::Instance().Reset();
    PageToolkit toolkit;
    testsupport::TempDir dir("tovanel-pageshot");
    {
        PageTestHost host(L"LAYOUT:page_host");
        ASSERT_TRUE(host.Create());
        SPageAndroid page;
        page.Init(host.FindChildByName(L"page_android"));
        host.SetPages({&page});
        ASSERT_EQ(page.Start(), 0);
        const uint16_t port = page.GetListenPort();

        const QImage shot = ShowAndGrab(host);
        Keep(shot, "android.png");
        const QColor box(0xFF, 0xF4, 0xE8), orange(0xF1, 0x92, 0x29);
        SOUI::SWindow* digits = host.FindChildByName(L"wnd_mathcode");
        ASSERT_EQ(digits->GetChildrenCount(), 8);
        for (SOUI::SWindow* d = digits->GetFirstChild(); d; d = d->GetNextSibling()) {
            const QRect r = RectOf(d);
            EXPECT_EQ(r.size(), QSize(42, 54));
            EXPECT_TRUE(xt::Near(QColor(shot.pixel(r.left() + 2, r.top() + 2)), box, 8)) << "the digit's box";
            EXPECT_GT(CountNear(shot, r, orange, 60), 10) << "a digit in the brand colour";
        }
        // The digits differ where the code does: "001" and the port.
        char expected[16];
        std::snprintf(expected, sizeof expected, "001%05d", port);
        const QImage zero = shot.copy(RectOf(digits->GetChild(1)));
        const QImage one = shot.copy(RectOf(digits->GetChild(3)));
        EXPECT_EQ(zero, shot.copy(RectOf(digits->GetChild(2)))) << "0 and 0 look the same";
        EXPECT_NE(zero, one) << "0 and 1 do not";

        const QRect qr = RectOf(host.FindChildByName(L"imgcore_qrcode"));
        EXPECT_EQ(qr.size(), QSize(112, 112));
        EXPECT_EQ(ReadQrCode(shot.copy(qr), dir.str()), "https://www.tovanel.com/Index/Ferrolin/RecordingScreen?port=" +
                                                 std::to_string(port) + "&ip=10.77.0.1%2C&vform=tovanel_linux");
        page.Stop();
        EXPECT_TRUE(PumpUntil([&] { return page.IsStopped(); }));
        host.SetPages({});
    }
}

TEST(PagesXvfb, IPhonePageShowsItsAnimation) {
    ASSERT_TRUE(xt::EnsureToolkit());
    PageToolkit toolkit;
    PageTestHost host(L"LAYOUT:page_host");
    ASSERT_TRUE(host.Create());
    host.FindChildByName(L"page_android")->SetVisible(FALSE, TRUE);
    host.FindChildByName(L"page_ios")->SetVisible(TRUE, TRUE);
    auto* gif = host.FindChildByName2<SOUI::SGifPlayer>(L"name_ani_iosmirror");
    ASSERT_NE(gif, nullptr);
    ShowAndGrab(host);
    // The animation runs: its last frames draw the phone's screen and the
    // waves. It loops on a timer, so the picture is drawn and read back at
    // once while one of those frames is the current one.
    QWidget* w = host.GetHostWidget();
    QImage shot;
    ASSERT_TRUE(PumpUntil([&] {
        if (gif->GetFrame() < 4) return false;
        w->repaint();
        shot = w->screen()->grabWindow(0, 0, 0, w->width(), w->height()).toImage();
        return true;
    }));
    Keep(shot, "ios.png");
    const QRect r = RectOf(gif);
    EXPECT_EQ(r.size(), QSize(120, 120));
    EXPECT_GT(CountNear(shot, r, QColor(0x33, 0x33, 0x33)), 100) << "the phone's outline";
    EXPECT_GT(CountNear(shot, r, QColor(0x2F, 0x80, 0xED)), 500) << "its screen";
    // The line above the animation is drawn (dark text on white).
    const QRect above(0, r.top() - 40, shot.width(), 30);
    EXPECT_GT(CountNear(shot, above, QColor(0x66, 0x66, 0x66), 60), 50);
}

TEST(PagesXvfb, AirPlaySessionsOpenRealMirrorFrames) {
    ASSERT_TRUE(xt::EnsureToolkit());
    IZvSimController* sim = SimController();
    ASSERT_NE(sim, nullptr) << IOS::AirPlayLibrary::Instance().LoadError();
    testsupport::FakeSystemctl systemctl;
    systemctl.SetUnit("avahi-daemon.service", "LoadState=loaded\nActiveState=active\nSubState=running\n");
    PageToolkit toolkit;
    PageTestHost host(L"LAYOUT:page_host");
    ASSERT_TRUE(host.Create());
    host.settings.knowtip = 3;  // no move tip over the picture
    host.factory = std::make_unique<MirrorFrameFactory>(host.m_hWnd, &host.settings, xt::Handler());
    SPageIOS page;
    ProgramPageMainWindow view(
        [&] { return host.m_hWnd; }, &host.settings, [&] { return host.factory->IsDeviceLimitReached(); },
        [&] { page.StartAirPlay(); });
    page.SetMainWindow(&view);
    page.Init(host.FindChildByName(L"page_ios"));
    host.SetPages({&page});
    ShowAndGrab(host);

    ASSERT_EQ(page.StartAirPlay(), 0);
    ASSERT_TRUE(PumpUntil([&] { return sim->IsRunning() && !host.FindChildByName(L"do_loading")->IsVisible(); }));

    std::atomic<int> id{-2};
    std::thread phone([&] { id = sim->Connect("iphone-key", "Office iPhone", CeilingMs()); });
    ASSERT_TRUE(PumpUntil([&] { return id.load() != -2; }));
    phone.join();
    ASSERT_GT(id.load(), 0);
    ASSERT_EQ(page.FrameCount(), 1u);
    ASSERT_EQ(host.factory->Frames().Count(), 1u);
    const HostRecord r = host.Record();
    ASSERT_FALSE(r.listUpdates.empty());
    SDlgFrame* frame = r.listUpdates[0].frame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(r.listUpdates[0].name, L"Office iPhone");
    EXPECT_EQ(frame->GetDeviceName(), L"Office iPhone");
    EXPECT_EQ(frame->GetPlatform(), SDlgFrame::kIPhone);

    // The session started: the page shows the frame; the phone's pictures
    // reach its video cache.
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(frame->m_hWnd); }));
    testmedia::H264Options o;
    o.width = 320;
    o.height = 640;
    o.frames = 6;
    const testmedia::EncodedVideo video = testmedia::MakeH264(o);
    ASSERT_TRUE(sim->VideoSize(id, 320, 640));
    for (size_t i = 0; i < video.accessUnits.size(); ++i)
        ASSERT_TRUE(sim->VideoData(id, video.accessUnits[i], static_cast<int64_t>(i) * 1000));
    ASSERT_TRUE(PumpUntil([&] { return frame->IsConnected(); }));

    // The phone ends mirroring: the frame closes and goes, its row too.
    ASSERT_TRUE(sim->PhoneStop(id));
    ASSERT_TRUE(PumpUntil([&] { return page.FrameCount() == 0 && host.factory->Frames().Count() == 0; },
                          CeilingMs(60000)));
    EXPECT_EQ(host.Record().listUpdates.back().state, 4);

    page.Stop();
    EXPECT_TRUE(PumpUntil([&] { return page.IsStopped(); }));
    host.SetPages({});
}

TEST(PagesXvfb, WifiRoadMirrorsFromTheCompanionAppIntoARealFrame) {
    ASSERT_TRUE(xt::EnsureToolkit());
    testsupport::NetnsPair ns;
    if (!ns.Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns.Error());
    CompanionPageWorld world(ns);
    ASSERT_TRUE(world.Open([](PageTestHost& h) { h.settings.resoulution = 2; }));  // 854 x 480
    PageTestHost& host = world.host;
    SPageAndroid& page = world.page;
    ShowAndGrab(host);
    ASSERT_EQ(page.Start(), 0);
    const companionpeer::Target target = world.Target();

    // A phone whose request the user turns down: the PC closes the link
    // ("主动断开"), and nobody is told about it.
    {
        companionpeer::CompanionApp app(target);
        ASSERT_TRUE(app.Connect() && app.SendHello() && app.SendDeviceInfo("declined"));
        ASSERT_TRUE(PumpUntil([&] { return host.Record().listUpdates.size() == 1; }));
        SDlgFrame* frame = host.Record().listUpdates[0].frame;
        ASSERT_TRUE(PumpUntil([&] { return frame->GetConnectPage() == SDlgFrame::kPageRequest; }));
        EXPECT_TRUE(::IsWindowVisible(frame->m_hWnd));
        ::PostMessageW(frame->m_hWnd, UM_CLOSE_FRAME, 0, 0);
        EXPECT_TRUE(OffUi([&] { return app.WaitClosedByPc(); }));
        ASSERT_TRUE(PumpUntil([&] { return page.FrameCount() == 0 && host.factory->Frames().Count() == 0; }));
        EXPECT_TRUE(host.Record().disconnectTexts.empty());
        std::vector<int> states;
        for (const DeviceListItem& item : host.Record().listUpdates) states.push_back(item.state);
        EXPECT_EQ(states, (std::vector<int>{2, 4})) << "connecting, then removed once";
    }

    // A phone the user accepts: it mirrors into the frame.
    companionpeer::CompanionApp app(target);
    ASSERT_TRUE(app.Connect() && app.SendHello() && app.SendDeviceInfo("Pixel 9"));
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (const DeviceListItem& item : host.Record().listUpdates)
            if (item.name == L"Pixel 9" && item.state == 2) frame = item.frame;
        return frame != nullptr;
    }));
    ASSERT_TRUE(PumpUntil([&] { return frame->GetConnectPage() == SDlgFrame::kPageRequest; }));
    SOUI::SWindow* access = frame->FindChildByName(L"btn_access");
    ASSERT_NE(access, nullptr);
    access->FireCommand();
    phonepeer::Bytes params;
    ASSERT_TRUE(OffUi([&] { return app.ReadStreamParams(&params, CeilingMs()); }));
    EXPECT_EQ(std::string(params.begin() + 1, params.end()), "bitRate=8000000,maxFps=-1,maxSize=854");
    ASSERT_TRUE(app.SendReply());
    phonepeer::PeerOptions media;
    media.videoFrames = 30;
    media.audioPackets = 5;
    ASSERT_TRUE(app.OpenMedia(media));
    ASSERT_TRUE(PumpUntil([&] { return frame->IsConnected(); })) << "the session started";
    ASSERT_TRUE(PumpUntil([&] { return host.Record().listUpdates.back().state == 1; }));
    EXPECT_TRUE(::IsWindowVisible(frame->m_hWnd));
    EXPECT_TRUE(host.Record().disconnectTexts.empty());

    // The program closes: the frame goes through its close road and is gone.
    page.Stop();
    EXPECT_TRUE(PumpUntil([&] { return page.IsStopped() && host.factory->Frames().Count() == 0; },
                          CeilingMs(60000)));
    EXPECT_EQ(host.Record().listUpdates.back().state, 4);
    host.SetPages({});
}

TEST(PagesXvfb, APhoneThatEndsItsCastBeforeThePageHandledTheStartLeavesNoFailedRow) {
    ASSERT_TRUE(xt::EnsureToolkit());
    testsupport::NetnsPair ns;
    if (!ns.Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns.Error());
    CompanionPageWorld world(ns);
    ASSERT_TRUE(world.Open());
    PageTestHost& host = world.host;
    SPageAndroid& page = world.page;
    ASSERT_EQ(page.Start(), 0);
    companionpeer::CompanionApp app(world.Target());
    ASSERT_TRUE(app.Connect() && app.SendHello() && app.SendDeviceInfo("brief"));
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        const auto updates = host.Record().listUpdates;
        if (!updates.empty()) frame = updates[0].frame;
        return frame && frame->GetConnectPage() == SDlgFrame::kPageRequest;
    }));
    frame->FindChildByName(L"btn_access")->FireCommand();
    phonepeer::Bytes params;
    ASSERT_TRUE(OffUi([&] { return app.ReadStreamParams(&params, CeilingMs()); }));
    ASSERT_TRUE(app.SendReply());
    // The phone casts a moment and ends its video while the UI thread is
    // busy: the session's start and its end wait in the UI thread's queue,
    // and the page's own start message, posted when the frame takes the
    // start in, comes only after the end.
    phonepeer::PeerOptions media;
    media.scenario = phonepeer::Scenario::VideoCloseMidStream;
    media.videoFrames = 2;
    media.audioPackets = 2;
    ASSERT_TRUE(app.OpenMedia(media));
    // The session's stop closes the sound connection after it reported the
    // end; the UI thread is not pumped until then.
    ASSERT_TRUE(app.Peer()->WaitAudioClosedByPc()) << "the session ended";
    ASSERT_TRUE(PumpUntil([&] { return page.FrameCount() == 0 && host.factory->Frames().Count() == 0; },
                          CeilingMs(60000)));
    std::vector<int> states;
    for (const DeviceListItem& item : host.Record().listUpdates) states.push_back(item.state);
    EXPECT_EQ(std::count(states.begin(), states.end(), DeviceListItem::kFailed), 0) << "never failed";
    EXPECT_EQ(states.back(), DeviceListItem::kRemove) << "the row goes";

    page.Stop();
    EXPECT_TRUE(PumpUntil([&] { return page.IsStopped(); }));
    host.SetPages({});
}

}  // namespace
