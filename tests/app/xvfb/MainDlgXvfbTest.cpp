// The main window on the test's X server: its first rectangle in the work
// area, and its pixels with each page, the result notice and the loading panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <SDL2/SDL.h>

#include "app/frame/SDlgFrame.h"
#include "app/frame/SDlgPlayWnd.h"
#include "platform/qt/CMessageLoop.h"

#include "app/MainDlgHarness.h"
#include "shellui/ShellTestSupport.h"
#include "app/frame/FramePlacement.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/STabCtrl.h"
#include "media/sdl/SdlProcess.h"

namespace {

using namespace mainwnd;
using SOUI::CRect;

QColor Navy() { return QColor(0x1F, 0x2A, 0x44); }
QColor Blue() { return QColor(0x2F, 0x80, 0xED); }

class MainDlgScreen : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(qgetenv("DISPLAY"), QByteArray());
        dlg = &h.Make();
        ASSERT_NE(dlg->m_hWnd, nullptr);
        ::ShowWindow(dlg->m_hWnd, SW_SHOW);
        QWidget* w = dlg->GetHostWidget();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    }

    // The window's pixels as the X server has them.
    QImage Shot(const char* name) {
        dlg->UpdateLayoutNow(true);
        QWidget* w = dlg->GetHostWidget();
        w->repaint();
        RECT rc{};
        ::GetWindowRect(dlg->m_hWnd, &rc);
        QImage img = w->screen()->grabWindow(0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top).toImage();
        img.save(QString::fromStdString((h.home.path() / (std::string(name) + ".png")).string()));
        if (const char* keep = std::getenv("TOVANEL_KEEP_SHOTS"))
            img.save(QString::fromStdString(std::string(keep) + "/mainwnd-" + name + ".png"));
        return img;
    }
    // A point inside an element, a few pixels in from its left edge, at mid height.
    static QPoint Inside(SOUI::SWindow* w, int dx = 4) {
        CRect r = w->GetWindowRect();
        return QPoint(r.left + dx, r.top + r.Height() / 2);
    }
    QColor At(const QImage& img, QPoint p) { return QColor(img.pixel(p)); }

    MainDlgHarness h;
    CMainDlg* dlg = nullptr;
};

TEST_F(MainDlgScreen, OpensAtItsShareOfTheWorkAreaCentredInIt) {
    HMONITOR monitor = ::MonitorFromWindow(dlg->m_hWnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info;
    ASSERT_TRUE(::GetMonitorInfoW(monitor, &info));
    const CRect work(info.rcWork);
    const CRect expected = FramePlacement::MainWindowFirstRect(work, SOUI::GetWindowDpiScale(dlg->m_hWnd));
    RECT rc{};
    ::GetWindowRect(dlg->m_hWnd, &rc);
    EXPECT_EQ(CRect(rc), expected);
    // Within the smallest and largest sizes, in the middle of the work area.
    EXPECT_GE(expected.Width(), CMainDlg::kMinWidth);
    EXPECT_LE(expected.Width(), CMainDlg::kWidth);
    EXPECT_GE(expected.Height(), CMainDlg::kMinHeight);
    EXPECT_LE(expected.Height(), CMainDlg::kHeight);
    EXPECT_LE(std::abs((rc.left - work.left) - (work.right - rc.right)), 1);
    EXPECT_LE(std::abs((rc.top - work.top) - (work.bottom - rc.bottom)), 1);
    // The layout fills the window.
    EXPECT_EQ(dlg->GetRoot()->GetWindowRect().Width(), expected.Width());
    EXPECT_EQ(dlg->GetRoot()->GetWindowRect().Height(), expected.Height());
}

TEST_F(MainDlgScreen, EachPageShowsWithItsNavigationButtonLit) {
    h.Find(L"btn_installed")->FireCommand();  // the first-use guide out of the way
    const wchar_t* buttons[] = {L"btn_android", L"btn_ios", L"btn_usb", L"btn_device"};
    for (int page = 0; page < 4; ++page) {
        h.Find(buttons[page])->FireCommand();
        const std::string name = "page" + std::to_string(page);
        QImage img = Shot(name.c_str());
        ASSERT_FALSE(img.isNull());
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(At(img, Inside(h.Find(buttons[b]))), b == page ? Blue() : Navy()) << name << " button " << b;
        // The header line is white; the settings button is in the column.
        EXPECT_EQ(At(img, Inside(h.Find(L"text_devicename"), -12)), QColor(Qt::white)) << name;
        EXPECT_EQ(At(img, Inside(h.Find(L"btn_setting"))), Navy()) << name;
        // Only the USB page has the blue "查看设备" button in the middle.
        SOUI::SWindow* check = h.Find(L"btn_checkdevice");
        EXPECT_EQ(check->IsVisible(TRUE), page == 2);
        if (page == 2) {
            EXPECT_EQ(At(img, Inside(check)), Blue());
        }
    }
}

// Clicks on the elements' own widgets, as the mouse gives them.
void Click(SOUI::SWindow* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->GetWidget(), nullptr);
    const QPointF at(w->GetWindowRect().Width() / 2.0, w->GetWindowRect().Height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->GetWidget(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->GetWidget(), &release);
}

TEST_F(MainDlgScreen, TheWindowsOwnElementsAnswerMouseClicks) {
    auto* home = dlg->FindChildByName2<SOUI::STabCtrl>(L"tab_home");
    auto* usb = dlg->FindChildByName2<SOUI::STabCtrl>(L"tab_usb");
    Click(h.Find(L"btn_installed"));
    EXPECT_FALSE(h.Visible(L"guide_install"));
    Click(h.Find(L"btn_ios"));
    EXPECT_EQ(home->GetCurSel(), 1);
    Click(h.Find(L"btn_usb"));
    EXPECT_EQ(home->GetCurSel(), 2);
    dlg->UpdateLayoutNow(true);
    Click(h.Find(L"wnd_usbhelp"));
    EXPECT_EQ(usb->GetCurSel(), 1);
    dlg->UpdateLayoutNow(true);
    Click(h.Find(L"btn_closecourse"));
    EXPECT_EQ(usb->GetCurSel(), 0);
    dlg->UpdateLayoutNow(true);
    Click(h.Find(L"btn_checkdevice"));
    EXPECT_EQ(home->GetCurSel(), 3);
    EXPECT_TRUE(h.Find(L"btn_device")->IsChecked());
    Click(h.Find(L"btn_setting"));
    EXPECT_EQ(h.state.settingsRuns, 1);
    // The iPhone service's warning and its tip.
    h.state.airPlayResult = -1;
    dlg->StartIPhoneService();
    dlg->UpdateLayoutNow(true);
    Click(h.Find(L"wnd_reconnect"));
    EXPECT_TRUE(h.Visible(L"wnd_flushtip"));
    h.state.airPlayResult = 0;
    dlg->UpdateLayoutNow(true);
    Click(h.Find(L"btn_flush_ios"));
    EXPECT_FALSE(h.Visible(L"wnd_flushtip"));
    EXPECT_FALSE(h.Visible(L"wnd_reconnect"));
}

TEST_F(MainDlgScreen, EveryHelpLinkOpensItsPageThroughTheOpener) {
    shelltest::FakeOpener opener;
    h.Find(L"btn_installed")->FireCommand();  // the first-use guide out of the way
    const std::string site = "https://www.tovanel.com/Index/Ferrolin/";
    struct Link {
        const wchar_t* text;
        std::string target;
    };
    const struct {
        const wchar_t* nav;
        const wchar_t* page;
        std::vector<Link> links;
    } pages[] = {
        {L"btn_android", L"page_android", {{L"如何进行安卓投屏？", site + "AndroidHelp"}, {L"设备连接失败？", site + "Help"}}},
        {L"btn_ios", L"page_ios", {{L"如何进行苹果投屏？", site + "IosHelp"}, {L"设备连接失败？", site + "Help"}}},
        {L"btn_device", L"page_device",
         {{L"如何进行USB投屏？", site + "UsbHelp"}, {L"苹果手机USB投屏说明", site + "IosUsbHelp"},
          {L"设备连接失败？", site + "Help"}}},
    };
    size_t opened = 0;
    for (const auto& page : pages) {
        h.Find(page.nav)->FireCommand();
        dlg->UpdateLayoutNow(true);
        for (const Link& link : page.links) {
            const std::string what = QString::fromWCharArray(link.text).toStdString();
            SOUI::SWindow* w = shelltest::FindByText(h.Find(page.page), link.text);
            ASSERT_NE(w, nullptr) << what;
            QWidget* widget = w->GetWidget();
            ASSERT_TRUE(testsupport::PumpUntil([&] { return widget->isVisible(); })) << what;
            // The X server's pointer clicks it, as the user's hand.
            QWidget* top = widget->window();
            const QPoint at = widget->mapTo(top, widget->rect().center());
            ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "--window", QString::number(top->winId()),
                                                    QString::number(at.x()), QString::number(at.y()), "click", "1"}),
                      0);
            ASSERT_TRUE(opener.WaitForStarts(++opened)) << what;
            EXPECT_EQ(opener.Starts().back(), std::vector<std::string>{link.target}) << what;
        }
    }
}

TEST_F(MainDlgScreen, GuideNoticeAndLoadingPanelCoverThePage) {
    // First start: the guide covers the page area with its own light panel and button.
    QImage guide = Shot("guide");
    EXPECT_EQ(At(guide, Inside(h.Find(L"btn_installed"))), Blue());
    h.Find(L"btn_installed")->FireCommand();

    dlg->ShowResult(L"Pixel 7", L"连接断开,请重新连接(服务停止)");
    QImage notice = Shot("notice");
    SOUI::SWindow* box = h.Find(L"wnd_showresult");
    const QPoint corner(box->GetWindowRect().left + 3, box->GetWindowRect().top + 3);
    // A dark box over the light page, and white text inside it.
    EXPECT_LT(qGray(notice.pixel(corner)), 80);
    const CRect text = h.Find(L"text_result")->GetWindowRect();
    bool white = false;
    for (int x = text.left; x < text.right && !white; ++x)
        for (int y = text.top; y < text.bottom && !white; ++y) white = qGray(notice.pixel(x, y)) > 200;
    EXPECT_TRUE(white);

    ::SendMessageW(dlg->m_hWnd, WM_TIMER, CMainDlg::kResultTimerId, 0);
    h.Find(L"do_loading")->SetVisible(TRUE, TRUE);
    h.Find(L"txt_loadtip")->SetWindowText(L"程序关闭中");
    QImage loading = Shot("loading");
    // The whole window is dimmed, the navigation column too, with a white panel in the middle.
    EXPECT_LT(qGray(loading.pixel(Inside(h.Find(L"btn_setting")))), qGray(Navy().rgb()));
    RECT rc{};
    ::GetWindowRect(dlg->m_hWnd, &rc);
    EXPECT_EQ(QColor(loading.pixel((rc.right - rc.left) / 2 - 100, (rc.bottom - rc.top) / 2)), QColor(Qt::white));
    h.Find(L"do_loading")->SetVisible(FALSE, TRUE);
}

}  // namespace

namespace {

// The program's frame factory behind the window: five mirror frames, the
// sixth refused with the notice, then the close sequence with frames open.
TEST(MainDlgFramesScreen, FiveFramesTheSixthRefusedThenCloseWithTheQuestion) {
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray());
    SdlProcess::Instance().EnsureVideo();
    mainwnd::MainDlgHarness h;
    h.state.realFrames = true;
    h.adb.Hang("kill-server");
    h.adbBoundMs = 300;
    CMainDlg& dlg = h.Make();
    ::ShowWindow(dlg.m_hWnd, SW_SHOW);
    std::map<SDlgFrame*, SDlgPlayWnd*> made;
    for (int i = 0; i < 6; ++i) {
        SDlgPlayWnd* play = nullptr;
        SDlgFrame* frame = nullptr;
        const LRESULT r = ::SendMessageW(dlg.m_hWnd, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&play),
                                         reinterpret_cast<LPARAM>(&frame));
        if (i < 5) {
            ASSERT_EQ(r, 0) << i;
            ASSERT_NE(frame, nullptr);
            made[frame] = play;
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(frame, nullptr);
        }
    }
    ASSERT_TRUE(testsupport::PumpUntil([&] { return h.Visible(L"wnd_showresult"); }));
    EXPECT_EQ(h.Text(L"text_result"), L"设备总数达上限");
    EXPECT_TRUE(dlg.IsDeviceLimitReached());

    // Closing asks; the answer "确认" starts the sequence, which ends the loop
    // although adb kill-server hangs.
    mainwnd::BoxAnswerer accept(1);
    ::PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dlg.IsClosing(); }));
    ASSERT_EQ(accept.boxes.size(), 1u);
    EXPECT_EQ(accept.boxes[0], (std::vector<std::wstring>{L"手机正在投屏，确定关闭软件并自动退出", L"投屏吗？"}));
    EXPECT_EQ(h.Text(L"txt_loadtip"), L"程序关闭中");
    QWidget* w = dlg.GetHostWidget();
    w->repaint();
    RECT rc{};
    ::GetWindowRect(dlg.m_hWnd, &rc);
    QImage img = w->screen()->grabWindow(0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top).toImage();
    // The loading panel's white box in the middle of the dimmed window.
    EXPECT_EQ(QColor(img.pixel((rc.right - rc.left) / 2 - 100, (rc.bottom - rc.top) / 2)), QColor(Qt::white));
    CMessageLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    bool cutOff = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        cutOff = true;
        loop.Quit(-1);
    });
    guard.start(testsupport::CeilingMs(60000));
    loop.Run();
    EXPECT_FALSE(cutOff);
    EXPECT_EQ(h.state.log.With(":stop"), (std::vector<std::string>{"device:stop", "android:stop", "ios:stop"}));

    // The frames end as their page would end them.
    for (auto& [frame, play] : made) ::SendMessageW(dlg.m_hWnd, UM_SHOW_FRAME, reinterpret_cast<WPARAM>(frame), 0);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dlg.GetFrames()->Count() == 0; }));
    for (auto& [frame, play] : made) {
        ::DestroyWindow(frame->m_hWnd);
        ::DestroyWindow(play->m_hWnd);
    }
    testsupport::PumpUntil([] { return false; }, 50);
}

}  // namespace
