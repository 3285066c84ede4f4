// A phone mirrored in a mirror frame end to end, on the test's X server: the
// simulated phone behind the fake adb (real child processes, the real adb
// tunnel on loopback), the real USB server and Android session, the frame's
// decoders and video window, the picture read back from the screen, a click
// over it arriving at the phone, the phone turning landscape, the failure
// page, and the frame's end leaving no thread, descriptor or child behind.
// These take the adb tunnel ports, so they run apart (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FrameHarness.h"
#include "PlayWndHarness.h"
#include "android/usb/USBServerManager.h"
#include "app/frame/FrameToolbar.h"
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
    return p.waitForFinished(testsupport::CeilingMs()) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
        ASSERT_TRUE(host->MakeFrame(&frame, &warm));
        ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
        frame->VideoCache().Open(nullptr);
        warm->StartRender(&frame->VideoCache());
        xt::Push(frame->VideoCache(), xt::MakeSolidFrame(QColor(0, 0, 255), 64, 128));
        ASSERT_TRUE(PumpUntil([&] { return warm->GetPresentCount() > 0; }));
        ASSERT_TRUE(host->CloseAndWait(frame));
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
    {
        QImage shot = xt::Grab(frame->GetHostWidget());
        shot.save(QString::fromStdString((m_home.path() / "frame.png").string()));
    }

    // Reverse control on: a click on the picture reaches the phone in its pixels.
    SCtrlControlWnd* control = frame->FindChildByName2<SCtrlControlWnd>(L"ctrl_control");
    ASSERT_NE(control, nullptr);
    control->SetVisible(TRUE, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return control->GetDeviceWidth() == kPhoneW && control->GetDeviceHeight() == kPhoneH; }));
    // The input surface lies exactly over the picture once the frame took its size.
    SOUI::SWindow* phone = frame->FindChildByName(L"real_phone");
    ASSERT_NE(phone, nullptr);
    SOUI::CRect expected;
    ASSERT_TRUE(PumpUntil([&] {
        expected = SOUI::CRect(play->GetVideoRect());
        expected.OffsetRect(phone->GetWindowRect().left, phone->GetWindowRect().top);
        return control->GetWindowRect() == expected;
    })) << control->GetWindowRect().top << " " << expected.top;
    video = SOUI::CRect(play->GetVideoRect());
    const QPoint at = play->GetSurface()->mapToGlobal(
        QPoint(video.left + video.Width() / 4, video.top + video.Height() / 2));
    ASSERT_TRUE(RunXdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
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

TEST_F(FrameRoads, PhoneTurnedLandscapeTurnsTheFrameKeepingItsRightAndTopEdges) {
    m_adb.Write("server.conf", "frames=12\naudio_packets=2\ninterval_ms=80\nscenario=rotation\nwidth=" +
                                   std::to_string(kPhoneW) + "\nheight=" + std::to_string(kPhoneH) + "\n");
    std::vector<std::pair<int, int>> states;
    SDlgFrame* frame = StartUsbPhone(&states);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(host->WaitFor(UM_SESSION_STARTED, frame, 60000));
    RECT portrait{};
    ASSERT_TRUE(PumpUntil([&] {
        ::GetWindowRect(frame->m_hWnd, &portrait);
        const SOUI::CRect v(play->GetVideoRect());
        return !v.IsRectEmpty() && v.Height() > v.Width();
    }, 60000));
    ::GetWindowRect(frame->m_hWnd, &portrait);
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
