// The drawing palette window on the program's own layout, menus and skins:
// what each control sends to the frame, the colour menu's place and the
// swatch picked in it, the full-screen look, and keys passed on to the frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "../uikit/ToolkitTestSupport.h"
#include "app/paint/PaintPalette.h"
#include "app/paint/SDlgPaint.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/SResProvider.h"
#include "uikit/soui/ThemeLoader.h"

using namespace SOUI;

namespace {

// What the palette's frame received: commands with the colour at that moment, and keys.
class FrameStub : public SHostWnd {
public:
    FrameStub() : SHostWnd(L"LAYOUT:frame_stub") {}
    // Set only after the palette is made, which itself needs this window's handle; the command
    // handler copes with null until then.
    SDlgPaint* palette = nullptr;
    struct Command {
        WPARAM code;
        COLORREF color;
    };
    std::vector<Command> commands;
    std::vector<std::pair<WPARAM, LPARAM>> keys;

    // The two handlers end their messages here, so the test sees them before the base window does;
    // everything else goes on to SHostWnd.
    BEGIN_MSG_MAP(FrameStub)
        MESSAGE_HANDLER(UM_PAINT_COMMAND, OnPaintCommand)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKey)
        CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

private:
    LRESULT OnPaintCommand(UINT, WPARAM wp, LPARAM, BOOL&) {
        // The message carries only the command code, so the colour is asked of the palette on
        // arrival; read later, it could already be the next swatch's.
        commands.push_back({wp, palette ? palette->GetColor() : 0});
        return 0;
    }
    LRESULT OnKey(UINT, WPARAM wp, LPARAM lp, BOOL&) {
        keys.emplace_back(wp, lp);
        return 0;
    }
};

// Sends both events straight to the control's widget, at a point 3 pixels in from its corner. The
// null check ends only this helper, so the calling test goes on. When the press opens a menu, the
// call may not return until that menu has closed.
void Press(SWindow* w) {
    ASSERT_NE(w, nullptr);
    QPointF at(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->GetWidget(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->GetWidget(), &release);
}

class PaintPaletteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::App();
        program = CreateExeResProvider();
        tk::App()->AddResProvider(program.get(), L"uidef:xml_init");
        // The frame member already exists by now, but its layout is looked up only in Create, so
        // writing it here is early enough.
        own.Write("LAYOUT", "frame_stub", R"(<SOUI title="frame" width="300" height="200"><root/></SOUI>)");
        ASSERT_TRUE(frame.Create());
        pal = std::make_unique<SDlgPaint>(frame.m_hWnd);
        frame.palette = pal.get();
        ASSERT_TRUE(pal->Create(frame.m_hWnd));
        ::SendMessageW(pal->m_hWnd, WM_INITDIALOG, 0, 0);
        ::SetWindowPos(pal->m_hWnd, nullptr, 400, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // Time stands still unless a test moves now, which makes the reopening rule of the colour
        // menu independent of the machine's speed.
        pal->SetClock([this] { return now; });
    }
    void TearDown() override {
        // The pointer is null when SetUp stopped early, since TearDown runs even then.
        if (pal) ::DestroyWindow(pal->m_hWnd);
        pal.reset();
        ::DestroyWindow(frame.m_hWnd);
        // The toolkit was given a bare pointer, so the provider has to be taken out before the
        // fixture frees it.
        tk::App()->RemoveResProvider(program.get());
    }
    // Both looks use the same control names, so the search starts inside one look; a search from
    // the palette itself could find the other look's button.
    SWindow* InVariant(bool full, const wchar_t* name) {
        SWindow* variant = pal->FindChildByName(full ? L"wnd_max_paint" : L"wnd_normal_paint");
        return variant ? variant->FindChildByName(name) : nullptr;
    }
    // Presses the colour button; act runs once the menu is up (not at all when none opens).
    bool PressColorButton(bool full, std::function<void(SMenuEx&)> act) {
        bool opened = false;
        // Queued before the press, because the press may not return while the menu is up: the
        // timer then fires from the menu's event loop. If no menu opens, it fires in the pump
        // below, finds none and leaves opened false.
        QTimer::singleShot(0, &guard, [&, act] {
            if (SMenuEx* menu = pal->GetColorMenu(); menu && menu->IsRunning()) {
                opened = true;
                act(*menu);
            }
        });
        // Closes a menu that act left open, so that a failing test ends instead of hanging.
        tk::GiveUpTimer giveUp([this] {
            if (SMenuEx* menu = pal->GetColorMenu()) menu->EndMenu(0);
        });
        Press(InVariant(full, L"btn_selectcolor"));
        // Lets a timer that has not fired yet run while opened still exists, since it writes to
        // that local by reference.
        tk::Pump(10);
        return opened;
    }

    std::unique_ptr<IResProvider> program;
    tk::Resources own;
    FrameStub frame;
    std::unique_ptr<SDlgPaint> pal;
    int64_t now = 100000;
    // The context object of the queued timers: Qt drops a shot still waiting when this is
    // destroyed.
    QObject guard;
};

TEST_F(PaintPaletteWindowTest, UndoClearAndKeysGoToTheFrameInBothLooks) {
    for (bool full : {false, true}) {
        pal->SetFullScreenStyle(full);
        frame.commands.clear();
        InVariant(full, L"btn_last")->FireCommand();
        InVariant(full, L"btn_clean")->FireCommand();
        ASSERT_EQ(frame.commands.size(), 2u) << full;
        // Undo arrives as 1 and clear as 2; a colour choice, tested further down, arrives as 0.
        EXPECT_EQ(frame.commands[0].code, 1u);
        EXPECT_EQ(frame.commands[1].code, 2u);
    }
    ::SendMessageW(pal->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0x10001);
    ASSERT_EQ(frame.keys.size(), 1u);
    // Both message parameters must arrive unchanged, as the frame handles the key in the palette's
    // place.
    EXPECT_EQ(frame.keys[0], std::make_pair(WPARAM{VK_ESCAPE}, LPARAM{0x10001}));
}

TEST_F(PaintPaletteWindowTest, FullScreenStyleShowsOneLookAtATime) {
    EXPECT_FALSE(pal->IsFullScreenStyle());
    EXPECT_TRUE(pal->FindChildByName(L"wnd_normal_paint")->IsVisible());
    EXPECT_FALSE(pal->FindChildByName(L"wnd_max_paint")->IsVisible());
    pal->SetFullScreenStyle(true);
    EXPECT_TRUE(pal->IsFullScreenStyle());
    EXPECT_FALSE(pal->FindChildByName(L"wnd_normal_paint")->IsVisible());
    EXPECT_TRUE(pal->FindChildByName(L"wnd_max_paint")->IsVisible());
    pal->SetFullScreenStyle(false);
    EXPECT_TRUE(pal->FindChildByName(L"wnd_normal_paint")->IsVisible());
    EXPECT_FALSE(pal->FindChildByName(L"wnd_max_paint")->IsVisible());
}

TEST_F(PaintPaletteWindowTest, ASwatchSetsTheColourOfBothLooksAndTellsTheFrame) {
    EXPECT_EQ(pal->GetColor(), PaintPalette::SwatchColor(1));
    // Begins with the swatch that is already current, so picking the same colour again must also
    // send a command.
    for (int data = 1; data <= PaintPalette::kColorCount; ++data) {
        frame.commands.clear();
        bool pushedWhileOpen = false;
        EXPECT_TRUE(PressColorButton(false, [&](SMenuEx& menu) {
            // Read while the menu is open: the button stays pushed for as long as the menu is up
            // and comes back up afterwards.
            pushedWhileOpen = (InVariant(false, L"btn_selectcolor")->GetState() & WndState_PushDown) != 0;
            Press(menu.FindChildByName(PaintPalette::SwatchName(data)));
        }));
        // Moves the clock past the close; otherwise the next round's press would come at the same
        // instant and be refused as the one that closed the menu.
        now += 1000;
        EXPECT_TRUE(pushedWhileOpen);
        EXPECT_FALSE(InVariant(false, L"btn_selectcolor")->GetState() & WndState_PushDown);
        ASSERT_EQ(frame.commands.size(), 1u) << data;
        EXPECT_EQ(frame.commands[0].code, 0u);
        // The stub noted this colour when the command came in, so the palette has to change its
        // colour before it tells the frame.
        EXPECT_EQ(frame.commands[0].color, PaintPalette::SwatchColor(data));
        EXPECT_EQ(pal->GetColorIndex(), data);
        // Only the normal look's button was pressed, yet both icons must follow. Icons count from
        // 0 and swatches from 1, so swatch 3 shows icon 2.
        for (bool full : {false, true})
            EXPECT_EQ(static_cast<SImageWnd*>(InVariant(full, L"img_selectcolor"))->GetIcon(), data - 1);
    }
    EXPECT_EQ(pal->GetColor(), RGBA(0, 0, 0, 255));
}

TEST_F(PaintPaletteWindowTest, MenuOpensBesideThePaletteByLookAndScale) {
    const struct {
        bool full;
        int scale;
        int x;  // the palette's left is 400, 44 wide at 100 %
    } cases[] = {{false, 100, 400 + 44 - 7}, {true, 100, 400 - 44}, {true, 150, 400 - 66}};
    for (const auto& c : cases) {
        ::SendMessageW(pal->m_hWnd, UM_SETSCALE, static_cast<WPARAM>(c.scale), 0);
        pal->SetFullScreenStyle(c.full);
        RECT palRc{}, menuRc{};
        ::GetWindowRect(pal->m_hWnd, &palRc);
        EXPECT_TRUE(PressColorButton(c.full, [&](SMenuEx& menu) {
            ::GetWindowRect(menu.GetHwnd(), &menuRc);
            menu.EndMenu(0);
        }));
        now += 1000;
        // The full-screen menu sits to the left by its scaled width: 400 - 44 = 356 at 100 % and
        // 400 - 44 * 150 / 100 = 334 at 150 %. The normal one overlaps the right edge by 7 pixels:
        // 444 - 7 = 437.
        const int expectX = c.full ? palRc.left - 44 * c.scale / 100 : palRc.right - 7;
        EXPECT_EQ(menuRc.left, expectX) << c.full << " " << c.scale;
        EXPECT_EQ(menuRc.top, palRc.top);
        EXPECT_TRUE(frame.commands.empty()) << "closing the menu picks nothing";
    }
}

TEST_F(PaintPaletteWindowTest, ThePressThatClosedTheMenuDoesNotReopenIt) {
    EXPECT_TRUE(PressColorButton(false, [&](SMenuEx& menu) { menu.EndMenu(0); }));
    // The press that closed it comes right after.
    now += 5;
    // Five after the close the press is refused, and ten after it the next one opens the menu. The
    // empty action is enough, as no menu should appear.
    EXPECT_FALSE(PressColorButton(false, [](SMenuEx&) {}));
    now += 5;
    EXPECT_TRUE(PressColorButton(false, [&](SMenuEx& menu) { menu.EndMenu(0); }));
    // The palette holds no menu once it has closed, which is why the helper checks for null before
    // using it.
    EXPECT_EQ(pal->GetColorMenu(), nullptr);
}

}  // namespace
