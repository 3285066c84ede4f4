// The message box: its width at each scale, the results of its buttons and of
// the keys typed into whichever of its controls has the focus, callbacks
// that refuse, recall by the modal stack, the line limit and the 800-pixel
// text width, and a relayout that does not add the lines again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include "BasesTestSupport.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/SEditCtrls.h"
#include "uikit/soui/SScrollView.h"

using namespace SOUI;

namespace {

CRect WindowRect(HWND h) {
    RECT r{};
    ::GetWindowRect(h, &r);
    return CRect(r);
}

// Types a key into the control of the box that has the keyboard focus (the
// first text line when the window system gave the focus to none).
void TypeKey(SDlgTipChina& box, int key) {
    QWidget* target = QApplication::focusWidget();
    // A focus in some other window counts as none, since the key has to reach this box. Children
    // are numbered from 1. When the first child is not an edit control, the host widget gets the
    // key instead.
    if (!target || target->window() != box.GetHostWidget()) {
        SWindow* tip = box.FindChildByName(L"wnd_tip");
        auto* line = tip ? dynamic_cast<SEdit*>(tip->GetChild(1)) : nullptr;
        target = line ? line->GetEditWidget() : box.GetHostWidget();
        target->setFocus();
    }
    // N carries its text as well as its key code, as a real key press does. sendEvent delivers
    // before it returns, so the event can live on the stack and the effect of the key is complete
    // when TypeKey ends.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_N ? QStringLiteral("n") : QString());
    QApplication::sendEvent(target, &press);
}

class MessageBox : public ::testing::Test {
protected:
    tk::BasesResources res;
};

// Content and frame are scaled separately, each rounded to the nearest pixel by the +50. At 125
// the content is 400 and the frame (875 + 50) / 100 = 9, so the window is 400 + 18 = 418 wide; at
// 100 it is 334 and at 150 it is 502.
TEST_F(MessageBox, IsAtLeast320PixelsOfContentWideAtEachScale) {
    for (int scale : {100, 125, 150}) {
        tk::DpiOverride dpi(scale);
        SDlgTipChina box(L"提示", L"确认", L"取消");
        box.AddText(L"短");
        CRect rc;
        int boxScale = 0;
        // Set up before DoModal, which blocks until the box ends. The callback works while the box
        // is open, so it reads what it needs from the window and then closes it; otherwise DoModal
        // would not return.
        tk::InsideModal([&] {
            rc = WindowRect(box.m_hWnd);
            boxScale = box.GetScale();
            box.EndDialog(1);
        });
        EXPECT_EQ(box.DoModal(nullptr), 1);
        int frame = (7 * scale + 50) / 100;
        EXPECT_EQ(rc.Width(), (320 * scale + 50) / 100 + 2 * frame) << scale;
        EXPECT_EQ(boxScale, scale);
    }
}

TEST_F(MessageBox, KeysTypedIntoTheFocusedControlGiveTheResults) {
    struct Case {
        int key;
        int result;
    };
    // Return and Enter are the main and the keypad key and must both give 1. Each case needs a box
    // of its own, because the key closes it.
    for (Case c : {Case{Qt::Key_Return, 1}, Case{Qt::Key_Enter, 1}, Case{Qt::Key_N, 2}, Case{Qt::Key_Escape, 8}}) {
        SDlgTipChina box(L"提示", L"确认", L"取消");
        box.AddText(L"确定要关闭吗？");
        tk::InsideModal([&] { TypeKey(box, c.key); });
        EXPECT_EQ(box.DoModal(nullptr), c.result) << c.key;
    }
}

TEST_F(MessageBox, OnlyTheOkButtonWhenTheNoTextIsEmpty) {
    SDlgTipChina box(L"提示", L"确认", L"");
    box.AddText(L"一行");
    // Both start at the opposite of what is expected, so a callback that did not run fails the
    // test.
    bool okVisible = false, noVisible = true;
    tk::InsideModal([&] {
        okVisible = box.FindChildByName(L"btn_ok")->IsVisible(TRUE);
        noVisible = box.FindChildByName(L"btn_no")->IsVisible(TRUE);
        TypeKey(box, Qt::Key_N);  // no NO button: the key does nothing
        // If N had closed the box, the result would be 2. Getting 8 proves that Escape was the key
        // that ended it.
        TypeKey(box, Qt::Key_Escape);
    });
    EXPECT_EQ(box.DoModal(nullptr), 8);
    EXPECT_TRUE(okVisible);
    EXPECT_FALSE(noVisible);
}

TEST_F(MessageBox, ARefusingCallbackKeepsTheBoxOpen) {
    SDlgTipChina box(L"提示", L"确认", L"取消");
    box.AddText(L"保存设置？");
    int asked = 0;
    // Returning false vetoes the close. The OK button is fired once and the box must still run, so
    // the later close button decides the result: 8, not 1.
    box.SetOkCallback([&] {
        ++asked;
        return false;
    });
    bool stillOpen = false;
    tk::InsideModal([&] {
        box.FindChildByName(L"btn_ok")->FireCommand();
        stillOpen = box.IsModalRunning() && ::IsWindow(box.m_hWnd);
        box.FindChildByName(L"btn_close")->FireCommand();
    });
    EXPECT_EQ(box.DoModal(nullptr), 8);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(stillOpen);

    // The opposite case on the other button: a callback that returns true lets NO close the box
    // with 2.
    SDlgTipChina agree(L"提示", L"确认", L"取消");
    agree.AddText(L"x");
    agree.SetNoCallback([] { return true; });
    tk::InsideModal([&] { agree.FindChildByName(L"btn_no")->FireCommand(); });
    EXPECT_EQ(agree.DoModal(nullptr), 2);
}

TEST_F(MessageBox, RecalledWhenTheDialogBelowCloses) {
    SDlgTipChina lower(L"设置", L"确认", L"取消");
    lower.AddText(L"设置");
    int upper = 0;
    tk::InsideModal([&] {
        // Set up before the upper box opens, so it runs inside the upper loop and ends the lower
        // dialog from there. The upper box is then expected to be recalled with 100, while the
        // lower one keeps its own result, 1.
        tk::InsideModal([&] { lower.EndDialog(1); });
        upper = SDlgTipChina(L"提示", L"确认", L"").AddText(L"上面的").DoModalAuto();
    });
    EXPECT_EQ(lower.DoModal(nullptr), 1);
    EXPECT_EQ(upper, 100);
}

// Height of the first line, used as the height of every line. Children are numbered from 1, so the
// area needs at least one line.
int LineHeight(SWindow* tip) { return tip->GetChild(1)->GetWindowRect().Height(); }

TEST_F(MessageBox, MaxLinesLimitsTheTextAreaAndScrolls) {
    struct Case {
        int maxLines;
        int shown;
    };
    // Of five lines, a limit of 3 shows three, while 0 and -1 both mean no limit. The view stays
    // five lines high in each case; only the visible area shrinks, and the rest is reached by
    // scrolling.
    for (Case c : {Case{3, 3}, Case{0, 5}, Case{-1, 5}}) {
        SDlgTipChina box(L"提示", L"确认", L"");
        for (int i = 0; i < 5; ++i) box.AddText(SStringW::Fmt(L"第%d行", i + 1));
        box.SetMaxLines(c.maxLines);
        int area = 0, line = 0, count = 0, view = 0;
        tk::InsideModal([&] {
            auto* tip = box.FindChildByName2<SScrollView>(L"wnd_tip");
            count = tip->GetChildrenCount();
            area = tip->GetClientRect().Height();
            line = LineHeight(tip);
            view = tip->GetViewSize().cy;
            box.EndDialog(1);
        });
        box.DoModal(nullptr);
        EXPECT_EQ(count, 5);
        EXPECT_EQ(area, c.shown * line) << c.maxLines;
        EXPECT_EQ(view, 5 * line) << c.maxLines;
    }
}

TEST_F(MessageBox, AWideLineMakesAnEightHundredPixelAreaThatScrollsSideways) {
    SDlgTipChina box(L"提示", L"确认", L"");
    SStringW wide;
    for (int i = 0; i < 90; ++i) wide += L"宽";
    box.AddText(L"第一行");
    box.AddText(wide);
    int areaWidth = 0, lineWidth = 0, areaHeight = 0, linesHeight = 0;
    bool canScroll = false;
    tk::InsideModal([&] {
        auto* tip = box.FindChildByName2<SScrollView>(L"wnd_tip");
        areaWidth = tip->GetClientRect().Width();
        areaHeight = tip->GetClientRect().Height();
        lineWidth = tip->GetChild(2)->GetWindowRect().Width();
        linesHeight = tip->GetChild(1)->GetWindowRect().Height() + tip->GetChild(2)->GetWindowRect().Height();
        // Asks the Qt scroll area directly: a maximum above 0 means that the content is wider than
        // the viewport.
        auto* area = tip->GetWidget()->findChild<QScrollArea*>();
        canScroll = area && area->horizontalScrollBar()->maximum() > 0;
        box.EndDialog(1);
    });
    box.DoModal(nullptr);
    EXPECT_EQ(areaWidth, 800);
    EXPECT_GT(lineWidth, 800) << "the line keeps its width (not wrapped)";
    EXPECT_TRUE(canScroll);
    // The horizontal bar needs height of its own. If it were taken from the text, the second line
    // would be partly covered.
    EXPECT_GE(areaHeight, linesHeight) << "both lines stay in sight above the scroll bar";
}

TEST_F(MessageBox, ARelayoutBuildsTheLinesFromEmpty) {
    SDlgTipChina box(L"提示", L"确认", L"取消");
    box.AddText(L"一").AddText(L"").AddText(L"二");
    int before = 0, after = 0;
    tk::InsideModal([&] {
        SWindow* tip = box.FindChildByName(L"wnd_tip");
        before = tip->GetChildrenCount();
        // Builds the text lines a second time while the box is open. If the old ones were kept,
        // the count would go from 2 to 4.
        box.SetFlagAndRelayout(1);
        after = tip->GetChildrenCount();
        box.EndDialog(1);
    });
    box.DoModal(nullptr);
    EXPECT_EQ(before, 2) << "an empty line is not shown";
    EXPECT_EQ(after, 2);
}

// With no texts at all there are no buttons either, yet the text area keeps one child and some
// height. Enter must not close the box, or the result would be 1 instead of the 8 from Escape.
TEST_F(MessageBox, WithoutLinesTheTextAreaKeepsOneBlankLine) {
    SDlgTipChina box;
    int lines = 0, height = 0;
    bool okVisible = true;
    tk::InsideModal([&] {
        SWindow* tip = box.FindChildByName(L"wnd_tip");
        lines = tip->GetChildrenCount();
        height = tip->GetClientRect().Height();
        okVisible = box.FindChildByName(L"btn_ok")->IsVisible(TRUE);
        TypeKey(box, Qt::Key_Return);  // no buttons: Enter does nothing
        TypeKey(box, Qt::Key_Escape);
    });
    EXPECT_EQ(box.DoModal(nullptr), 8);
    EXPECT_EQ(lines, 1);
    EXPECT_GT(height, 0);
    EXPECT_FALSE(okVisible);
}

TEST_F(MessageBox, CentredLinesAndTitle) {
    // The title comes first, then three lines, then the two button texts. The third line is empty
    // and is dropped, so GetLines holds two.
    SDlgTipChina box(L"标题", L"第一行", L"第二行比较长一些", L"", L"确认", L"取消");
    box.SetCenter(true);
    SStringW title, windowText;
    UINT align = 0;
    tk::InsideModal([&] {
        title = box.FindChildByName(L"title_name")->GetWindowText();
        wchar_t buf[64] = {};
        ::GetWindowTextW(box.m_hWnd, buf, 64);
        windowText = buf;
        align = box.FindChildByName(L"wnd_tip")->GetChild(1)->GetStyle().textAlign;
        box.EndDialog(1);
    });
    box.DoModal(nullptr);
    EXPECT_EQ(title, L"标题");
    EXPECT_EQ(windowText, L"标题");
    // A flag test rather than an equality, since textAlign can hold other alignment bits too.
    EXPECT_TRUE(align & DT_CENTER);
    EXPECT_EQ(box.GetLines().size(), 2u);
}

}  // namespace
