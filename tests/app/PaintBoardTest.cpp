// The drawing board's pictures, history and undo, on QImages.
#include <gtest/gtest.h>

#include <QImage>
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <filesystem>

#include "app/paint/PaintBoardCanvas.h"
#include "support/TempDir.h"

namespace {

// The sides differ, so a quarter turn has to swap them: the turn test resizes the board to 200 x
// 120, and a picture still at the old size would fail there.
constexpr int kW = 120;
constexpr int kH = 200;

// Both pictures go to ARGB32 first, so a difference in storage format alone does not count. That
// format takes four bytes a pixel, which gives the row length compared. Two null images count as
// equal, so a test needs another check that something was drawn.
bool SameBytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row)
        if (memcmp(x.constScanLine(row), y.constScanLine(row), static_cast<size_t>(x.width()) * 4) != 0) return false;
    return true;
}

// The alpha decides here: the empty board is red too, but at alpha 1, so a test on red alone would
// pass everywhere. It suits pens with full red, such as the default (255, 0, 0, 255), and not the
// green or blue swatches.
bool IsPen(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)) == 255 && qRed(img.pixel(x, y)) == 255; }

size_t PngCount(const std::wstring& folder) {
    size_t n = 0;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened counts as zero pictures
    // instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(folder), ec))
        if (e.path().extension() == ".png") ++n;
    return n;
}

class PaintBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.Resize(kW, kH);
        ASSERT_TRUE(board.SetHistoryFolder(dir.path().wstring()));
        board.SaveHistory();  // before the first paint: nothing
        board.Paint();
        // A Line pen draws straight from the press to the last point, so the tests can probe any
        // point between the two ends.
        board.SetPenType(PaintBoardCanvas::Line);
        board.SetPenWidth(5);
    }
    // Paints after each step, as a window repainting during the drag would, and ends with a paint
    // so that callers can read picture and history at once. The halfway move, (55, 20) for a
    // stroke from (10, 20) to (100, 20), gives the Line pen a preview it has to replace.
    void Stroke(PaintBoardCanvas& b, QPoint from, QPoint to) {
        b.Press(from);
        b.Paint();
        b.Move((from + to) / 2);
        b.Paint();
        b.Move(to);
        b.Paint();
        b.Release();
        b.Paint();
    }

    // Declared before the board, so it is destroyed after it: the board can still remove its own
    // history folder inside this one.
    testsupport::TempDir dir{"tovanel-paint"};
    PaintBoardCanvas board;
};

// One stroke gives one snapshot, and only once the button is up: the history is still empty after
// the painted move and holds one entry after the release.
TEST_F(PaintBoardTest, StrokeShowsWhileDrawnAndIsKeptAfterRelease) {
    EXPECT_TRUE(board.HistoryPaths().empty());
    EXPECT_EQ(qAlpha(board.GetPicture().pixel(5, 5)), 1);  // the board colour: red at alpha 1
    board.Press({10, 100});
    board.Move({100, 100});
    board.Paint();
    EXPECT_TRUE(IsPen(board.GetPicture(), 50, 100));  // shown while drawing
    EXPECT_TRUE(board.HistoryPaths().empty());
    board.Release();
    board.Paint();
    EXPECT_TRUE(IsPen(board.GetPicture(), 50, 100));
    EXPECT_TRUE(IsPen(board.GetBitmap(true), 50, 100));
    ASSERT_EQ(board.HistoryPaths().size(), 1u);
    // Fifty pixels below the stroke: shows that the line was drawn and not the whole board filled.
    EXPECT_FALSE(IsPen(board.GetPicture(), 50, 150));
}

TEST_F(PaintBoardTest, TwoStrokesThenUndoEqualTheBoardAfterTheFirst) {
    Stroke(board, {10, 20}, {100, 20});
    // The deep copy keeps the reference apart from the board's own pixels, which the next stroke
    // changes.
    const QImage afterFirst = board.GetPicture().copy();
    Stroke(board, {10, 150}, {100, 150});
    // Without this check the comparison after the undo would also pass if the second stroke had
    // drawn nothing.
    ASSERT_FALSE(SameBytes(board.GetPicture(), afterFirst));
    ASSERT_EQ(board.HistoryPaths().size(), 2u);
    board.Undo();
    board.Paint();
    EXPECT_TRUE(SameBytes(board.GetPicture(), afterFirst));
    EXPECT_TRUE(SameBytes(board.GetBitmap(true), afterFirst));
    // The undo takes the last snapshot off the list, from two to one, and shows the one before it.
    EXPECT_EQ(board.HistoryPaths().size(), 1u);
    // A new stroke after the undo goes on from the first.
    Stroke(board, {10, 80}, {100, 80});
    // Each stroke has its own height: 20 is the one kept, 80 the new one and 150 the one undone.
    // Seeing 150 again would mean that the new stroke was drawn on the picture from before the
    // undo.
    EXPECT_TRUE(IsPen(board.GetPicture(), 50, 20));
    EXPECT_TRUE(IsPen(board.GetPicture(), 50, 80));
    EXPECT_FALSE(IsPen(board.GetPicture(), 50, 150));
}

// With one snapshot there is no earlier picture to go back to, so the undo clears the board and
// saves the cleared board as the new first snapshot. The history therefore stays at one entry
// however often undo is called.
TEST_F(PaintBoardTest, UndoOfTheOnlySnapshotClearsAndStartsANewHistory) {
    Stroke(board, {10, 20}, {100, 20});
    ASSERT_EQ(board.HistoryPaths().size(), 1u);
    board.Undo();
    board.Paint();
    EXPECT_FALSE(IsPen(board.GetPicture(), 50, 20));
    // Alpha 1 is the board colour again; a board wiped to full transparency would give 0.
    EXPECT_EQ(qAlpha(board.GetPicture().pixel(50, 20)), 1);
    ASSERT_EQ(board.HistoryPaths().size(), 1u);  // the cleared board
    // Counts the files as well as the list: the undone stroke's picture must be gone from the
    // disk, not just forgotten.
    EXPECT_EQ(PngCount(board.HistoryFolder()), 1u);
    board.Undo();  // still one snapshot: clears again, nothing breaks
    board.Paint();
    EXPECT_FALSE(IsPen(board.GetPicture(), 50, 20));
}

TEST_F(PaintBoardTest, UndoAfterATurnRestoresTheSnapshotTurnedAtTheNewSize) {
    // An L in the top-left corner at rotation 0.
    Stroke(board, {10, 10}, {10, 60});
    // Taken at 120 x 200 before the turn; the expected picture below is made from it.
    const QImage afterFirst = board.GetPicture().copy();
    Stroke(board, {10, 60}, {40, 60});
    board.SetRotation(90);
    board.Resize(kH, kW);  // the frame moves the board right after the turn
    board.Paint();
    EXPECT_EQ(board.GetPicture().size(), QSize(kH, kW));
    // Both strokes come back turned clockwise: (x, y) -> (H - 1 - y, x).
    EXPECT_TRUE(IsPen(board.GetPicture(), kH - 1 - 35, 10));
    // A point of the second stroke: (25, 60) turns to (200 - 1 - 60, 25) = (139, 25). The check
    // above does the same for the first stroke, (10, 35) to (164, 10).
    EXPECT_TRUE(IsPen(board.GetPicture(), kH - 1 - 60, 25));
    board.Undo();
    board.Paint();
    // The size passed is the one after the turn, 200 x 120. The comparison is byte for byte, so
    // the filter has to match the one the board uses when it restores a snapshot.
    const QImage expected = RotateBitmap(afterFirst, kH, kW, 90, kFilterHigh);
    EXPECT_TRUE(SameBytes(board.GetPicture(), expected));
    EXPECT_TRUE(IsPen(board.GetPicture(), kH - 1 - 35, 10));
    // The undone stroke must also be missing at its turned place, while the first stroke's point
    // is still there.
    EXPECT_FALSE(IsPen(board.GetPicture(), kH - 1 - 60, 25));
}

TEST_F(PaintBoardTest, FreeStrokeDraggedOutOfTheBoardIsKept) {
    board.SetPenType(PaintBoardCanvas::Free);
    board.Press({20, 100});
    board.Paint();
    board.Move({60, 100});
    board.Paint();
    board.Move({kW + 40, 100});  // captured: moves outside still arrive
    board.Paint();
    // The pointer leaves while the button is still down; the release follows only at the end of
    // the test.
    board.Leave(false);
    board.Paint();
    EXPECT_TRUE(IsPen(board.GetPicture(), 40, 100));
    // The last move goes to x = 160 on a board 120 wide. Ink at x = 117 shows that the line was
    // cut at the border and did not stop at x = 60, the last point inside.
    EXPECT_TRUE(IsPen(board.GetPicture(), kW - 3, 100));  // up to the border
    // Has to stop the test on failure, since back() on an empty list is undefined. Only a minimum
    // is asked for, so the number of snapshots a leave makes is left open.
    ASSERT_GE(board.HistoryPaths().size(), 1u);
    // Read back from the disk, so the saved file is checked and not just the picture in memory.
    QImage saved(QString::fromStdWString(board.HistoryPaths().back()));
    EXPECT_TRUE(IsPen(saved, kW - 3, 100));
    // The release outside afterwards keeps it too.
    board.Release();
    board.Paint();
    EXPECT_TRUE(IsPen(board.GetPicture(), 40, 100));
}

TEST_F(PaintBoardTest, SnapshotThatCannotBeWrittenLeavesEarlierUndoWorking) {
    Stroke(board, {10, 20}, {100, 20});
    const QImage afterFirst = board.GetPicture().copy();
    Stroke(board, {10, 80}, {100, 80});
    // The next snapshot's name is taken by a folder: the write fails.
    std::filesystem::create_directory(std::filesystem::path(board.HistoryFolder()) / "2.png");
    Stroke(board, {10, 150}, {100, 150});
    // The third stroke's snapshot could not be written and is not listed, so the history holds
    // only pictures that can be loaded again.
    EXPECT_EQ(board.HistoryPaths().size(), 2u);
    board.Undo();
    board.Paint();
    // The undo drops the second stroke's snapshot and goes back to the first. The third stroke,
    // which was never saved, disappears with it.
    EXPECT_TRUE(SameBytes(board.GetPicture(), afterFirst));
}

TEST_F(PaintBoardTest, TwoBoardsKeepTheirOwnSnapshots) {
    PaintBoardCanvas other;
    other.Resize(kW, kH);
    // The same parent folder as the fixture's board, on purpose: each board has to make a folder
    // of its own inside it, or their numbered files would collide.
    ASSERT_TRUE(other.SetHistoryFolder(dir.path().wstring()));
    other.Paint();
    other.SetPenType(PaintBoardCanvas::Line);
    EXPECT_NE(other.HistoryFolder(), board.HistoryFolder());
    Stroke(board, {10, 20}, {100, 20});
    Stroke(board, {10, 40}, {100, 40});
    Stroke(other, {10, 20}, {100, 20});
    Stroke(other, {10, 60}, {100, 60});
    // Loaded before any undo, while the file of the other board's first stroke is certain to
    // exist; the front of the list is the oldest snapshot.
    const QImage otherAfterFirst = QImage(QString::fromStdWString(other.HistoryPaths().front())).copy();
    // One board's undo of its only snapshot and its history deletion leave the other's files.
    board.Undo();
    // The first undo goes from two snapshots to one; this second one meets the only snapshot, so
    // it takes the path that clears the board and starts a new history.
    board.Undo();
    EXPECT_EQ(board.DeleteHistory(), 1);
    EXPECT_EQ(PngCount(other.HistoryFolder()), 2u);
    other.Undo();
    other.Paint();
    EXPECT_TRUE(SameBytes(other.GetPicture(), otherAfterFirst));
    {
        // Lives in a block of its own so that its destructor runs before the count below.
        PaintBoardCanvas closing;
        ASSERT_TRUE(closing.SetHistoryFolder(dir.path().wstring()));
        closing.Paint();
        Stroke(closing, {1, 1}, {50, 50});
    }  // closing a board removes its folder only
    EXPECT_EQ(PngCount(other.HistoryFolder()), 2u);
}

// Follows one red pixel through each turn of a 4 x 2 picture. From (0, 0) it goes to (1, 0) at 90
// degrees, (3, 1) at 180 and (0, 3) at 270. The size passed is that of the result, so the quarter
// turns ask for 2 x 4.
TEST(RotateBitmapTest, TurnsClockwiseAndScales) {
    QImage img(4, 2, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without the fill a stray red could satisfy the checks.
    img.fill(Qt::transparent);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));  // top-left
    QImage r90 = RotateBitmap(img, 2, 4, 90, kFilterNone);
    ASSERT_EQ(r90.size(), QSize(2, 4));
    EXPECT_EQ(qRed(r90.pixel(1, 0)), 255);  // top-left goes to top-right
    QImage r180 = RotateBitmap(img, 4, 2, 180, kFilterNone);
    EXPECT_EQ(qRed(r180.pixel(3, 1)), 255);
    QImage r270 = RotateBitmap(img, 2, 4, 270, kFilterNone);
    EXPECT_EQ(qRed(r270.pixel(0, 3)), 255);
    QImage scaled = RotateBitmap(img, 8, 4, 0, kFilterNone);
    EXPECT_EQ(scaled.size(), QSize(8, 4));
    // At double size the pixel (0, 0) covers the block from (0, 0) to (1, 1), and with no filter
    // its far corner is still full red.
    EXPECT_EQ(qRed(scaled.pixel(1, 1)), 255);
    EXPECT_TRUE(RotateBitmap(QImage(), 4, 4, 90, kFilterHigh).isNull());
}

}  // namespace

#include "app/paint/PaintPalette.h"
#include "app/paint/PaintBoardInput.h"
#include "app/paint/SPaintBoard.h"
#include "../uikit/ToolkitTestSupport.h"

namespace {

TEST(PaintPaletteTest, SwatchColours) {
    struct Row {
        int data;
        const wchar_t* name;
        QColor color;
    };
    // Go by number and colour, not by name: wnd_color_cyan stands with #22B14C, a green, and
    // wnd_color_purple with black. The names are what the menu's swatches are looked up by.
    const Row rows[] = {{1, L"wnd_color_red", QColor("#ED1C24")},    {2, L"wnd_color_orange", QColor("#FF7F27")},
                        {3, L"wnd_color_yellow", QColor("#FFF200")}, {4, L"wnd_color_cyan", QColor("#22B14C")},
                        {5, L"wnd_color_green", QColor("#3F48CC")},  {6, L"wnd_color_blue", QColor("#A349A4")},
                        {7, L"wnd_color_purple", QColor("#000000")}};
    for (const Row& r : rows) {
        EXPECT_STREQ(PaintPalette::SwatchName(r.data), r.name);
        EXPECT_EQ(SOUI::PaintColor(PaintPalette::SwatchColor(r.data)), r.color) << r.data;
    }
    // Valid numbers run from 1 to 7. Just outside them, 0 gives no name and 8 gives colour 0.
    EXPECT_EQ(PaintPalette::SwatchName(0), nullptr);
    EXPECT_EQ(PaintPalette::SwatchColor(8), 0u);
}

TEST(PaintPaletteTest, PressThatClosedTheMenuDoesNotReopenIt) {
    PaintPalette::ColorMenuGate gate;
    EXPECT_TRUE(gate.ShouldOpen(1000));
    gate.MenuClosed(5000);
    // The test fixes a refusal 3 after the close and an opening 10 after it; it does not fix the
    // exact limit between them.
    EXPECT_FALSE(gate.ShouldOpen(5003));  // the press that closed it
    EXPECT_TRUE(gate.ShouldOpen(5010));   // the following press
}

}  // namespace

namespace {

TEST(PaintBoardControlTest, AttributesAsTheLayoutGivesThem) {
    SOUI::SPaintBoard board;
    EXPECT_STREQ(SOUI::SPaintBoard::GetClassName(), L"paintBoard");
    EXPECT_EQ(board.Canvas().GetPenType(), PaintBoardCanvas::Line);
    EXPECT_EQ(board.Canvas().PenColor(), QColor(255, 0, 0, 255));
    EXPECT_EQ(board.Canvas().PenWidth(), 2);
    // Attribute names match in any case, unlike the values: PENTYPE works here, while a refused
    // value below leaves the pen as it was.
    EXPECT_EQ(board.SetAttribute(L"PENTYPE", L"free"), SOUI::S_OK);
    EXPECT_EQ(board.Canvas().GetPenType(), PaintBoardCanvas::Free);
    EXPECT_NE(board.SetAttribute(L"penType", L"Circle"), SOUI::S_OK);  // values compared exactly
    EXPECT_EQ(board.Canvas().GetPenType(), PaintBoardCanvas::Free);
    // Numbers may be hexadecimal: 0x10 gives a width of 16.
    EXPECT_EQ(board.SetAttribute(L"penWidth", L"0x10"), SOUI::S_OK);
    EXPECT_EQ(board.Canvas().PenWidth(), 16);
    EXPECT_EQ(board.SetAttribute(L"penWidth", L"5"), SOUI::S_OK);
    EXPECT_EQ(board.Canvas().PenWidth(), 5);
    EXPECT_NE(board.SetAttribute(L"penColor", L""), SOUI::S_OK);
    board.SetPenColor(SOUI::RGBA(0x22, 0xB1, 0x4C, 0xFF));
    EXPECT_EQ(board.Canvas().PenColor(), QColor("#22B14C"));
}

TEST(PaintBoardControlTest, CanHistoryOffKeepsNoSnapshots) {
    testsupport::TempDir dir("tovanel-paint-nohist");
    SOUI::SPaintBoard board;
    ASSERT_EQ(board.SetAttribute(L"canHistory", L"FALSE"), SOUI::S_OK);
    // The folder is set all the same, so the empty history at the end comes from the attribute and
    // not from a missing folder.
    board.SetHistoryFolder(dir.path().wstring());
    PaintBoardCanvas& c = board.Canvas();
    c.Paint();
    c.Press({5, 5});
    c.Move({50, 5});
    c.Release();
    c.Paint();
    EXPECT_TRUE(IsPen(c.GetPicture(), 25, 5));
    EXPECT_TRUE(c.HistoryPaths().empty());
}

}  // namespace

namespace {

// Keys typed in the frame go to the phone as plain presses: while a board
// lives in a window, that window composes nothing through an input method.
TEST(PaintBoardControlTest, BoardTurnsTheHostsInputMethodOffWhileItLives) {
    tk::Resources res;
    res.Write("LAYOUT", "board_host", R"(<SOUI title="host" width="200" height="100"><root/></SOUI>)");
    SOUI::SHostWnd host(L"LAYOUT:board_host");
    ASSERT_TRUE(host.Create());
    QWidget* hostWidget = host.GetHostWidget();
    // Switched on by hand first, so that the later "off" can only come from the board and the
    // final "on" is a setting put back.
    hostWidget->setAttribute(Qt::WA_InputMethodEnabled, true);
    auto* board = new SOUI::SPaintBoard;
    host.GetRoot()->InsertChild(board);
    EXPECT_FALSE(hostWidget->testAttribute(Qt::WA_InputMethodEnabled));
    host.GetRoot()->DestroyChild(board);
    EXPECT_TRUE(hostWidget->testAttribute(Qt::WA_InputMethodEnabled));
    ::DestroyWindow(host.m_hWnd);
}

}  // namespace

namespace {

// The picture's widget hands the left button to the board while it shows
// (in the frame's client coordinates), and nothing while it is hidden.
TEST(PaintBoardInputTest, MouseOverThePictureDrawsOnlyWhileTheBoardShows) {
    tk::Resources res;
    res.Write("LAYOUT", "board_frame", R"(<SOUI title="frame" width="300" height="200"><root>
        <paintBoard name="painter" pos="20,10,@200,@150" penType="line" penWidth="6" canHistory="0"/>
      </root></SOUI>)");
    // Has to come before the window is created, since the layout's paintBoard element is built
    // through the registered class.
    SOUI::SApplication::getSingleton().RegisterWindowClass<SOUI::SPaintBoard>();
    SOUI::SHostWnd host(L"LAYOUT:board_frame");
    ASSERT_TRUE(host.Create());
    auto* board = host.FindChildByName2<SOUI::SPaintBoard>(L"painter");
    ASSERT_NE(board, nullptr);
    // The picture: a widget of the frame over the board's place.
    QWidget surface(host.GetHostWidget());
    // The same rectangle as the board's pos, so a point on the widget is the same point on the
    // board: (70, 30) here is pixel (70, 30) there.
    surface.setGeometry(20, 10, 200, 150);
    PaintBoardInput input(&surface, board);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(surface.mapToGlobal(at)), button, buttons, Qt::NoModifier);
        return QApplication::sendEvent(&surface, &e) && e.isAccepted();
    };
    auto stroke = [&](int y) {
        send(QEvent::MouseButtonPress, {20, y}, Qt::LeftButton, Qt::LeftButton);
        // As Qt reports a drag: a move names no button of its own and lists the held one, and a
        // release no longer lists the button just let go.
        send(QEvent::MouseMove, {120, y}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {120, y}, Qt::LeftButton, Qt::NoButton);
    };
    board->SetVisible(FALSE);
    stroke(30);
    // The limits 100 and 200 leave room on both sides: an empty board is nearly transparent and a
    // pen stroke nearly opaque.
    EXPECT_LT(board->Canvas().GetPicture().pixelColor(70, 30).alpha(), 100) << "hidden board: nothing drawn";
    board->SetVisible(TRUE);
    stroke(80);
    const QImage picture = board->Canvas().GetPicture();
    EXPECT_GT(picture.pixelColor(70, 80).alpha(), 200);
    EXPECT_EQ(picture.pixelColor(70, 80).red(), 255);
    // Looks again at the height used while the board was hidden: the first stroke must not turn up
    // late once the board shows.
    EXPECT_LT(picture.pixelColor(70, 30).alpha(), 100);
    ::DestroyWindow(host.m_hWnd);
}

}  // namespace
