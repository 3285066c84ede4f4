// A window's place as the application knows it is where the X server has it,
// also when a reparenting window manager's frame was still at the screen's
// corner at the moment Qt asked. The test plays that manager on a connection
// of its own, step by step, in the order openbox takes them when the
// application is slow: the application's own move is carried out, the window
// is put into a frame at (0, 0), the application reads its notice of the move
// then, and only afterwards is the frame moved into place (no notice owed:
// the window ends where it asked to be) and mapped.
#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>
#include <X11/Xlib.h>
#include <poll.h>

#include <functional>

#include "../QtWindowTestSupport.h"
#include "platform/WinMessage.h"
#include "platform/qt/WindowSystemSync.h"
#include "support/Waits.h"

namespace {

bool g_redirectRefused = false;
int NoteRedirectRefused(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) g_redirectRefused = true;
    return 0;
}

// A reparenting window manager, one request at a time.
class StepwiseManager {
public:
    StepwiseManager() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        XSetErrorHandler(NoteRedirectRefused);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(m_display, False);
        m_ok = !g_redirectRefused;
    }
    ~StepwiseManager() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool Ok() const { return m_ok; }

    // Waits for the next request of type `type` the application sent for a
    // window and carries it out as asked; false when none came.
    bool Serve(int type) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling();
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == ConfigureRequest) {
                    const XConfigureRequestEvent& r = e.xconfigurerequest;
                    XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                    XConfigureWindow(m_display, r.window, static_cast<unsigned>(r.value_mask), &c);
                } else if (e.type == MapRequest) {
                    if (beforeMap) beforeMap(e.xmaprequest.window);
                    XMapWindow(m_display, e.xmaprequest.window);
                    if (m_frame) XMapWindow(m_display, m_frame);
                }
                XSync(m_display, False);
                if (e.type == type) return true;
            }
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, 20);
        }
        return false;
    }

    // Puts the window into a new frame at (x, y), the window at (left, top)
    // inside it.
    void Reparent(Window client, int width, int height, int x = 0, int y = 0, int left = 0, int top = 0) {
        m_frame = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, width, height, 0, 0, 0);
        XReparentWindow(m_display, client, m_frame, left, top);
        XSync(m_display, False);
    }

    // Runs on each map request, before the window is mapped.
    std::function<void(Window)> beforeMap;

    void MoveFrame(int x, int y) {
        XMoveWindow(m_display, m_frame, x, y);
        XSync(m_display, False);
    }

    bool ClientPlace(Window client, int& x, int& y) {
        Window child = None;
        return XTranslateCoordinates(m_display, client, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    }

private:
    Display* m_display;
    Window m_frame = None;
    bool m_ok = false;
};

TEST(WindowPlaceXvfb, AWindowPlacedByAReparentingManagerIsKnownWhereItIs) {
    qtwin::SetupQt();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    StepwiseManager manager;
    ASSERT_TRUE(manager.Ok()) << "another window manager holds the test's screen";

    QWidget w(nullptr, Qt::Window | Qt::FramelessWindowHint);
    w.setGeometry(40, 30, 220, 140);
    const Window client = static_cast<Window>(w.winId());
    // The application moves its window and shows it; the manager carries the
    // move out and frames the window, and the application reads its notice
    // of the move before the frame is in place.
    w.move(372, 181);
    w.show();
    SyncWindowSystem();
    ASSERT_TRUE(manager.Serve(ConfigureRequest));
    manager.Reparent(client, 220, 140);
    // The frame stays at the corner until the application has read its
    // place there, however long that takes it.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return w.windowHandle()->geometry().topLeft() == QPoint(0, 0); }))
        << "the application did not read its place while the frame was at the corner: the case is not set up";

    // Then the frame goes into place, and the window is mapped.
    manager.MoveFrame(372, 181);
    ASSERT_TRUE(manager.Serve(MapRequest));
    int xx = 0, xy = 0;
    ASSERT_TRUE(manager.ClientPlace(client, xx, xy));
    ASSERT_EQ(QPoint(xx, xy), QPoint(372, 181));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return w.mapToGlobal(QPoint(0, 0)) == QPoint(372, 181); }))
        << "the application thinks its window is at (" << w.mapToGlobal(QPoint(0, 0)).x() << ","
        << w.mapToGlobal(QPoint(0, 0)).y() << ")";
    EXPECT_EQ(w.pos(), QPoint(372, 181));
}

// A manager may draw its own title bar around a window of the program even
// though the window has none of its own (every host window draws its own
// caption): the window's rectangle, which the program places boxes, tips and
// drags by, is still where the window itself shows.
TEST(WindowPlaceXvfb, AnUndecoratedWindowsRectangleIsWhereItShowsWhateverFrameSurroundsIt) {
    qtwin::SetupQt();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    StepwiseManager manager;
    ASSERT_TRUE(manager.Ok()) << "another window manager holds the test's screen";
    auto* widget = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    qtwin::RecordingWindow window;
    WindowCreateInfo info = qtwin::TopLevel(L"UndecoratedProbe");
    info.rect = RECT{300, 200, 520, 340};
    info.widget = widget;
    HWND hwnd = window.Create(info);
    ASSERT_NE(hwnd, nullptr);
    testsupport::AtScopeEnd destroy([&] {
        ::DestroyWindow(hwnd);
        delete widget;
    });
    // A title bar 20 pixels high and 5-pixel borders, the window staying put.
    manager.beforeMap = [&](Window client) { manager.Reparent(client, 230, 165, 295, 180, 5, 20); };
    ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    SyncWindowSystem();
    ASSERT_TRUE(manager.Serve(MapRequest));
    int xx = 0, xy = 0;
    ASSERT_TRUE(manager.ClientPlace(static_cast<Window>(widget->winId()), xx, xy));
    ASSERT_EQ(QPoint(xx, xy), QPoint(300, 200));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return widget->windowHandle()->isExposed(); }));
    RECT rc{};
    EXPECT_TRUE(testsupport::PumpUntil([&] {
        return ::GetWindowRect(hwnd, &rc) && rc.left == 300 && rc.top == 200 && rc.right == 520 && rc.bottom == 340;
    })) << "the window is thought to be at " << rc.left << "," << rc.top << " to " << rc.right << "," << rc.bottom;
    const QPoint client = widget->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(client, QPoint(rc.left, rc.top)) << "its rectangle and its client area part";
}

}  // namespace
