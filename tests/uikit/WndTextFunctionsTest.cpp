// Text measuring and shortening in a control's font (DejaVu Sans, 14 px, a
// fixed font installed with the build's packages), scaling and rectangle
// helpers, edit and combo-box helpers.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>

#include "ToolkitTestSupport.h"
#include "foundation/hooks/TextMeasurePort.h"
#include "uikit/soui/SEditCtrls.h"
#include "uikit/soui/WndTextFunctions.h"

using namespace SOUI;

namespace {

// Checks the measuring, shortening, edit and combo-box helpers against one live window, with Qt's
// own font metrics as the yardstick. SetUp writes a layout, creates the host from it and builds
// metrics for the label's font, so expected text widths come from W() and not from fixed pixel
// numbers. Each test gets a fresh window and looks up its controls by name; TearDown destroys that
// window. The scaling and rectangle test at the end needs no window and runs without the fixture.
class WndTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::App();
        res.Write("LAYOUT", "text_fn", R"(<SOUI width="400" height="200">
          <root>
            <text name="label" pos="0,0" size="120,20" font="face:DejaVu Sans,size:14" margin="5,0,5,0"/>
            <text name="multi" pos="0,30" size="300,60" multiLines="1" font="face:DejaVu Sans,size:14"/>
            <edit name="ed" pos="0,100" size="200,24" text="hello"/>
            <combobox name="cbx"  pos="0,130" size="100,24">
              <items><item text="Alpha"/><item text="beta"/><item text="Beta"/></items>
            </combobox>
          </root></SOUI>)");
        // Set before the first assertion: gtest runs TearDown even after a fatal failure here, and
        // TearDown dereferences host.
        host = std::make_unique<SHostWnd>(L"LAYOUT:text_fn");
        ASSERT_NE(host->Create(), nullptr);
        label = host->FindChildByName(L"label");
        ASSERT_NE(label, nullptr);
        // Repeats the label's font attribute. If one changes without the other, the width
        // comparisons no longer hold.
        fm = std::make_unique<QFontMetrics>(tk::App()->GetFont(L"face:DejaVu Sans,size:14", 100));
    }
    void TearDown() override { ::DestroyWindow(host->m_hWnd); }
    int W(const SStringW& s) const { return fm->horizontalAdvance(QString::fromStdWString(s)); }

    tk::Resources res;
    std::unique_ptr<SHostWnd> host;
    SWindow* label = nullptr;
    std::unique_ptr<QFontMetrics> fm;
};

TEST_F(WndTextTest, MeasureTextSizeUsesTheWindowsFontAndLineMode) {
    EXPECT_EQ(MeasureTextSize(label, L"").cx, 0);
    EXPECT_EQ(MeasureTextSize(nullptr, L"abc").cy, 0);
    SIZE one = MeasureTextSize(label, L"Tovanel 投屏");
    EXPECT_EQ(one.cx, W(L"Tovanel 投屏"));
    EXPECT_EQ(one.cy, fm->height());
    // A multi-line control lays two lines out.
    SIZE two = MeasureTextSize(host->FindChildByName(L"multi"), L"first\nsecond");
    // The bounds hold whether or not the leading between lines is counted. The width is that of
    // the wider line, "second".
    EXPECT_GE(two.cy, 2 * fm->height() - 2);
    EXPECT_LE(two.cy, 2 * fm->lineSpacing() + 2);
    EXPECT_EQ(two.cx, W(L"second"));
    // The foundation's hook reaches the same measure.
    auto rt = tk::App()->CreateRenderTarget(0, 0);
    label->BeforePaint(rt.get());
    EXPECT_EQ(CalcWindowTextSize(label, rt.get(), L"Tovanel 投屏").cx, one.cx);
}

TEST_F(WndTextTest, EllipsisFunctionsFitTheWidth) {
    // label: 120 wide less 5 + 5 of margin.
    const int w = 110;
    const SStringW longText = L"The quick brown fox jumps over the lazy dog";

    // An empty rectangle stands for the label's own text area, so the limit is 110; a filled one
    // replaces it.
    EXPECT_EQ(EllipsisMiddle(L"short", label, RECT{}), L"short");
    SStringW mid = EllipsisMiddle(longText, label, RECT{});
    ASSERT_NE(mid.Find(L"..."), -1);
    EXPECT_TRUE(longText.find(mid.Left(mid.Find(L"..."))) == 0);
    EXPECT_LE(W(mid), w);
    EXPECT_EQ(EllipsisMiddle(longText, label, RECT{0, 0, 5, 10}), L"");  // narrower than "..."

    EXPECT_EQ(EllipsisEnd(label, L"short", RECT{}), L"short");
    SStringW end = EllipsisEnd(label, longText, RECT{});
    ASSERT_GE(end.GetLength(), 4);
    EXPECT_EQ(end.Right(3), L"...");
    EXPECT_LE(W(end), w);
    EXPECT_EQ(longText.find(end.Left(end.GetLength() - 3)), 0u);
    // One more character would not fit.
    SStringW longer = longText.Left(end.GetLength() - 3 + 1) + L"...";
    EXPECT_GT(W(longer), w);
    // The narrowest widths have no room for the dots, so only the limit is checked and an empty
    // result passes.
    for (int width : {1, 7, 30, 60}) {
        SStringW e = EllipsisEnd(label, longText, RECT{0, 0, width, 20});
        EXPECT_LE(W(e), width) << width;
    }

    SStringW file = EllipsisFileName(label, L"holiday-video-2024.mp4", RECT{});
    ASSERT_GE(file.GetLength(), 8);
    // The extension survives the cut: three dots, a space and ".mp4" make the 8 characters
    // compared.
    EXPECT_EQ(file.Right(8), L"... .mp4");
    EXPECT_LE(W(file), w);
    EXPECT_EQ(EllipsisFileName(label, L"a.mp4", RECT{}), L"a.mp4");
    SStringW noDot = EllipsisFileName(label, L"holiday_video_without_extension", RECT{});
    EXPECT_EQ(noDot.Right(3), L"...");
    EXPECT_NE(noDot.Right(4), L"... ");
    // 20 px cannot hold the dots and the extension, and the result is empty rather than a cut-off
    // tail.
    EXPECT_EQ(EllipsisFileName(label, L"holiday-video-2024.mp4", RECT{0, 0, 20, 10}), L"");

    SStringW path = CompactPathText(label, L"/home/user/videos/2024/summer/holiday.mp4");
    EXPECT_LE(W(path), w);
    EXPECT_NE(path.Find(L"..."), -1);
    EXPECT_EQ(CompactPathText(label, L"/a/b.txt"), L"/a/b.txt");
}

TEST_F(WndTextTest, SetEditTextKeepSelHonoursTheFocus) {
    auto* ed = host->FindChildByName2<SEdit>(L"ed");
    ASSERT_NE(ed, nullptr);
    int notices = 0;
    // Counts change notices. It has to stay 0 throughout, since a text set by the helper must not
    // pass for typing.
    ed->subscribeEvent(EVT_RE_NOTIFY, [&](EventArgs*) { return ++notices, true; });

    // Without the focus the selection is what the edit makes of a new text.
    SetEditTextKeepSel(ed, L"first text");
    EXPECT_EQ(ed->GetWindowText(), L"first text");
    EXPECT_EQ(ed->GetToolTipText(), L"first text");
    EXPECT_EQ(notices, 0);

    // Focused with an empty selection: all of the new text gets selected.
    ed->SetFocus();
    ASSERT_TRUE(ed->IsFocused());
    ed->SetSel(0, 0);
    SetEditTextKeepSel(ed, L"second");
    int s = -1, e = -1;
    ed->GetSel(s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 6);
    // Focused with a selection: it is kept.
    ed->SetSel(1, 3);
    // The range 1 to 3 still fits the new text of 10 characters, so it comes back unchanged.
    SetEditTextKeepSel(ed, L"third text");
    ed->GetSel(s, e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 3);
    EXPECT_EQ(notices, 0);
}

TEST_F(WndTextTest, SelectComboItemByTextIsExact) {
    auto* cbx = host->FindChildByName2<SComboBox>(L"cbx");
    ASSERT_NE(cbx, nullptr);
    // "beta" at index 1 comes before "Beta" at index 2, so a match that ignored case would stop
    // too early. A failed search leaves the selection where it was.
    EXPECT_TRUE(SelectComboItemByText(cbx, L"Beta"));
    EXPECT_EQ(cbx->GetCurSel(), 2);
    EXPECT_FALSE(SelectComboItemByText(cbx, L"BETA"));
    EXPECT_EQ(cbx->GetCurSel(), 2);
    EXPECT_FALSE(SelectComboItemByText(nullptr, L"Beta"));
}

TEST(RectScale, ScaleByPercentAndFitRectInside) {
    // Halves round upwards: 10 at 125 % is 12.5 and gives 13, while -3 at 50 % is -1.5 and gives
    // -1, not -2.
    const int cases[][3] = {{10, 125, 13}, {1, 125, 1}, {13, 150, 20}, {-3, 50, -1},
                            {100, 100, 100}, {7, 150, 11}, {320, 125, 400}, {0, 300, 0}};
    for (auto& c : cases) EXPECT_EQ(ScaleByPercent(c[0], c[1]), c[2]) << c[0] << "x" << c[1];

    RECT bounds{0, 0, 100, 100};
    // Sticks out 10 to the right of the bounds, so it is shifted left by 10 to 80..100 and keeps
    // its width of 20.
    RECT rc{90, 10, 110, 20};
    EXPECT_TRUE(FitRectInside(&rc, &bounds));
    EXPECT_EQ(rc.left, 80);
    EXPECT_EQ(rc.right, 100);
    RECT up{-5, -20, 15, 0};
    EXPECT_TRUE(FitRectInside(&up, &bounds));
    EXPECT_EQ(up.left, 0);
    EXPECT_EQ(up.top, 0);
    EXPECT_EQ(up.bottom, 20);
    // One pixel wider than the bounds: no shift can help, so the call fails and leaves the
    // rectangle as it was.
    RECT wide{0, 0, 101, 10};
    EXPECT_FALSE(FitRectInside(&wide, &bounds));
    EXPECT_EQ(wide.right, 101);
    EXPECT_FALSE(FitRectInside(nullptr, &bounds));
}

}  // namespace
