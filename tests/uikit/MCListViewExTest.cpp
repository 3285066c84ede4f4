// The program's multi-column list and header: proportional header widths,
// columns under their header items, the gestures (toggle, range, band, drag
// and its drop rules), GetListRect and EnsureListItemVisible on a long list,
// selection events from keys, a list destroyed while its auto-scroll runs.
#include <gtest/gtest.h>

#include "ListTestSupport.h"
#include "uikit/list/ListClasses.h"
#include "uikit/list/SHeaderCtrlEx.h"
#include "uikit/list/SMCListViewEx.h"

using namespace SOUI;
using lt::TextAdapter;

namespace {

// The list with a clock the test moves.
class ClockedList : public SMCListViewEx {
    SOUI_CLASS_NAME(SMCListViewEx, L"mclistviewex_clocked")
public:
    static int64_t now;

protected:
    int64_t NowMs() const override { return now; }
};
int64_t ClockedList::now = 1000;

const char* kForm = R"(<SOUI width="101" height="200">
  <root>
    <mclistviewex_clocked name="mc" pos="0,0,-0,-0" headerHeight="20" dividerSize="1" vscrollshow="0">
      <header2 name="hdr" matchParent="1">
        <items><item width="1">A</item><item width="2" userData="7">B</item><item width="1" sortFlag="1">C</item></items>
      </header2>
      <template itemHeight="20">
        <text name="col_a"/><text name="col_b"/><text name="col_c"/>
      </template>
    </mclistviewex_clocked>
  </root></SOUI>)";

class MCListViewExTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterListControls(tk::App());
        tk::App()->RegisterWindowClass<ClockedList>();
        res.Write("LAYOUT", "mc_form", kForm);
        ASSERT_NE(host.Create(nullptr, WS_VISIBLE), nullptr);
        list = host.FindChildByName2<ClockedList>(L"mc");
        ASSERT_NE(list, nullptr);
        adapter = new TextAdapter(1000);
        list->SetAdapter(adapter);
        adapter->Release();
        host.UpdateLayoutNow(true);
    }
    void TearDown() override {
        if (::IsWindow(host.m_hWnd)) ::DestroyWindow(host.m_hWnd);
        tk::Pump(10);
    }
    tk::Resources res;
    SHostWnd host{L"LAYOUT:mc_form"};
    ClockedList* list = nullptr;
    TextAdapter* adapter = nullptr;
};

TEST_F(MCListViewExTest, HeaderWeightsShareTheWidthAndColumnsFollowTheirItems) {
    auto* hdr = host.FindChildByName2<SHeaderCtrlEx>(L"hdr");
    ASSERT_NE(hdr, nullptr);
    EXPECT_TRUE(hdr->IsClass(L"header2"));
    EXPECT_TRUE(hdr->IsClass(L"header"));
    EXPECT_EQ(list->GetHeaderCtrl(), hdr);
    EXPECT_EQ(hdr->GetWindowRect(), CRect(0, 0, 101, 20));
    EXPECT_EQ(hdr->GetWeights(), (std::vector<int>{1, 2, 1}));
    EXPECT_TRUE(hdr->IsFixWidth());
    // 101 pixels: 25 and 50 from the end, the leftover 26 to the first.
    EXPECT_EQ(hdr->GetItemWidth(0), 26);
    EXPECT_EQ(hdr->GetItemWidth(1), 50);
    EXPECT_EQ(hdr->GetItemWidth(2), 25);
    SHDITEM item;
    ASSERT_TRUE(hdr->GetItem(1, &item));
    EXPECT_EQ(item.text, L"B");
    EXPECT_EQ(item.lParam, 7);
    ASSERT_TRUE(hdr->GetItem(2, &item));
    EXPECT_EQ(item.stFlag, ST_UP);

    // The row's column windows sit under the header items.
    SItemPanel* row = list->GetItemPanel(0);
    ASSERT_NE(row, nullptr);
    CRect b = row->FindChildByName(L"col_b")->GetWindowRect();
    EXPECT_EQ(b.left, 26);
    EXPECT_EQ(b.Width(), 50);
    EXPECT_EQ(row->FindChildByName(L"col_b")->GetWindowText(), L"0");

    // The header's items move: so do the columns.
    ASSERT_TRUE(hdr->MoveItem(1, 0));
    EventHeaderItemSwap swap(hdr, 1, 0);
    hdr->FireEvent(swap);
    EXPECT_EQ(row->FindChildByName(L"col_b")->GetWindowRect().left, 0);
    EXPECT_EQ(row->FindChildByName(L"col_a")->GetWindowRect().left, 50);

    // All weights 0: the first item takes the whole width.
    SWindow* extra = host.GetRoot()->CreateChildren(
        L"<header2 matchParent=\"1\" pos=\"0,0,101,20\"><items><item width=\"0\">x</item>"
        L"<item width=\"0\">y</item></items></header2>");
    ASSERT_NE(extra, nullptr);
    host.UpdateLayoutNow(true);
    auto* zero = static_cast<SHeaderCtrlEx*>(extra);
    EXPECT_EQ(zero->GetItemWidth(0), 101);
    EXPECT_EQ(zero->GetItemWidth(1), 0);
}

TEST_F(MCListViewExTest, AHeaderClickAsksTheAdapterToSortAndTheRowsFollow) {
    SHeaderCtrl* hdr = list->GetHeaderCtrl();
    CRect b = hdr->GetItemRect(1);
    CPoint at((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    lt::Press(hdr, at);
    lt::Release(hdr, at);
    EXPECT_EQ(adapter->sorts, std::vector<int>{1});
    SHDITEM item;
    hdr->GetItem(1, &item);
    EXPECT_EQ(item.stFlag, ST_DOWN);
    hdr->GetItem(2, &item);
    EXPECT_EQ(item.stFlag, ST_UP);  // the others keep theirs
    EXPECT_EQ(list->GetItemPanel(0)->FindChildByName(L"col_a")->GetWindowText(), L"row 999");
}

TEST_F(MCListViewExTest, ListRectAndEnsureListItemVisibleOnALongList) {
    CRect lr;
    list->GetListRect(&lr);
    EXPECT_EQ(lr, CRect(0, 20, 101, 200));
    int size = lr.Height();  // 180: rows of 20 with 1 between
    EXPECT_FALSE(EnsureListItemVisible(nullptr, 3, 1, false));
    EXPECT_FALSE(EnsureListItemVisible(list, -1, 1, false));

    // In view: nothing moves.
    EXPECT_TRUE(EnsureListItemVisible(list, 3, 1, false));
    EXPECT_EQ(list->GetScrollPos(TRUE), 0);
    // Below the view: its bottom plus the divider meets the view's bottom.
    EXPECT_TRUE(EnsureListItemVisible(list, 500, 1, false));
    EXPECT_EQ(list->GetScrollPos(TRUE), 500 * 21 + 20 + 1 - size);
    EXPECT_EQ(list->GetItemRect(500).bottom + 1, lr.bottom);
    EXPECT_NE(list->GetItemPanel(500), nullptr);
    // alignTop: the first row in view.
    EXPECT_TRUE(EnsureListItemVisible(list, 700, 1, true));
    EXPECT_EQ(list->GetScrollPos(TRUE), 700 * 21);
    EXPECT_EQ(list->GetFirstVisibleItem(), 700);
    EXPECT_EQ(list->GetItemRect(700).top, lr.top);
    // The last row, aligned to the top, stops at the end of the content.
    EXPECT_TRUE(EnsureListItemVisible(list, 999, 1, true));
    EXPECT_EQ(list->GetScrollPos(TRUE), list->GetScrollMax(TRUE));
}

TEST_F(MCListViewExTest, KeysMoveTheSelectionWithEventsAndTellTheAdapter) {
    std::vector<std::pair<int, int>> changed;
    list->subscribeEvent(EVT_LV_SELCHANGED, [&](EventArgs* e) {
        auto* c = static_cast<EventLVSelChanged*>(e);
        changed.push_back({c->iOldSel, c->iNewSel});
        return true;
    });
    list->SetFocus();
    lt::Key(host, Qt::Key_Down);
    lt::Key(host, Qt::Key_Down);
    lt::Key(host, Qt::Key_End);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{-1, 0}, {0, 1}, {1, 999}}));
    EXPECT_EQ(adapter->current, (std::vector<int>{0, 1, 999}));
    EXPECT_EQ(list->GetScrollPos(TRUE), list->GetScrollMax(TRUE));

    // A plain press on a row clears the single selection (with events) and
    // tells the adapter of the press; no row of its own becomes the selection.
    lt::Key(host, Qt::Key_Home);
    lt::Press(list, lt::RowCentre(list, 2));
    lt::Release(list, lt::RowCentre(list, 2));
    EXPECT_EQ(list->GetSel(), -1);
    EXPECT_EQ(changed.back(), std::make_pair(0, -1));
    EXPECT_EQ(adapter->presses, std::vector<int>{2});
    EXPECT_EQ(adapter->gestureEnds, 1);
    EXPECT_EQ(adapter->rowPresses, std::vector<int>{2});  // the row's window got the click
}

TEST_F(MCListViewExTest, CtrlTogglesShiftExtendsAndTheBandReportsRows) {
    lt::Press(list, lt::RowCentre(list, 1), Qt::ControlModifier);
    EXPECT_EQ(adapter->toggles, std::vector<int>{1});
    EXPECT_TRUE(list->GetItemPanel(1)->GetState() & WndState_Check);
    lt::Release(list, lt::RowCentre(list, 1));
    lt::Press(list, lt::RowCentre(list, 1), Qt::ControlModifier);
    EXPECT_FALSE(list->GetItemPanel(1)->GetState() & WndState_Check);
    lt::Release(list, lt::RowCentre(list, 1));
    lt::Press(list, lt::RowCentre(list, 4), Qt::ShiftModifier);
    lt::Release(list, lt::RowCentre(list, 4));
    EXPECT_EQ(adapter->ranges, std::vector<int>{4});
    EXPECT_EQ(adapter->gestureEnds, 3);

    // A band from row 2 down to row 5.
    lt::Press(list, lt::RowCentre(list, 2));
    lt::MoveHeld(list, lt::RowCentre(list, 3));
    CPoint corner(95, lt::RowCentre(list, 5).y);
    lt::MoveHeld(list, corner);
    EXPECT_TRUE(list->IsBandActive());
    EXPECT_EQ(adapter->bandOver, (std::vector<int>{3, 5}));
    QImage shot = host.GetHostWidget()->grab().toImage();
    QColor inBand = shot.pixelColor(60, lt::RowCentre(list, 4).y);
    QColor outside = shot.pixelColor(60, lt::RowCentre(list, 7).y);
    EXPECT_GT(inBand.blue(), inBand.red());  // the band's blue over the row
    EXPECT_EQ(outside.blue(), outside.red());
    lt::Release(list, corner);
    EXPECT_FALSE(list->IsBandActive());
    EXPECT_EQ(adapter->gestureEnds, 4);
}

TEST_F(MCListViewExTest, DraggingSelectedRowsAsksForAMoveByTheDropRules) {
    adapter->selected = {true};  // row 0 is selected
    struct Case {
        const char* what;
        int row;        // -1: below the rows
        bool lowerHalf;
        int expected;
    };
    // Few rows, so that there is empty space below them.
    adapter->texts.resize(5);
    adapter->notifyDataSetChanged();
    const Case cases[] = {
        {"lower half of row 3", 3, true, 4},
        {"upper half of row 3", 3, false, 3},
        {"lower half of row 1", 1, true, 2},
        {"empty space", -1, false, -1},
    };
    for (const Case& c : cases) {
        adapter->moves.clear();
        CPoint from = lt::RowCentre(list, 0);
        lt::Press(list, from);
        ClockedList::now += 150;  // held past the drag delay
        CPoint to;
        if (c.row < 0) to = CPoint(20, 190);
        else {
            CRect rc = list->GetItemRect(c.row);
            to = CPoint(20, c.lowerHalf ? rc.bottom - 3 : rc.top + 3);
        }
        lt::MoveHeld(list, to);
        EXPECT_TRUE(list->IsDragging()) << c.what;
        bool above = false;
        int target = list->GetDropTarget(&above);
        if (target >= 0) {
            // The drop line: black, at the top of the row or at its bottom.
            QImage shot = host.GetHostWidget()->grab().toImage();
            CRect rc = list->GetItemRect(target);
            EXPECT_EQ(shot.pixelColor(50, above ? rc.top : rc.bottom - 1), QColor(0, 0, 0)) << c.what;
        }
        lt::Release(list, to);
        EXPECT_FALSE(list->IsDragging()) << c.what;
        EXPECT_EQ(adapter->moves, std::vector<int>{c.expected}) << c.what;
    }

    // A press on the selected row released within 100 ms without moving is a
    // plain click on the row.
    adapter->moves.clear();
    adapter->rowPresses.clear();
    lt::Press(list, lt::RowCentre(list, 0));
    ClockedList::now += 50;
    lt::Release(list, lt::RowCentre(list, 0));
    EXPECT_TRUE(adapter->moves.empty());
    EXPECT_EQ(adapter->rowPresses, std::vector<int>{0});

    // Moving before 100 ms starts no drag.
    lt::Press(list, lt::RowCentre(list, 0));
    ClockedList::now += 50;
    lt::MoveHeld(list, lt::RowCentre(list, 3));
    EXPECT_FALSE(list->IsDragging());
    lt::Release(list, lt::RowCentre(list, 3));
    EXPECT_TRUE(adapter->moves.empty());
}

TEST_F(MCListViewExTest, TheBandScrollsBelowTheListAndAListDestroyedWithItsTimerRunningStopsIt) {
    lt::Press(list, lt::RowCentre(list, 2));
    lt::MoveHeld(list, CPoint(20, 250));  // below the list
    EXPECT_TRUE(list->IsBandActive());
    EXPECT_TRUE(list->IsAutoScrollRunning());
    ASSERT_TRUE(tk::PumpUntil([&] { return list->GetScrollPos(TRUE) >= 3 * 21; }, 20000));
    // Back inside: the scrolling stops.
    lt::MoveHeld(list, CPoint(20, 100));
    EXPECT_FALSE(list->IsAutoScrollRunning());
    lt::MoveHeld(list, CPoint(20, 250));
    EXPECT_TRUE(list->IsAutoScrollRunning());
    // The window goes with the timer running: nothing fires into the dead list.
    ::DestroyWindow(host.m_hWnd);
    tk::Pump(60);
    SUCCEED();
}

TEST_F(MCListViewExTest, AttributesReportAsTheListExpects) {
    EXPECT_EQ(list->SetAttribute(L"canSwapItem", L"0"), S_FALSE);
    EXPECT_EQ(list->SetAttribute(L"droplineheight", L"2"), S_OK);
    EXPECT_EQ(list->SetAttribute(L"dividerSkin", L""), S_OK);
    EXPECT_EQ(list->SetAttribute(L"colorDropBk", L""), E_FAIL);
    EXPECT_EQ(list->SetAttribute(L"colorSwapLine", L"#FF0000"), S_FALSE);
    EXPECT_EQ(list->SetAttribute(L"HSCROLLSHOW", L"false"), S_FALSE);
    auto* hdr = list->GetHeaderCtrl();
    EXPECT_EQ(hdr->SetAttribute(L"matchParent", L"0x1"), S_FALSE);
    EXPECT_EQ(hdr->SetAttribute(L"dividerRight", L"1"), S_OK);

    // With canSwapItem off a press on a selected row is a plain press.
    adapter->selected = {true};
    lt::Press(list, lt::RowCentre(list, 0));
    ClockedList::now += 150;
    lt::MoveHeld(list, lt::RowCentre(list, 2));
    EXPECT_FALSE(list->IsDragging());
    lt::Release(list, lt::RowCentre(list, 2));
    EXPECT_TRUE(adapter->moves.empty());
}

}  // namespace
