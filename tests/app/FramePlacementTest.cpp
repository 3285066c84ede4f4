// How the mirror frame sizes and places itself and its palette, and where the
// main window first appears: the rules as tables of rectangles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame/FramePlacement.h"
#include "app/frame/WindowArrangement.h"

using namespace FramePlacement;
using SOUI::CRect;
using SOUI::CSize;

namespace {

// Rectangles and sizes are compared as text so that a failed check prints its coordinates.
std::string Str(const CRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
std::string Str(const CSize& s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

// The frame's extras at 100 %: the 54-pixel toolbar and 7-pixel shadow margins.
FrameMetrics Metrics(const CRect& work, int scale = 100) { return FrameMetrics{work, scale, 54 + 14, 14}; }
const CRect kFullHd(0, 0, 1920, 1080);
const CSize kPortrait(9, 20);    // 1080 x 2400
const CSize kLandscape(20, 9);

// Both sides are divided by their greatest common divisor: 1080 x 2400 share 120 and give 9x20.
// 380 and 823 share no factor, so they stay as they are. A zero or negative side gives an empty
// result.
TEST(FramePlacement, RatiosAreReducedAndUnusableSizesIgnored) {
    EXPECT_EQ(Str(*ReducedRatio(1080, 2400)), "9x20");
    EXPECT_EQ(Str(*ReducedRatio(380, 823)), "380x823");
    EXPECT_EQ(Str(*ReducedRatio(1920, 1080)), "16x9");
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 100}, {100, 0}, {-5, 10}, {10, -1}, {0, 0}})
        EXPECT_FALSE(ReducedRatio(w, h)) << w << "x" << h;
    // Rounding to nearest, halves away from zero; never a division by zero.
    EXPECT_EQ(RescaleRounded(1, 1, 2), 1);
    // 380 * 20 / 9 is 844.4 and goes down; 400 * 20 / 9 in the next line is 888.9 and goes up.
    EXPECT_EQ(RescaleRounded(380, 20, 9), 844);
    EXPECT_EQ(RescaleRounded(400, 20, 9), 889);
    EXPECT_EQ(RescaleRounded(5, 3, 0), 0);
}

// The limits apply to the picture, without the extras of 68 x 14. For 500 x 1111 the height is cut
// to 1080 - 14 = 1066, the width becomes 1066 * 9 / 20 = 480, and the frame is 548x1080. The
// smallest height is applied last and beats the work area: with 600 pixels of room a portrait
// picture still gets 720, so the frame is 734 high. That minimum grows with the scale, to 1080 at
// 150 %.
TEST(FramePlacement, FitFrameSizeKeepsTheRatioInsideTheWorkAreaAboveTheSmallestHeight) {
    struct Case {
        const char* name;
        int vw, vh;
        CSize ratio;
        CRect work;
        int scale;
        std::string want;
    } cases[] = {
        {"fits as it is", 380, 844, kPortrait, kFullHd, 100, "448x858"},
        {"too high: shrunk to the work area", 500, 1111, kPortrait, kFullHd, 100, "548x1080"},
        {"too wide after that: shrunk to the width", 3000, 1688, CSize(16, 9), kFullHd, 100, "1920x1056"},
        {"portrait never below 720", 380, 844, kPortrait, CRect(0, 0, 1920, 600), 100, "392x734"},
        {"portrait never below 720 scaled", 380, 844, kPortrait, CRect(0, 0, 1920, 600), 150, "554x1094"},
        {"landscape never below 400", 844, 380, kLandscape, CRect(0, 0, 1920, 300), 100, "957x414"},
        {"work area origin does not matter", 380, 844, kPortrait, CRect(0, 27, 1920, 1107), 100, "448x858"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(FitFrameSize(c.vw, c.vh, c.ratio, Metrics(c.work, c.scale))), c.want) << c.name;
}

// The short side carries over whichever way the phone is turned: 380 is the width in portrait and
// would be the height in landscape. The long side is then computed from the new ratio.
TEST(FramePlacement, NewVideoSizeKeepsTheShortSideAndTheRightTopCorner) {
    // A 1080 x 2400 phone, the current video area 380 wide: 380 x 844 plus extras.
    const CRect frame(500, 200, 500 + 68 + 380, 200 + 14 + 823);
    // This area is 380 x 823, slightly off the 9:20 ratio. The width is kept and the height is
    // recomputed as 844.
    const CRect videoArea(7, 7, 387, 830);
    const CSize portrait = FrameSizeForNewVideo(videoArea, kPortrait, Metrics(kFullHd));
    EXPECT_EQ(Str(portrait), "448x858");
    EXPECT_EQ(Str(KeepRightTop(frame, portrait)), "(500,200,948,1058)");

    // The phone turns: the frame becomes landscape, right edge and top kept;
    // 380 high is below the landscape minimum of 400.
    const CRect portraitFrame = KeepRightTop(frame, portrait);
    const CSize landscape = FrameSizeForNewVideo(CRect(7, 7, 387, 851), kLandscape, Metrics(kFullHd));
    EXPECT_EQ(Str(landscape), "957x414");
    // The right edge stays at 948, so a width of 957 puts the left edge at -9. KeepRightTop does
    // not look at the work area; KeepInsideWorkArea is the function that moves a frame back onto
    // it.
    EXPECT_EQ(Str(KeepRightTop(portraitFrame, landscape)), "(-9,200,948,614)");
}

// Dragging the top or bottom makes the height lead; dragging a side or a corner makes the width
// lead. The ratio is applied after taking off the extras. For the left edge, 498 - 68 = 430 wide
// gives 956 high, plus 14 is 970, so the bottom lands at 1070. The edges opposite the dragged ones
// stay where they are, which is why a top corner moves the top, even to -16.
TEST(FramePlacement, AspectLockedSizingFollowsTheDraggedEdge) {
    struct Case {
        const char* name;
        int edge;
        CRect proposed;
        std::string want;
    } cases[] = {
        {"top: the width follows, bottom kept", EdgeTop, CRect(100, 0, 548, 958), "(100,0,593,958)"},
        {"left: the right edge kept", EdgeLeft, CRect(50, 100, 548, 958), "(50,100,548,1070)"},
        {"bottom-right", EdgeBottomRight, CRect(100, 100, 600, 900), "(100,100,600,1074)"},
        {"bottom: width follows the height", EdgeBottom, CRect(100, 100, 548, 1000), "(100,100,567,1000)"},
        {"top-left: bottom and right kept", EdgeTopLeft, CRect(80, 50, 548, 958), "(80,55,548,958)"},
        {"top-right: bottom and left kept", EdgeTopRight, CRect(100, 50, 600, 958), "(100,-16,600,958)"},
        {"bottom-left", EdgeBottomLeft, CRect(80, 100, 548, 958), "(80,100,548,1003)"},
        {"larger than the work area", EdgeBottomRight, CRect(0, 0, 1000, 1000), "(0,0,548,1080)"},
        {"no edge: unchanged", EdgeNone, CRect(1, 2, 3, 4), "(1,2,3,4)"},
        {"unknown edge: unchanged", 9, CRect(1, 2, 300, 400), "(1,2,300,400)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(AspectLockedRect(c.edge, c.proposed, kPortrait, Metrics(kFullHd))), c.want) << c.name;
}

// The room is measured from the edge that stays put. In the second case the top is 20, leaving 748
// pixels: 734 of picture height gives 330 of width, so the frame is 398 wide. In the top-left case
// the room above 700 would allow 686, less than the minimum of 720. The frame becomes 392 x 734
// with its top at -34 and is then moved down to 0.
TEST(FramePlacement, SizingKeepsTheFrameOnTheWorkArea) {
    const CRect laptop(0, 0, 1366, 768);
    struct Case {
        const char* name;
        int edge;
        CSize ratio;
        CRect proposed;
        std::string want;
    } cases[] = {
        {"inside: as locked", EdgeBottomRight, kLandscape, CRect(100, 100, 700, 400), "(100,100,1057,514)"},
        {"bottom-right past the bottom: as high as the room below the top", EdgeBottomRight, kPortrait,
         CRect(100, 20, 520, 790), "(100,20,498,768)"},
        {"left past the left: as wide as the room left of the right edge", EdgeLeft, kLandscape,
         CRect(-30, 100, 1100, 600), "(0,100,1100,578)"},
        {"top-left past the top: the smallest picture wins, moved onto the work area", EdgeTopLeft, kPortrait,
         CRect(50, -40, 500, 700), "(108,0,500,734)"},
        {"no edge: unchanged", EdgeNone, kPortrait, CRect(-5, -5, 3000, 3000), "(-5,-5,3000,3000)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(SizingRect(c.edge, c.proposed, c.ratio, Metrics(laptop))), c.want) << c.name;
}

// A ratio counts as exact if either side, rounded, follows from the other. Checking one direction
// alone would keep correcting sizes that the other direction produced.
TEST(FramePlacement, SettlingCorrectsOnlyADriftedRatioKeepingTopAndRight) {
    const FrameMetrics m = Metrics(kFullHd);
    EXPECT_FALSE(SettledRect(CRect(100, 100, 548, 958), kPortrait, m)) << "exact";
    // The picture is 432 x 959. From the width the height would be 960, but 959 * 9 / 20 rounds to
    // 432, so it is accepted.
    EXPECT_FALSE(SettledRect(CRect(1000, 27, 1500, 1000), kPortrait, m)) << "exact the other way round";
    // The picture is 381 x 844, which matches neither way round. The width is kept and the height
    // becomes 847, so the bottom moves to 961.
    const auto drifted = SettledRect(CRect(100, 100, 549, 958), kPortrait, m);
    ASSERT_TRUE(drifted);
    EXPECT_EQ(Str(*drifted), "(100,100,549,961)");
    EXPECT_FALSE(SettledRect(CRect(100, 100, 549, 958), CSize(0, 0), m)) << "no ratio: nothing to do";
}

// An edge counts as dragged when it moved and the size changed with it. A rectangle that merely
// shifted, such as the one moved by 50 both ways, gives EdgeNone. When all four sides move, the
// answer is EdgeBottomRight.
TEST(FramePlacement, DraggedEdgeFromTheRectangleBeforeAndAfter) {
    const CRect b(100, 100, 500, 900);
    struct Case {
        CRect after;
        int want;
    } cases[] = {
        {CRect(100, 100, 500, 900), EdgeNone},       {CRect(150, 150, 550, 950), EdgeNone},
        {CRect(80, 100, 500, 900), EdgeLeft},        {CRect(100, 100, 520, 900), EdgeRight},
        {CRect(100, 90, 500, 900), EdgeTop},         {CRect(100, 100, 500, 950), EdgeBottom},
        {CRect(90, 90, 500, 900), EdgeTopLeft},      {CRect(100, 90, 510, 900), EdgeTopRight},
        {CRect(90, 100, 500, 910), EdgeBottomLeft},  {CRect(100, 100, 510, 910), EdgeBottomRight},
        {CRect(90, 90, 510, 910), EdgeBottomRight},  // grown around the centre
    };
    for (const Case& c : cases) EXPECT_EQ(DraggedEdge(b, c.after), c.want) << Str(c.after);
}

// Times are passed in as numbers, so the test needs no waiting. Each OnResized restarts the quiet
// time: after the one at 1200 the resize settles at 1200 + 250 = 1450, not at 1250.
TEST(FramePlacement, ResizeSettlesOnceAfterAQuietTime) {
    ResizeSettler s(250);
    EXPECT_FALSE(s.Settle(0));
    s.OnResized(1000, CRect(0, 0, 10, 10));
    EXPECT_TRUE(s.Pending());
    EXPECT_FALSE(s.Settle(1100));
    s.OnResized(1200, CRect(0, 0, 20, 20));  // still the same resize
    EXPECT_FALSE(s.Settle(1449));
    EXPECT_TRUE(s.Settle(1450));
    // The second OnResized extended the wait but did not replace the start rectangle.
    EXPECT_EQ(Str(s.StartRect()), "(0,0,10,10)") << "the rectangle the resize began from";
    EXPECT_FALSE(s.Settle(5000)) << "once per resize";
    s.OnResized(6000, CRect(0, 0, 30, 30));
    s.Cancel();
    // Cancel drops the pending resize, so even 3000 ms of quiet settle nothing.
    EXPECT_FALSE(s.Settle(9000));
    s.OnResized(9100, CRect(0, 0, 40, 40));
    EXPECT_TRUE(s.Settle(9350));
    // The cancelled resize leaves no start rectangle behind; this one begins from its own.
    EXPECT_EQ(Str(s.StartRect()), "(0,0,40,40)");
}

TEST(FramePlacement, ReportsOfTheFramesOwnResizesAreKnownAlsoWhenTheyComeLate) {
    OwnResizes own;
    EXPECT_FALSE(own.Confirms(CSize(300, 600))) << "nothing asked";
    // Turned twice quickly: tall, wide, tall again; the manager reports all three after the last request.
    own.Asked(CSize(300, 600));
    own.Asked(CSize(600, 300));
    // One pixel taller than the first request, to tell the two apart. If the report of 300 x 600
    // were taken for this one, the requests before it would be dropped and the report of 600 x 300
    // would fail.
    own.Asked(CSize(300, 601));
    EXPECT_TRUE(own.Confirms(CSize(300, 600)));
    EXPECT_TRUE(own.Confirms(CSize(600, 300))) << "an earlier request, reported after the frame asked for the next";
    // An unknown size leaves the waiting requests alone: 300 x 601 is still confirmed after it.
    EXPECT_FALSE(own.Confirms(CSize(500, 500))) << "a size the frame never asked for is the user's";
    EXPECT_TRUE(own.Confirms(CSize(300, 601)));
    EXPECT_FALSE(own.Confirms(CSize(300, 601))) << "each request is reported once";
    // A report ends the requests before it: the manager carries them out in order.
    own.Asked(CSize(1, 1));
    own.Asked(CSize(2, 2));
    EXPECT_TRUE(own.Confirms(CSize(2, 2)));
    EXPECT_FALSE(own.Confirms(CSize(1, 1)));
    // Requests the manager changed are never reported as asked: only the last ones are kept.
    for (int i = 0; i < static_cast<int>(OwnResizes::kKept) + 4; ++i) own.Asked(CSize(100 + i, 100));
    // The loop asks for kKept + 4 sizes, so the four oldest, 100 to 103 wide, have been pushed
    // out.
    EXPECT_FALSE(own.Confirms(CSize(100, 100)));
    EXPECT_TRUE(own.Confirms(CSize(100 + static_cast<int>(OwnResizes::kKept) + 3, 100)));
}

TEST(FramePlacement, PaletteStandsRightOfTheFrameOrLeftOfTheFullScreenToolbar) {
    const CRect button(0, 120, 54, 160);
    struct Case {
        int scale;
        bool normal;
        int dx, dy;
    } cases[] = {{100, true, -7, 110}, {150, true, -10, 105}, {100, false, -104, 110}, {150, false, -129, 105}};
    // The expected values follow the scale. The top is the button's 120 less 10, or less 15 at 150
    // %. In full screen the left offset is the button's width of 54 plus 50, or plus 75 at 150 %.
    // Beside the normal frame, -7 at 150 % is -10.5 and comes out as -10.
    for (const Case& c : cases) {
        const PaletteOffsets o = PalettePlacement(button, c.scale, c.normal);
        EXPECT_EQ(o.dx, c.dx) << c.scale << " " << c.normal;
        EXPECT_EQ(o.dy, c.dy) << c.scale << " " << c.normal;
    }
}

// Half of the spare room goes on each side, rounded down, and the work area's origin is added.
// With the task bar the height is 601 of 1413, so the top is 27 + 406 = 433. The monitor on the
// right gives the full HD result shifted by 1920.
TEST(FramePlacement, MainWindowFirstRectangleIsCentredInTheWorkArea) {
    struct Case {
        const char* name;
        CRect work;
        int scale;
        std::string want;
    } cases[] = {
        {"150 % on 2560 x 1440", CRect(0, 0, 2560, 1440), 150, "(829,414,1730,1026)"},
        {"a task bar of 27 on top", CRect(0, 27, 2560, 1440), 150, "(829,433,1730,1034)"},
        {"largest size on full HD", kFullHd, 100, "(453,208,1467,872)"},
        {"smallest size on a small screen", CRect(0, 0, 1366, 728), 100, "(255,83,1111,644)"},
        {"scale 0 counts as 100", kFullHd, 0, "(453,208,1467,872)"},
        {"a monitor right of the primary", CRect(1920, 0, 3840, 1080), 100, "(2373,208,3387,872)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Str(MainWindowFirstRect(c.work, c.scale)), c.want) << c.name;
}

// Stands in for a real window: it takes over the rectangle it is given and counts the moves, so a
// test can also prove that no move happened.
class FakeWindow : public IArrangedWindow {
public:
    explicit FakeWindow(const CRect& r) : rect(r) {}
    CRect GetArrangedRect() const override { return rect; }
    void MoveArranged(const CRect& r) override {
        rect = r;
        ++moves;
    }
    CRect rect;
    int moves = 0;
};

// The frame is moved but not resized. At the bottom, 988 is 260 past 728, so the top goes from 351
// to 91. A frame taller than the work area is aligned to its top, and the rest hangs out below,
// where it does less harm than a hidden upper edge.
TEST(FramePlacement, AFrameIsNeverPlacedOutsideTheWorkArea) {
    // A work area below a 40-pixel panel on the left and above one at the bottom.
    const CRect work(40, 0, 1366, 728);
    const struct {
        const char* name;
        CRect in;
        CRect out;
    } cases[] = {
        {"inside: unchanged", CRect(100, 50, 548, 687), CRect(100, 50, 548, 687)},
        {"at the screen's corner: onto the work area", CRect(0, 0, 448, 637), CRect(40, 0, 488, 637)},
        {"hanging below the bottom: moved up", CRect(300, 351, 748, 988), CRect(300, 91, 748, 728)},
        {"past the right edge: moved left", CRect(1200, 10, 1648, 647), CRect(918, 10, 1366, 647)},
        {"above the top: moved down", CRect(300, -80, 748, 557), CRect(300, 0, 748, 637)},
        {"taller than the work area: its top at the work area's", CRect(300, 200, 748, 1037),
         CRect(300, 0, 748, 837)},
    };
    for (const auto& c : cases) EXPECT_EQ(Str(KeepInsideWorkArea(c.in, work)), Str(c.out)) << c.name;
    // An empty work area must not be treated as a place to move to, or the frame would be pulled
    // to the origin.
    EXPECT_EQ(Str(KeepInsideWorkArea(CRect(-5, -5, 5, 5), CRect())), Str(CRect(-5, -5, 5, 5))) << "no work area known";
    // A frame that waits for the user: centred on the screen, then kept inside.
    EXPECT_EQ(Str(CenteredOn(CSize(448, 837), kFullHd)), Str(CRect(736, 121, 1184, 958)));
    // Centring 837 in 728 puts the top above the work area; the second step brings it back to 0
    // and leaves the left edge at 40 + 439 = 479.
    EXPECT_EQ(Str(KeepInsideWorkArea(CenteredOn(CSize(448, 837), work), work)), Str(CRect(479, 0, 927, 837)));
}

// Sides 1 to 4 are left of, above, right of and below the anchor. Align 1 lines up the top or left
// edges, align 2 the bottom or right ones, and the offsets are added last. For {1, 1, -2, 5} the
// left is 100 - 40 - 2 = 58 and the top 200 + 5 = 205. Another side leaves the window untouched
// and ignores the offsets.
TEST(WindowArrangement, PlacePutsTheWindowOnTheRuleSide) {
    const CRect anchor(100, 200, 500, 900);
    const CRect window(0, 0, 40, 300);
    struct Case {
        ArrangeRule rule;
        std::string want;
    } cases[] = {
        {{1, 1, -2, 5}, "(58,205,98,505)"},     {{1, 2, 0, 0}, "(60,600,100,900)"},
        {{2, 1, 3, -4}, "(103,-104,143,196)"},  {{2, 2, 0, 0}, "(460,-100,500,200)"},
        {{3, 1, -7, 110}, "(493,310,533,610)"}, {{3, 2, 0, 0}, "(500,600,540,900)"},
        {{4, 1, 0, 2}, "(100,902,140,1202)"},   {{4, 2, 0, 0}, "(460,900,500,1200)"},
        {{0, 1, 5, 5}, "(0,0,40,300)"},         {{5, 1, 5, 5}, "(0,0,40,300)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(WindowArrangement::Place(anchor, window, c.rule)), c.want)
            << c.rule.side << "/" << c.rule.align;
}

TEST(WindowArrangement, ApplyMovesOnlyRegisteredWindowsByTheirLatestRule) {
    FakeWindow palette(CRect(0, 0, 40, 300));
    FakeWindow other(CRect(5, 5, 15, 15));
    WindowArrangement map;
    map.Register(&palette, 1, 1, 0, 0);
    map.Register(&palette, 3, 1, -7, 110);  // replaces the first rule
    map.Register(&other, 4, 2, 0, 0);
    map.Unregister(&other);
    map.Apply(CRect(100, 200, 500, 900));
    EXPECT_EQ(Str(palette.rect), "(493,310,533,610)");
    EXPECT_EQ(other.moves, 0);
    EXPECT_FALSE(map.IsRegistered(&other));
    map.Clear();
    map.Apply(CRect(0, 0, 1, 1));
    // Still one move: the replaced rule did not cause a second one, and after Clear the last Apply
    // found no window.
    EXPECT_EQ(palette.moves, 1);
}

}  // namespace
