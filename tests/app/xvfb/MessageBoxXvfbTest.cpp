// The message box in a real X11 window (the test's own Xvfb) with the
// program's resources: two Chinese lines at 100 % and 150 %. The screen's
// pixels show the box at its computed width, one text line per line, and no
// line wrapped or cut off. Also the tooltip popup as a real X11 window: shown
// below the cursor without taking the focus from an edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include "uikit/soui/SEditCtrls.h"

#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/QtPump.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/bases/SMgrTooltip.h"
#include "uikit/bases/ThemeStyles.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/ThemeLoader.h"
#include "uikit/soui/WndTextFunctions.h"

using namespace SOUI;

namespace {

constexpr int kCeilingMs = 30000;  // bounds a hang only

// The toolkit as the program sets it up: its resources, UI definition, global
// skins and the theme's classes.
SApplication* ProgramToolkit() {
    static std::unique_ptr<IResProvider> program;
    static std::unique_ptr<SApplication> app = [] {
        EnsureQApplication();
        CQtWindowBackend::Install();
        SLayoutSize::setDefUnit(SLayoutSize::dp);
        auto a = std::make_unique<SApplication>(L"MainClsTovanel");
        program = CreateExeResProvider();
        a->AddResProvider(program.get(), L"uidef:xml_init");
        pugi::xml_document skins, themes;
        if (a->LoadXmlDocument(skins, L"UIDEFGLOBAL:global_skin")) a->GetDefaultSkinPool()->LoadSkins(skins.child("skin"));
        if (a->LoadXmlDocument(themes, L"UIDEFGLOBAL:global_theme_style"))
            LoadThemeStyles(themes.child("themeStyle"), ::GetThemeStyleName(), nullptr);
        return a;
    }();
    return app.get();
}

bool Dark(QRgb p) { return qGray(p) < 170; }

// Rows [first, last] of the area that hold dark pixels, in runs.
std::vector<std::pair<int, int>> DarkBands(const QImage& img, const QRect& area) {
    std::vector<std::pair<int, int>> bands;
    bool in = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool dark = false;
        for (int x = area.left(); x <= area.right() && !dark; ++x) dark = Dark(img.pixel(x, y));
        if (dark && !in) bands.emplace_back(y, y);
        if (dark) bands.back().second = y;
        in = dark;
    }
    return bands;
}

struct DarkSpan {
    int left = -1, right = -1;
};

DarkSpan DarkColumns(const QImage& img, const QRect& area) {
    DarkSpan s;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (Dark(img.pixel(x, y))) {
                if (s.left < 0) s.left = x;
                s.right = x;
                break;
            }
    return s;
}

QRect Q(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

TEST(MessageBoxXvfb, ChineseLinesAtOneHundredAndOneHundredFiftyPercent) {
    ProgramToolkit();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const SStringW lines[] = {L"手机正在投屏，确定关闭软件并自动退出", L"投屏吗？"};
    for (int scale : {100, 150}) {
        struct DpiOverride {
            explicit DpiOverride(int percent) { SetDpiScaleOverride(percent); }
            ~DpiOverride() { SetDpiScaleOverride(0); }
        } dpi(scale);
        SDlgTipChina box(L"提示", L"确认", L"取消");
        box.AddText(lines[0]).AddText(lines[1]);
        QImage shot;
        CRect win, tipArea;
        std::vector<CRect> lineRects;
        std::vector<int> lineWidths, wrapped, scrollRange;
        bool exposed = false;
        QTimer::singleShot(0, [&] {
            QWidget* w = box.GetHostWidget();
            exposed = testsupport::PumpUntil(
                [&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, kCeilingMs);
            w->repaint();
            testsupport::PumpUntil([] { return false; }, 100);  // let the X server take the drawing
            w->repaint();
            QPoint origin = w->mapToGlobal(QPoint(0, 0));
            shot = w->screen()->grabWindow(0, origin.x(), origin.y(), w->width(), w->height()).toImage();
            RECT r{};
            ::GetWindowRect(box.m_hWnd, &r);
            win = CRect(r);
            SWindow* tip = box.FindChildByName(L"wnd_tip");
            tipArea = tip->GetClientRect();
            for (int i = 1; i <= tip->GetChildrenCount(); ++i) {
                lineRects.push_back(tip->GetChild(i)->GetWindowRect());
                auto* pe = qobject_cast<QPlainTextEdit*>(dynamic_cast<SEdit*>(tip->GetChild(i))->GetEditWidget());
                wrapped.push_back(pe->document()->firstBlock().layout()->lineCount());
                scrollRange.push_back(pe->verticalScrollBar()->maximum());
                lineWidths.push_back(MeasureTextSize(tip->GetChild(i), tip->GetChild(i)->GetWindowText()).cx);
            }
            box.EndDialog(1);
        });
        EXPECT_EQ(box.DoModal(nullptr), 1);
        ASSERT_TRUE(exposed) << scale;
        ASSERT_FALSE(shot.isNull());

        int frame = (7 * scale + 50) / 100;
        EXPECT_EQ(win.Width(), (320 * scale + 50) / 100 + 2 * frame) << scale;
        EXPECT_EQ(shot.width(), win.Width());
        // The content's white background reaches the frame on the right.
        EXPECT_EQ(QColor(shot.pixel(win.Width() - frame - 2, win.Height() / 2)), QColor(Qt::white)) << scale;

        ASSERT_EQ(lineRects.size(), 2u) << scale;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(wrapped[i], 1) << "line " << i << " wrapped at " << scale;
            EXPECT_EQ(scrollRange[i], 0) << "line " << i << " partly out of sight at " << scale;
        }
        std::vector<std::pair<int, int>> bands = DarkBands(shot, Q(tipArea));
        ASSERT_EQ(bands.size(), 2u) << "one text line per line, at " << scale;
        for (size_t i = 0; i < 2; ++i) {
            // Fully inside the text area, and the ink within its own line.
            EXPECT_GE(lineRects[i].top, tipArea.top) << scale;
            EXPECT_LE(lineRects[i].bottom, tipArea.bottom) << scale;
            EXPECT_GE(bands[i].first, lineRects[i].top) << scale;
            EXPECT_LT(bands[i].second, lineRects[i].bottom) << scale;
            // Not wrapped: the ink is as wide as the measured line.
            DarkSpan span = DarkColumns(shot, QRect(tipArea.left, bands[i].first, tipArea.Width(),
                                                    bands[i].second - bands[i].first + 1));
            EXPECT_GE(span.right - span.left + 1, lineWidths[i] * 8 / 10) << i << " at " << scale;
            EXPECT_LE(span.right, tipArea.right) << scale;
        }
        // The text is drawn at the scale: the first line is 1.5 times as wide at 150 %.
        if (scale == 150) {
            EXPECT_GE(lineWidths[0], 14 * 18 * 140 / 100);
        }
    }
}

TEST(TooltipXvfb, ThePopupShowsBelowTheCursorAndTheEditKeepsTheFocus) {
    SApplication* app = ProgramToolkit();
    auto* factory = new ToolTipFactory();
    app->SetToolTipFactory(factory);
    factory->Release();
    struct FactoryReset {
        SApplication* app;
        ~FactoryReset() { app->SetToolTipFactory(nullptr); }
    } reset{app};
    SDlgBaseWnd host(L"LAYOUTGLOBAL:XML_TIP");  // any layout of the program with a tip: the close button's
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 200, 150, 0, 0));
    struct Destroy {
        HWND h;
        ~Destroy() {
            if (::IsWindow(h)) ::DestroyWindow(h);
        }
    } destroy{host.m_hWnd};
    SEdit* edit = static_cast<SEdit*>(host.GetRoot()->CreateChildren(L"<edit pos=\"10,10\" size=\"120,24\"/>"));
    host.UpdateLayoutNow(true);
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    QWidget* top = host.GetHostWidget();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                                       kCeilingMs));
    top->activateWindow();
    edit->GetEditWidget()->setFocus();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return QApplication::focusWidget() == edit->GetEditWidget(); },
                                       kCeilingMs));

    STooltipCmn* popup = dynamic_cast<SMgrTooltip*>(host.m_pTipCtrl)->GetPopup();
    ASSERT_NE(popup, nullptr);
    SWindow* close = host.FindChildByName(L"btn_close");
    CRect rc = close->GetWindowRect();
    TIPID id;
    host.m_pTipCtrl->UpdateTip(id, rc, L"关闭", 100);
    MSG move;
    move.hwnd = host.m_hWnd;
    move.message = WM_MOUSEMOVE;
    move.lParam = MAKELPARAM(rc.left + 3, rc.top + 3);
    host.m_pTipCtrl->RelayEvent(&move);
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return popup->GetHostWidget()->windowHandle() && popup->GetHostWidget()->windowHandle()->isExposed(); },
        kCeilingMs));
    POINT cursor{rc.left + 3, rc.top + 3};
    ::ClientToScreen(host.m_hWnd, &cursor);
    RECT shown{};
    ::GetWindowRect(popup->m_hWnd, &shown);
    EXPECT_EQ(shown.left, cursor.x);
    EXPECT_EQ(shown.top, cursor.y + 24);
    testsupport::PumpUntil([] { return false; }, 200);  // a window manager-less server: nothing else may move focus
    EXPECT_EQ(QApplication::focusWidget(), edit->GetEditWidget());
    // The popup is on the screen: its grey border and white inside.
    popup->GetHostWidget()->repaint();
    testsupport::PumpUntil([] { return false; }, 100);
    QImage img = popup->GetHostWidget()->screen()->grabWindow(0, shown.left, shown.top, shown.right - shown.left,
                                                              shown.bottom - shown.top).toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(0x99, 0x99, 0x99));
    EXPECT_EQ(QColor(img.pixel(2, img.height() - 3)), QColor(Qt::white));
}

}  // namespace
