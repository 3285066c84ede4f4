// The caption and bottom bars and the web dialog's error box on the test's
// Xvfb, read back from the X server by pixels.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QTimer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "../ShellTestSupport.h"
#include "support/CiPolicy.h"
#include "app/shellui/SDlgWke.h"
#include "app/shellui/SPartBottom.h"
#include "app/shellui/SPartCaption.h"
#include "uikit/soui/CMgrModalStack.h"

using namespace shelltest;
using namespace SOUI;

namespace {

// Whether some pixel of the image area satisfies pred.
bool AnyPixel(const QImage& img, const CRect& r, const std::function<bool(QColor)>& pred) {
    for (int y = std::max<int>(0, r.top); y < std::min<int>(img.height(), r.bottom); ++y)
        for (int x = std::max<int>(0, r.left); x < std::min<int>(img.width(), r.right); ++x)
            if (pred(img.pixelColor(x, y))) return true;
    return false;
}

bool Bluish(QColor c) { return c.blue() > 200 && c.red() < 120 && c.green() < 180; }
bool Dark(QColor c) { return qGray(c.rgb()) < 140; }
bool Light(QColor c) { return qGray(c.rgb()) > 200; }
// Well above the caption's ground (#1F2A44, grey level 41): the buttons' glyphs.
bool Glyph(QColor c) { return qGray(c.rgb()) > 100; }

// Keeps a screenshot for a look after the test, in this build's folder: the
// normal and the sanitizer build run these tests at the same time.
void KeepShot(const QImage& shot, const char* name) {
    const std::filesystem::path dir = testsupport::BinDir().parent_path() / "shellui-artefacts";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    shot.save(QString::fromStdString((dir / name).string()));
}

QImage Shoot(QWidget* w, const RECT& rc) {
    w->repaint();
    return w->screen()->grabWindow(0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top).toImage();
}

}  // namespace

TEST(ShellBarsXvfb, CaptionAndBottomBarsDrawTheirParts) {
    ProgramUi();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ProfileValues profile(R"({"latest_version": "242", "ads_enabled": false})");
    BarsHost host;
    ASSERT_NE(host.Create(nullptr, 0, 0, 0, 0, 900, 200), nullptr);
    auto* captionPart = dynamic_cast<SCtrlPart*>(host.Part(L"part_caption"));
    auto* bottomPart = dynamic_cast<SCtrlPart*>(host.Part(L"part_bottom"));
    ASSERT_TRUE(captionPart && bottomPart);
    host.AddMsgReceiver(captionPart);
    host.AddMsgReceiver(bottomPart);
    SPartCaption caption(&host, captionPart);
    SPartCaption::Services quiet;
    quiet.sendState = [](const std::string&) {};
    quiet.sendProgress = [](int) {};
    quiet.sendExit = [] {};
    quiet.checkUpdate = [](HWND, const std::wstring&, bool) { return false; };
    caption.SetServices(quiet);
    captionPart->SetHandler(&caption);
    SPartBottom bottom(&host, bottomPart);
    bottomPart->SetHandler(&bottom);
    testsupport::AtScopeEnd detach([&] {
        captionPart->SetHandler(nullptr);
        bottomPart->SetHandler(nullptr);
        CMgrModalStack::Instance()->RemoveWindow(host.m_hWnd);
        host.DestroyWindow();
    });
    // The start-up sequence shows the window.
    QWidget* w = host.GetHostWidget();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    host.UpdateLayoutNow(true);
    const RECT all{0, 0, 900, 200};
    QImage shot;
    auto rectOf = [&](SWindow* part, const wchar_t* name) { return part->FindChildByName(name)->GetWindowRect(); };
    // Wait until the window's pixels are on the screen (the title's white text
    // is drawn on the caption's dark ground, as in the main window).
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        shot = Shoot(w, all);
        return AnyPixel(shot, rectOf(captionPart, L"text_title"), Light);
    }));
    KeepShot(shot, "shellui-bars.png");
    EXPECT_TRUE(AnyPixel(shot, rectOf(captionPart, L"btn_menu"), Glyph));
    EXPECT_TRUE(AnyPixel(shot, rectOf(captionPart, L"btn_close"), Glyph));
    // The logo: the icon's blue.
    const CRect logo = captionPart->GetChild(1)->GetChild(1)->GetWindowRect();
    EXPECT_TRUE(AnyPixel(shot, logo, Bluish));
    // The bottom bar: the links' glyphs and texts, the update arrow, the version text.
    EXPECT_TRUE(AnyPixel(shot, rectOf(bottomPart, L"btn_web"), Dark));
    EXPECT_TRUE(AnyPixel(shot, rectOf(bottomPart, L"btn_customer"), Dark));
    const CRect update = rectOf(bottomPart, L"btn_update");
    EXPECT_TRUE(bottomPart->FindChildByName(L"btn_update")->IsVisible());
    EXPECT_TRUE(AnyPixel(shot, update, Bluish));
    const CRect version = rectOf(bottomPart, L"version");
    EXPECT_TRUE(AnyPixel(shot, version, Dark));
    EXPECT_LE(version.right, 900);
    // Without ads the banner's place is an empty gap of the window's white.
    const CRect gap = rectOf(bottomPart, L"wnd_ad");
    EXPECT_TRUE(!bottom.GetBanner() || !bottom.GetBanner()->IsVisible());
    EXPECT_FALSE(AnyPixel(shot, gap, [](QColor c) { return c != QColor(Qt::white); }));
    EXPECT_GT(gap.Width(), 300);
}

TEST(ShellBarsXvfb, WebDialogErrorBoxShowsItsLinks) {
    ProgramUi();
    SDlgWke dlg;
    dlg.SetPageKind(SDlgWke::kAboutPage);
    RECT rc{};
    QImage shot;
    bool drawn = false;
    CRect flush, customer, box;
    InsideModal([&] {
        ::GetWindowRect(dlg.m_hWnd, &rc);
        QWidget* w = dlg.GetHostWidget();
        flush = dlg.FindChildByName(L"btn_flush")->GetWindowRect();
        customer = dlg.FindChildByName(L"btn_fail_cutomer")->GetWindowRect();
        drawn = testsupport::PumpUntil([&] {
            if (!w->windowHandle() || !w->windowHandle()->isExposed()) return false;
            shot = Shoot(w, rc);
            return AnyPixel(shot, flush, Bluish);
        });
        dlg.EndDialog(2);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), 2);
    ASSERT_TRUE(drawn);
    KeepShot(shot, "shellui-wke-error.png");
    EXPECT_EQ(rc.right - rc.left, 160);
    EXPECT_EQ(rc.bottom - rc.top, 160);
    EXPECT_TRUE(AnyPixel(shot, customer, Bluish));
    // The box is white inside its shadow frame, and the frame is darker at its edge.
    EXPECT_EQ(shot.pixelColor(80, 20), QColor(Qt::white));
    EXPECT_LT(qGray(shot.pixel(80, 0)), 255);
}

TEST(ShellBarsXvfb, RealMenuOpensBelowTheButtonAndAClickRunsItsCommand) {
    ProgramUi();
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0) {
        TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
    }
    FakeOpener opener;
    ProfileValues profile(R"({"server_settings": {"jcurl": "https://guide.test/menu"}})");
    BarsHost host;
    ASSERT_NE(host.Create(nullptr, 0, 0, 0, 0, 900, 200), nullptr);
    auto* captionPart = dynamic_cast<SCtrlPart*>(host.Part(L"part_caption"));
    ASSERT_NE(captionPart, nullptr);
    host.AddMsgReceiver(captionPart);
    SPartCaption caption(&host, captionPart);
    SPartCaption::Services quiet;  // the real menu stays
    quiet.sendState = [](const std::string&) {};
    quiet.sendProgress = [](int) {};
    quiet.sendExit = [] {};
    quiet.checkUpdate = [](HWND, const std::wstring&, bool) { return false; };
    caption.SetServices(quiet);
    captionPart->SetHandler(&caption);
    testsupport::AtScopeEnd detach([&] {
        captionPart->SetHandler(nullptr);
        CMgrModalStack::Instance()->RemoveWindow(host.m_hWnd);
        host.DestroyWindow();
    });
    QWidget* w = host.GetHostWidget();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    host.UpdateLayoutNow(true);
    SWindow* button = captionPart->FindChildByName(L"btn_menu");
    const CRect br = button->GetWindowRect();
    POINT expected{br.left, br.bottom};
    ::ClientToScreen(host.m_hWnd, &expected);
    expected.y += 10;

    QRect menuGeometry;
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        // The menu: a new top-level window of the program, shown at the point.
        QWidget* menu = nullptr;
        testsupport::PumpUntil([&] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t != w && t->isVisible() && t->windowHandle() && t->windowHandle()->isExposed()) menu = t;
            return menu != nullptr;
        });
        if (!menu) return;
        menuGeometry = menu->geometry();
        // The second row ("软件教程"), clicked on the X server.
        const QString x = QString::number(menuGeometry.x() + menuGeometry.width() / 2);
        const QString y = QString::number(menuGeometry.y() + 36 + 18);
        clicked = QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("mousemove"), x, y, QStringLiteral("click"), QStringLiteral("1")}) == 0;
    });
    QTimer guard;  // a menu the click failed to end is closed by Escape on the X server
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}); });
    guard.start(testsupport::CeilingMs(20000));
    button->FireCommand();  // returns when the menu has closed
    guard.stop();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(menuGeometry.topLeft(), QPoint(expected.x, expected.y));
    ASSERT_TRUE(opener.WaitForStarts(1));
    EXPECT_EQ(opener.Starts()[0], (std::vector<std::string>{"https://guide.test/menu"}));
}
