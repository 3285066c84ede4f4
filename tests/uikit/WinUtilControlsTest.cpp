// The dialogs' control helpers: a combo box's out-of-range selection and the
// edits' context menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

#include "ToolkitTestSupport.h"
#include "uikit/bases/WinUtilControls.h"
#include "uikit/soui/SEditCtrls.h"

using namespace SOUI;

namespace {

const char* kForm = R"(<SOUI width="300" height="200">
  <root layout="vbox">
    <combobox name="cbx" size="120,24">
      <items><item text="a"/><item text="b"/><item text="c"/></items>
    </combobox>
    <edit name="ed_top" size="120,24" text="x"/>
    <div name="box" size="200,80" layout="vbox">
      <edit name="ed_inner" size="120,24" text="y"/>
      <edit name="ed_multi" size="120,40" multiLines="1" text="z"/>
      <richedit name="ed_rich" size="120,24" text="r"/>
    </div>
  </root></SOUI>)";

class WinUtilControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        res.Write("LAYOUT", "winutil_form", kForm);
        ASSERT_NE(host.Create(nullptr, WS_VISIBLE), nullptr);
    }
    void TearDown() override {
        if (::IsWindow(host.m_hWnd)) ::DestroyWindow(host.m_hWnd);
    }
    tk::Resources res;
    SHostWnd host{L"LAYOUT:winutil_form"};
};

// Whether a context-menu request on the widget opens a menu (run in a loop
// of its own or popped up): a menu that opens is closed at once, and counted.
bool OpensMenu(QWidget* target) {
    bool opened = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = true;
            menu->close();
        }
    });
    closer.start(5);
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &e);
    closer.stop();
    // Menus that pop up without a loop of their own are open now.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        opened = true;
        menu->close();
    }
    tk::Pump(10);
    return opened;
}

TEST_F(WinUtilControlsTest, AnIndexOutsideTheItemsSelectsTheFirstAndReportsFalse) {
    auto* cbx = host.FindChildByName2<SComboBox>(L"cbx");
    ASSERT_TRUE(cbx);
    ASSERT_EQ(cbx->GetCount(), 3);
    const struct {
        int index;
        bool ok;
        int selectedAfter;
    } cases[] = {{0, true, 2}, {2, true, 2}, {3, false, 0}, {-1, false, 0}, {1000, false, 0}};
    for (const auto& c : cases) {
        cbx->SetCurSel(2);
        EventCBSelChange e(cbx, c.index);
        EXPECT_EQ(WinUtil::CheckComboSel(&e), c.ok) << c.index;
        EXPECT_EQ(cbx->GetCurSel(), c.selectedAfter) << c.index;
    }
    // Not a selection change of a combo box: nothing to check, nothing done.
    EventCmd cmd(cbx);
    EXPECT_FALSE(WinUtil::CheckComboSel(&cmd));
    EXPECT_FALSE(WinUtil::CheckComboSel(nullptr));
    auto* edit = host.FindChildByName(L"ed_top");
    EventCBSelChange notCombo(edit, 5);
    EXPECT_FALSE(WinUtil::CheckComboSel(&notCombo));
}

TEST_F(WinUtilControlsTest, EditsInTheWholeTreeOpenNoContextMenu) {
    auto* top = host.FindChildByName2<SEdit>(L"ed_top");
    auto* inner = host.FindChildByName2<SEdit>(L"ed_inner");
    auto* multi = host.FindChildByName2<SEdit>(L"ed_multi");
    auto* rich = host.FindChildByName2<SEdit>(L"ed_rich");
    ASSERT_TRUE(top && inner && multi && rich);
    auto* multiWidget = qobject_cast<QPlainTextEdit*>(multi->GetEditWidget());
    ASSERT_TRUE(multiWidget);

    // Without the helper Qt's menu opens.
    EXPECT_TRUE(OpensMenu(top->GetEditWidget()));

    // Subscribers see the request with the point in host coordinates.
    POINT seen{-1, -1};
    inner->subscribeEvent(EVT_CTXMENU, [&](EventArgs* e) {
        seen = static_cast<EventCtxMenu*>(e)->pt;
        return false;
    });
    WinUtil::DisableEditContextMenu(host.GetRoot());
    EXPECT_FALSE(OpensMenu(top->GetEditWidget()));
    EXPECT_FALSE(OpensMenu(inner->GetEditWidget()));
    EXPECT_TRUE(inner->GetWindowRect().PtInRect(CPoint(seen.x, seen.y))) << seen.x << "," << seen.y;
    EXPECT_FALSE(OpensMenu(multiWidget->viewport()));
    // A rich edit is another class: it keeps its menu.
    EXPECT_TRUE(OpensMenu(rich->GetEditWidget()));
}

}  // namespace
