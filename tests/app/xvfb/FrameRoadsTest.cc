// A phone mirrored in a mirror frame end to end, on the test's X server: the
// simulated phone behind the fake adb (real child processes, the real adb
// tunnel on loopback), the real USB server and Android session, the frame's
// decoders and video window, the picture read back from the screen, a click
// over it arriving at the phone, the full-screen toolbar over the picture, the phone turning landscape, the failure
// page, and the frame's end leaving no thread, descriptor or child behind.
// These take the adb tunnel ports, so they run apart (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>

#include <atomic>
#include <mutex>

#include <dlfcn.h>

#include "CompanionApp.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplay/AirPlayServerManager.h"
#include "ios/airplay/IAirPlayConnectNotify.h"
#include "ios/airplaylib/ZvSimController.h"
#include "ios/session/AirPlayPlayManager.h"
#include "ios/usb/UsbQuickTime.h"
#include "support/TestMedia.h"
#include "FrameHarness.h"
#include "android/session/AndroidPlayManager.h"
#include "android/session/IConnectNotify.h"
#include "android/wifi/WifiServerManager.h"
#include "support/NetnsPair.h"
#include "PlayWndHarness.h"
#include "android/usb/USBServerManager.h"
#include "app/frame/FramePlacement.h"
#include "app/frame/FrameToolbar.h"
#include "app/frame/FullScreenOverlay.h"
#include "app/frame/SCtrlControlWnd.h"
#include "app/frame/VideoSurfaceWidget.h"
#include "support/CiPolicy.h"
#include "support/FakeAdbFolder.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "support/Waits.h"

// SDL keeps per-thread data for the session's receive threads, which SDL did
// not create and so never frees; that is SDL's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }

namespace {

using ft::FrameTestHost;
using testsupport::FakeAdbFolder;
using testsupport::PumpUntil;

constexpr char kSerial[] = "R58M123ABC";
const std::string kServerBytes = "PK\x03\x04 a stand-in for the server package";
constexpr int kPhoneW = 320, kPhoneH = 640;

// The 16-bit counter the simulated phone draws across the top of every
// picture (black and white cells, lowest bit first), read from the screen
// where the frame shows the picture; -1 when the cells are not black or white.
int CounterOnScreen(SDlgPlayWnd* play, int pictureW, int pictureH) {
    const QImage shot = xt::Grab(play->GetSurface());
    const SOUI::CRect video(play->GetVideoRect());
    if (shot.isNull() || video.IsRectEmpty()) return -1;
    const double scale = static_cast<double>(video.Width()) / pictureW;
    const int cellW = pictureW / 16, cellH = std::max(8, pictureH / 12);
    int counter = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const int x = video.left + static_cast<int>((bit * cellW + cellW / 2) * scale);
        const int y = video.top + static_cast<int>((cellH / 2) * scale);
        if (x >= shot.width() || y >= shot.height()) return -1;
        const int gray = qGray(shot.pixel(x, y));
        if (gray > 60 && gray < 190) return -1;
        if (gray >= 190) counter |= 1 << bit;
    }
    return counter;
}

struct Touch {
    int action = -1;  // 0 down, 1 up, 2 move
    int x = 0, y = 0, w = 0, h = 0;
};

// The touches among the control messages the phone logged (hex, one a line).
std::vector<Touch> LoggedTouches(const FakeAdbFolder& adb) {
    std::vector<Touch> touches;
    std::istringstream lines(adb.Read("control.log"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<int> b;
        std::istringstream hex(line);
        std::string byte;
        while (hex >> byte) b.push_back(std::stoi(byte, nullptr, 16));
        if (b.size() != 32 || b[0] != 2) continue;  // inject touch event
        auto be32 = [&](int at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
        auto be16 = [&](int at) { return (b[at] << 8) | b[at + 1]; };
        touches.push_back({b[1], be32(10), be32(14), be16(18), be16(20)});
    }
    return touches;
}

std::string Describe(const std::vector<pid_t>& pids) {
    std::string out;
    for (pid_t pid : pids) {
        std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
        std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        std::replace(args.begin(), args.end(), '\0', ' ');
        out += std::to_string(pid) + ": " + args + "; ";
    }
    return out;
}

bool RunXdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    const bool ok =
        p.waitForFinished(testsupport::CeilingMs()) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    return ok;
}

class FrameRoads : public testing::Test {
protected:
    FrameRoads() : m_dataHome(m_home.str()), m_xdg("XDG_DATA_HOME", m_dataHome) {}

    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
        m_adb.SetDevices(std::string(kSerial) + "\tdevice\n");
        m_adb.Write("server.expected", kServerBytes);
        std::filesystem::create_directories(m_program.path() / "scrcpy");
        std::ofstream(m_program.path() / "scrcpy" / "scrcpy-server-release.apk", std::ios::binary) << kServerBytes;
        host = std::make_unique<FrameTestHost>();
        WarmUp();
        // What the process holds before the frame under test.
        m_threads = ft::ThreadCount();
        m_fds = ft::DescriptorCount();
        m_children = testsupport::LiveChildren();
    }
    void TearDown() override { host.reset(); }

    // The graphics driver starts threads of its own (and keeps them for the
    // process) the first time a video window renders: one frame that renders
    // and ends comes before the counts are taken.
    void WarmUp() {
        static bool done = false;
        if (done) return;
        done = true;
        SDlgFrame* frame = nullptr;
        SDlgPlayWnd* warm = nullptr;
        ASSERT_TRUE(host->MakeRenderingFrame(&frame, &warm));
        ASSERT_TRUE(host->CloseAndWait(frame));
        host->reports.clear();  // the frame under test may take this one's address
    }

    // As the device page starts an Android phone on USB.
    SDlgFrame* StartUsbPhone(std::vector<std::pair<int, int>>* states) {
        SDlgFrame* frame = nullptr;
        if (!host->MakeFrame(&frame, &play)) return nullptr;
        frame->SetConnectStateObserver([states](int page, int value) { states->emplace_back(page, value); });
        Android::USBServerManager* server = frame->CreateUsbServer(L"Galaxy S21");
        frame->StartSession(false);
        server->SetProgramDir(m_program.path().wstring());
        server->Params().maxSize = L"1920";
        server->Params().maxHeight = L"1080";
        server->Start(std::wstring(kSerial, kSerial + sizeof(kSerial) - 1), L"Galaxy S21");
        ::SetWindowPos(frame->m_hWnd, nullptr, 300, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
        return frame;
    }

    // After the frame's end: the tunnel, the phone's server, and every thread
    // and descriptor of the session and its windows are gone.
    void ExpectNothingLeft() {
        EXPECT_EQ(m_adb.Read("reverse"), "") << "tunnel removed";
        EXPECT_TRUE(PumpUntil([&] { return testsupport::LiveChildren() == m_children; }))
            << "every adb run reaped: " << Describe(testsupport::LiveChildren());
        EXPECT_TRUE(PumpUntil([&] { return ft::ThreadCount() <= m_threads; }))
            << ft::ThreadCount() << " threads, " << m_threads << " before: " << ft::ThreadNames();
        EXPECT_TRUE(PumpUntil([&] { return ft::DescriptorCount() <= m_fds; }))
            << ft::DescriptorCount() << " descriptors, " << m_fds << " before";
    }

    testsupport::TempDir m_home;
    std::string m_dataHome;
    testsupport::ScopedEnv m_xdg;
    FakeAdbFolder m_adb;
    testsupport::TempDir m_program;
    int m_threads = 0, m_fds = 0;
    std::vector<pid_t> m_children;  // the test's own X server
    std::unique_ptr<FrameTestHost> host;
    SDlgPlayWnd* play = nullptr;
};

TEST_F(FrameRoads, UsbPhoneShowsItsPictureTakesAClickAndEndsInOrder) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    m_adb.Write("server.conf", "frames=8\naudio_packets=4\nwidth=" + std::to_string(kPhoneW) +
                                   "\nheight=" + std::to_string(kPhoneH) + "\nname=Galaxy S21\n");
    std::vector<std::pair<int, int>> states;
    SDlgFrame* frame = StartUsbPhone(&states);
    ASSERT_NE(frame, nullptr);

    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
    EXPECT_EQ(states, (std::vector<std::pair<int, int>>{{2, 25}, {2, 50}, {2, 75}, {2, 100}, {0, 0}}));
    EXPECT_TRUE(frame->IsConnected());
    EXPECT_TRUE(frame->IsAndroidOverUsb());
    EXPECT_EQ(frame->GetConnectPage(), SDlgFrame::kPageVideo);
    EXPECT_GT(frame->m_usage.startTime, 0);
    wchar_t title[64] = {};
    ::GetWindowTextW(play->m_hWnd, title, 64);
    EXPECT_EQ(std::wstring(title), L"Galaxy S21");
    for (const wchar_t* name : {L"btn_rotate", L"btn_screenshot", L"btn_accused", L"btn_screenoff"}) {
        SOUI::SWindow* button = frame->FindChildByName(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->IsVisible()) << name << " shown once the session runs";
    }

    // The last picture the phone sent (counter 7) is what the screen shows.
    int shown = -1;
    ASSERT_TRUE(PumpUntil([&] { return (shown = CounterOnScreen(play, kPhoneW, kPhoneH)) == 7; }, 60000))
        << "counter on screen " << shown;
    // The frame took the picture's shape: its video area is 1:2 like the phone.
    SOUI::CRect video(play->GetVideoRect());
    EXPECT_NEAR(video.Height(), 2 * video.Width(), 2);

    // Reverse control on: a click on the picture reaches the phone in its pixels.
    SCtrlControlWnd* control = frame->FindChildByName2<SCtrlControlWnd>(L"ctrl_control");
    ASSERT_NE(control, nullptr);
    control->SetVisible(TRUE, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return control->GetDeviceWidth() == kPhoneW && control->GetDeviceHeight() == kPhoneH; }));
    // The frame takes the picture's shape (the picture then fills its video
    // area), and the input surface lies exactly over the picture.
    SOUI::SWindow* phone = frame->FindChildByName(L"real_phone");
    ASSERT_NE(phone, nullptr);
    SOUI::CRect expected;
    ASSERT_TRUE(PumpUntil([&] {
        const SOUI::CRect area = phone->GetWindowRect();
        expected = SOUI::CRect(play->GetVideoRect());
        const bool fills = std::abs(expected.left) <= 1 && std::abs(expected.top) <= 1 &&
                           std::abs(expected.Width() - area.Width()) <= 1 && std::abs(expected.Height() - area.Height()) <= 1;
        expected.OffsetRect(area.left, area.top);
        return fills && control->GetWindowRect() == expected;
    })) << control->GetWindowRect().top << " " << expected.top;
    video = SOUI::CRect(play->GetVideoRect());
    // The point is given in the picture window's own X coordinates: X places
    // the pointer there whatever Qt believes of the window's screen position.
    const QPoint at(video.left + video.Width() / 4, video.top + video.Height() / 2);
    ASSERT_TRUE(RunXdotool({"mousemove", "--window", QString::number(play->GetSurface()->winId()),
                            QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    std::vector<Touch> touches;
    ASSERT_TRUE(PumpUntil([&] {
        touches = LoggedTouches(m_adb);
        return std::any_of(touches.begin(), touches.end(), [](const Touch& t) { return t.action == 1; });
    }, 60000));
    const auto downAt = std::find_if(touches.begin(), touches.end(), [](const Touch& t) { return t.action == 0; });
    ASSERT_NE(downAt, touches.end());
    const Touch down = *downAt;
    EXPECT_NEAR(down.x, kPhoneW / 4, 3);
    EXPECT_NEAR(down.y, kPhoneH / 2, 3);
    EXPECT_EQ(down.w, kPhoneW);
    EXPECT_EQ(down.h, kPhoneH);

    // The frame closes as a page closes it: the session stops, then the end.
    ::PostMessageW(frame->m_hWnd, UM_CLOSE_FRAME, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return host->Gone(frame); }, 60000));
    const int stopped = host->IndexOf(UM_SESSION_STOPPED, frame);
    const int finished = host->IndexOf(UM_FRAME_FINISHED, frame);
    ASSERT_GE(stopped, 0);
    EXPECT_LT(stopped, finished);
    EXPECT_EQ(host->Count(UM_DISCONNECT_TEXT, frame), 0u) << "the session's end while closing is no error";
    host.reset();
    ExpectNothingLeft();
}

// Where a control of the frame is on the screen (its host client rectangle, mapped to the screen).
QRect ScreenRectOf(SDlgFrame* frame, SOUI::SWindow* control) {
    const SOUI::CRect rc = control->GetWindowRect();
    return QRect(frame->GetHostWidget()->mapToGlobal(QPoint(rc.left, rc.top)), QSize(rc.Width(), rc.Height()));
}

// The screen shows the control as it draws itself: nothing lies over it. Most
// pixels must match (a pointer over it may change a few).
bool OnScreen(SDlgFrame* frame, SOUI::SWindow* control, std::string* why) {
    QWidget* widget = control->GetWidget();
    if (!widget || !control->IsVisible(TRUE)) return *why = "hidden", false;
    const QRect at = ScreenRectOf(frame, control);
    const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (own.size() != shot.size() || own.isNull()) return *why = "sizes differ", false;
    int same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) same += xt::Near(QColor(own.pixel(x, y)), QColor(shot.pixel(x, y)), 24);
    const int total = own.width() * own.height();
    *why = std::to_string(same) + " of " + std::to_string(total) + " pixels as drawn";
    return same >= total * 9 / 10;
}

// A left click in the middle of a control, in the X coordinates of the window
// that shows it.
bool ClickOn(SOUI::SWindow* control) {
    QWidget* widget = control->GetWidget();
    if (!widget) return false;
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    return RunXdotool({"mousemove", "--window", QString::number(widget->window()->winId()), QString::number(at.x()),
                       QString::number(at.y()), "click", "1"});
}

// In full screen the picture's native window fills the monitor: the
// full-screen toolbar, its show button and the Esc hint still show over it and
// take real clicks, and leaving full screen takes their windows away.
TEST_F(FrameRoads, FullScreenBarShowsAndWorksOverThePhonePicture) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    m_adb.Write("server.conf", "frames=8\naudio_packets=4\nwidth=" + std::to_string(kPhoneW) +
                                   "\nheight=" + std::to_string(kPhoneH) + "\nname=Galaxy S21\n");
    std::vector<std::pair<int, int>> states;
    SDlgFrame* frame = StartUsbPhone(&states);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
    int shown = -1;
    ASSERT_TRUE(PumpUntil([&] { return (shown = CounterOnScreen(play, kPhoneW, kPhoneH)) == 7; }, 60000))
        << "counter on screen " << shown;
    FrameToolbar& bar = *frame->Toolbar();
    SOUI::SWindow* maxBar = frame->FindChildByName(L"tab_max_right");
    SOUI::SWindow* showButton = frame->FindChildByName(L"btn_max_show");
    SOUI::SWindow* hint = frame->FindChildByName(L"tab_max_bottom");
    ASSERT_TRUE(maxBar && showButton && hint);
    QWidget* frameWindow = frame->GetHostWidget()->window();

    bar.Normal(L"btn_max")->FireCommand();
    ASSERT_TRUE(PumpUntil([&] { return bar.IsFullScreen(); }));
    const QRect screen = frameWindow->screen()->geometry();
    ASSERT_TRUE(PumpUntil([&] { return frameWindow->geometry().contains(screen); }));
    ASSERT_TRUE(PumpUntil([&] { return CounterOnScreen(play, kPhoneW, kPhoneH) == 7; }))
        << "the picture shows in full screen";
    std::string why;
    EXPECT_TRUE(PumpUntil([&] { return OnScreen(frame, maxBar, &why); })) << "the toolbar: " << why;
    EXPECT_TRUE(PumpUntil([&] { return OnScreen(frame, hint, &why); })) << "the Esc hint: " << why;
    // The bar's window neither takes the focus nor stands alone.
    ASSERT_NE(bar.Overlay(), nullptr);
    QWidget* barWindow = bar.Overlay()->WindowOf(maxBar);
    ASSERT_NE(barWindow, nullptr);
    EXPECT_TRUE(barWindow->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(barWindow->windowHandle()->transientParent(), frameWindow->windowHandle());

    // Collapse: the bar's window goes, the show button comes.
    ASSERT_TRUE(ClickOn(bar.Max(L"btn_max_hide")));
    ASSERT_TRUE(PumpUntil([&] { return !bar.IsFullScreenBarExpanded(); }));
    EXPECT_TRUE(PumpUntil([&] { return !barWindow->isVisible(); }));
    EXPECT_TRUE(PumpUntil([&] { return OnScreen(frame, showButton, &why); })) << "the show button: " << why;

    // Idle, the show button hides; a move over the picture brings it back.
    QWidget* showWindow = bar.Overlay()->WindowOf(showButton);
    ASSERT_NE(showWindow, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !showButton->IsVisible() && !showWindow->isVisible(); }, 60000));
    // (The frame covers the monitor from its origin: screen points are the frame's.)
    const QPoint middle = play->GetSurface()->mapToGlobal(play->GetSurface()->rect().center());
    for (int step = 0; step < 2; ++step)  // two points: the pointer must move
        ASSERT_TRUE(RunXdotool({"mousemove", QString::number(middle.x() + step * 9), QString::number(middle.y() + step * 7)}));
    EXPECT_TRUE(PumpUntil([&] { return OnScreen(frame, showButton, &why); })) << "the show button again: " << why;

    // The show button expands the bar again.
    ASSERT_TRUE(ClickOn(showButton));
    ASSERT_TRUE(PumpUntil([&] { return bar.IsFullScreenBarExpanded(); }));
    EXPECT_TRUE(PumpUntil([&] { return OnScreen(frame, maxBar, &why); })) << "the toolbar again: " << why;

    // Its restore button ends full screen: the windows over the picture go.
    ASSERT_TRUE(ClickOn(bar.Max(L"btn_restore")));
    ASSERT_TRUE(PumpUntil([&] { return !bar.IsFullScreen(); }));
    EXPECT_EQ(bar.Overlay(), nullptr);
    EXPECT_EQ(maxBar->GetWidget()->window(), frameWindow);
    EXPECT_EQ(showButton->GetWidget()->window(), frameWindow);
    EXPECT_EQ(hint->GetWidget()->window(), frameWindow);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && (w->windowFlags() & Qt::WindowDoesNotAcceptFocus) && w->windowType() == Qt::Tool)
            << "a window of the full-screen bar is left";
    EXPECT_TRUE(PumpUntil([&] { return CounterOnScreen(play, kPhoneW, kPhoneH) == 7; })) << "the picture after";
}

// The whole recorded file is there: an MP4 whose index ("moov") was written at its end.
bool RecordingComplete(const std::filesystem::path& folder, std::string* why) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".mp4") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        *why = entry.path().filename().string() + ", " + std::to_string(bytes.size()) + " bytes";
        return bytes.size() > 1000 && bytes.find("moov") != std::string::npos;
    }
    *why = "no recording";
    return false;
}

TEST_F(FrameRoads, ClosingDuringARecordingEndsTheRecordingBeforeTheSession) {
    // Pictures keep coming while the recording runs.
    m_adb.Write("server.conf", "frames=400\naudio_packets=400\ninterval_ms=20\nwidth=" + std::to_string(kPhoneW) +
                                   "\nheight=" + std::to_string(kPhoneH) + "\n");
    const auto out = m_home.path() / "out";
    host->settings.outdir = out.wstring();
    host->settings.recordfmt = 0;  // mp4
    std::vector<std::pair<int, int>> states;
    SDlgFrame* frame = StartUsbPhone(&states);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
    ASSERT_TRUE(PumpUntil([&] { return CounterOnScreen(play, kPhoneW, kPhoneH) > 0; }, 60000));

    SOUI::SWindow* record = frame->FindChildByName(L"btn_screenrecord");
    ASSERT_NE(record, nullptr);
    record->FireCommand();
    ASSERT_EQ(frame->Teardown().RunningJobs(), 1) << "the recording started";
    // When the session reports its stop, the recording must be whole already.
    std::string atStop = "no stop seen";
    bool completeAtStop = false;
    host->onReport = [&](const FrameTestHost::Report& r) {
        if (r.msg == UM_SESSION_STOPPED && r.frame == frame) completeAtStop = RecordingComplete(out, &atStop);
    };
    ::PostMessageW(frame->m_hWnd, UM_CLOSE_FRAME, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return host->Gone(frame); }, 60000));
    host->onReport = nullptr;
    EXPECT_TRUE(completeAtStop) << atStop;
    EXPECT_LT(host->IndexOf(UM_SESSION_STOPPED, frame), host->IndexOf(UM_FRAME_FINISHED, frame));
}

TEST_F(FrameRoads, PhoneTurnedLandscapeTurnsTheFrameKeepingItsRightAndTopEdges) {
    // The phone turns once the test has seen the frame upright: on a busy
    // machine the upright pictures could otherwise all be gone before the
    // frame showed one.
    m_adb.Write("server.conf", "frames=12\naudio_packets=2\ninterval_ms=80\nscenario=rotation\nturn_gate=turn\nwidth=" +
                                   std::to_string(kPhoneW) + "\nheight=" + std::to_string(kPhoneH) + "\n");
    std::vector<std::pair<int, int>> states;
    SDlgFrame* frame = StartUsbPhone(&states);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
    SOUI::SWindow* phone = frame->FindChildByName(L"real_phone");
    ASSERT_NE(phone, nullptr);
    // Upright, and the frame has taken the picture's shape (the picture fills its video area).
    ASSERT_TRUE(PumpUntil([&] {
        const SOUI::CRect v(play->GetVideoRect());
        const SOUI::CRect area = phone->GetWindowRect();
        return !v.IsRectEmpty() && v.Height() > v.Width() && std::abs(v.Width() - area.Width()) <= 1 &&
               std::abs(v.Height() - area.Height()) <= 1;
    }, 60000));
    // Room on the left for the wider frame: a frame is never placed outside the work area.
    const SOUI::CRect work = FramePlacement::WorkAreaOf(frame->m_hWnd);
    RECT portrait{};
    ::GetWindowRect(frame->m_hWnd, &portrait);
    ::SetWindowPos(frame->m_hWnd, nullptr, work.right - (portrait.right - portrait.left), portrait.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
    ::GetWindowRect(frame->m_hWnd, &portrait);
    m_adb.Write("turn", "");
    RECT landscape{};
    ASSERT_TRUE(PumpUntil([&] {
        ::GetWindowRect(frame->m_hWnd, &landscape);
        return landscape.right - landscape.left > landscape.bottom - landscape.top;
    }, 60000));
    EXPECT_EQ(landscape.right, portrait.right);
    EXPECT_EQ(landscape.top, portrait.top);
    // The picture fills the landscape video area the same way round.
    ASSERT_TRUE(PumpUntil([&] {
        const SOUI::CRect v(play->GetVideoRect());
        return !v.IsRectEmpty() && v.Width() > v.Height();
    }, 60000));
    ASSERT_TRUE(host->CloseAndWait(frame));
}

TEST_F(FrameRoads, PhoneWithoutATunnelShowsTheFailurePageAndTheReason) {
    m_adb.FailNext("reverse", -1);
    std::vector<std::pair<int, int>> states;
    SDlgFrame* frame = StartUsbPhone(&states);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(host->WaitFor(UM_DISCONNECT_TEXT, frame, 60000));
    EXPECT_EQ(host->reports[host->IndexOf(UM_DISCONNECT_TEXT, frame)].text, L"msg:app");
    ASSERT_TRUE(PumpUntil([&] { return frame->GetConnectPage() == SDlgFrame::kPageFailure; }));
    // The session's start attempt ends, but a failed frame does not start.
    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
    EXPECT_FALSE(frame->IsConnected());
    EXPECT_EQ(frame->GetConnectPage(), SDlgFrame::kPageFailure);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), (std::pair<int, int>{2, 25}));
    EXPECT_EQ(states.back(), (std::pair<int, int>{3, 0}));
    ASSERT_TRUE(host->CloseAndWait(frame));
    host.reset();
    ExpectNothingLeft();
}

// ---------------------------------------------------------------- Wi-Fi road

constexpr uint32_t kPc = 0x0A4D0001;     // 10.77.0.1
constexpr uint32_t kPhone = 0x0A4D0002;  // 10.77.0.2

// The Android page's part on the link's thread: a frame per phone through
// the main window, the session started on the Wi-Fi road, the request shown.
class FramePage : public Android::IConnectNotify {
public:
    explicit FramePage(HWND mainWnd) : m_main(mainWnd) {}

    Android::AndroidPlayManager* OnConnect(std::wstring deviceName) override {
        SDlgFrame* made = nullptr;
        SDlgPlayWnd* play = nullptr;
        ::SendMessageW(m_main, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&play),
                       reinterpret_cast<LPARAM>(&made));
        if (!made) return nullptr;
        Android::AndroidPlayManager* session = made->CreateAndroidSession(deviceName);
        // The phone sends a few packets and then falls silent while the test
        // reads the screen: the session's silence limits get the tests' ceiling.
        session->SetHeaderTimeout(testsupport::CeilingMs());
        session->SetAudioTimeout(testsupport::CeilingMs());
        session->Start(false);
        // Room on the screen to its left: a landscape phone widens the frame
        // leftwards (its right edge stays), and the screen is read back.
        ::SetWindowPos(made->m_hWnd, nullptr, 900, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::ShowWindow(made->m_hWnd, SW_SHOWNORMAL);
        ::PostMessageW(made->m_hWnd, UM_CONNECT_STATE, SDlgFrame::kPageRequest, 0);
        frame = made;
        playWnd = play;
        return session;
    }
    void OnDisconnect(Android::AndroidPlayManager* session, std::wstring* reason, std::wstring) override {
        // A failed link leaves the session nothing to wait for.
        if (session && reason && !reason->empty()) session->SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
    }

    std::atomic<SDlgFrame*> frame{nullptr};
    std::atomic<SDlgPlayWnd*> playWnd{nullptr};

private:
    HWND m_main;
};

class FrameWifiRoad : public testing::Test {
protected:
    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
        ns = std::make_unique<testsupport::NetnsPair>();
        if (!ns->Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns->Error());
        host = std::make_unique<FrameTestHost>();
        page = std::make_unique<FramePage>(host->m_hWnd);
        link = std::make_unique<Android::WifiServerManager>();
        link->SetListener(page.get());
        link->SetMaxSize(1280);
        bool started = false;
        // The link's threads are made inside the "pc" namespace and stay there.
        ASSERT_TRUE(ns->RunIn("pc", [&] { started = link->Start(); }));
        ASSERT_TRUE(started);
        port = ntohs(link->GetListenAddress().sin_port);
    }
    void TearDown() override {
        if (link) {
            link->Stop();
            // The link's end may still ask the UI thread for nothing; its wait is pumped.
            EXPECT_TRUE(PumpUntil([&] { return link->IsStopped(std::chrono::milliseconds(10)); }));
        }
        apps.clear();
        host.reset();
        link.reset();
        page.reset();
    }

    std::unique_ptr<testsupport::NetnsPair> ns;
    std::unique_ptr<FrameTestHost> host;
    std::unique_ptr<FramePage> page;
    std::unique_ptr<Android::WifiServerManager> link;
    std::vector<std::unique_ptr<companionpeer::CompanionApp>> apps;
    uint16_t port = 0;
};

TEST_F(FrameWifiRoad, AcceptedAtOnceThePhoneGetsItsParametersAndShowsItsPicture) {
    companionpeer::Target t;
    t.netns = ns->Namespace("phone");
    t.pcAddress = kPc;
    t.port = port;
    t.localAddress = kPhone;
    apps.push_back(std::make_unique<companionpeer::CompanionApp>(t));
    companionpeer::CompanionApp& app = *apps.back();
    ASSERT_TRUE(app.Connect());
    ASSERT_TRUE(app.SendHello());
    ASSERT_TRUE(app.SendDeviceInfo("Pixel 9 %n"));

    // The frame shows the phone's request; the user accepts at once, before
    // the link has joined the session.
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        frame = page->frame.load();
        return frame && frame->GetConnectPage() == SDlgFrame::kPageRequest;
    }));
    SOUI::SWindow* edit = frame->FindChildByName(L"edit_devicename");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetWindowText(), SOUI::SStringW(L"[设备：Pixel 9 %n]\u00a0 请求"));
    SOUI::SWindow* access = frame->FindChildByName(L"btn_access");
    ASSERT_NE(access, nullptr);
    access->FireCommand();
    EXPECT_EQ(frame->GetConnectPage(), SDlgFrame::kPageProgress);

    phonepeer::Bytes params;
    ASSERT_TRUE(app.ReadStreamParams(&params, testsupport::CeilingMs())) << "the one request reaches the phone";
    EXPECT_EQ(std::string(params.begin() + 1, params.end()), "bitRate=8000000,maxFps=-1,maxSize=1280");
    ASSERT_TRUE(app.SendReply());
    phonepeer::PeerOptions media;
    media.videoFrames = 8;
    media.audioPackets = 4;
    ASSERT_TRUE(app.OpenMedia(media));

    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
    EXPECT_TRUE(frame->IsConnected());
    EXPECT_FALSE(frame->IsAndroidOverUsb());
    SDlgPlayWnd* play = page->playWnd.load();
    int shown = -1;
    ASSERT_TRUE(PumpUntil([&] { return (shown = CounterOnScreen(play, media.width, media.height)) == 7; }, 60000))
        << "counter on screen " << shown;
    // The Wi-Fi road has no reverse control and no screen-off switch.
    SOUI::SWindow* accused = frame->FindChildByName(L"btn_accused");
    ASSERT_NE(accused, nullptr);
    EXPECT_FALSE(accused->IsVisible());

    ASSERT_TRUE(host->CloseAndWait(frame));
    EXPECT_TRUE(app.Peer()->WaitVideoClosedByPc());
}

// ---------------------------------------------------------------- iPhones

// The stand-in AirPlay library's test controller, from the very library the
// program loaded; null when it is not there.
IZvSimController* Sim() {
    if (!IOS::AirPlayLibrary::Instance().IsLoaded()) return nullptr;
    const std::string path = (testsupport::BinDir() / IOS::AirPlayLibrary::kFileName).string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto get = reinterpret_cast<ZvSimGetControllerFn>(dlsym(handle, "ZvSim_GetController"));
    dlclose(handle);  // the loader keeps its own reference
    IZvSimController* sim = get ? get() : nullptr;
    if (sim) sim->Reset();
    return sim;
}

// The iPhone page's part on the receiver's threads: a frame per session.
class AirPlayPage : public IOS::IAirPlayConnectNotify {
public:
    explicit AirPlayPage(HWND mainWnd) : m_main(mainWnd) {}
    bool OnConnectQuery(int, const char*, int) override { return true; }
    IOS::AirPlayPlayManager* OnSessionStart(int, const std::wstring* deviceName) override {
        SDlgFrame* made = nullptr;
        SDlgPlayWnd* play = nullptr;
        ::SendMessageW(m_main, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&play),
                       reinterpret_cast<LPARAM>(&made));
        if (!made) return nullptr;
        ::SetWindowPos(made->m_hWnd, nullptr, 300, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        frame = made;
        playWnd = play;
        IOS::AirPlayPlayManager* session = made->CreateAirPlaySession(deviceName ? *deviceName : L"");
        // The frame's close waits this long for the library to confirm the
        // end before it leaves without the "stopped" report; a busy machine
        // must not reach it.
        if (session) session->SetEndWaitMs(testsupport::CeilingMs());
        return session;
    }
    void OnSessionEnd(int) override { ++ends; }

    std::atomic<SDlgFrame*> frame{nullptr};
    std::atomic<SDlgPlayWnd*> playWnd{nullptr};
    std::atomic<int> ends{0};

private:
    HWND m_main;
};

class FrameIPhoneRoads : public testing::Test {
protected:
    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
        sim = Sim();
        ASSERT_NE(sim, nullptr) << IOS::AirPlayLibrary::Instance().LoadError();
        host = std::make_unique<FrameTestHost>();
        testmedia::H264Options o;
        o.width = kPhoneW;
        o.height = kPhoneH;
        o.frames = 8;
        video = testmedia::MakeH264(o);
    }
    void TearDown() override { host.reset(); }

    IZvSimController* sim = nullptr;
    std::unique_ptr<FrameTestHost> host;
    testmedia::EncodedVideo video;
};

TEST_F(FrameIPhoneRoads, AirPlayPhoneShowsItsPictureAndItsSessionEndsWithTheFrame) {
    AirPlayPage page(host->m_hWnd);
    IOS::AirPlayServerManager receiver;
    receiver.SetListener(&page);
    ASSERT_EQ(receiver.StartServer("Tovanel", 1920, 1080, 5), 0);
    testsupport::AtScopeEnd stopReceiver{[&] {
        receiver.StopServer();
        PumpUntil([&] { return receiver.IsServerStopped(10); });
    }};
    // The phone connects on the library's thread, which waits for the frame
    // the main window makes on this (pumping) thread.
    std::atomic<int> id{0};
    std::thread phone([&] { id = sim->Connect("phone-1", "iPhone 15", testsupport::CeilingMs()); });
    const bool connected = PumpUntil([&] { return id.load() != 0; });
    phone.join();
    ASSERT_TRUE(connected);
    ASSERT_GT(id.load(), 0);
    SDlgFrame* frame = page.frame.load();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetPlatform(), SDlgFrame::kIPhone);
    EXPECT_EQ(frame->GetDeviceName(), L"iPhone 15");
    // The session starts with the phone: the frame shows its video page at once.
    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame));
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    ASSERT_TRUE(sim->VideoSize(id, kPhoneW, kPhoneH));
    for (size_t i = 0; i < video.accessUnits.size(); ++i)
        ASSERT_TRUE(sim->VideoData(id, video.accessUnits[i], static_cast<int64_t>(i) * 1000));
    int shown = -1;
    ASSERT_TRUE(PumpUntil([&] { return (shown = CounterOnScreen(page.playWnd.load(), kPhoneW, kPhoneH)) == 7; },
                          60000))
        << "counter on screen " << shown;
    EXPECT_TRUE(frame->IsConnected());

    // Closing the frame ends the phone's session with the library.
    ASSERT_TRUE(host->CloseAndWait(frame));
    EXPECT_TRUE(sim->WaitEnded(id, testsupport::CeilingMs()));
    EXPECT_EQ(sim->PhoneState(id), ZvSimPhoneState::Ended);
    EXPECT_GE(host->IndexOf(UM_SESSION_STOPPED, frame), 0);
}

TEST_F(FrameIPhoneRoads, UsbCaptureShowsProgressThePictureAndTheTipThenStopsWithTheFrame) {
    const std::string udid = "00008030-001A2B3C4D5E6F70";
    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* play = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame, &play));
    std::vector<std::pair<int, int>> states;
    frame->SetConnectStateObserver([&](int page, int value) { states.emplace_back(page, value); });
    frame->SetProgressPause(0);
    IOS::UsbQuickTime* capture = frame->CreateQuickTimeSession(L"iPhone 13");
    ASSERT_NE(capture, nullptr);
    ::SetWindowPos(frame->m_hWnd, nullptr, 300, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    capture->Start(std::wstring(udid.begin(), udid.end()));
    ASSERT_TRUE(sim->UsbWaitStarted(udid, testsupport::CeilingMs()));
    sim->UsbProgress(udid, 50);
    sim->UsbMuxd(udid, false);  // the capture has the device page stop usbmuxd
    ASSERT_TRUE(host->WaitFor(UM_USBMUXD));
    EXPECT_EQ(host->reports[host->IndexOf(UM_USBMUXD)].wp, 0u);
    sim->UsbVideoSize(udid, kPhoneW, kPhoneH);
    for (const auto& au : video.accessUnits) sim->UsbVideoData(udid, au);
    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame));
    EXPECT_EQ(states, (std::vector<std::pair<int, int>>{{2, 50}, {0, 0}}));
    int shown = -1;
    ASSERT_TRUE(PumpUntil([&] { return (shown = CounterOnScreen(play, kPhoneW, kPhoneH)) == 7; }, 60000))
        << "counter on screen " << shown;
    SOUI::SWindow* tip = frame->FindChildByName(L"wnd_showusb");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->IsVisible()) << "the tip not to stop mirroring on the phone";

    ASSERT_TRUE(host->CloseAndWait(frame));
    EXPECT_TRUE(sim->UsbWaitReturned(udid, testsupport::CeilingMs())) << "the capture call was ended";
    EXPECT_EQ(host->Count(UM_DISCONNECT_TEXT), 0u) << "a normal end is no error";
}

}  // namespace

// ---- The toolbar with the phone on USB.

namespace {

// The control messages the phone logged, as hex lines ("0A 00").
std::vector<std::string> LoggedControl(const FakeAdbFolder& adb) {
    std::vector<std::string> lines;
    std::istringstream in(adb.Read("control.log"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST_F(FrameRoads, UsbPhoneToolbarShowsEveryButtonAndScreenOffReachesThePhone) {
    m_adb.Write("server.conf", "frames=4\naudio_packets=2\nwidth=" + std::to_string(kPhoneW) +
                                   "\nheight=" + std::to_string(kPhoneH) + "\nname=Galaxy S21\n");
    std::vector<std::pair<int, int>> states;
    SDlgFrame* frame = StartUsbPhone(&states);
    ASSERT_NE(frame, nullptr);
    FrameToolbar* bar = frame->Toolbar();
    ASSERT_NE(bar, nullptr);
    // Before the start only close, minimise and top-most show.
    for (int i = 0; i < FrameToolbar::kButtonCount; ++i)
        EXPECT_EQ(static_cast<bool>(bar->ButtonAt(i, false)->IsVisible()), i < 3) << i;
    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
    EXPECT_EQ(bar->Count(), FrameToolbar::kButtonCount);
    const wchar_t* texts[] = {L"结束投屏", L"最小化", L"置顶", L"全屏", L"旋转90°",
                              L"截屏", L"录屏 ", L"画板", L"反控手机", L"熄屏"};
    for (int i = 0; i < FrameToolbar::kButtonCount; ++i) {
        EXPECT_TRUE(bar->ButtonAt(i, false)->IsVisible()) << i;
        EXPECT_EQ(std::wstring(bar->ButtonAt(i, false)->GetWindowText().c_str()), texts[i]) << i;
    }
    // Reverse control: the twins in step.
    bar->Normal(L"btn_accused")->FireCommand();
    EXPECT_EQ(std::wstring(bar->Max(L"btn_accused")->GetWindowText().c_str()), L"取消反控");
    EXPECT_TRUE(bar->Max(L"btn_accused")->IsChecked());

    // Screen off and on again: each a set-screen-power message at the phone (type 10, mode 0 then 2).
    bar->Normal(L"btn_screenoff")->FireCommand();
    EXPECT_TRUE(bar->Max(L"btn_screenoff")->IsChecked()) << "queued: both buttons show the screen off";
    ASSERT_TRUE(PumpUntil([&] {
        const auto lines = LoggedControl(m_adb);
        return std::find(lines.begin(), lines.end(), "0A 00") != lines.end();
    }, 60000));
    bar->Max(L"btn_screenoff")->FireCommand();
    EXPECT_FALSE(bar->Normal(L"btn_screenoff")->IsChecked());
    ASSERT_TRUE(PumpUntil([&] {
        const auto lines = LoggedControl(m_adb);
        return std::find(lines.begin(), lines.end(), "0A 02") != lines.end();
    }, 60000));
    ASSERT_TRUE(host->CloseAndWait(frame));
}

}  // namespace

// ---- Reverse control switched on by the setting when the session starts.

namespace {

class FrameRoadsReverseAtStart : public FrameRoads {
protected:
    // A USB phone whose session starts with reverse control on; returns its
    // frame once the screen shows the phone's last picture (counter 7) whole.
    SDlgFrame* StartWithReverseControl() {
        host->settings.adbcontrol = true;
        m_adb.Write("server.conf", "frames=8\naudio_packets=4\nwidth=" + std::to_string(kPhoneW) +
                                       "\nheight=" + std::to_string(kPhoneH) + "\nname=Galaxy S21\n");
        std::vector<std::pair<int, int>> states;
        SDlgFrame* frame = StartUsbPhone(&states);
        if (!frame) return nullptr;
        EXPECT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
        int shown = -1;
        EXPECT_TRUE(PumpUntil([&] { return (shown = CounterOnScreen(play, kPhoneW, kPhoneH)) == 7; }, 60000))
            << "counter on screen " << shown;
        return frame;
    }

    // Waits until the input surface lies exactly over the picture, then
    // clicks the picture at (fx, fy) of its size; the touch going down.
    bool ClickPicture(SDlgFrame* frame, double fx, double fy, Touch* down) {
        SCtrlControlWnd* control = frame->FindChildByName2<SCtrlControlWnd>(L"ctrl_control");
        SOUI::SWindow* phone = frame->FindChildByName(L"real_phone");
        if (!control || !phone) return false;
        if (!PumpUntil([&] {
                SOUI::CRect expected(play->GetVideoRect());
                expected.OffsetRect(phone->GetWindowRect().left, phone->GetWindowRect().top);
                return control->GetDeviceWidth() == kPhoneW && control->GetDeviceHeight() == kPhoneH &&
                       control->GetWindowRect() == expected;
            }))
            return false;
        const SOUI::CRect video(play->GetVideoRect());
        const int x = video.left + static_cast<int>(video.Width() * fx), y = video.top + static_cast<int>(video.Height() * fy);
        if (!RunXdotool({"mousemove", "--window", QString::number(play->GetSurface()->winId()), QString::number(x),
                         QString::number(y), "click", "1"}))
            return false;
        std::vector<Touch> touches;
        if (!PumpUntil([&] {
                touches = LoggedTouches(m_adb);
                return std::any_of(touches.begin(), touches.end(), [](const Touch& t) { return t.action == 1; });
            }, 60000))
            return false;
        const auto it = std::find_if(touches.begin(), touches.end(), [](const Touch& t) { return t.action == 0; });
        if (it == touches.end()) return false;
        *down = *it;
        return true;
    }
};

TEST_F(FrameRoadsReverseAtStart, ThePictureStaysWholeOnScreenAndAClickReachesThePhone) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    SDlgFrame* frame = StartWithReverseControl();
    ASSERT_NE(frame, nullptr);
    FrameToolbar* bar = frame->Toolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsReverseControl());
    EXPECT_TRUE(bar->Normal(L"btn_accused")->IsChecked());
    SCtrlControlWnd* control = frame->FindChildByName2<SCtrlControlWnd>(L"ctrl_control");
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->IsVisible());
    ASSERT_TRUE(PumpUntil([&] {
        const SOUI::CRect video(play->GetVideoRect());
        return std::abs(video.Height() - 2 * video.Width()) <= 2;
    }));

    Touch down;
    ASSERT_TRUE(ClickPicture(frame, 0.75, 0.25, &down));
    EXPECT_NEAR(down.x, kPhoneW * 3 / 4, 3);
    EXPECT_GE(down.y, 0);
    EXPECT_LT(down.y, kPhoneH);
    EXPECT_EQ(down.w, kPhoneW);
    EXPECT_EQ(down.h, kPhoneH);
    // The picture is still whole after the click.
    EXPECT_TRUE(PumpUntil([&] { return CounterOnScreen(play, kPhoneW, kPhoneH) == 7; }));
    ASSERT_TRUE(host->CloseAndWait(frame));
}

// The frame fits itself to the picture as the session starts; a click made
// right after, before the picture was drawn at the new size, lands where it
// was made (it landed half the height change lower).
TEST_F(FrameRoadsReverseAtStart, AClickLandsWhereItWasMade) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    SDlgFrame* frame = StartWithReverseControl();
    ASSERT_NE(frame, nullptr);
    Touch down;
    ASSERT_TRUE(ClickPicture(frame, 0.75, 0.25, &down));
    EXPECT_NEAR(down.x, kPhoneW * 3 / 4, 3);
    EXPECT_NEAR(down.y, kPhoneH / 4, 3);
    ASSERT_TRUE(host->CloseAndWait(frame));
}

}  // namespace
