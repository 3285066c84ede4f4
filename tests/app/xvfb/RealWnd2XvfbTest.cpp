// "realwnd2" on the test's X server: the native window is made when the
// control is first shown, SDL fills it (checked by a screen grab at an
// interior point), and moving the control to another window and back keeps
// its X11 window id.
#include <gtest/gtest.h>

#include <SDL.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "app/startup/CustomClassRegistration.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/controls/SCtrlRealWnd.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/subclass/CSubclassWnd.h"
#include "media/sdl/SdlProcess.h"

namespace {

using namespace SOUI;

// Makes a native child the way the video window is made: painted by SDL only.
class SdlSurfaceHandler : public IRealWndHandler {
public:
    // Counts its calls, which is how the test proves that moving or hiding the control never makes
    // a second native window. The handle is returned even when the backend has no widget for it;
    // only the widget's paint settings are skipped then.
    HWND OnRealWndCreate(SRealWnd* wnd) override {
        ++created;
        HWND hwnd = wnd->CreateNativeChild();
        if (QWidget* w = CQtWindowBackend::Instance().GetWidget(hwnd)) {
            // With these two attributes Qt neither erases the widget's background nor clears
            // beneath it before painting. Otherwise Qt could wipe the pixels SDL put there.
            w->setAttribute(Qt::WA_NoSystemBackground, true);
            w->setAttribute(Qt::WA_OpaquePaintEvent, true);
            w->setUpdatesEnabled(false);  // SDL alone paints it
        }
        return hwnd;
    }
    void OnRealWndDestroy(SRealWnd*) override {}
    BOOL OnRealWndInit(SRealWnd*) override { return FALSE; }
    BOOL OnRealWndSize(SRealWnd*) override { return FALSE; }
    int created = 0;
};

// SDL's video stays up for the process, as in the program: quitting it unloads
// the X libraries it opened, and the leak checker then cannot name their
// process-wide caches.
struct SdlVideo {
    SdlVideo() { ok = SdlProcess::Instance().EnsureVideo(); }
    bool ok = false;
};

// Wraps an X11 window that already exists in an SDL window for one scope. Destroying an SDL window
// made by SDL_CreateWindowFrom frees SDL's own record and leaves the X11 window alive, so the same
// id can be wrapped again and again.
struct SdlForeignWindow {
    explicit SdlForeignWindow(WId id) : window(SDL_CreateWindowFrom(reinterpret_cast<void*>(id))) {}
    ~SdlForeignWindow() {
        if (window) SDL_DestroyWindow(window);
    }
    SDL_Window* window;
};

// Reads one pixel of the root window (id 0), so it sees what the X server shows and not what Qt
// holds in its buffers. A failed grab gives an invalid QColor, which equals no valid colour, so a
// polling caller simply tries again.
QColor ScreenPixel(const QPoint& global) {
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : QColor(shot.pixel(0, 0));
}

TEST(RealWnd2, IsMadeWhenShownFilledBySdlAndKeepsItsWindowIdAcrossParents) {
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray());
    EnsureQApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CQtWindowBackend::Install();
    SApplication app(L"RealWnd2Test");
    RegisterCustomClasses(app);
    auto* handler = new SdlSurfaceHandler;
    app.SetRealWndHandler(handler);
    // Drops the reference that came with new. The raw pointer is still read for its counter below,
    // so those reads have to come before SetRealWndHandler(nullptr).
    handler->Release();  // the application holds it

    testsupport::TempDir dir("tovanel-realwnd2");
    std::filesystem::create_directories(dir.path() / "layout");
    // The control sits 10 pixels inside the 150 x 200 left half, so its native window is 150 - 20
    // = 130 wide and 200 - 20 = 180 high. Its centre is (75, 100), the point grabbed later, and
    // (5, 5) lies in the white margin.
    std::ofstream(dir.path() / "layout" / "frame") << R"(<SOUI title="frame" width="300" height="200">
      <root colorBkgnd="#ffffff">
        <window name="left" pos="0,0,@150,@200"><realwnd2 name="real_phone" pos="10,10,-10,-10" wndclass="playdlg" setparent="1"/></window>
        <window name="right" pos="150,0,@150,@200"/>
      </root></SOUI>)";
    // A black root, so green seen in this window can only come from SDL's fill.
    std::ofstream(dir.path() / "layout" / "full") << R"(<SOUI title="full" width="200" height="150">
      <root colorBkgnd="#000000"/></SOUI>)";
    SResProviderFiles files;
    ASSERT_TRUE(files.Init(dir.path().wstring()));
    app.AddResProvider(&files);
    {
        SHostWnd frame(L"LAYOUT:frame");
        SHostWnd full(L"LAYOUT:full");
        ASSERT_TRUE(frame.Create());
        ASSERT_TRUE(full.Create());
        auto* real = frame.FindChildByName2<SCtrlRealWnd>(L"real_phone");
        ASSERT_NE(real, nullptr);
        EXPECT_TRUE(real->GetSetParent());
        EXPECT_EQ(real->GetRealWnd(false), nullptr);  // not before it is shown
        EXPECT_EQ(handler->created, 0);

        std::vector<std::pair<WPARAM, LPARAM>> createdMsgs;
        CSubclassWnd watch;
        // The hook has to be in place before the frame is shown: the native window is made then,
        // and the message announcing it would be missed by a later hook.
        ASSERT_EQ(watch.Attach(
                      frame.m_hWnd,
                      [&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> long {
                          if (msg == UM_REALWND_CREATED) createdMsgs.emplace_back(wp, lp);
                          return 1;
                      },
                      nullptr),
                  0);
        ::SetWindowPos(frame.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetWindowPos(full.m_hWnd, nullptr, 400, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::ShowWindow(frame.m_hWnd, SW_SHOW);
        ::ShowWindow(full.m_hWnd, SW_SHOW);
        ::SetWindowPos(full.m_hWnd, nullptr, 400, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        QWidget* fullWidget = full.GetHostWidget();
        // Exposure alone is not enough, because the move is carried out by the X server in its own
        // time. The later grab at x = 400 + 100 hits the control only once the window really
        // stands at 400, clear of the 300-pixel-wide frame at 0.
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] { return fullWidget->windowHandle()->isExposed() && fullWidget->mapToGlobal(QPoint(0, 0)).x() == 400; },
            30000));
        // Passing false asks for the window without making one, as the null result before showing
        // proved. A handle here therefore comes from the showing itself.
        HWND realHwnd = real->GetRealWnd(false);
        ASSERT_NE(realHwnd, nullptr);
        EXPECT_EQ(handler->created, 1);
        ASSERT_EQ(createdMsgs.size(), 1u);
        EXPECT_EQ(createdMsgs[0].first, reinterpret_cast<WPARAM>(real));
        EXPECT_EQ(createdMsgs[0].second, 1);

        QWidget* native = CQtWindowBackend::Instance().GetWidget(realHwnd);
        ASSERT_NE(native, nullptr);
        QWidget* frameWidget = frame.GetHostWidget();
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] { return frameWidget->windowHandle() && frameWidget->windowHandle()->isExposed(); }, 30000));
        EXPECT_EQ(native->size(), QSize(130, 180));
        // The baseline for both moves. If Qt had to recreate the native window for its new parent,
        // winId() would differ from this value afterwards.
        const WId id = native->winId();

        SdlVideo video;
        ASSERT_TRUE(video.ok) << SDL_GetError();
        // Each call wraps the window afresh, so the surface has the window's present size, also
        // after a move. When SDL gives no window or surface the result is an invalid colour, and
        // the wait around it goes on. The pixel is read before the wrapper is destroyed, as the
        // return value is worked out first.
        auto fillAndLook = [&](const QPoint& global) {
            SdlForeignWindow sdl(native->winId());
            if (!sdl.window) return QColor();
            SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
            if (!surface) return QColor();
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 200, 0));
            // SDL_FillRect changes only the surface in memory; this call copies it to the X11
            // window. Without it the grab would show the old pixels.
            SDL_UpdateWindowSurface(sdl.window);
            return ScreenPixel(global);
        };
        const QColor green(0, 200, 0);
        // The window system may still be mapping the window: fill again until the grab shows it.
        QPoint inside(75, 100);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return fillAndLook(inside) == green; }, 30000))
            << "screen pixel " << ScreenPixel(inside).name().toStdString();
        EXPECT_EQ(ScreenPixel(QPoint(5, 5)), QColor(Qt::white));  // the frame around it

        // Full screen moves the control into another window and back: the same X11 window.
        ASSERT_TRUE(real->MoveToParent(full.GetRoot()));
        // Lays the control out in its new parent at once. Its 10-pixel insets now apply to 200 x
        // 150, giving 180 x 130 with its centre at (100, 75), the point grabbed below with the
        // window's offset of 400 added.
        full.GetRoot()->UpdateLayout();
        EXPECT_EQ(native->winId(), id);
        // Checks the move on both sides: Qt's top-level widget above the native child, and the
        // container the control itself reports.
        EXPECT_EQ(native->window(), full.GetHostWidget());
        EXPECT_EQ(real->GetContainer(), &full);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return fillAndLook(QPoint(400 + 100, 75)) == green; }, 30000))
            << "native at " << native->mapToGlobal(QPoint(0, 0)).x() << "," << native->mapToGlobal(QPoint(0, 0)).y()
            << " size " << native->width() << "x" << native->height() << " visible " << native->isVisible()
            << " control " << real->GetWindowRect().left << "," << real->GetWindowRect().top << " "
            << real->GetWindowRect().Width() << "x" << real->GetWindowRect().Height() << " pixel "
            << ScreenPixel(QPoint(500, 75)).name().toStdString();

        ASSERT_TRUE(real->MoveToParent(frame.FindChildByName(L"left")));
        frame.GetRoot()->UpdateLayout();
        EXPECT_EQ(native->winId(), id);
        EXPECT_EQ(real->GetRealWnd(false), realHwnd);
        EXPECT_EQ(native->size(), QSize(130, 180));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return fillAndLook(inside) == green; }, 30000));

        // Hidden with its control, shown again with it; never made twice.
        real->SetVisible(FALSE, TRUE);
        EXPECT_FALSE(::IsWindowVisible(realHwnd));
        real->SetVisible(TRUE, TRUE);
        EXPECT_TRUE(::IsWindowVisible(realHwnd));
        EXPECT_EQ(handler->created, 1);

        // Detached while the frame still exists, so that the messages of its destruction no longer
        // reach the hook.
        watch.Detach();
        ::DestroyWindow(full.m_hWnd);
        ::DestroyWindow(frame.m_hWnd);
    }
    // The handler is let go only after the inner scope has destroyed both hosts, and with them the
    // control that got its window from it.
    app.SetRealWndHandler(nullptr);
    // files is declared after app and so is destroyed first; it must be taken out of the
    // application before that happens.
    app.RemoveResProvider(&files);
}

}  // namespace
