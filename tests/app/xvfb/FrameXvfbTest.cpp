// The mirror frame on the test's X server, made by the real frame factory of
// the main window: the frame limit, the close road with and without the
// question, the request page's countdown, the reactions to session errors,
// and the messages that must change nothing. The sessions here are made but
// not started (their roads end to end are FrameRoadsTest).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <fstream>
#include <thread>

#include "FrameHarness.h"
#include "PlayWndHarness.h"
#include "app/frame/VideoSurfaceWidget.h"
#include "android/session/AndroidPlayManager.h"
#include "android/usb/USBServerManager.h"
#include "app/frame/FrameConnectionTexts.h"
#include "app/frame/FramePlacement.h"
#include "app/frame/FrameToolbar.h"
#include "app/frame/SCtrlControlWnd.h"
#include "app/frame/SDlgFrameCapture.h"
#include "ios/session/AirPlayPlayManager.h"
#include "ios/usb/UsbQuickTime.h"
#include "support/CiPolicy.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/SLayoutSize.h"
#include "uikit/soui/STabCtrl.h"
#include "shellui/ShellTestSupport.h"

namespace {

using ft::FrameTestHost;
using testsupport::PumpUntil;

class FrameXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
        host = std::make_unique<FrameTestHost>();
    }
    void TearDown() override { host.reset(); }

    SOUI::SStringW Text(SDlgFrame* frame, const wchar_t* name) {
        SOUI::SWindow* w = frame->FindChildByName(name);
        return w ? w->GetWindowText() : SOUI::SStringW(L"<missing>");
    }

    std::unique_ptr<FrameTestHost> host;
};

// Answers the frame's next message box with code once it is open, noting its lines.
class BoxAnswer {
public:
    BoxAnswer(SDlgFrame* frame, int code) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, frame, code] {
            SOUI::SDlgTipChina* box = frame->GetOpenMessageBox();
            if (!box || !box->IsModalRunning()) return;
            for (const auto& line : box->GetLines()) lines.push_back(line.c_str());
            box->EndDialog(code);
            m_timer.stop();
        });
        m_timer.start();
    }
    std::vector<std::wstring> lines;

private:
    QTimer m_timer;
};

TEST_F(FrameXvfb, TheSixthFrameIsRefusedAndAFinishedFrameMakesRoomAgain) {
    std::vector<SDlgFrame*> frames;
    for (int i = 0; i < 5; ++i) {
        SDlgFrame* f = nullptr;
        SDlgPlayWnd* p = nullptr;
        ASSERT_TRUE(host->MakeFrame(&f, &p)) << "frame " << i;
        EXPECT_EQ(p->GetOwner(), f->m_hWnd) << "the video window is embedded in its frame";
        frames.push_back(f);
    }
    EXPECT_TRUE(host->factory->IsDeviceLimitReached());
    EXPECT_EQ(::SendMessageW(host->m_hWnd, UM_QUERY_NO_FRAMES, 0, 0), 0);

    SDlgFrame* sixth = reinterpret_cast<SDlgFrame*>(1);
    SDlgPlayWnd* sixthPlay = reinterpret_cast<SDlgPlayWnd*>(1);
    EXPECT_FALSE(host->MakeFrame(&sixth, &sixthPlay));
    EXPECT_EQ(sixth, nullptr);
    EXPECT_EQ(sixthPlay, nullptr);
    ASSERT_TRUE(host->WaitFor(UM_DEVICE_LIMIT));
    EXPECT_EQ(host->factory->Frames().Count(), 5u);

    // A frame that ends leaves the table; the next phone gets a frame again.
    ASSERT_TRUE(host->CloseAndWait(frames[2]));
    EXPECT_FALSE(host->factory->IsDeviceLimitReached());
    SDlgFrame* again = nullptr;
    EXPECT_TRUE(host->MakeFrame(&again));
    EXPECT_EQ(host->Count(UM_DEVICE_LIMIT), 1u);
    // The real-window host of the ended frame was forgotten with its control.
    ASSERT_TRUE(PumpUntil([&] { return host->Count(UM_PLAYWND_DESTROYED) >= 1; }));
}

TEST_F(FrameXvfb, ClosingANeverStartedFrameAsksNothingAndEndsOnce) {
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    frame->CreateAndroidSession(L"Pixel 7");
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    // The close box, then a page's close: one teardown, one end report.
    ::PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
    ::PostMessageW(frame->m_hWnd, UM_CLOSE_FRAME, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return host->Gone(frame); }));
    EXPECT_EQ(host->Count(UM_FRAME_FINISHED, frame), 1u);
    EXPECT_EQ(host->Count(UM_DISCONNECT_TEXT), 0u) << "a closing frame reports no session error";
    EXPECT_TRUE(PumpUntil([&] { return host->factory->Frames().Count() == 0; }));
    EXPECT_EQ(::SendMessageW(host->m_hWnd, UM_QUERY_NO_FRAMES, 0, 0), 1);
}

TEST_F(FrameXvfb, AStartedFrameAsksFirstAndKeepsRunningWhenTheUserCancels) {
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    frame->CreateQuickTimeSession(L"iPhone");
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    ASSERT_EQ(::SendMessageW(frame->m_hWnd, UM_SESSION_STARTED, 0, 0), 0);
    ASSERT_TRUE(frame->IsConnected());

    {
        BoxAnswer cancel(frame, 2);
        ::PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return !cancel.lines.empty() && !frame->GetOpenMessageBox(); }));
        EXPECT_EQ(cancel.lines, (std::vector<std::wstring>{L"确定结束投屏？"}));
    }
    EXPECT_FALSE(frame->IsClosing()) << "a cancelled close leaves the frame as it was";
    EXPECT_FALSE(frame->Teardown().Started());
    // So a later error of the USB capture still reaches the user and the failure page.
    std::thread([frame] { frame->OnError(L"msg:usb"); }).join();
    ASSERT_TRUE(host->WaitFor(UM_DISCONNECT_TEXT, frame));
    EXPECT_EQ(host->reports[host->IndexOf(UM_DISCONNECT_TEXT, frame)].text, L"msg:usb");
    EXPECT_TRUE(PumpUntil([&] { return frame->GetConnectPage() == SDlgFrame::kPageFailure; }));

    BoxAnswer ok(frame, 1);
    ::PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return host->Gone(frame); }));
    EXPECT_EQ(ok.lines, (std::vector<std::wstring>{L"确定结束投屏？"}));
}

TEST_F(FrameXvfb, ClosingADisabledFrameDoesNothingAndLaterErrorsStillCount) {
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    frame->CreateQuickTimeSession(L"iPhone");
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    ::EnableWindow(frame->m_hWnd, FALSE);  // a modal dialog of the program is open
    ::SendMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(frame->Teardown().Started());
    EXPECT_FALSE(frame->IsClosing());
    std::thread([frame] { frame->OnError(L"msg:recv"); }).join();
    EXPECT_TRUE(PumpUntil([&] { return frame->GetConnectPage() == SDlgFrame::kPageFailure; }));
    EXPECT_TRUE(host->WaitFor(UM_DISCONNECT_TEXT, frame));
    ::EnableWindow(frame->m_hWnd, TRUE);
    ASSERT_TRUE(host->CloseAndWait(frame));
}

TEST_F(FrameXvfb, ErrorsReachTheFailurePageOnlyOnTheirRoads) {
    struct Case {
        const char* road;
        std::wstring error;
        bool failurePage;
    };
    const Case cases[] = {
        {"wifi", L"msg:app", false},       // no USB server: the main window's text only
        {"usb", L"msg:app", true},         // the server found no phone socket
        {"usb", L"msg:video", false},      // a stream ended: text only
        {"quicktime", L"msg:usb", true},   // any error of a USB capture
        {"airplay", L"msg:mirror", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.road) + " " + std::string(c.error.begin(), c.error.end()));
        host->reports.clear();  // a new frame may take an ended one's address
        SDlgFrame* frame = nullptr;
        ASSERT_TRUE(host->MakeFrame(&frame));
        const std::string road = c.road;
        if (road == "wifi") frame->CreateAndroidSession(L"phone");
        if (road == "usb") frame->CreateUsbServer(L"phone");
        if (road == "quicktime") frame->CreateQuickTimeSession(L"phone");
        if (road == "airplay") frame->CreateAirPlaySession(L"phone");
        ::SendMessageW(frame->m_hWnd, UM_CONNECT_STATE, SDlgFrame::kPageProgress, 25);
        // Empty texts are no error at all.
        std::thread([frame, &c] {
            frame->OnError(L"");
            frame->OnError(c.error);
        }).join();
        ASSERT_TRUE(host->WaitFor(UM_DISCONNECT_TEXT, frame));
        EXPECT_EQ(host->Count(UM_DISCONNECT_TEXT, frame), 1u);
        EXPECT_EQ(frame->GetConnectPage(), c.failurePage ? SDlgFrame::kPageFailure : SDlgFrame::kPageProgress);
        // Once failed, a late session start changes nothing.
        if (c.failurePage) {
            EXPECT_EQ(::SendMessageW(frame->m_hWnd, UM_SESSION_STARTED, 0, 0), 1);
            EXPECT_FALSE(frame->IsConnected());
            EXPECT_EQ(frame->GetConnectPage(), SDlgFrame::kPageFailure);
        }
        ASSERT_TRUE(host->CloseAndWait(frame));
    }
}

TEST_F(FrameXvfb, CreateCallsMakeEachSessionOnceAndKeepTheNewestName) {
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    Android::AndroidPlayManager* first = frame->CreateAndroidSession(L"Galaxy");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(frame->GetPlatform(), SDlgFrame::kAndroid);
    EXPECT_EQ(frame->CreateAndroidSession(L"Galaxy S21"), first);
    EXPECT_EQ(frame->GetDeviceName(), L"Galaxy S21");
    Android::USBServerManager* server = frame->CreateUsbServer(L"Galaxy S21 Ultra");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(frame->CreateUsbServer(L"x"), server);
    EXPECT_EQ(frame->AndroidSession(), first) << "the USB server goes with the session made before";
    EXPECT_EQ(frame->GetDeviceName(), L"x");
    // A phone's name is cut to its cap and kept as text (no format).
    const std::wstring longName(300, L'%');
    frame->CreateAndroidSession(longName);
    EXPECT_EQ(frame->GetDeviceName(), std::wstring(FrameConnection::kMaxDeviceNameLength, L'%'));
    // The input surface sends to the session's control stream.
    SCtrlControlWnd* control = frame->FindChildByName2<SCtrlControlWnd>(L"ctrl_control");
    ASSERT_NE(control, nullptr);

    SDlgFrame* iphone = nullptr;
    ASSERT_TRUE(host->MakeFrame(&iphone));
    IOS::AirPlayPlayManager* airplay = iphone->CreateAirPlaySession(L"iPhone 15");
    EXPECT_EQ(iphone->CreateAirPlaySession(L"iPhone 15"), airplay);
    EXPECT_EQ(iphone->GetPlatform(), SDlgFrame::kIPhone);

    // A frame on its way out makes no new session: nothing would stop it.
    ASSERT_TRUE(host->CloseAndWait(iphone));
    ::SendMessageW(frame->m_hWnd, UM_CLOSE_FRAME, 0, 0);
    EXPECT_EQ(frame->CreateQuickTimeSession(L"late"), nullptr);
    EXPECT_EQ(frame->CreateAndroidSession(L"late"), first);
    ASSERT_TRUE(PumpUntil([&] { return host->Gone(frame); }));
}

TEST_F(FrameXvfb, TheRequestPageCountsDownAndClosesTheFrameUnlessAccepted) {
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    frame->CreateAndroidSession(L"Redmi %s Note");
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    std::vector<std::pair<int, int>> states;
    frame->SetConnectStateObserver([&](int page, int value) { states.emplace_back(page, value); });
    // Sent, not posted: no pump runs between the page's show and the look at
    // its first text, so a held-back test cannot miss the first second.
    ::SendMessageW(frame->m_hWnd, UM_CONNECT_STATE, SDlgFrame::kPageRequest, 0);
    ASSERT_EQ(frame->GetConnectPage(), SDlgFrame::kPageRequest);
    EXPECT_EQ(Text(frame, L"edit_devicename"), SOUI::SStringW(L"[设备：Redmi %s Note]\u00a0 请求"));
    EXPECT_EQ(Text(frame, L"txt_cancel"), SOUI::SStringW(L"取消(10s)"));
    ASSERT_TRUE(PumpUntil([&] { return Text(frame, L"txt_cancel") == SOUI::SStringW(L"取消(9s)"); }));
    // Set once, when the frame was made: the request shown again goes on counting.
    ::SendMessageW(frame->m_hWnd, UM_CONNECT_STATE, SDlgFrame::kPageRequest, 0);
    EXPECT_NE(Text(frame, L"txt_cancel"), SOUI::SStringW(L"取消(10s)"));
    // Ten ticks in all, then the frame closes itself.
    ASSERT_TRUE(PumpUntil([&] { return host->Gone(frame); }, 60000));
    EXPECT_EQ(host->Count(UM_FRAME_FINISHED, frame), 1u);

    // Accepted in time: the countdown stops and the progress page shows 80 %.
    SDlgFrame* accepted = nullptr;
    ASSERT_TRUE(host->MakeFrame(&accepted));
    accepted->CreateAndroidSession(L"Redmi");
    ::ShowWindow(accepted->m_hWnd, SW_SHOWNORMAL);
    states.clear();
    accepted->SetConnectStateObserver([&](int page, int value) { states.emplace_back(page, value); });
    ::SendMessageW(accepted->m_hWnd, UM_CONNECT_STATE, SDlgFrame::kPageRequest, 0);
    SOUI::SWindow* access = accepted->FindChildByName(L"btn_access");
    ASSERT_NE(access, nullptr);
    access->FireCommand();
    EXPECT_EQ(states, (std::vector<std::pair<int, int>>{{1, 0}, {2, 80}}));
    EXPECT_EQ(Text(accepted, L"txt_connectnum"), SOUI::SStringW(L"设备连接中...(80%)"));
    // Longer than the countdown would have run: the frame stays.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    PumpUntil([&] { return host->Gone(accepted) || std::chrono::steady_clock::now() > until; }, 60000);
    EXPECT_FALSE(host->Gone(accepted));
    EXPECT_EQ(Text(accepted, L"txt_cancel"), SOUI::SStringW(L"取消(10s)"));
    ASSERT_TRUE(host->CloseAndWait(accepted));
}

TEST_F(FrameXvfb, AFrameWaitingForTheUserIsCentredOnTheScreenInsideTheWorkArea) {
    const SOUI::CRect work = FramePlacement::WorkAreaOf(host->m_hWnd);
    ASSERT_FALSE(work.IsRectEmpty());
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    auto rectOf = [&] {
        RECT rc{};
        ::GetWindowRect(frame->m_hWnd, &rc);
        return SOUI::CRect(rc);
    };
    auto inside = [&](const SOUI::CRect& r) {
        return r.left >= work.left && r.top >= work.top && (r.right <= work.right || r.Width() > work.Width()) &&
               (r.bottom <= work.bottom || r.Height() > work.Height());
    };
    EXPECT_FALSE(rectOf().left == 0 && rectOf().top == 0) << "not at the screen's corner";
    EXPECT_TRUE(inside(rectOf()));
    // Dragged half off the screen, then a phone asks: the frame comes back to the middle.
    ::SetWindowPos(frame->m_hWnd, nullptr, work.right - 100, work.bottom - 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    frame->CreateAndroidSession(L"Pixel");
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    ::SendMessageW(frame->m_hWnd, UM_CONNECT_STATE, SDlgFrame::kPageRequest, 0);
    const SOUI::CRect asked = rectOf();
    EXPECT_TRUE(inside(asked));
    const SOUI::CRect centred =
        FramePlacement::KeepInsideWorkArea(FramePlacement::CenteredOn(asked.Size(), work), work);
    EXPECT_EQ(asked, centred);
    // The first picture places it on the main window, but never below the screen's bottom.
    ::SendMessageW(frame->m_hWnd, UM_VIDEO_SIZE, 320, 640);
    EXPECT_TRUE(inside(rectOf()));
    ASSERT_TRUE(host->CloseAndWait(frame));
}

TEST_F(FrameXvfb, NoPictureSizeAndEarlyRotationChangeNothingButTheLayout) {
    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* play = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame, &play));
    ::SetWindowPos(frame->m_hWnd, nullptr, 100, 50, 448, 837, SWP_NOZORDER);
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    RECT before{};
    ::GetWindowRect(frame->m_hWnd, &before);
    SCtrlControlWnd* control = frame->FindChildByName2<SCtrlControlWnd>(L"ctrl_control");
    ASSERT_NE(control, nullptr);
    const SOUI::CRect controlBefore = control->GetWindowRect();

    // The renderer has drawn nothing yet: its video rectangle is empty.
    EXPECT_EQ(::SendMessageW(frame->m_hWnd, UM_VIDEO_ROTATION, 0, 1), 0);
    EXPECT_EQ(control->GetRotation(), 0);
    // Sizes of 0 or below are no picture.
    for (auto [w, h] : {std::pair{0, 0}, {1080, 0}, {-5, 2400}})
        EXPECT_EQ(::SendMessageW(frame->m_hWnd, UM_VIDEO_SIZE, static_cast<WPARAM>(w), static_cast<LPARAM>(h)), 0);
    PumpUntil([] { return false; }, 50);
    RECT after{};
    ::GetWindowRect(frame->m_hWnd, &after);
    EXPECT_EQ(SOUI::CRect(after), SOUI::CRect(before));
    EXPECT_EQ(control->GetWindowRect(), controlBefore);
}

// Shows the frame windowed at (200, 30) in 448 x 837 and reads the rectangle
// of the monitor it is on; false if there is none.
bool PlaceOnMonitor(SDlgFrame* frame, SOUI::CRect* monitor) {
    ::SetWindowPos(frame->m_hWnd, nullptr, 200, 30, 448, 837, SWP_NOZORDER);
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    MONITORINFO mi{};
    if (!::GetMonitorInfoW(::MonitorFromWindow(frame->m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi)) return false;
    *monitor = SOUI::CRect(mi.rcMonitor);
    return true;
}

TEST_F(FrameXvfb, FullScreenCoversTheMonitorAndRestoringPutsTheRatioRight) {
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    SOUI::CRect monitor;
    ASSERT_TRUE(PlaceOnMonitor(frame, &monitor));

    ::ShowWindow(frame->m_hWnd, SW_MAXIMIZE);
    RECT rc{};
    ASSERT_TRUE(PumpUntil([&] {
        ::GetWindowRect(frame->m_hWnd, &rc);
        return SOUI::CRect(rc) == monitor;
    })) << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;

    SOUI::SWindow* normalBar = frame->FindChildByName(L"wnd_normal");
    ASSERT_NE(normalBar, nullptr);
    PumpUntil([] { return false; }, 100);  // whatever covering the monitor set off has run
    EXPECT_FALSE(normalBar->IsVisible()) << "still full screen once it covers the monitor";
    // The pointer left by the switch is not a movement: the remembered point is the monitor's centre.
    ASSERT_NE(frame->Toolbar(), nullptr);
    const SOUI::CPoint last = frame->Toolbar()->LastMousePoint();
    EXPECT_TRUE(last.x == monitor.Width() / 2 && last.y == monitor.Height() / 2) << last.x << "," << last.y;

    // Back in a window, the video area has the picture's ratio again (380:823
    // before any picture), the top and right edges kept.
    ::SendMessageW(frame->m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);  // as "btn_restore" and Esc do
    ASSERT_TRUE(PumpUntil([&] {
        ::GetWindowRect(frame->m_hWnd, &rc);
        const FramePlacement::FrameMetrics m = frame->Metrics();
        const int vw = (rc.right - rc.left) - m.extraW, vh = (rc.bottom - rc.top) - m.extraH;
        return SOUI::CRect(rc) != monitor && std::abs(vw * 823 - vh * 380) <= 823;
    })) << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
    EXPECT_EQ(SOUI::CRect(rc), SOUI::CRect(200, 30, 648, 867)) << "where it was before";
    SOUI::SWindow* normal = frame->FindChildByName(L"wnd_normal");
    ASSERT_NE(normal, nullptr);
    EXPECT_TRUE(normal->IsVisible()) << "the windowed toolbar is back";
    ASSERT_TRUE(host->CloseAndWait(frame));
}

// The frame moved to a monitor of another DPI: the toolkit rescales it, and
// the frame then ends that as the end of a move: windowed, the video area
// takes the picture's ratio again with the top and right edges kept; in full
// screen it covers the monitor again.
TEST_F(FrameXvfb, ADpiChangeRescalesTheFrameAndThenSettlesItLikeTheEndOfAMove) {
    // The program lays out in dp (its start-up sets that), which is what turns the DPI handling on.
    struct DefUnit {
        SOUI::SLayoutSize::Unit before = SOUI::SLayoutSize::defUnit();
        DefUnit() { SOUI::SLayoutSize::setDefUnit(SOUI::SLayoutSize::dp); }
        ~DefUnit() { SOUI::SLayoutSize::setDefUnit(before); }
    } dp;
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "windowed");
        SDlgFrame* frame = nullptr;
        ASSERT_TRUE(host->MakeFrame(&frame));
        SOUI::CRect monitor;
        ASSERT_TRUE(PlaceOnMonitor(frame, &monitor));
        // A 1:2 picture; the frame fits itself to it.
        ASSERT_EQ(::SendMessageW(frame->m_hWnd, UM_VIDEO_SIZE, 320, 640), 0);
        RECT rc{};
        auto ratioKept = [&] {
            ::GetWindowRect(frame->m_hWnd, &rc);
            const FramePlacement::FrameMetrics m = frame->Metrics();
            const int vw = (rc.right - rc.left) - m.extraW, vh = (rc.bottom - rc.top) - m.extraH;
            return std::abs(vw * 2 - vh) <= 2;
        };
        ASSERT_TRUE(PumpUntil(ratioKept)) << rc.right - rc.left << "x" << rc.bottom - rc.top;
        SOUI::SWindow* right = frame->FindChildByName(L"wnd_right");
        ASSERT_NE(right, nullptr);
        const int toolbarAt100 = right->GetWindowRect().Width();
        if (fullScreen) {
            ::ShowWindow(frame->m_hWnd, SW_MAXIMIZE);
            ASSERT_TRUE(PumpUntil([&] {
                ::GetWindowRect(frame->m_hWnd, &rc);
                return SOUI::CRect(rc) == monitor;
            }));
        }
        ASSERT_EQ(frame->GetScale(), 100);

        // As the window layer tells it: 144 dpi, the window's own rectangle suggested.
        RECT suggested{};
        ::GetWindowRect(frame->m_hWnd, &suggested);
        ::SendMessageW(frame->m_hWnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(frame->GetScale(), 150);
        RECT rescaled{};
        ::GetWindowRect(frame->m_hWnd, &rescaled);
        EXPECT_GT(rescaled.right - rescaled.left, suggested.right - suggested.left) << "the toolkit's rescale";
        if (fullScreen) {
            EXPECT_TRUE(PumpUntil([&] {
                ::GetWindowRect(frame->m_hWnd, &rc);
                return SOUI::CRect(rc) == monitor;
            })) << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
        } else {
            EXPECT_NEAR(right->GetWindowRect().Width(), toolbarAt100 * 3 / 2, 1);
            // Top and right kept; a frame whose smallest picture (720 pixels
            // at 150 %) does not fit below its top on the screen moves up onto it.
            const bool fitsBelow = rescaled.top + 1080 + 21 <= monitor.bottom;
            EXPECT_TRUE(PumpUntil([&] {
                return ratioKept() && rc.right == rescaled.right &&
                       rc.top == (fitsBelow ? rescaled.top : static_cast<LONG>(monitor.top));
            }))
                << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << " after " << rescaled.left << ","
                << rescaled.top << "," << rescaled.right << "," << rescaled.bottom;
        }
        ASSERT_TRUE(host->CloseAndWait(frame));
    }
}

// The video window renders from the frame's picture cache, which goes with
// the frame; the page destroys the video window only after the frame. A frame
// whose renderer no session stopped (none started it, or the window went
// before the session reported its end) stops it as its window goes.
TEST_F(FrameXvfb, TheRendererStopsWithTheFrameWhoseCacheItReads) {
    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* play = nullptr;
    ASSERT_TRUE(host->MakeRenderingFrame(&frame, &play));
    int checks = 0;
    bool renderingAfterTheFrame = true;
    host->betweenWindows = [&](SDlgPlayWnd* p) {
        ++checks;
        renderingAfterTheFrame = p->IsRendering();
    };
    ASSERT_TRUE(host->CloseAndWait(frame));
    host->betweenWindows = nullptr;
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(renderingAfterTheFrame);
}

TEST_F(FrameXvfb, TheSessionStartKeepsTheSizeFittedToThePicture) {
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    ::SetWindowPos(frame->m_hWnd, nullptr, 100, 50, 448, 837, SWP_NOZORDER);
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    // A 1:2 picture: the video area takes its ratio.
    ASSERT_EQ(::SendMessageW(frame->m_hWnd, UM_VIDEO_SIZE, 320, 640), 0);
    RECT fitted{};
    ASSERT_TRUE(PumpUntil([&] {
        ::GetWindowRect(frame->m_hWnd, &fitted);
        const FramePlacement::FrameMetrics m = frame->Metrics();
        const int vw = (fitted.right - fitted.left) - m.extraW, vh = (fitted.bottom - fitted.top) - m.extraH;
        return std::abs(vw * 2 - vh) <= 2;
    })) << fitted.right - fitted.left << "x" << fitted.bottom - fitted.top;
    ASSERT_NE(SOUI::CRect(fitted).Size(), SOUI::CSize(448, 837));

    ASSERT_EQ(::SendMessageW(frame->m_hWnd, UM_SESSION_STARTED, 0, 0), 0);
    PumpUntil([] { return false; }, 100);  // whatever the start set off has run
    RECT after{};
    ::GetWindowRect(frame->m_hWnd, &after);
    EXPECT_EQ(SOUI::CRect(after), SOUI::CRect(fitted));
    ASSERT_TRUE(host->CloseAndWait(frame));
}

TEST_F(FrameXvfb, TheTipsBreakTheirTextIntoLines) {
    host->settings.quicktimeclose = false;
    host->settings.knowtip = 0;
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    frame->CreateQuickTimeSession(L"iPhone");
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    ASSERT_EQ(::SendMessageW(frame->m_hWnd, UM_SESSION_STARTED, 0, 0), 0);
    struct Case {
        const wchar_t* tip;
        size_t lines;
    };
    for (const Case& c : {Case{L"wnd_showusb", 3}, Case{L"wnd_movetip", 2}}) {
        SOUI::SWindow* tip = frame->FindChildByName(c.tip);
        ASSERT_NE(tip, nullptr) << c.tip;
        EXPECT_TRUE(tip->IsVisible(TRUE)) << c.tip;
        SOUI::SWindow* text = tip->GetFirstChild();
        ASSERT_NE(text, nullptr) << c.tip;
        const std::wstring s = text->GetWindowText().c_str();
        EXPECT_EQ(s.find(L'\\'), std::wstring::npos) << c.tip;
        EXPECT_EQ(static_cast<size_t>(std::count(s.begin(), s.end(), L'\n')) + 1, c.lines) << c.tip;
        // On the screen: as many bands of dark glyphs as lines.
        QImage img;
        size_t bands = 0;
        PumpUntil([&] {
            img = xt::Grab(text->GetWidget());
            bands = 0;
            bool inBand = false;
            for (int y = 0; y < img.height(); ++y) {
                bool dark = false;
                for (int x = 0; x < img.width() && !dark; ++x) dark = QColor(img.pixel(x, y)).lightness() < 128;
                if (dark && !inBand) ++bands;
                inBand = dark;
            }
            return bands == c.lines;
        });
        EXPECT_EQ(bands, c.lines) << c.tip;
    }
    ASSERT_TRUE(host->CloseAndWait(frame));
}

// A real click of the X server's pointer at a point of a widget.
bool ClickOn(QWidget* widget, QPoint at) {
    QWidget* top = widget->window();
    const QPoint p = widget->mapTo(top, at);
    return QProcess::execute("xdotool", {"mousemove", "--window", QString::number(top->winId()), QString::number(p.x()),
                                         QString::number(p.y()), "click", "1"}) == 0;
}

TEST_F(FrameXvfb, TheFirstSessionsMoveTipDimsThePictureWithoutHidingIt) {
    host->settings.knowtip = 0;  // a fresh home
    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* play = nullptr;
    ASSERT_TRUE(host->MakeRenderingFrame(&frame, &play));  // a blue picture
    ASSERT_EQ(::SendMessageW(frame->m_hWnd, UM_SESSION_STARTED, 0, 0), 0);
    EXPECT_EQ(host->settings.knowtip, 1);
    SOUI::SWindow* tip = frame->FindChildByName(L"wnd_movetip");
    SOUI::SWindow* arrow = frame->FindChildByName(L"img_movetip");
    ASSERT_TRUE(tip && arrow);
    ASSERT_TRUE(tip->IsVisible(TRUE));
    ASSERT_TRUE(frame->FindChildByName(L"wnd_hide")->IsVisible(TRUE));

    // What the user sees: the picture under the dimming, far from the tip, and the arrow drawn over it.
    QWidget* surface = play->GetSurface();
    const SOUI::CRect video(play->GetVideoRect());
    const QPoint far(video.left + video.Width() / 4, video.top + video.Height() * 3 / 4);
    const SOUI::CRect a = arrow->GetWindowRect();
    const QPoint arrowAt =
        surface->mapFromGlobal(frame->GetHostWidget()->mapToGlobal(QPoint(a.left + a.Width() / 2, a.top + a.Height() / 2)));
    QColor picture, onArrow;
    EXPECT_TRUE(PumpUntil([&] {
        const QImage shot = xt::Grab(surface);
        if (shot.isNull() || !shot.rect().contains(far) || !shot.rect().contains(arrowAt)) return false;
        picture = shot.pixelColor(far);
        onArrow = shot.pixelColor(arrowAt);
        return picture.blue() > 60 && picture.blue() < 150 && onArrow.red() > 200 && onArrow.green() < 160;
    })) << "picture " << picture.name().toStdString() << ", arrow " << onArrow.name().toStdString();
    EXPECT_LT(picture.red() + picture.green(), 40) << "the blue picture, dimmed, not black";

    // A click on the picture beside the tip ends it, and the picture shows in full again.
    ASSERT_TRUE(ClickOn(surface, far));
    ASSERT_TRUE(PumpUntil([&] { return !tip->IsVisible(); }));
    EXPECT_FALSE(frame->FindChildByName(L"wnd_hide")->IsVisible());
    EXPECT_TRUE(PumpUntil([&] {
        const QImage shot = xt::Grab(surface);
        return !shot.isNull() && xt::Near(shot.pixelColor(far), QColor(0, 0, 255));
    }));
    ASSERT_TRUE(host->CloseAndWait(frame));
}

TEST_F(FrameXvfb, TheFailurePagesHelpLinkOpensTheHelpCentre) {
    shelltest::FakeOpener opener;
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    ::SendMessageW(frame->m_hWnd, UM_CONNECT_STATE, SDlgFrame::kPageFailure, 0);
    SOUI::SWindow* link = shelltest::FindByText(frame->GetRoot(), L"帮助中心");
    ASSERT_NE(link, nullptr);
    QWidget* widget = link->GetWidget();
    ASSERT_TRUE(PumpUntil([&] { return widget->isVisible() && widget->window()->windowHandle()->isExposed(); }));
    ASSERT_TRUE(ClickOn(widget, widget->rect().center()));
    ASSERT_TRUE(opener.WaitForStarts(1));
    EXPECT_EQ(opener.Starts().front(), (std::vector<std::string>{"https://www.tovanel.com/Index/Ferrolin/Help"}));
    ASSERT_TRUE(host->CloseAndWait(frame));
}

TEST_F(FrameXvfb, AnOutputFolderThatCannotBeMadeIsToldOncePerFile) {
    SDlgFrame* frame = nullptr;
    ASSERT_TRUE(host->MakeFrame(&frame));
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    testsupport::TempDir dir("frame-outdir");
    const auto blocked = dir.path() / "not-a-folder";
    std::ofstream(blocked) << "a file where the folder should be";
    std::filesystem::create_directories(dir.path() / "desktop");
    frame->Capture().SetDesktopSource([&] { return (dir.path() / "desktop").wstring(); });
    const std::wstring path = frame->Capture().BuildOutputPath(blocked.wstring(), L"PIC", L"png");
    EXPECT_NE(path.find(L"Tovanel投屏"), std::wstring::npos) << "saved on the desktop instead";
    BoxAnswer ok(frame, 1);
    ASSERT_TRUE(PumpUntil([&] { return !ok.lines.empty(); }));
    EXPECT_EQ(ok.lines, (std::vector<std::wstring>{L"无法在当前设置的输出目录创建文件夹,本次默认至桌面路径",
                                                   L"请在设置中修改输出目录项至有效目录"}));
    ASSERT_TRUE(PumpUntil([&] { return frame->GetOpenMessageBox() == nullptr; }));
    ASSERT_TRUE(host->CloseAndWait(frame));
}

}  // namespace
