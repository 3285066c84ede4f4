// Popup menus from SMENUEX resources: the chosen item reaches the owner as
// WM_COMMAND (or as the result), other controls' events reach the owner's
// event map, Esc and closing end the menu with nothing chosen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "ToolkitTestSupport.h"
#include "uikit/soui/SMenuEx.h"

using namespace SOUI;

namespace {

void Click(SWindow* w) {
    ASSERT_NE(w, nullptr);
    QWidget* qw = w->GetWidget();
    QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &release);
}

class OwnerWnd : public SHostWnd {
public:
    OwnerWnd() : SHostWnd(L"LAYOUT:menu_owner") {}
    std::vector<int> commands;
    std::vector<SStringW> pressed;
    SMenuEx* menu = nullptr;

    BEGIN_MSG_MAP(OwnerWnd)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

protected:
    EVENT_MAP_BEGIN()
        EVENT_HANDLER(EVT_LBUTTONDOWN, OnPress)
    EVENT_MAP_END2(SHostWnd)

    LRESULT OnCommand(UINT, WPARAM wp, LPARAM, BOOL&) {
        commands.push_back(LOWORD(wp));
        return 0;
    }
    void OnPress(EventArgs* e) {
        pressed.push_back(e->nameFrom);
        if (menu && e->nameFrom == L"wnd_color_red") menu->EndMenu(0);
    }
};

class SouiMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::App();
        res.Write("LAYOUT", "menu_owner", R"(<SOUI width="200" height="100"><root/></SOUI>)");
        res.Write("SMENUEX", "menu", R"(<menuExRoot font="size:14" itemHeight="36" align="center" width="120">
            <menuItem name="m_setting" id="888">设置</menuItem>
            <menuItem name="m_about" id="6" text="关于我们"/>
            <window name="wnd_color_red" size="-2,20" colorBkgnd="#ff0000" data="1"/>
          </menuExRoot>)");
        ASSERT_NE(owner.Create(), nullptr);
        owner.menu = &menu;
        ASSERT_TRUE(menu.LoadMenu(L"SMENUEX:menu"));
    }
    void TearDown() override { ::DestroyWindow(owner.m_hWnd); }

    // Runs act once the menu is up.
    UINT Track(UINT flags, std::function<void()> act) {
        QTimer::singleShot(0, &guard, [&, act] {
            EXPECT_TRUE(menu.IsRunning());
            act();
        });
        // A menu that the action failed to end gives up with a mark.
        tk::GiveUpTimer giveUp([&] { menu.EndMenu(0xFFFF); });
        return menu.TrackPopupMenu(flags, 40, 50, owner.m_hWnd, 100);
    }

    tk::Resources res;
    OwnerWnd owner;
    SMenuEx menu;
    QObject guard;  // timers of a test end with it
};

TEST_F(SouiMenuTest, ChosenItemIsPostedToTheOwner) {
    RECT rc{};
    EXPECT_TRUE(Track(0, [&] {
        ::GetWindowRect(menu.GetHwnd(), &rc);
        Click(menu.FindChildByName(L"m_setting"));
    }));
    EXPECT_EQ(rc.left, 40);
    EXPECT_EQ(rc.top, 50);
    EXPECT_EQ(rc.right - rc.left, 120);
    EXPECT_EQ(rc.bottom - rc.top, 36 + 36 + 20);
    EXPECT_FALSE(::IsWindow(menu.GetHwnd()));
    EXPECT_TRUE(tk::PumpUntil([&] { return !owner.commands.empty(); }));
    EXPECT_EQ(owner.commands, std::vector<int>{888});

    // Again, returning the id instead.
    EXPECT_EQ(Track(TPM_RETURNCMD, [&] { Click(menu.FindChildByName(L"m_about")); }), 6u);
    tk::Pump(20);
    EXPECT_EQ(owner.commands.size(), 1u);
}

TEST_F(SouiMenuTest, EscCloseAndOtherControlsEndWithNothingChosen) {
    EXPECT_EQ(Track(TPM_RETURNCMD, [&] {
                  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                  QApplication::sendEvent(SHostWnd::FromHwnd(menu.GetHwnd())->GetHostWidget(), &esc);
              }),
              0u);
    EXPECT_EQ(Track(TPM_RETURNCMD, [&] { ::SendMessageW(menu.GetHwnd(), WM_CLOSE, 0, 0); }), 0u);
    // A press on a swatch reaches the owner's event map, which ends the menu.
    EXPECT_FALSE(Track(0, [&] { Click(menu.FindChildByName(L"wnd_color_red")); }));
    EXPECT_EQ(owner.pressed, std::vector<SStringW>{L"wnd_color_red"});
    tk::Pump(20);
    EXPECT_TRUE(owner.commands.empty());
    EXPECT_FALSE(menu.LoadMenu(L"SMENUEX:no_such_menu"));
}

}  // namespace
