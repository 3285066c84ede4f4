// The rating invitation as a real X11 window with the program's resources:
// its width for short and long product names, docking at and following its
// owner, the stars lit by the real pointer, and closing for the rest of the run.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "tests/app/ProgramToolkit.h"
#include "app/dialogs/SDlgZvRoInviteComment.h"
#include "app/startup/SSouiResourceLoader.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/controls/SStarsRating.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/ThemeLoader.h"
#include "uikit/soui/WndTextFunctions.h"

namespace {

using namespace SOUI;
using testsupport::PumpUntil;

CRect RectOf(HWND hwnd) {
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    return CRect(rc);
}

bool HaveXdotool() { return std::filesystem::exists("/usr/bin/xdotool"); }

void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    testsupport::RunProcess(args, std::chrono::seconds(30));
}

// The program's toolkit set-up, an owner window from a file layout, and the
// screen's pixels.
class InviteCommentXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(qgetenv("DISPLAY"), QByteArray());
        app = xt::StartProgramToolkit(program, globals);
        std::filesystem::create_directories(dir.path() / "layout");
        std::ofstream(dir.path() / "layout" / "owner") << R"(<SOUI title="owner" width="700" height="420">
          <root colorBkgnd="#20A040"/></SOUI>)";
        ASSERT_TRUE(files.Init(dir.path().wstring()));
        app->AddResProvider(&files);
    }
    void TearDown() override {
        ReleaseGlobalUiDefinitions(globals);
        if (app) {
            app->RemoveResProvider(&files);
            app->RemoveResProvider(program.get());
        }
    }

    static QImage Grab(const CRect& rc) {
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(0, rc.left, rc.top, rc.Width(), rc.Height()).toImage();
    }
    // The row through the stars' side arms: one run of pixels per star.
    static int StarRow(const CRect& stars) { return stars.top + 7; }
    // Gold and grey star pixels along the star row (y in the grab).
    static std::pair<int, int> StarRuns(const QImage& shot, int y) {
        int gold = 0, grey = 0;
        bool inGold = false, inGrey = false;
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c(shot.pixel(x, y));
            const bool isGold = c.red() > 200 && c.green() > 130 && c.green() < 210 && c.blue() < 90;
            // (not the panel's lighter border)
            const bool isGrey = !isGold && std::abs(c.red() - 0xD6) < 8 && std::abs(c.blue() - 0xD6) < 8 &&
                                std::abs(c.green() - 0xD6) < 8;
            if (isGold && !inGold) ++gold;
            if (isGrey && !inGrey) ++grey;
            inGold = isGold;
            inGrey = isGrey;
        }
        return {gold, grey};
    }

    std::unique_ptr<SApplication> app;
    std::unique_ptr<IResProvider> program;
    SGlobalUiLoaders globals;
    testsupport::TempDir dir{"tovanel-invite"};
    SResProviderFiles files;
};

TEST_F(InviteCommentXvfb, WidthFollowsTheNameAndTheDialogDocksAtItsOwner) {
    SHostWnd owner(L"LAYOUT:owner");
    ASSERT_TRUE(owner.Create());
    ::SetWindowPos(owner.m_hWnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(owner.m_hWnd, SW_SHOW);

    SDlgZvRoInviteComment* dlg = SDlgZvRoInviteComment::GetInstance();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(SDlgZvRoInviteComment::GetInstance(), dlg);
    EXPECT_NE(std::unique_ptr<SWindow>(app->CreateWindowByName(L"starsrating")), nullptr)
        << "the dialog brings the star class";
    SWindow* tip = dlg->FindChildByName(L"txt_tip1");
    ASSERT_NE(tip, nullptr);

    // A short name leaves the window at its layout width.
    const std::wstring shortName = L"Tovanel投屏";
    ASSERT_LT(MeasureTextSize(tip, shortName.c_str()).cx, SDlgZvRoInviteComment::kNameRoom);
    dlg->SetProductName(shortName);
    ::SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    EXPECT_EQ(RectOf(dlg->m_hWnd).Width(), 448);
    EXPECT_EQ(tip->GetWindowText(), SStringW(shortName.c_str()));
    wchar_t title[64] = {};
    ::GetWindowTextW(dlg->m_hWnd, title, 64);
    EXPECT_EQ(std::wstring(title), shortName);

    // A long one widens it to the left by what passes the name's room.
    const std::wstring longName = L"Tovanel投屏 专业版 高清无线手机投屏助手 2026";
    const int nameWidth = MeasureTextSize(tip, longName.c_str()).cx;
    ASSERT_GT(nameWidth, SDlgZvRoInviteComment::kNameRoom);
    const CRect before = RectOf(dlg->m_hWnd);
    dlg->SetProductName(longName);
    ::SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    const CRect wide = RectOf(dlg->m_hWnd);
    EXPECT_EQ(wide.Width(), 448 + nameWidth - SDlgZvRoInviteComment::kNameRoom);
    EXPECT_EQ(wide.right, before.right);

    // Docked 22 pixels inside the owner's right edge, 50 above its bottom ...
    dlg->AttachToOwner(owner.m_hWnd);
    dlg->PlaceAtOwner(owner.m_hWnd);
    ::ShowWindow(dlg->m_hWnd, SW_SHOWNOACTIVATE);
    auto docked = [&] {
        const CRect o = RectOf(owner.m_hWnd), d = RectOf(dlg->m_hWnd);
        return d.right == o.right - 22 && d.bottom == o.bottom - 50 && d.Width() == wide.Width();
    };
    EXPECT_TRUE(docked());
    // ... and still after the owner moved.
    ::SetWindowPos(owner.m_hWnd, nullptr, 260, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(PumpUntil([&] { return RectOf(owner.m_hWnd).left == 260 && docked(); }, 30000));

    // On screen: the name's text, five lit stars and the close cross on the
    // light panel, the owner's green around it.
    QWidget* w = dlg->GetHostWidget();
    ASSERT_TRUE(PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 30000));
    w->repaint();
    const CRect d = RectOf(dlg->m_hWnd);
    const QImage shot = Grab(d);
    ASSERT_EQ(shot.width(), d.Width());
    shot.save(QString::fromStdString((dir.path() / "invite.png").string()));
    const auto [gold, grey] = StarRuns(shot, StarRow(dlg->FindChildByID(IDOK)->GetWindowRect()));
    EXPECT_EQ(gold, 5);
    EXPECT_EQ(grey, 0);
    int dark = 0;
    for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 300; ++x) dark += qGray(shot.pixel(x, y)) < 140;
    EXPECT_GT(dark, 100) << "the two text lines";
    EXPECT_GT(qGray(shot.pixel(d.Width() / 2, d.Height() - 12)), 240) << "the panel";
    EXPECT_LT(qGray(shot.pixel(d.Width() - 8 - 18 + 5, 4 + 6 + 5)), 200) << "the close cross";
    const QImage around = Grab(CRect(d.left - 6, d.top, d.left - 2, d.top + 4));
    EXPECT_EQ(QColor(around.pixel(1, 1)), QColor(0x20, 0xA0, 0x40));

    ::DestroyWindow(owner.m_hWnd);
    // The owner went first: the dialog stays, detached, until it is closed.
    EXPECT_EQ(SDlgZvRoInviteComment::GetInstance(), dlg);
}

TEST_F(InviteCommentXvfb, PointerLightsStarsAndTheCloseButtonEndsItForTheRun) {
    if (!HaveXdotool()) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
    SDlgZvRoInviteComment* dlg = SDlgZvRoInviteComment::GetInstance();
    ASSERT_NE(dlg, nullptr);
    if (!::IsWindowVisible(dlg->m_hWnd)) {
        dlg->SetProductName(L"Tovanel投屏");
        ::SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    }
    ::SetWindowPos(dlg->m_hWnd, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(dlg->m_hWnd, SW_SHOW);
    QWidget* w = dlg->GetHostWidget();
    ASSERT_TRUE(PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 30000));
    auto* stars = dynamic_cast<SStarsRating*>(dlg->FindChildByID(IDOK));
    ASSERT_NE(stars, nullptr);
    const CRect starRect = stars->GetWindowRect();
    const CRect d = RectOf(dlg->m_hWnd);
    const int starY = d.top + starRect.CenterPoint().y;
    const int starW = (starRect.Width() - 4 * 4) / 5;

    // The pointer over the second star lights two; a click there is taken
    // and the dialog stays.
    const int secondX = d.left + starRect.left + starW + 4 + starW / 2;
    Xdotool({"mousemove", std::to_string(secondX), std::to_string(starY)});
    ASSERT_TRUE(PumpUntil([&] { return stars->GetChooseNums() == 2; }, 30000));
    Xdotool({"click", "1"});
    testsupport::PumpFor(100);
    EXPECT_TRUE(::IsWindow(dlg->m_hWnd));
    EXPECT_EQ(SDlgZvRoInviteComment::GetInstance(), dlg);
    w->repaint();
    auto [gold, grey] = StarRuns(Grab(d), StarRow(starRect));
    EXPECT_EQ(gold, 2);
    EXPECT_EQ(grey, 3);

    // The close button: the window goes and the dialog is not made again.
    SWindow* close = dlg->FindChildByID(8);
    ASSERT_NE(close, nullptr);
    const CPoint c = close->GetWindowRect().CenterPoint();
    const HWND hwnd = dlg->m_hWnd;
    Xdotool({"mousemove", std::to_string(d.left + c.x), std::to_string(d.top + c.y)});
    Xdotool({"click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }, 30000));
    EXPECT_EQ(SDlgZvRoInviteComment::GetInstance(), nullptr);
    EXPECT_EQ(SDlgZvRoInviteComment::GetInstance(), nullptr);
}

}  // namespace
