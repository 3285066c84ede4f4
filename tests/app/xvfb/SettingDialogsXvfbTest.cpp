// The settings window, its hover hint and the connection-request dialog as
// real X11 windows on the test's own Xvfb, with the program's resources and
// global definitions. The screen's pixels show each section of the settings
// page scrolled to the top with its navigation button lit, the hint beside
// the help mark at 100 % and 150 %, and the request dialog's text and buttons.
// XT_DUMP=<folder> keeps the screenshots.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "PlayWndHarness.h"
#include "tests/app/ProgramToolkit.h"
#include "app/dialogs/SDlgConnect.h"
#include "app/setting/MirrorSetting.h"
#include "app/settingdlg/SDlgSetting.h"
#include "app/startup/SSouiResourceLoader.h"
#include "platform/qt/CQtWindowBackend.h"
#include "support/QtPump.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/SScrollView.h"
#include "uikit/soui/ThemeLoader.h"

using namespace SOUI;

namespace {

constexpr int kCeilingMs = 30000;  // bounds a hang only

// The toolkit as the program sets it up, once per test process.
bool ProgramToolkit() {
    // The application pointer doubles as the mark that set-up is done. With no DISPLAY it stays
    // null and the caller gets false, so a later call tries again. The provider and the loaders
    // are static too, so they last across tests along with the application.
    static std::unique_ptr<SApplication> app;
    static std::unique_ptr<IResProvider> program;
    static SGlobalUiLoaders globals;
    if (app) return true;
    if (qgetenv("DISPLAY").isEmpty()) return false;
    app = xt::StartProgramToolkit(program, globals);
    return true;
}

// Forces a DPI scale for one scope. The destructor sets 0 again on every way out, also when a
// failed ASSERT returns early, so the scale does not carry over into the next pass or test.
struct DpiOverride {
    explicit DpiOverride(int percent) { SetDpiScaleOverride(percent); }
    ~DpiOverride() { SetDpiScaleOverride(0); }
};

// Does nothing unless XT_DUMP is set. The result of the save is not looked at, so the folder has
// to exist already for a picture to appear.
void Dump(const QImage& img, const std::string& name) {
    if (const char* dir = std::getenv("XT_DUMP")) img.save(QString::fromStdString(std::string(dir) + "/" + name));
}

// CRect's right and bottom lie just outside the area, while QRect's right() and bottom() are the
// last pixels inside it. A CRect from 10 to 30 has width 20 and becomes a QRect whose right() is
// 29, which is why loops over these rectangles use <=.
QRect Q(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

bool Ink(QRgb p, int below = 200) { return qGray(p) < below; }

// Counts the pixels darker than the limit. The area is first clipped to the image, so no pixel
// outside it is read; an area wholly outside becomes empty and counts 0.
int InkCount(const QImage& img, const QRect& area, int below = 200) {
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += Ink(img.pixel(x, y), below) ? 1 : 0;
    return n;
}

// Puts the window away from the screen's centre, where Xvfb's pointer rests,
// and waits until X shows it.
bool PlaceAndExpose(HWND hwnd, QWidget* widget) {
    // The window goes to (40, 40), so a pointer at (1, 1) is outside it and causes no hover of its
    // own.
    QCursor::setPos(1, 1);
    ::SetWindowPos(hwnd, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return testsupport::PumpUntil(
        [&] { return widget->windowHandle() && widget->windowHandle()->isExposed() && widget->pos() == QPoint(40, 40); },
        kCeilingMs);
}

// Grabs the widget's screen area until check accepts it (the X server may
// not have drawn the last change yet); returns the last grab.
QImage GrabUntil(QWidget* widget, const std::function<bool(const QImage&)>& check) {
    QImage shot;
    testsupport::PumpUntil(
        [&] {
            // Paints at once instead of waiting for a queued paint event, so each grab follows a
            // fresh drawing. The null test below comes before check, which reads pixels.
            widget->repaint();
            shot = xt::Grab(widget);
            return !shot.isNull() && check(shot);
        },
        kCeilingMs);
    return shot;
}

// Lit and plain buttons differ by 21 in red and 15 in green, far more than the tolerance of 4 used
// to compare them. The rule colour is only 5 away from the plain button's grey, hence its tighter
// tolerance of 3.
const QColor kNavChecked(0xE0, 0xE6, 0xF5), kNavNormal(0xF5, 0xF5, 0xF5), kRule(0xF0, 0xF0, 0xF0);

TEST(SettingDialogsXvfb, EachSectionOfTheSettingsPageScrolledIntoView) {
    ASSERT_TRUE(ProgramToolkit()) << "no display";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    MirrorSetting setting;
    setting.outdir = L"/home/user/视频/Tovanel投屏";
    setting.recordfmt = 1;
    setting.fullrender = true;
    SDlgSetting dlg(setting);
    const wchar_t* const sections[] = {L"wnd_mirror", L"wnd_screen", L"wnd_record", L"wnd_file", L"wnd_test"};
    // A control of each section whose text must show.
    const wchar_t* const shows[] = {L"cbx_resoulution", L"cbx_screenfmt", L"cbx_recordfmt", L"edit_outdir",
                                    L"check_autostart"};
    // Filled in while the dialog runs and checked only after it has closed, so a mismatch in one
    // section does not keep the others from being measured.
    struct Seen {
        bool navLit = false, othersPlain = false, rule = false;
        int captionInk = 0, controlInk = 0, titleInk = 0;
        int offset = 0;  // the section's top below the page's top
        bool noScrollBar = false;
    };
    std::array<Seen, 5> seen;
    QSize size;
    bool exposed = false;
    std::wstring title;
    // DoModal blocks until the dialog ends, so the work is queued beforehand and runs from the
    // modal loop, when the window exists. It has to reach EndDialog, or DoModal would not return.
    QTimer::singleShot(0, [&] {
        QWidget* w = dlg.GetHostWidget();
        exposed = PlaceAndExpose(dlg.m_hWnd, w);
        size = w->size();
        wchar_t text[64] = {};
        ::GetWindowTextW(dlg.m_hWnd, text, 64);
        title = text;
        auto* page = dlg.FindChildByName2<SScrollView>(L"scroll_setting");
        const CRect pageRect = page->GetClientRect();
        for (int i = 0; i < 5; ++i) {
            // The navigation buttons have the ids 10 to 14 in the same order as sections and
            // shows. Firing the command stands in for a click, with no pointer involved.
            dlg.FindChildByID(10 + i)->FireCommand();
            SWindow* section = dlg.FindChildByName(sections[i]);
            // The header and its rule are fetched by position, so this test depends on the order
            // of the children in the layout.
            SWindow* header = section->GetChild(1);
            SWindow* rule = header->GetChild(2);
            SWindow* control = dlg.FindChildByName(shows[i]);
            auto navPixel = [&](const QImage& img, int id) {
                const QRect r = Q(dlg.FindChildByID(id)->GetWindowRect());
                return QColor(img.pixel(r.left() + 6, r.center().y()));
            };
            // Waits for both the lit button and some text of the section's control, since a grab
            // taken too early may still show the previous section. A single dark pixel ends the
            // wait; the stricter amounts are checked after the dialog closes.
            QImage shot = GrabUntil(w, [&](const QImage& img) {
                return xt::Near(navPixel(img, 10 + i), kNavChecked, 4) &&
                       InkCount(img, Q(control->GetWindowRect()), 160) > 0;
            });
            Dump(shot, "settings_section" + std::to_string(i) + ".png");
            Seen& s = seen[i];
            // Measured from the laid-out positions, not from pixels: 0 means that the section
            // starts exactly at the top of the visible page.
            s.offset = section->GetWindowRect().top - pageRect.top;
            s.navLit = xt::Near(navPixel(shot, 10 + i), kNavChecked, 4);
            s.othersPlain = true;
            for (int other = 10; other < 15; ++other)
                if (other != 10 + i) s.othersPlain = s.othersPlain && xt::Near(navPixel(shot, other), kNavNormal, 4);
            const QRect caption = Q(header->GetWindowRect());
            // The rule inside the header has a grey of 240, above the default limit of 200, so
            // only the caption's text is counted.
            s.captionInk = InkCount(shot, QRect(caption.left(), caption.top(), 300, caption.height()));
            const QRect r = Q(rule->GetWindowRect());
            // The width test makes sure the rule is really stretched out; a collapsed one could
            // otherwise pass on the colour of a neighbouring pixel.
            s.rule = r.width() > 50 && xt::Near(QColor(shot.pixel(r.center().x(), r.top())), kRule, 3);
            s.controlInk = InkCount(shot, Q(control->GetWindowRect()), 160);
            s.titleInk = InkCount(shot, QRect(0, 0, 200, 50), 120);
            // The page has no scroll bars: its right edge stays white.
            s.noScrollBar = true;
            // Checks one column, 4 pixels in from the right edge, over the page's full height; one
            // pixel that is not white is enough to fail it.
            for (int y = pageRect.top; y < pageRect.bottom; ++y)
                s.noScrollBar = s.noScrollBar && QColor(shot.pixel(pageRect.right - 4, y)) == QColor(Qt::white);
        }
        // DoModal returns this value, so the check for 8 below shows that the dialog was ended
        // here and not in some other way.
        dlg.EndDialog(8);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), 8);
    ASSERT_TRUE(exposed);
    EXPECT_EQ(size, QSize(614, 394));
    // The title from the string table, not the layout's reference to it.
    EXPECT_EQ(title, L"Tovanel投屏");
    for (int i = 0; i < 5; ++i) {
        const Seen& s = seen[i];
        // The first section cannot scroll above the page's top.
        EXPECT_EQ(s.offset, i == 0 ? 0 : 30) << i;
        EXPECT_TRUE(s.navLit) << "navigation button of section " << i;
        EXPECT_TRUE(s.othersPlain) << "other navigation buttons, section " << i;
        EXPECT_GT(s.captionInk, 20) << "caption text of section " << i;
        EXPECT_TRUE(s.rule) << "caption rule of section " << i;
        EXPECT_GT(s.controlInk, 10) << "control text of section " << i;
        EXPECT_GT(s.titleInk, 10) << "window title, section " << i;
        EXPECT_TRUE(s.noScrollBar) << "section " << i;
    }
}

TEST(SettingDialogsXvfb, TheHintShowsBesideTheHelpMarkAtOneHundredAndOneHundredFiftyPercent) {
    ASSERT_TRUE(ProgramToolkit()) << "no display";
    for (int scale : {100, 150}) {
        // Set before the dialog is built, so that its layout uses this scale, and destroyed after
        // it, so that the scale holds for the dialog's whole life.
        DpiOverride dpi(scale);
        MirrorSetting setting;
        SDlgSetting dlg(setting);
        QRect tipRect, markRect;
        // The -1 means not measured: if the leave step is never reached, the check for 0 still
        // fails.
        int tipInk = 0, afterLeaveInk = -1;
        QColor markColour;
        bool exposed = false, tipExposed = false;
        QImage screen;
        QTimer::singleShot(0, [&] {
            QWidget* w = dlg.GetHostWidget();
            exposed = PlaceAndExpose(dlg.m_hWnd, w);
            SWindow* mark = dlg.FindChildByName(L"btn_fullrenderQ");
            // The hover is fired as an event on the mark, so the test depends neither on the X
            // pointer nor on a hover delay.
            EventArgs hover(mark, EVT_MOUSE_HOVER);
            mark->FireEvent(hover);
            QWidget* tip = CQtWindowBackend::Instance().GetWidget(dlg.GetHoverTipWnd());
            tipExposed = tip && testsupport::PumpUntil(
                                    [&] { return tip->windowHandle() && tip->windowHandle()->isExposed(); },
                                    kCeilingMs);
            // A missing hint still has to end the dialog, or DoModal would never return; the
            // ASSERT on tipExposed then reports it.
            if (!tipExposed) return dlg.EndDialog(8);
            const QPoint origin = w->mapToGlobal(QPoint(0, 0));
            // The mark's rectangle is relative to the dialog's window, while the hint is a window
            // of its own. Adding the dialog's origin puts both in screen coordinates, where they
            // can be compared.
            markRect = Q(mark->GetWindowRect()).translated(origin);
            tipRect = QRect(tip->mapToGlobal(QPoint(0, 0)), tip->size());
            // One area holds both with 20 pixels to spare. Rectangles are moved by its top left
            // corner to become image coordinates: with the mark leftmost, its left edge lands at x
            // = 20 in the image.
            const QRect around = tipRect.united(markRect).adjusted(-20, -20, 20, 20);
            // Grabs from the root window, so that the hint and the dialog appear in one picture as
            // the screen shows them.
            auto grabAround = [&] {
                tip->repaint();
                w->repaint();
                return w->screen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
            };
            const QRect tipLocal = tipRect.translated(-around.topLeft());
            testsupport::PumpUntil(
                [&] {
                    screen = grabAround();
                    return InkCount(screen, tipLocal, 160) > 50;
                },
                kCeilingMs);
            Dump(screen, "hovertip_" + std::to_string(scale) + ".png");
            tipInk = InkCount(screen, tipLocal, 160);
            const QRect markLocal = markRect.translated(-around.topLeft());
            // Taken from the picture made while the hint was up, so it shows that the hint does
            // not cover the mark.
            markColour = QColor(screen.pixel(markLocal.left() + 2, markLocal.center().y()));
            EventArgs leave(mark, EVT_MOUSE_LEAVE);
            mark->FireEvent(leave);
            // Looks at the same place until no dark pixel is left. That also requires the dialog
            // to have no dark text of its own under the hint.
            testsupport::PumpUntil(
                [&] {
                    afterLeaveInk = InkCount(grabAround(), tipLocal, 160);
                    return afterLeaveInk == 0;
                },
                kCeilingMs);
            dlg.EndDialog(8);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), 8);
        ASSERT_TRUE(exposed) << scale;
        ASSERT_TRUE(tipExposed) << scale;
        // Right of the mark, lifted above its top, at its own scaled size.
        EXPECT_EQ(tipRect.left(), markRect.right() + 1) << scale;
        // Integer division drops fractions: at 150 % the lift is 15 * 150 / 100 = 22, and the size
        // below is 382 x 142. On the left edge, right() + 1 is the first pixel outside the mark,
        // so the two touch without a gap.
        EXPECT_EQ(tipRect.top(), markRect.top() - 15 * scale / 100) << scale;
        EXPECT_EQ(tipRect.size(), QSize(255 * scale / 100, 95 * scale / 100)) << scale;
        // Its grey text shows; the mark beside it stays visible.
        EXPECT_GT(tipInk, 50 * scale / 100) << scale;
        EXPECT_TRUE(xt::Near(markColour, QColor(0xCC, 0xCC, 0xCC), 8)) << scale << " " << markColour.name().toStdString();
        EXPECT_EQ(afterLeaveInk, 0) << scale;
    }
}

TEST(SettingDialogsXvfb, TheConnectionRequestShowsItsTextAndButtons) {
    ASSERT_TRUE(ProgramToolkit()) << "no display";
    SDlgConnect dlg(L"Pixel 7 Pro 手机");
    QImage shot;
    QRect request, ok, cancel;
    bool exposed = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = dlg.GetHostWidget();
        exposed = PlaceAndExpose(dlg.m_hWnd, w);
        // The rectangles are copied out while the dialog is open, because the picture is examined
        // only after DoModal has returned.
        request = Q(dlg.FindChildByName(L"edit_devicename")->GetWindowRect());
        ok = Q(dlg.FindChildByName(L"btn_ok")->GetWindowRect());
        cancel = Q(dlg.FindChildByName(L"btn_cancel")->GetWindowRect());
        shot = GrabUntil(w, [&](const QImage& img) { return InkCount(img, request, 160) > 50; });
        Dump(shot, "connect.png");
        dlg.EndDialog(SDlgConnect::kConnect);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), SDlgConnect::kConnect);
    ASSERT_TRUE(exposed);
    // Has to come before the checks below, which read pixels from the picture.
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 250);
    // The request line, the confirm button's blue face with its white text,
    // the cancel button's countdown text.
    EXPECT_GT(InkCount(shot, request, 160), 50);
    // 3 pixels in from the left edge, so the sample is the button's face and not its text.
    EXPECT_TRUE(xt::Near(QColor(shot.pixel(ok.left() + 3, ok.center().y())), QColor(0x2f, 0x80, 0xed), 24));
    int white = 0;
    // Counts bright pixels along the button's middle row. The blue face has a grey of about 117,
    // far below 230, so only the white text counts.
    for (int x = ok.left(); x <= ok.right(); ++x) white += qGray(shot.pixel(x, ok.center().y())) > 230 ? 1 : 0;
    EXPECT_GT(white, 2) << "confirm text";
    EXPECT_GT(InkCount(shot, cancel, 160), 10) << "countdown text";
    // The content is white around the controls.
    EXPECT_EQ(QColor(shot.pixel(request.left() - 5, request.bottom() + 20)), QColor(Qt::white));
}

}  // namespace
