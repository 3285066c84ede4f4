// Layout of host windows: vbox/hbox with weights and extends, -1/-2 sizes, the
// pos grammar, scales, and relayout after run-time attribute changes.
#include <gtest/gtest.h>

#include <QWidget>

#include "ToolkitTestSupport.h"
#include "uikit/soui/SCommonCtrls.h"

using namespace SOUI;

namespace {

// Builds host windows from XML layouts held in strings and compares the controls' rectangles with
// values worked out by hand. The fixture writes this shared layout before each test and the tests
// add their own, so a host finds its layout by type and name at Create(). Rectangles are in the
// host's client coordinates, whatever the nesting. An attribute change needs a layout pass before
// it shows, so the tests either pump messages or call UpdateLayoutNow(). The last tests check the
// parsers alone and the resize border of a host.
const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<SOUI title="layout test" width="400" height="300">
  <root layout="vbox" colorBkgnd="#ffffff">
    <window name="top" size="-2,40"/>
    <window name="mid" width="-2" height="0" weight="1" layout="hbox">
      <window name="left" size="100,-2"/>
      <window name="fill" size="0,-2" weight="2"/>
      <window name="fill2" size="0,-2" weight="1"/>
    </window>
    <window name="label" size="-2,20" extend="10,5,0,5"/>
    <window name="abs" size="-2,60">
      <window name="a1" pos="10,10,-10,-10"/>
      <window name="a2" pos="-50,5,@40,@20"/>
      <window name="a3" pos="50%,0,-0,50%"/>
      <window name="a4" pos="|0,|0" size="20,10" offset="-0.5,-0.5"/>
      <window name="a5" pos="[5,{0" size="10,10"/>
    </window>
  </root>
</SOUI>)";

class SouiLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::App();
        res.Write("LAYOUT", "layout_test", kLayout);
    }
    // A missing control is reported through EXPECT, because gtest's ASSERT macros can't be used in
    // a function that returns a value. The empty rectangle then makes the caller's comparison fail
    // instead of reading through a null pointer.
    CRect RectOf(SHostWnd& host, const wchar_t* name) {
        SWindow* w = host.FindChildByName(name);
        EXPECT_NE(w, nullptr) << "no control " << SStringW(name).size();
        return w ? w->GetWindowRect() : CRect();
    }
    tk::Resources res;
};

// Both rectangles are written out because scaling rounds: the label's 5 dp margin is 7.5 pixels at
// 150% and counts as 8. So the label starts at 314 + 8 = 322, and the middle row gets 450 - 60 -
// (8 + 30 + 8) - 90 = 254 pixels.
struct Expect {
    const wchar_t* name;
    CRect at100;
    CRect at150;
};

TEST_F(SouiLayoutTest, BoxesWeightsAndPosAtTwoScales) {
    SHostWnd host(L"LAYOUT:layout_test");
    ASSERT_NE(host.Create(), nullptr);
    // The rows use up these 300 pixels: 40 for top, 5 + 20 + 5 for label and 60 for abs leave 170
    // for mid. Inside mid, 300 pixels remain beside the fixed 100, shared 2:1 as 200 and 100.
    EXPECT_EQ(host.GetClientRect(), CRect(0, 0, 400, 300));

    // 150%: dp lengths grow by half, the window too (its size is given in dp).
    const Expect table[] = {
        {L"top", {0, 0, 400, 40}, {0, 0, 600, 60}},
        {L"mid", {0, 40, 400, 210}, {0, 60, 600, 314}},
        {L"left", {0, 40, 100, 210}, {0, 60, 150, 314}},
        {L"fill", {100, 40, 300, 210}, {150, 60, 450, 314}},
        {L"fill2", {300, 40, 400, 210}, {450, 60, 600, 314}},
        {L"label", {10, 215, 400, 235}, {15, 322, 600, 352}},
        {L"abs", {0, 240, 400, 300}, {0, 360, 600, 450}},
        {L"a1", {10, 250, 390, 290}, {15, 375, 585, 435}},
        {L"a2", {350, 245, 390, 265}, {525, 368, 585, 398}},
        {L"a3", {200, 240, 400, 270}, {300, 360, 600, 405}},
        {L"a4", {190, 265, 210, 275}, {285, 397, 315, 412}},
        // After a4: 5 right of its right edge, level with its top.
        {L"a5", {215, 265, 225, 275}, {323, 397, 338, 412}},
    };
    for (auto& e : table) EXPECT_EQ(RectOf(host, e.name), e.at100) << "100% " << QString::fromWCharArray(e.name).toStdString();

    ::SendMessageW(host.m_hWnd, UM_SETSCALE, 150, 0);
    // SendMessageW returns only after the message was handled, so the new scale and rectangles are
    // read without pumping.
    EXPECT_EQ(host.GetScale(), 150);
    EXPECT_EQ(host.GetClientRect(), CRect(0, 0, 600, 450));
    for (auto& e : table) EXPECT_EQ(RectOf(host, e.name), e.at150) << "150% " << QString::fromWCharArray(e.name).toStdString();

    // Back to 100 gives the first layout again.
    ::SendMessageW(host.m_hWnd, UM_SETSCALE, 100, 0);
    for (auto& e : table) EXPECT_EQ(RectOf(host, e.name), e.at100);
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(SouiLayoutTest, AttributeChangesLayTheParentOutAgain) {
    SHostWnd host(L"LAYOUT:layout_test");
    ASSERT_NE(host.Create(), nullptr);
    SWindow* a2 = host.FindChildByName(L"a2");
    SWindow* top = host.FindChildByName(L"top");
    ASSERT_TRUE(a2 && top);

    // A pos set at run time is applied by the next layout pass, without any call.
    EXPECT_EQ(a2->SetAttribute(L"pos", L"0,0,@30,@30"), S_OK);
    // The numbers count from the parent's corner and @ gives a size, so 0,0,@30,@30 inside abs,
    // whose top is 240, ends at 30,270.
    EXPECT_TRUE(tk::PumpUntil([&] { return a2->GetWindowRect() == CRect(0, 240, 30, 270); }));

    // A taller top row takes its height from the weighted middle.
    top->SetAttribute(L"height", L"100");
    // The middle row shrinks from 170 to 300 - 100 - 30 - 60 = 110 pixels; its bottom stays at 210
    // because the rows below kept their heights.
    EXPECT_TRUE(tk::PumpUntil([&] { return RectOf(host, L"mid") == CRect(0, 100, 400, 210); }));

    // A hidden row gives its space away; shown again it takes it back.
    top->SetVisible(FALSE);
    host.UpdateLayoutNow();
    // With the top row hidden, the middle one starts at 0 and is 300 - 30 - 60 = 210 high.
    EXPECT_EQ(RectOf(host, L"mid"), CRect(0, 0, 400, 210));
    top->SetVisible(TRUE);
    host.UpdateLayoutNow();
    EXPECT_EQ(RectOf(host, L"mid"), CRect(0, 100, 400, 210));

    // A refused value changes nothing.
    EXPECT_EQ(a2->SetAttribute(L"pos", L"1,2,3"), E_FAIL);
    host.UpdateLayoutNow(true);
    EXPECT_EQ(a2->GetWindowRect(), CRect(0, 240, 30, 270));
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(SouiLayoutTest, AutoSizedWindowFollowsItsContent) {
    // Both the host and its root carry a margin of 7, yet it counts once: adding the two would
    // make the window 148 wide instead of 134.
    res.Write("LAYOUT", "auto_test", R"(<SOUI width="auto" height="-1" margin="7,7,7,7">
      <root margin="7,7,7,7" layout="vbox" interval="4">
        <window name="a" size="120,30"/>
        <window name="b" size="80,-1" padding="2,3,2,3"><window pos="0,0" size="50,20"/></window>
      </root></SOUI>)");
    SHostWnd host(L"LAYOUT:auto_test");
    ASSERT_NE(host.Create(), nullptr);
    // 7 + 30 + 4 + (3 + 20 + 3) + 7 high, 7 + 120 + 7 wide.
    EXPECT_EQ(host.GetClientRect(), CRect(0, 0, 134, 74));
    // Row b starts at 7 + 30 + 4 = 41. Its padding adds 3 above and below the 20 high child,
    // giving 26, while its width stays at the fixed 80.
    EXPECT_EQ(RectOf(host, L"b"), CRect(7, 41, 87, 67));

    // Wider content widens the window.
    host.FindChildByName(L"a")->SetAttribute(L"width", L"200");
    EXPECT_TRUE(tk::PumpUntil([&] { return host.GetClientRect() == CRect(0, 0, 214, 74); }));
    // Fixing the host size keeps it from then on.
    host.SetAttribute(L"width", L"300");
    // The width is read straight after the call, so an attribute set on the host itself has to
    // take effect without a message pump.
    EXPECT_EQ(host.GetClientRect().Width(), 300);
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(SouiLayoutTest, IncludesStylesAndNamedIdentifiers) {
    res.Write("LAYOUT", "part_inc", R"(<include><window name="inc_child" pos="1,2" size="3,4"/></include>)");
    res.Write("LAYOUT", "inc_test", R"(<SOUI width="100" height="100">
      <style><class name="cls_box" size="33,44" colorBkgnd="#00ff00"/></style>
      <root>
        <include src="LAYOUT:part_inc"/>
        <window name="styled" pos="0,50" class="cls_box"/>
        <window name="global" pos="0,0" class="cls_global" height="9"/>
        <notawindow name="ignored"/>
      </root></SOUI>)");
    // This pool belongs to the application, not to the test, so whatever is loaded here must be
    // removed at the end or later tests would resolve classes from it.
    SStylePool* global = tk::App()->GetDefaultStylePool();
    pugi::xml_document doc;
    // cls_box is defined here as 1x1 and in the window's own style as 33x44, so the size of the
    // styled control tells which definition was used.
    doc.load_string(R"(<style><class name="cls_global" size="70,70"/><class name="cls_box" size="1,1"/></style>)");
    global->Init(doc.child("style"));

    static const SNamedID ids[] = {{L"_name_start", 65535}, {L"global", 65540}, {L"styled", 65537},
                                   {L"text_tipText1", 65538}, {L"win_borderRight", 65539}};
    // The count must match the rows of ids.
    tk::App()->InitXmlNamedID(ids, 5, FALSE);
    EXPECT_EQ(tk::App()->Name2ID(L"_name_start"), 65535);
    EXPECT_EQ(tk::App()->Name2ID(L"text_tipText1"), 65538);
    EXPECT_EQ(tk::App()->Name2ID(L"win_borderRight"), 65539);
    // 0 is the answer for an unknown name, so it can't serve as a real identifier.
    EXPECT_EQ(tk::App()->Name2ID(L"nothing"), 0);

    SHostWnd host(L"LAYOUT:inc_test");
    ASSERT_NE(host.Create(), nullptr);
    // The included child lands at its own pos, 1,2 plus a size of 3x4, as if it were written
    // directly under root.
    EXPECT_EQ(RectOf(host, L"inc_child"), CRect(1, 2, 4, 6));
    // The window's own class wins over the global one of the same name.
    EXPECT_EQ(RectOf(host, L"styled"), CRect(0, 50, 33, 94));
    // A global class; the element's own attribute wins over the class.
    EXPECT_EQ(RectOf(host, L"global"), CRect(0, 0, 70, 9));
    // An unknown element is left out without failing the rest of the layout.
    EXPECT_EQ(host.FindChildByName(L"ignored"), nullptr);
    // The layout gives this control no id; 65537 comes from looking up its name in the table
    // registered above.
    EXPECT_EQ(host.FindChildByID(65537), host.FindChildByName(L"styled"));
    EXPECT_EQ(host.FindChildByName(L"styled")->GetID(), 65537);
    ::DestroyWindow(host.m_hWnd);
    // Names registered with the application outlive the host window, so they are cleared here for
    // the tests that follow.
    tk::App()->InitXmlNamedID(nullptr, 0, TRUE);
    global->RemoveAll();
}

TEST_F(SouiLayoutTest, MissingLayoutFailsToCreate) {
    SHostWnd host(L"LAYOUT:no_such_layout");
    EXPECT_EQ(host.Create(), nullptr);
}

TEST(SouiLayoutParse, PosAndSizeGrammar) {
    struct Case {
        const wchar_t* text;
        bool ok;
    };
    // A pos has two or four coordinates, so three and five are refused. The @ form is a size and
    // is refused as a first coordinate, since it needs a left or top edge to start from.
    const Case cases[] = {{L"0,0", true},        {L"-0,-0,-0,-0", true}, {L"10%,|5,@3,@4", true},
                          {L"[2,{-3,]4,}5", true}, {L"1,2,3", false},      {L"@1,2", false},
                          {L"x,1", false},       {L"1,2,3,4,5", false},  {L"10dp,2px,30,40sp", true}};
    for (auto& c : cases) {
        SLayoutParam p;
        EXPECT_EQ(p.ParsePos(c.text), c.ok) << QString::fromWCharArray(c.text).toStdString();
    }
    SLayoutSize s;
    ASSERT_TRUE(s.Parse(L"12dp"));
    // dp follows the scale, 12 * 150 / 100 = 18, while px below stays at 12.
    EXPECT_EQ(s.toPixelSize(150), 18);
    ASSERT_TRUE(s.Parse(L"12px"));
    EXPECT_EQ(s.toPixelSize(150), 12);
    ASSERT_TRUE(s.Parse(L"-2"));
    EXPECT_TRUE(s.isMatchParent());
    // Negative sizes are markers, not lengths, so a negative number without a meaning is refused.
    EXPECT_FALSE(s.Parse(L"-3"));
    EXPECT_FALSE(s.Parse(L"12 inches"));
}

}  // namespace

namespace {

TEST(SouiHostFrame, ResizeBorderAndMinimumSize) {
    tk::Resources res;
    res.Write("LAYOUT", "resizable", R"(<SOUI width="200" height="150" resize="1" margin="5,6,7,8" minsize="100,80"><root/></SOUI>)");
    res.Write("LAYOUT", "fixed", R"(<SOUI width="200" height="150" margin="5,5,5,5"><root/></SOUI>)");
    SHostWnd host(L"LAYOUT:resizable");
    ASSERT_NE(host.Create(), nullptr);
    struct Case {
        QPoint pt;
        int edges;
    };
    // The edges are bits: 1 left, 2 top, 4 right, 8 bottom, added up in corners. The margins
    // 5,6,7,8 set the border widths, so on the 200 wide host the left border is x below 5 and the
    // right one starts at 200 - 7 = 193.
    const Case cases[] = {{{1, 1}, 1 | 2},   {{4, 100}, 1},     {{5, 100}, 0},   {{100, 5}, 2},
                          {{100, 6}, 0},     {{199, 100}, 4},   {{193, 100}, 4}, {{192, 100}, 0},
                          {{100, 149}, 8},   {{199, 149}, 4 | 8}, {{100, 75}, 0}};
    for (auto& c : cases) EXPECT_EQ(host.HitTestResizeEdges(c.pt), c.edges) << c.pt.x() << "," << c.pt.y();
    host.GetHostWidget()->resize(10, 10);
    // The 10x10 request is held at the layout's minsize.
    EXPECT_GE(host.GetHostWidget()->width(), 100);
    EXPECT_GE(host.GetHostWidget()->height(), 80);

    SHostWnd fixed(L"LAYOUT:fixed");
    ASSERT_NE(fixed.Create(), nullptr);
    // This host has margins too but no resize attribute, so even its corner gives no edge.
    EXPECT_EQ(fixed.HitTestResizeEdges(QPoint(1, 1)), 0);
    ::DestroyWindow(host.m_hWnd);
    ::DestroyWindow(fixed.m_hWnd);
}

}  // namespace
