// The drawing palette on the test's X server with the program's resources:
// the light look with the current colour in its colour button, the colour
// menu's swatches, a picked swatch in the button, and the dark full-screen
// look, all read back from the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/paint/PaintPalette.h"
#include "app/paint/SDlgPaint.h"
#include "app/resources/NamedIds.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/QtPump.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/ThemeLoader.h"

namespace {

using namespace SOUI;

// A COLORREF keeps red in its lowest byte, the reverse of the usual #RRGGBB order: 0x241CED gives
// red 0xED, green 0x1C and blue 0x24, so QColor #ED1C24.
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The rectangle is in screen coordinates, since window 0 is the root window; the widget only says
// which screen to read. What lies over the palette, such as its menu, is in the picture too. The
// test moves the palette to (0, 0), so palette and screen coordinates agree there.
QImage Grab(QWidget* any, const QRect& r) {
    return any->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// A window has no widget or native window at first, so each step is checked and the answer is
// false until then. That makes it fit to be polled by PumpUntil.
bool Exposed(HWND hwnd) {
    QWidget* w = CQtWindowBackend::Instance().GetWidget(hwnd);
    return w && w->windowHandle() && w->windowHandle()->isExposed();
}

TEST(PaintPaletteXvfb, LooksMenuAndPickedColourOnScreen) {
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray());
    EnsureQApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CQtWindowBackend::Install();
    SLayoutSize::setDefUnit(SLayoutSize::dp);
    SApplication app(L"MainClsTovanel");
    RegisterCustomClasses(app);
    // The application is handed a bare pointer, so this owner has to outlive its use: the provider
    // is taken out again at the end of the test, before it is destroyed.
    std::unique_ptr<IResProvider> program = CreateExeResProvider();
    app.InitXmlNamedID(R::kNamedIds, R::kNamedIdCount, TRUE);
    app.AddResProvider(program.get(), L"uidef:xml_init");
    SGlobalUiLoaders globals;
    LoadGlobalUiDefinitions(globals, kExeResRoot);
    {
        // The frame here is a plain window of the program: the palette only sends to it.
        SHostWnd frame(L"LAYOUTGLOBAL:XML_TIP");
        ASSERT_TRUE(frame.Create());
        SDlgPaint palette(frame.m_hWnd);
        ASSERT_TRUE(palette.Create(frame.m_hWnd));
        ::SendMessageW(palette.m_hWnd, WM_INITDIALOG, 0, 0);
        // The sizes and sample points below are plain pixels and hold at 100 percent only; another
        // scale would move the swatches away from them.
        ASSERT_EQ(GetWindowDpiScale(palette.m_hWnd), 100);
        ::SetWindowPos(palette.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::ShowWindow(palette.m_hWnd, SW_SHOWNORMAL);
        QWidget* w = palette.GetHostWidget();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Exposed(palette.m_hWnd); }, 30000));
        EXPECT_EQ(w->size(), QSize(44, 132));
        // The colour button's swatch sits in the middle of the first 40-pixel cell.
        const QPoint swatchAt(2 + 20, 4 + 20), bkgndAt(1, 1);
        // The repaint draws at once, and the short pump gives the picture time to reach the screen
        // before it is read back.
        w->repaint();
        testsupport::PumpFor(50);
        QImage shot = Grab(w, QRect(0, 0, 44, 132));
        EXPECT_EQ(QColor(shot.pixel(bkgndAt)), QColor(Qt::white));
        EXPECT_EQ(QColor(shot.pixel(swatchAt)), QColor("#ED1C24"));

        // The light menu opens right of the palette, 7 pixels over its edge,
        // one 28-pixel row per colour below a 4-pixel margin.
        QImage menuShot;
        SWindow* button = palette.FindChildByName(L"wnd_normal_paint")->FindChildByName(L"btn_selectcolor");
        // Queued before the click because the menu runs its own event loop inside it: this step
        // has to run while the menu is up, and menuShot is checked straight after the click. A
        // failed assertion in here leaves only the lambda; menuShot then stays null and stops the
        // test below.
        QTimer::singleShot(0, [&] {
            SMenuEx* menu = palette.GetColorMenu();
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(testsupport::PumpUntil([&] { return Exposed(menu->GetHwnd()); }, 30000));
            SHostWnd::FromHwnd(menu->GetHwnd())->GetHostWidget()->repaint();
            testsupport::PumpFor(50);
            // The shot starts at x = 44 - 7 = 37, the menu's left edge, so x = 22 in it is screen
            // x = 59. Its height is 4 + 7 * 28 + 4 = 204.
            menuShot = Grab(w, QRect(37, 0, 44, 4 + 7 * 28 + 4));
            SWindow* cyan = menu->FindChildByName(L"wnd_color_cyan");
            QPointF at(22, 14);
            // The press lands in the middle of the 28-pixel row and is sent to the row's own
            // widget; no release follows it.
            QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(cyan->GetWidget(), &press);
        });
        QTimer::singleShot(30000, [&] {
            if (SMenuEx* menu = palette.GetColorMenu()) menu->EndMenu(0);
        });
        QPointF at(20, 20);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button->GetWidget(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button->GetWidget(), &release);
        ASSERT_FALSE(menuShot.isNull());
        // Colour numbers start at 1. Row 1 is sampled at y = 4 + 14 = 18 and row 7 at y = 4 + 168
        // + 14 = 186, the middle of each row.
        for (int data = 1; data <= PaintPalette::kColorCount; ++data)
            EXPECT_EQ(QColor(menuShot.pixel(22, 4 + 28 * (data - 1) + 14)), ToQColor(PaintPalette::SwatchColor(data)))
                << PaintPalette::SwatchName(data);
        // The picked row stands for colour 4, whose swatch is the #22B14C read from the button
        // next.
        EXPECT_EQ(palette.GetColorIndex(), 4);

        w->repaint();
        testsupport::PumpFor(50);
        shot = Grab(w, QRect(0, 0, 44, 132));
        EXPECT_EQ(QColor(shot.pixel(swatchAt)), QColor("#22B14C"));

        // Only the background is to change with the look; the picked colour has to survive the
        // switch.
        palette.SetFullScreenStyle(true);
        w->repaint();
        testsupport::PumpFor(50);
        shot = Grab(w, QRect(0, 0, 44, 132));
        EXPECT_EQ(QColor(shot.pixel(bkgndAt)), QColor("#252525"));
        EXPECT_EQ(QColor(shot.pixel(swatchAt)), QColor("#22B14C"));
        ::DestroyWindow(palette.m_hWnd);
        ::DestroyWindow(frame.m_hWnd);
    }
    // The windows are gone by the end of the block above, so nothing drawn from these definitions
    // is left when they are released; the provider they were loaded from goes after them.
    ReleaseGlobalUiDefinitions(globals);
    app.RemoveResProvider(program.get());
}

}  // namespace
