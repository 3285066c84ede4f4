// The toolkit's list view: rows made only for the view and reused, selection
// by clicks and keys with its events, events of row windows reaching the
// adapter, data changes while a row is hot or holds the mouse, the wheel.
#include <gtest/gtest.h>

#include "ListTestSupport.h"
#include "uikit/soui/SListView.h"
#include "uikit/soui/SMCListView.h"

using namespace SOUI;
using lt::TextAdapter;

namespace {

// The tests' points rest on these numbers: 20 pixels from a row's right edge falls on the button,
// which spans 50 to 5 pixels from that edge, and 2 pixels from the left misses the text, which
// starts at 5.
const char* kListForm = R"(<SOUI width="300" height="200">
  <root>
    <listview name="lv" pos="0,0,-0,-0" dividerSize="2">
      <template itemHeight="30" colorHover="#EEEEEE" colorSelected="#0000FF">
        <text name="col_a" pos="5,0,-60,-0"/>
        <button name="btn" pos="-50,5,-5,-5" text="x"/>
      </template>
    </listview>
  </root></SOUI>)";

// Gives each test its own window with a 1000-row list, already laid out, and records both
// selection events as pairs of old and new row.
class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::App();
        // The host member is constructed before SetUp runs, so the layout it names has to be in
        // place by Create.
        res.Write("LAYOUT", "list_form", kListForm);
        ASSERT_NE(host.Create(nullptr, WS_VISIBLE), nullptr);
        lv = host.FindChildByName2<SListView>(L"lv");
        ASSERT_NE(lv, nullptr);
        adapter = new TextAdapter(1000);
        lv->SetAdapter(adapter);
        adapter->Release();  // the list holds it
        // Lays out at once, so that row rectangles and panels exist when the test body asks for
        // them.
        host.UpdateLayoutNow(true);
        lv->subscribeEvent(EVT_LV_SELCHANGING, [this](EventArgs* e) {
            auto* c = static_cast<EventLVSelChanging*>(e);
            changing.push_back({c->iOldSel, c->iNewSel});
            // A vetoed change has already been recorded in changing by now; it must leave no entry
            // in changed.
            if (vetoNext) c->bCancel = true;
            return true;
        });
        lv->subscribeEvent(EVT_LV_SELCHANGED, [this](EventArgs* e) {
            auto* c = static_cast<EventLVSelChanged*>(e);
            changed.push_back({c->iOldSel, c->iNewSel});
            return true;
        });
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp has failed, so there may be no window to
        // destroy.
        if (::IsWindow(host.m_hWnd)) ::DestroyWindow(host.m_hWnd);
        tk::Pump(10);
    }
    // Declared before host and so destroyed after it: the layout resource outlasts the window that
    // names it.
    tk::Resources res;
    SHostWnd host{L"LAYOUT:list_form"};
    SListView* lv = nullptr;
    // Borrowed: after SetUp the list holds the reference, so the pointer must not be used once the
    // list has been given another adapter.
    TextAdapter* adapter = nullptr;
    std::vector<std::pair<int, int>> changing, changed;
    // Vetoes each change while it is set, not just the next one; the test has to clear it.
    bool vetoNext = false;
};

TEST_F(ListViewTest, OnlyTheRowsInViewHavePanelsAndTheyAreReused) {
    // 200 pixels of rows 30 high with 2 between them: rows 0 to 6.
    EXPECT_EQ(lv->GetFirstVisibleItem(), 0);
    // Row 6 starts at 6 * 32 = 192 and shows just 8 of its 30 pixels, so a row cut off by the
    // view's edge counts as visible.
    EXPECT_EQ(lv->GetVisibleItemCount(), 7);
    EXPECT_EQ(lv->GetItemRect(1), CRect(0, 32, lv->GetListViewRect().right, 62));
    // The divider lies between rows and none follows the last: 32000 - 2 = 31998.
    EXPECT_EQ(lv->GetItemLocator()->GetTotalHeight(), 1000 * 32 - 2);
    SItemPanel* p3 = lv->GetItemPanel(3);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->FindChildByName(L"col_a")->GetWindowText(), L"row 3");
    EXPECT_EQ(p3->FindChildByName(L"col_a")->GetWidget(), nullptr);  // no widget per row window

    // Scroll through the whole list: the panels stay few.
    for (int pos = 0; pos <= lv->GetScrollMax(TRUE); pos += 45) lv->SetScrollPos(TRUE, pos);
    // The steps of 45 stop at 31770, short of the maximum of 31998 - 200 = 31798, so the end is
    // set explicitly.
    lv->SetScrollPos(TRUE, lv->GetScrollMax(TRUE));
    // Scrolled to 29, the view would touch rows 0 to 7, eight at once; the limit of 9 leaves one
    // to spare.
    EXPECT_LE(lv->GetPanelCount(), 9);
    EXPECT_EQ(lv->GetFirstVisibleItem() + lv->GetVisibleItemCount(), 1000);
    SItemPanel* last = lv->GetItemPanel(999);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->FindChildByName(L"col_a")->GetWindowText(), L"row 999");
    EXPECT_EQ(lv->GetItemRect(999).bottom, lv->GetListViewRect().bottom);

    // A changed row is filled again; others are not.
    int views = adapter->views;
    adapter->texts[999] = L"changed";
    adapter->notifyItemDataChanged(999);
    EXPECT_EQ(adapter->views, views + 1);
    // last was fetched before the change, so this also shows that the row's panel is refilled in
    // place, not replaced.
    EXPECT_EQ(last->FindChildByName(L"col_a")->GetWindowText(), L"changed");

    // The rows are painted: row 999 selected shows the selection colour.
    lv->SetSel(999);
    // grab renders the widget into the pixmap right away, so there is no paint event to wait for.
    QImage shot = host.GetHostWidget()->grab().toImage();
    CRect rc = lv->GetItemRect(999);
    EXPECT_EQ(shot.pixelColor(rc.left + 2, rc.top + 2), QColor(0, 0, 255));
}

TEST_F(ListViewTest, ClicksAndKeysSelectWithEventsAndAHandlerMayVeto) {
    lt::Press(lv, lt::RowCentre(lv, 2));
    lt::Release(lv, lt::RowCentre(lv, 2));
    EXPECT_EQ(lv->GetSel(), 2);
    // -1 as the old row means that nothing was selected before.
    EXPECT_EQ(changing, (std::vector<std::pair<int, int>>{{-1, 2}}));
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{-1, 2}}));
    EXPECT_TRUE(lv->IsFocused());

    // The click above gave the list the focus, and Key sends to the focus widget.
    lt::Key(host, Qt::Key_Down);
    EXPECT_EQ(lv->GetSel(), 3);
    lt::Key(host, Qt::Key_Up);
    lt::Key(host, Qt::Key_Up);
    EXPECT_EQ(lv->GetSel(), 1);
    lt::Key(host, Qt::Key_End);
    EXPECT_EQ(lv->GetSel(), 999);
    EXPECT_EQ(lv->GetScrollPos(TRUE), lv->GetScrollMax(TRUE));
    lt::Key(host, Qt::Key_PageUp);
    // Both sides are read after the key, so the selection is compared with the view as PageUp left
    // it, not with the last page.
    EXPECT_EQ(lv->GetSel(), lv->GetFirstVisibleItem());
    lt::Key(host, Qt::Key_Home);
    EXPECT_EQ(lv->GetSel(), 0);
    EXPECT_EQ(lv->GetScrollPos(TRUE), 0);
    lt::Key(host, Qt::Key_PageDown);
    EXPECT_EQ(lv->GetSel(), lv->GetFirstVisibleItem() + lv->GetVisibleItemCount() - 1);
    // With no veto so far, changing and changed must have grown in step through all these keys.
    EXPECT_EQ(changed.size(), changing.size());

    // Down at the bottom of the view scrolls the new row into view.
    lt::Key(host, Qt::Key_Home);
    for (int i = 0; i < 10; ++i) lt::Key(host, Qt::Key_Down);
    EXPECT_EQ(lv->GetSel(), 10);
    // Row 10 ends at 10 * 32 + 30 = 350, so the view has scrolled to 150, just far enough to show
    // the row whole.
    EXPECT_EQ(lv->GetItemRect(10).bottom, lv->GetListViewRect().bottom);

    // A vetoed change leaves the selection.
    vetoNext = true;
    size_t before = changed.size();
    lt::Key(host, Qt::Key_Down);
    EXPECT_EQ(lv->GetSel(), 10);
    EXPECT_EQ(changed.size(), before);
    vetoNext = false;

    // A press on no row clears the selection: make room below the rows.
    adapter->texts.resize(3);
    // The list learns of the shorter vector only through this call; the selected index 10 no
    // longer exists among three rows.
    adapter->notifyDataSetChanged();
    EXPECT_EQ(lv->GetSel(), -1);  // row 10 is gone
    lt::Press(lv, lt::RowCentre(lv, 1));
    lt::Release(lv, lt::RowCentre(lv, 1));
    EXPECT_EQ(lv->GetSel(), 1);
    // Three rows end at 3 * 32 - 2 = 94, so y 180 is well below them.
    lt::Press(lv, CPoint(20, 180));
    lt::Release(lv, CPoint(20, 180));
    EXPECT_EQ(lv->GetSel(), -1);
}

TEST_F(ListViewTest, RowWindowsGetTheMouseAndTheirEventsReachTheAdapter) {
    CRect row = lv->GetItemRect(4);
    CPoint btn(row.right - 20, (row.top + row.bottom) / 2);
    lt::MoveFree(lv, btn);
    EXPECT_EQ(lv->GetHotPanel(), lv->GetItemPanel(4));
    EXPECT_TRUE(lv->GetItemPanel(4)->GetState() & WndState_Hover);
    lt::Press(lv, btn);
    // The row's panel holds the mouse from press to release, so the release is routed to it
    // wherever the pointer is.
    EXPECT_EQ(lv->GetCapturePanel(), lv->GetItemPanel(4));
    lt::Release(lv, btn);
    EXPECT_EQ(lv->GetCapturePanel(), nullptr);
    // The 4 comes from the button's user data, which getView wrote when it filled this panel.
    EXPECT_EQ(adapter->buttonClicks, std::vector<int>{4});

    // A button released outside itself is no click.
    lt::Press(lv, btn);
    // This point is still inside row 4 but over its text, so leaving the button is enough to
    // cancel the click.
    lt::Release(lv, CPoint(20, row.top + 3));
    // Still the single entry from the first click.
    EXPECT_EQ(adapter->buttonClicks, std::vector<int>{4});

    // The hot row changes with the pointer: 675 to the old one, 673 to the new.
    lt::MoveFree(lv, lt::RowCentre(lv, 5));
    EXPECT_FALSE(lv->GetItemPanel(4)->GetState() & WndState_Hover);
    EXPECT_TRUE(lv->GetItemPanel(5)->GetState() & WndState_Hover);
}

TEST_F(ListViewTest, DataChangesWhileARowIsHotOrHoldsTheMouseLeaveNoStalePointers) {
    CRect row = lv->GetItemRect(2);
    CPoint btn(row.right - 20, (row.top + row.bottom) / 2);
    lt::MoveFree(lv, btn);
    ASSERT_NE(lv->GetHotPanel(), nullptr);
    lt::Press(lv, btn);
    // Hot and capture panel must both be set here, or the checks after the data change would prove
    // nothing.
    ASSERT_NE(lv->GetCapturePanel(), nullptr);

    // The rows go while the button is held.
    adapter->texts.clear();
    adapter->notifyDataSetChanged();
    // If either pointer outlived its row, the move and release below would be forwarded to a panel
    // that stands for no row.
    EXPECT_EQ(lv->GetHotPanel(), nullptr);
    EXPECT_EQ(lv->GetCapturePanel(), nullptr);
    EXPECT_EQ(lv->GetVisibleItemCount(), 0);
    // The rest of the interrupted gesture: the list must take it without a captured panel and
    // report no click.
    lt::MoveHeld(lv, btn);
    lt::Release(lv, btn);
    lt::MoveFree(lv, CPoint(10, 10));
    EXPECT_TRUE(adapter->buttonClicks.empty());

    // Rows come back: the same panels serve them, and hot tracking starts afresh.
    for (int i = 0; i < 20; ++i) adapter->texts.push_back(L"new " + std::to_wstring(i));
    adapter->notifyDataSetChanged();
    lt::MoveFree(lv, lt::RowCentre(lv, 1));
    EXPECT_EQ(lv->GetHotPanel(), lv->GetItemPanel(1));
    // The texts are the same as before; invalidating alone must drop the hot panel.
    adapter->notifyDataSetInvalidated();
    EXPECT_EQ(lv->GetHotPanel(), nullptr);
    lt::MoveFree(lv, lt::RowCentre(lv, 2));
    EXPECT_EQ(lv->GetItemPanel(2)->FindChildByName(L"col_a")->GetWindowText(), L"new 2");

    // Without an adapter the list shows nothing and ignores the mouse and keys.
    lv->SetAdapter(nullptr);
    // The list has let go of the adapter, so the adapter pointer is not used from here on.
    EXPECT_EQ(lv->GetVisibleItemCount(), 0);
    // Unlike an empty adapter, whose panels are kept for later rows, no adapter means no panels at
    // all.
    EXPECT_EQ(lv->GetPanelCount(), 0);
    lt::Press(lv, CPoint(10, 10));
    lt::Release(lv, CPoint(10, 10));
    lt::Key(host, Qt::Key_Down);
    EXPECT_EQ(lv->GetSel(), -1);
}

TEST_F(ListViewTest, TheWheelScrollsThreeLinesANotch) {
    lt::Wheel(lv, CPoint(20, 50), -120);
    // A line is a row with its divider, 30 + 2 = 32, so one notch moves 96 pixels.
    EXPECT_EQ(lv->GetScrollPos(TRUE), 3 * 32);
    lt::Wheel(lv, CPoint(20, 50), 60);  // half a notch: nothing yet
    EXPECT_EQ(lv->GetScrollPos(TRUE), 3 * 32);
    // The two halves add up to one notch, which takes the position from 96 back to 0.
    lt::Wheel(lv, CPoint(20, 50), 60);
    EXPECT_EQ(lv->GetScrollPos(TRUE), 0);

    // A selected row is offered the wheel first; a plain row leaves it to the list.
    lv->SetSel(1);
    // y 50 falls in the selected row 1, which spans 32 to 62, so the row sees the wheel before the
    // list scrolls.
    lt::Wheel(lv, CPoint(20, 50), -120);
    EXPECT_EQ(lv->GetScrollPos(TRUE), 3 * 32);
}

TEST_F(ListViewTest, AScaleChangeScalesTheRowsAndRefillsThem) {
    // Scrolled away from the top first, so that the scale change is met with rows other than the
    // first ones in view.
    lv->SetScrollPos(TRUE, 10 * 32);
    ::SendMessageW(host.m_hWnd, UM_SETSCALE, 150, 0);
    host.UpdateLayoutNow(true);
    tk::Pump(10);
    // 30 and 2 at 150 %: rows 45 high with 3 between.
    EXPECT_EQ(lv->GetItemLocator()->GetItemHeight(0), 45);
    // Row and divider are scaled separately and then added: 45 + 3 = 48.
    EXPECT_EQ(lv->GetItemLocator()->GetScrollLineSize(), 48);
    // Takes whichever row is first now, so the test does not depend on where the scale change
    // leaves the scroll position.
    int first = lv->GetFirstVisibleItem();
    ASSERT_GE(first, 0);
    SItemPanel* p = lv->GetItemPanel(first);
    EXPECT_EQ(p->GetScale(), 150);
    EXPECT_EQ(p->GetWindowRect().Height(), 45);
    EXPECT_EQ(p->FindChildByName(L"col_a")->GetWindowText(), L"row " + std::to_wstring(first));
}

TEST_F(ListViewTest, FlexibleRowsTakeTheirMeasuredHeight) {
    // defHeight in place of itemHeight makes the rows flexible: it is just an estimate, and the
    // text's bottom at 25 sets the real height.
    res.Write("LAYOUT", "flex_form", R"(<SOUI width="300" height="200"><root>
        <listview name="lv" pos="0,0,-0,-0">
          <template defHeight="40"><text name="col_a" pos="0,0,-0,25"/></template>
        </listview></root></SOUI>)");
    SHostWnd flex(L"LAYOUT:flex_form");
    ASSERT_NE(flex.Create(nullptr, WS_VISIBLE), nullptr);
    auto* list = flex.FindChildByName2<SListView>(L"lv");
    auto* a = new TextAdapter(100);
    list->SetAdapter(a);
    a->Release();
    flex.UpdateLayoutNow(true);
    EXPECT_FALSE(list->GetItemLocator()->IsFixHeight());
    // Measured rows are 25 high; rows not measured yet count 40.
    EXPECT_EQ(list->GetItemRect(1).top, 25);
    // Row 99 has not come into view, so it still has the estimate.
    EXPECT_EQ(list->GetItemLocator()->GetItemHeight(99), 40);
    // Eight rows of 25 fill the 200 pixels exactly. Going by the estimate there would be 200 / 40
    // = 5, so the count shows that measured heights are used to fill the view.
    EXPECT_EQ(list->GetVisibleItemCount(), 8);
    ::DestroyWindow(flex.m_hWnd);
}

TEST_F(ListViewTest, TheTipOfTheRowWindowUnderThePointerShows) {
    // Shared by the factory and the tips it makes, which hold references to it, so it has to
    // outlive them.
    struct Log {
        std::vector<SStringW> tips;
        int clears = 0;
    } log;
    class Tip : public IToolTip {
    public:
        explicit Tip(Log& l) : m_log(l) {}
        BOOL PreTranslateMessage(MSG*) override { return FALSE; }
        void UpdateTip(const TIPID&, CRect, const wchar_t* text, int) override { m_log.tips.push_back(text); }
        void ClearTip() override { ++m_log.clears; }
        void RelayEvent(const MSG*) override {}

    private:
        Log& m_log;
    };
    class Factory : public IToolTipFactory {
    public:
        explicit Factory(Log& l) : m_log(l) {}
        IToolTip* CreateToolTip(HWND) override { return new Tip(m_log); }
        // Counterpart of CreateToolTip: a tip made with new there is deleted here.
        void DestroyToolTip(IToolTip* tip) override { delete tip; }

    private:
        Log& m_log;
    };
    res.Write("LAYOUT", "tip_list", R"(<SOUI width="300" height="200"><root>
        <listview name="lv" pos="0,0,-0,-0">
          <template itemHeight="30"><text name="col_a" pos="5,0,-60,-0"/>
            <button name="btn" pos="-50,5,-5,-5" tip="断开"/></template>
        </listview></root></SOUI>)");
    auto* factory = new Factory(log);
    tk::App()->SetToolTipFactory(factory);
    // Drops the test's own reference; the application keeps the factory from here on.
    factory->Release();
    {
        // The inner scope ends the host while the factory is still installed, so a tip made for it
        // can still be handed back.
        SHostWnd tipHost(L"LAYOUT:tip_list");
        ASSERT_NE(tipHost.Create(nullptr, WS_VISIBLE), nullptr);
        auto* list = tipHost.FindChildByName2<SListView>(L"lv");
        auto* a = new TextAdapter(10);
        list->SetAdapter(a);
        a->Release();
        tipHost.UpdateLayoutNow(true);
        CRect row = list->GetItemRect(1);
        lt::MoveFree(list, CPoint(row.right - 20, row.top + 15));
        // ASSERT rather than EXPECT, because the next line reads the first entry.
        ASSERT_EQ(log.tips.size(), 1u);
        EXPECT_EQ(log.tips[0], L"断开");
        lt::MoveFree(list, CPoint(row.right - 21, row.top + 15));  // same window: no new tip
        EXPECT_EQ(log.tips.size(), 1u);
        // Earlier moves may have cleared the tip too, so only the difference counts.
        int clears = log.clears;
        // x 20 is over the text, which has no tip, so the button's tip has to go.
        lt::MoveFree(list, CPoint(20, row.top + 15));
        EXPECT_EQ(log.clears, clears + 1);
        ::DestroyWindow(tipHost.m_hWnd);
    }
    // The factory refers to log, a local, so it is taken out before the test returns.
    tk::App()->SetToolTipFactory(nullptr);
}

TEST(MCListViewTest, DraggingHeaderEdgesAndItemsMovesTheColumns) {
    tk::App();
    tk::Resources res;
    res.Write("LAYOUT", "mc_plain", R"(<SOUI width="300" height="200"><root>
        <mclistview name="mc" pos="0,0,-0,-0" headerHeight="24">
          <header name="hdr" itemSwapEnable="1">
            <items><item width="100">A</item><item width="80">B</item><item width="60">C</item></items>
          </header>
          <template itemHeight="20"><text name="col_a"/><text name="col_b"/><text name="col_c"/></template>
        </mclistview></root></SOUI>)");
    SHostWnd host(L"LAYOUT:mc_plain");
    ASSERT_NE(host.Create(nullptr, WS_VISIBLE), nullptr);
    auto* mc = host.FindChildByName2<SMCListView>(L"mc");
    ASSERT_NE(mc, nullptr);
    auto* a = new TextAdapter(50);
    mc->SetAdapter(a);
    a->Release();
    host.UpdateLayoutNow(true);
    SHeaderCtrl* hdr = mc->GetHeaderCtrl();
    // The rows begin below the header, whose height is 24.
    EXPECT_EQ(mc->GetListRect().top, 24);
    std::vector<int> changing, changed, swaps;
    hdr->subscribeEvent(EVT_HEADER_ITEMCHANGING, [&](EventArgs* e) {
        changing.push_back(static_cast<EventHeaderItemChanging*>(e)->nWidth);
        return false;
    });
    hdr->subscribeEvent(EVT_HEADER_ITEMCHANGED, [&](EventArgs* e) {
        changed.push_back(static_cast<EventHeaderItemChanged*>(e)->nWidth);
        return false;
    });
    hdr->subscribeEvent(EVT_HEADER_ITEMSWAP, [&](EventArgs* e) {
        auto* s = static_cast<EventHeaderItemSwap*>(e);
        // Packs both positions into one number: from 2 to 0 gives 20. This is unambiguous while
        // indexes stay below 10.
        swaps.push_back(s->iOldIndex * 10 + s->iNewIndex);
        return false;
    });
    // Column A's right edge dragged 30 pixels right: B and C move with it.
    lt::Press(hdr, CPoint(100, 10));
    // The press at x 100 took hold of A's right edge, so the pointer's x is A's new width.
    lt::MoveHeld(hdr, CPoint(115, 10));
    lt::MoveHeld(hdr, CPoint(130, 10));
    lt::Release(hdr, CPoint(130, 10));
    EXPECT_EQ(changing, (std::vector<int>{115, 130}));
    // Each move reports a changing width, but the changed event comes once, with the final one.
    EXPECT_EQ(changed, std::vector<int>{130});
    // Fetched once and kept: the column moves below shift the windows inside this existing panel.
    SItemPanel* row = mc->GetItemPanel(0);
    EXPECT_EQ(row->FindChildByName(L"col_b")->GetWindowRect().left, 130);
    // A is 130 wide and B still 80, so C starts at 210.
    EXPECT_EQ(row->FindChildByName(L"col_c")->GetWindowRect().left, 210);
    // Column C dragged onto the front: it comes first, and so does its window.
    lt::Press(hdr, CPoint(240, 10));
    // C now spans 210 to 270, so the press at 240 was in its middle, away from the edges that
    // would resize.
    lt::MoveHeld(hdr, CPoint(200, 10));
    lt::MoveHeld(hdr, CPoint(10, 10));
    lt::Release(hdr, CPoint(10, 10));
    EXPECT_EQ(swaps, std::vector<int>{20});
    SHDITEM item;
    hdr->GetItem(0, &item);
    EXPECT_EQ(item.text, L"C");
    // iOrder keeps the column's place in the layout: C was the third item, so it stays 2 although
    // C is now at position 0.
    EXPECT_EQ(item.iOrder, 2);
    EXPECT_EQ(row->FindChildByName(L"col_c")->GetWindowRect().left, 0);
    // A is pushed right by C's width of 60.
    EXPECT_EQ(row->FindChildByName(L"col_a")->GetWindowRect().left, 60);
    ::DestroyWindow(host.m_hWnd);
    tk::Pump(10);
}

}  // namespace
