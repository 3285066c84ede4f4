// The program's own controls, drawn offscreen and checked by pixels: parts
// and their handlers, the caption's double-click and WS_MAXIMIZEBOX, the QR
// code (decoded back by zbarimg), the GIF player's timing, the icon and the
// star rating.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <string>
#include <vector>

#include "ToolkitTestSupport.h"
#include "uikit/bases/SDlgBaseWnd.h"
#include "uikit/controls/SCaptionEx.h"
#include "uikit/controls/SCtrlIConEx.h"
#include "uikit/controls/SCtrlImgCore.h"
#include "uikit/controls/SCtrlPart.h"
#include "uikit/controls/SGifPlayer.h"
#include "uikit/controls/SStarsRating.h"
#include "uikit/soui/SSkin.h"

using namespace SOUI;

namespace {

// Renders the host widget with its children into an image, so the pixel checks need no screenshot.
// Coordinates are those of the host's client area.
QImage Grab(SHostWnd& host) { return host.GetHostWidget()->grab().toImage(); }

// A GIF of 1 x 1 frames in red, green, blue, black... with the given delays
// (hundredths of a second); each frame is one LZW-coded pixel.
std::string TinyGif(const std::vector<int>& delays) {
    std::string g = "GIF89a";
    // The explicit lengths are needed because these literals contain zero bytes; built without a
    // count, the string would stop at the first one.
    g += std::string("\x01\x00\x01\x00\x81\x00\x00", 7);
    g += std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00", 12);
    g += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (size_t i = 0; i < delays.size(); ++i) {
        // The colour repeats after four frames, so frame 4 is red again.
        int c = static_cast<int>(i % 4);
        g += std::string("\x21\xf9\x04\x00", 4);
        // The low byte goes first: a delay of 300 is 0x012c and is written as 2c, then 01.
        g += static_cast<char>(delays[i] & 0xff);
        g += static_cast<char>((delays[i] >> 8) & 0xff);
        g += std::string("\x00\x00", 2);
        g += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        g += std::string("\x02\x02", 2);
        g += static_cast<char>(0x44 | (c << 3));  // clear, the pixel, end: 3-bit codes
        g += std::string("\x01\x00", 2);
    }
    g += "\x3b";
    return g;
}

class ProgramControls : public ::testing::Test {
protected:
    // The layouts name these controls and the GIF skin by tag, so the classes must be registered
    // before a test creates its host.
    void SetUp() override {
        SApplication* app = tk::App();
        app->RegisterWindowClass<SCaptionEx>();
        app->RegisterWindowClass<SCtrlPart>();
        app->RegisterWindowClass<SCtrlImgCore>();
        app->RegisterWindowClass<SGifPlayer>();
        app->RegisterWindowClass<SCtrlIConEx>();
        app->RegisterWindowClass<SStarsRating>();
        app->RegisterSkinClass<SSkinGif>();
    }
    tk::Resources res;
};

// ------------------------------------------------------------------ parts

class RecordingPartHandler : public ISCtrlPartHandler {
public:
    RecordingPartHandler(void* host, SWindow* part, std::vector<std::string>* log, std::string name)
        : ISCtrlPartHandler(host, part), m_log(log), m_name(std::move(name)) {}
    void OnInitDialog() override { m_log->push_back(m_name + ":init"); }
    void OnCommand(UINT code, int id, HWND) override {
        m_log->push_back(m_name + ":cmd" + std::to_string(id) + "/" + std::to_string(code));
        if (id == handledCommand) SetMsgHandled(TRUE);
    }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
        // Logged relative to WM_USER, so WM_USER + 1 becomes "msg1". The subtraction is unsigned;
        // a message below WM_USER would show up as a huge number.
        m_log->push_back(m_name + ":msg" + std::to_string(msg - WM_USER));
        if (msg == handledMessage) SetMsgHandled(TRUE);
        // Returned whether or not the message was handled, so the test can see where a part's
        // result is passed on and where it is dropped.
        return 5;
    }
    void OnTimer(UINT_PTR id) override {
        m_log->push_back(m_name + ":timer" + std::to_string(id));
        if (id == handledTimer) SetMsgHandled(TRUE);
    }
    UINT handledMessage = 0;
    UINT_PTR handledTimer = 0;
    // -1 matches no command used here, so by default every command is left unhandled.
    int handledCommand = -1;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

TEST_F(ProgramControls, NewSrcReplacesEverythingTheEarlierLayoutCreated) {
    // The first source has two top-level elements and the second has one. With the child "own"
    // from the layout the part holds three or two children, so the count alone shows which source
    // is loaded.
    res.Write("LAYOUTGLOBAL", "part_two_roots",
              R"(<include><text name="a1" pos="0,0,@20,@10"/><text name="a2" pos="20,0,@20,@10"/></include>)");
    res.Write("LAYOUTGLOBAL", "part_one_root", R"(<include><text name="b1" pos="0,0,@20,@10"/></include>)");
    res.Write("LAYOUT", "parts_host", R"(<SOUI width="200" height="60"><root>
        <part name="p" pos="0,0,-0,@40" src="layoutglobal:part_two_roots"><text name="own" pos="0,20,@10,@10"/></part>
        </root></SOUI>)");
    SHostWnd host(L"LAYOUT:parts_host");
    ASSERT_NE(host.Create(), nullptr);
    auto* part = host.FindChildByName2<SCtrlPart>(L"p");
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->IsClass(L"captionex"));
    EXPECT_TRUE(part->IsClass(L"caption"));
    EXPECT_EQ(part->GetChildrenCount(), 3);
    // Swaps the content in both directions twice, once through LoadSrc and once through the src
    // attribute. Anything left over from an earlier load would raise the count in a later step.
    for (int round = 0; round < 2; ++round) {
        part->LoadSrc(L"LAYOUTGLOBAL:part_one_root");
        EXPECT_EQ(part->GetChildrenCount(), 2);
        EXPECT_EQ(part->FindChildByName(L"a1"), nullptr);
        EXPECT_EQ(part->FindChildByName(L"a2"), nullptr);
        EXPECT_NE(part->FindChildByName(L"b1"), nullptr);
        part->SetAttribute(L"src", L"layoutglobal:part_two_roots");
        EXPECT_EQ(part->GetChildrenCount(), 3);
    }
    EXPECT_NE(part->FindChildByName(L"own"), nullptr);  // not the src's: stays
    part->LoadSrc(L"");                                 // nothing happens
    EXPECT_EQ(part->GetChildrenCount(), 3);
    part->LoadSrc(L"LAYOUTGLOBAL:no_such_part");  // the old content goes, nothing comes
    EXPECT_EQ(part->GetChildrenCount(), 1);
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(ProgramControls, PartsReceiveForwardedMessagesInOrderUntilOneHandlesThem) {
    res.Write("LAYOUT", "parts_dlg", R"(<SOUI width="200" height="80"><root>
        <part name="caption" pos="0,0,-0,@40"/><part name="bottom" pos="0,40,-0,-0"/></root></SOUI>)");
    SDlgBaseWnd host(L"LAYOUT:parts_dlg");
    ASSERT_NE(host.Create(), nullptr);
    auto* caption = host.FindChildByName2<SCtrlPart>(L"caption");
    auto* bottom = host.FindChildByName2<SCtrlPart>(L"bottom");
    ASSERT_TRUE(caption && bottom);
    std::vector<std::string> log;
    RecordingPartHandler top(&host, caption, &log, "caption"), low(&host, bottom, &log, "bottom");
    // Setting the handler calls its OnInitDialog at once, which is why both init entries are in
    // the log before any message is sent.
    caption->SetHandler(&top);
    bottom->SetHandler(&low);
    EXPECT_EQ(log, (std::vector<std::string>{"caption:init", "bottom:init"}));
    EXPECT_EQ(top.GetHost(), &host);
    EXPECT_EQ(top.GetPart(), caption);
    // The order of these two calls is the order in which the parts are asked, so the caption comes
    // before the bottom.
    host.AddMsgReceiver(caption);
    host.AddMsgReceiver(bottom);

    // The caption answers one message and one command, and the bottom answers timer 9. When the
    // caption answers, the bottom must not be asked; when the bottom answers, the caption has
    // already been asked and is in the log too.
    top.handledMessage = WM_USER + 1;
    low.handledTimer = 9;
    top.handledCommand = 3;
    struct Case {
        UINT msg;
        WPARAM wp;
        std::vector<std::string> seen;
    };
    // A command packs the id in the low word and the code in the high word, so MAKEWPARAM(3, 7) is
    // logged as "cmd3/7".
    const Case cases[] = {
        {WM_USER + 1, 0, {"caption:msg1"}},                       // the first part answers
        {WM_USER + 2, 0, {"caption:msg2", "bottom:msg2"}},        // nobody answers: both, then the host
        {WM_TIMER, 9, {"caption:timer9", "bottom:timer9"}},       // the caption bar does not own timer 9
        {WM_TIMER, 4, {"caption:timer4", "bottom:timer4"}},
        {WM_COMMAND, MAKEWPARAM(3, 7), {"caption:cmd3/7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        log.clear();
        LRESULT r = ::SendMessageW(host.m_hWnd, c.msg, c.wp, 0);
        EXPECT_EQ(log, c.seen);
        // The handlers return 5, so any other value shows that the window procedure gave its own
        // result.
        EXPECT_NE(r, 5);  // a part's result does not reach the sender
    }
    // Directly: the part's result is the handler's for a user message it
    // answered; the handled flag tells whether it did.
    BOOL handled = FALSE;
    EXPECT_EQ(caption->SSendMessage(WM_USER + 1, 0, 0, &handled), 5);
    EXPECT_TRUE(handled);
    caption->SSendMessage(WM_USER + 2, 0, 0, &handled);  // goes on to the caption
    EXPECT_FALSE(handled);
    SCtrlPart lonely;  // without a handler nothing is called
    lonely.SSendMessage(WM_USER + 1, 0, 0, &handled);
    EXPECT_FALSE(handled);
    // The receivers come off while the parts still exist; destroying the host window afterwards
    // takes the parts with it.
    host.RemoveMsgReceiver(caption);
    host.RemoveMsgReceiver(bottom);
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(ProgramControls, CaptionDoubleClickMaximisesOnlyWithTheMaximiseBox) {
    res.Write("LAYOUT", "cap_host", R"(<SOUI width="200" height="80"><root>
        <captionex name="cap" pos="0,0,-0,@30"/></root></SOUI>)");
    SHostWnd host(L"LAYOUT:cap_host");
    ASSERT_NE(host.Create(), nullptr);
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    SWindow* cap = host.FindChildByName(L"cap");
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(::GetWindowLongPtrW(host.m_hWnd, GWL_STYLE) & WS_MAXIMIZEBOX);  // the toolkit's default

    // The frame and the video window remove the box so that a double-click keeps the size.
    LONG_PTR style = ::GetWindowLongPtrW(host.m_hWnd, GWL_STYLE);
    ::SetWindowLongPtrW(host.m_hWnd, GWL_STYLE, style & ~WS_MAXIMIZEBOX);
    cap->SSendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    // Lets waiting messages run, so that a maximise which was only posted would be noticed as
    // well.
    tk::Pump();
    EXPECT_FALSE(::IsZoomed(host.m_hWnd));

    ::SetWindowLongPtrW(host.m_hWnd, GWL_STYLE, style);
    cap->SSendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    // Polled rather than checked at once, because the window system may report the new state some
    // time later.
    EXPECT_TRUE(tk::PumpUntil([&] { return ::IsZoomed(host.m_hWnd) != FALSE; }, 20000));
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(ProgramControls, CaptionInModeZeroDragsItselfInsideItsParent) {
    res.Write("LAYOUT", "cap_drag", R"(<SOUI width="200" height="80"><root>
        <captionex name="cap" pos="10,10,@50,@20"/></root></SOUI>)");
    SHostWnd host(L"LAYOUT:cap_drag");
    ASSERT_NE(host.Create(), nullptr);
    auto* cap = host.FindChildByName2<SCaptionEx>(L"cap");
    ASSERT_NE(cap, nullptr);
    // In mode 0 the caption moves itself inside the parent instead of moving the window. From
    // (20,15) to (35,25) is 15 right and 10 down, so the rectangle 10,10,60,30 becomes
    // 25,20,75,40.
    cap->SetMode(0);
    cap->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 15));
    cap->SSendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(35, 25));
    cap->SSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(35, 25));
    cap->SSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(80, 60));  // not dragging any more
    EXPECT_EQ(cap->GetWindowRect(), CRect(25, 20, 75, 40));
    // In mode 2 the press is still marked as handled, but the move that follows must leave the
    // rectangle where the first drag put it.
    cap->SetMode(2);  // taken and ignored
    BOOL handled = FALSE;
    cap->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 25), &handled);
    EXPECT_TRUE(handled);
    cap->SSendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 45));
    EXPECT_EQ(cap->GetWindowRect(), CRect(25, 20, 75, 40));
    ::DestroyWindow(host.m_hWnd);
}

// ------------------------------------------------------------------ QR code

TEST_F(ProgramControls, QrCodeDecodesBackToItsTextAndKeepsItsSquare) {
    // Set before the layout is created, because codetext refers to it as @string/applink. The
    // decoded text is compared with this same string.
    tk::App()->SetNamedString(L"applink", L"https://example.invalid/app?id=tovanel&v=2");
    res.Write("LAYOUT", "qr_host", R"(<SOUI width="400" height="200"><root colorBkgnd="#ffffff">
        <ctrlimgcore name="qr" pos="0,0,@200,@200" codetype="qrcode" codetext="@string/applink"/>
        <ctrlimgcore name="wide" pos="200,0,@200,@100" codetype="qr" codetext="wide" keepAspect="1"/>
        </root></SOUI>)");
    SHostWnd host(L"LAYOUT:qr_host");
    ASSERT_NE(host.Create(), nullptr);
    auto* qr = host.FindChildByName2<SCtrlImgCore>(L"qr");
    auto* wide = host.FindChildByName2<SCtrlImgCore>(L"wide");
    ASSERT_TRUE(qr && wide);
    EXPECT_EQ(qr->GetSymbology(), 58);
    ASSERT_FALSE(qr->GetCodeImage().isNull());
    EXPECT_EQ(qr->GetCodeImage().width(), qr->GetCodeImage().height());

    QImage shot = Grab(host);
    QString zbar = QStandardPaths::findExecutable("zbarimg");
    // A machine without the tool fails the test instead of skipping the decoding, but ADD_FAILURE
    // does not leave the function, so the pixel checks below still run.
    if (zbar.isEmpty()) {
        ADD_FAILURE() << "zbarimg (zbar-tools) is needed to decode the code";
    } else {
        // A quiet zone around the symbol, as a reader needs it.
        QImage framed(240, 240, QImage::Format_RGB32);
        // The canvas is 240 wide and high: the 200-pixel code with a white border of 20 on each
        // side.
        framed.fill(Qt::white);
        // The painter is a temporary and ends with this statement, so nothing is still painting on
        // the image when it is saved.
        QPainter(&framed).drawImage(20, 20, shot.copy(0, 0, 200, 200));
        QString path = QString::fromStdString((res.Dir() / "qr.png").string());
        ASSERT_TRUE(framed.save(path));
        QProcess p;
        // With --raw the tool prints the text without its type in front, and -q leaves out the
        // summary. The line end that remains is trimmed before comparing.
        p.start(zbar, {"--raw", "-q", path});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                  QStringLiteral("https://example.invalid/app?id=tovanel&v=2"));
    }

    // keepAspect: the square code sits in the centred 100 x 100 square; the
    // black mask shows left and right of it, and through the dark modules.
    EXPECT_EQ(shot.pixelColor(205, 50), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(395, 50), QColor(Qt::black));
    // The control covers x from 200 to 400 and y from 0 to 100, so the centred square runs from
    // 250 to 350. White pixels there are the light modules of the code.
    int whiteInside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 250; x < 350; ++x) whiteInside += shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_GT(whiteInside, 1000);
    // Counts the strip to the left of the square, which must be mask only. It stops one pixel
    // short of x = 250, so the edge of the code does not matter.
    int whiteOutside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 200; x < 249; ++x) whiteOutside += shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_EQ(whiteOutside, 0);

    // Without keepAspect it stretches over the whole 200 x 100.
    wide->SetAttribute(L"keepAspect", L"FALSE");
    wide->Invalidate();
    shot = Grab(host);
    // Same strip as before: now that the code is stretched across it, light modules must appear
    // there.
    whiteOutside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 200; x < 249; ++x) whiteOutside += shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_GT(whiteOutside, 100);

    // Names are exact; an unknown one leaves the symbology; a mask colour shows through.
    EXPECT_EQ(SCtrlImgCore::SymbologyNameCount(), 112);
    // The result is 0 when the name was found and 1 when it was not. Upper case is not matched,
    // and after an unknown name the symbology set last, 71, is still in force.
    EXPECT_EQ(wide->SetCodeType(L"QRCODE"), 1);
    EXPECT_EQ(wide->SetCodeType(L"datamatrix"), 0);
    EXPECT_EQ(wide->GetSymbology(), 71);
    EXPECT_EQ(wide->SetCodeType(L"nope"), 1);
    EXPECT_EQ(wide->GetSymbology(), 71);
    EXPECT_EQ(SCtrlImgCore::SymbologyByName(L"auspost"), 63);
    EXPECT_EQ(SCtrlImgCore::SymbologyByName(L"vin"), 73);
    EXPECT_EQ(SCtrlImgCore::SymbologyByName(L"upnqrcode"), 143);
    // The alpha value comes last in this notation, so the colour is opaque red. It replaces the
    // black mask and shows wherever the code is dark.
    qr->SetAttribute(L"bkgmask", L"#ff0000ff");
    shot = Grab(host);
    int red = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) red += shot.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_GT(red, 1000);
    // An empty text cannot be encoded: the background only.
    EXPECT_EQ(qr->SetCodeText(L""), 0);
    EXPECT_TRUE(qr->GetCodeImage().isNull());
    shot = Grab(host);
    EXPECT_EQ(shot.pixelColor(100, 100), QColor(Qt::red));
    ::DestroyWindow(host.m_hWnd);
}

// The text is encoded when it is set, with the type known at that moment, and a later type does
// not encode it again. So the first control keeps a square QR code while the second gets a wide
// bar code; in a layout, codetype has to come before codetext.
TEST_F(ProgramControls, CodeTextBeforeCodeTypeUsesTheSymbologyInForce) {
    SCtrlImgCore a, b;
    a.SetAttribute(L"codetext", L"12345");
    a.SetAttribute(L"codetype", L"code128");
    b.SetAttribute(L"codetype", L"code128");
    b.SetAttribute(L"codetext", L"12345");
    ASSERT_FALSE(a.GetCodeImage().isNull());
    ASSERT_FALSE(b.GetCodeImage().isNull());
    EXPECT_EQ(a.GetCodeImage().width(), a.GetCodeImage().height());  // a QR code
    EXPECT_GT(b.GetCodeImage().width(), b.GetCodeImage().height());  // a bar code
}

// ------------------------------------------------------------------ GIF player

TEST_F(ProgramControls, GifPlayerArmsEachFrameWithThePreviousFramesDelay) {
    // Delays are in hundredths of a second, so the frames last 100, 200 and 300 ms. The different
    // values make it visible which frame's delay was used to arm the countdown.
    res.Write("GIF", "three", TinyGif({10, 20, 30}));
    res.Write("GIF", "zero", TinyGif({0, 0}));
    res.WriteImage("PNG", "plain", tk::Sprites({Qt::gray}));
    res.Write("LAYOUT", "gif_host", R"(<SOUI width="100" height="50">
        <skin><gif name="g3" src="GIF:three"/><gif name="g0" src="GIF:zero"/><imglist name="img" src="PNG:plain"/></skin>
        <root><gifplayer name="gp" pos="0,0,@40,@40" skin="g3"/></root></SOUI>)");
    SHostWnd host(L"LAYOUT:gif_host");
    ASSERT_NE(host.Create(), nullptr);
    auto* gp = host.FindChildByName2<SGifPlayer>(L"gp");
    ASSERT_NE(gp, nullptr);
    ASSERT_NE(gp->GetSkin(), nullptr);
    ASSERT_EQ(gp->GetSkin()->GetFrameCount(), 3);
    // Creating the window is not enough to start the player; it joins the timeline only once it is
    // visible, so a hidden one costs no ticks.
    EXPECT_EQ(host.GetTimelineHandlerCount(), 0u);
    ::ShowWindow(host.m_hWnd, SW_SHOW);  // visible when the window opens: it starts
    EXPECT_EQ(host.GetTimelineHandlerCount(), 1u);
    EXPECT_EQ(gp->GetCountdown(), 100);
    EXPECT_EQ(Grab(host).pixelColor(20, 20), QColor(Qt::red));

    // Ticks (10 ms each) until the frame changes; the picture follows on the paint.
    auto ticksToNext = [&] {
        int start = gp->GetFrame(), n = 0;
        // The limit ends the loop if the frame does not change; the result is then 1000 and fails
        // the check instead of hanging the test.
        while (gp->GetFrame() == start && n < 1000) {
            gp->OnNextFrame();
            ++n;
        }
        return n;
    };
    EXPECT_EQ(ticksToNext(), 10);  // frame 0 shows 100 ms
    EXPECT_EQ(gp->GetCountdown(), 100);  // frame 1 armed with frame 0's delay
    EXPECT_EQ(Grab(host).pixelColor(20, 20), QColor(Qt::green));
    // Frame 1 also lasts 100 ms, because it was armed with the delay of frame 0: 100 / 10 = 10
    // ticks. The later frames follow the same rule, with 20 ticks for the 200 of frame 1 and 30
    // for the 300 of frame 2.
    EXPECT_EQ(ticksToNext(), 10);
    EXPECT_EQ(gp->GetCountdown(), 200);  // frame 2 with frame 1's
    EXPECT_EQ(Grab(host).pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(ticksToNext(), 20);
    EXPECT_EQ(gp->GetCountdown(), 300);  // frame 0 with frame 2's
    EXPECT_EQ(gp->GetFrame(), 0);
    // Called for its paint alone; the image is thrown away. The picture catches up with the frame
    // number when the control is painted.
    Grab(host);
    ASSERT_EQ(ticksToNext(), 30);
    ASSERT_EQ(gp->GetFrame(), 1);
    Grab(host);
    // Leaves the countdown partly used, so that a full value after showing the control again
    // proves it was set afresh. It is then 200, the delay of frame 1 itself, not the 100 that
    // armed it while playing.
    gp->OnNextFrame();  // part of the way to the next frame

    // Hidden: no ticks, the frame stays; shown again: the same frame with a fresh countdown.
    gp->SetVisible(FALSE, TRUE);
    EXPECT_EQ(host.GetTimelineHandlerCount(), 0u);
    gp->SetVisible(TRUE, TRUE);
    EXPECT_EQ(host.GetTimelineHandlerCount(), 1u);
    EXPECT_EQ(gp->GetFrame(), 1);
    EXPECT_EQ(gp->GetCountdown(), 200);
    EXPECT_EQ(Grab(host).pixelColor(20, 20), QColor(Qt::green));

    // A delay of 0 counts as 90 ms; an ordinary image skin is refused.
    EXPECT_EQ(gp->SetAttribute(L"skin", L"g0"), S_FALSE);
    EXPECT_EQ(gp->GetFrame(), 0);
    EXPECT_EQ(gp->GetCountdown(), 90);
    // 90 ms at 10 ms a tick is 9 ticks.
    EXPECT_EQ(ticksToNext(), 9);
    SSkinAni* kept = gp->GetSkin();
    EXPECT_EQ(gp->SetAttribute(L"skin", L"img"), S_FALSE);
    EXPECT_EQ(gp->GetSkin(), kept);
    EXPECT_LT(gp->SetAttribute(L"skin", L"no_such_skin"), 0);
    EXPECT_EQ(gp->GetSkin(), kept);
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(ProgramControls, OneFrameGifIsDrawnButNeverTicks) {
    // With one frame there is nothing to change to, so the player must not join the timeline even
    // though its window is shown and its skin has a delay of 50.
    res.Write("GIF", "single", TinyGif({50}));
    res.Write("LAYOUT", "gif_one", R"(<SOUI width="60" height="60">
        <skin><gif name="g1" src="GIF:single"/></skin>
        <root><gifplayer name="gp" pos="0,0" skin="g1"/></root></SOUI>)");
    SHostWnd host(L"LAYOUT:gif_one");
    ASSERT_NE(host.Create(), nullptr);
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    auto* gp = host.FindChildByName2<SGifPlayer>(L"gp");
    EXPECT_EQ(host.GetTimelineHandlerCount(), 0u);
    // The layout gives a position but no size, so the 1 x 1 picture decides the size of the
    // control.
    EXPECT_EQ(gp->GetWindowRect().Width(), 1);  // the skin's size
    EXPECT_EQ(Grab(host).pixelColor(0, 0), QColor(Qt::red));
    ::DestroyWindow(host.m_hWnd);
}

// ------------------------------------------------------------------ icon

TEST_F(ProgramControls, IconIsCentredKeepingItsAspectAndLoadsAtTheScale) {
    res.Write("LAYOUT", "icon_host", R"(<SOUI width="100" height="100"><root colorBkgnd="#ffffff">
        <iconex name="ic" pos="0,0,@40,@40"/><iconex name="logo" pos="50,0,@40,@40" src2="ICON_LOGO:24"/>
        </root></SOUI>)");
    // Drawn at 48 and asked for at 24 in the layout, so the size checks below show that the icon
    // is really scaled.
    QImage logo(48, 48, QImage::Format_ARGB32);
    logo.fill(Qt::blue);
    res.WriteImage("ICON", "ICON_LOGO", logo);
    SHostWnd host(L"LAYOUT:icon_host");
    ASSERT_NE(host.Create(), nullptr);
    auto* ic = host.FindChildByName2<SCtrlIConEx>(L"ic");
    auto* icLogo = host.FindChildByName2<SCtrlIConEx>(L"logo");
    ASSERT_TRUE(ic && icLogo);

    QImage wideIcon(32, 16, QImage::Format_ARGB32);
    wideIcon.fill(Qt::red);
    ic->SetIcon(wideIcon);
    // Centred in the 40 x 40 control: (40 - 32) / 2 = 4 from the left and (40 - 16) / 2 = 12 from
    // the top. The right and bottom edges are exclusive, so (35,27) is the last red pixel and x =
    // 36 is background again.
    EXPECT_EQ(ic->GetIconDrawRect(), CRect(4, 12, 36, 28));
    QImage shot = Grab(host);
    EXPECT_EQ(shot.pixelColor(4, 12), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(35, 27), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(3, 12), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(4, 11), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(36, 20), QColor(Qt::white));
    QImage tallIcon(16, 32, QImage::Format_ARGB32);
    tallIcon.fill(Qt::green);
    ic->SetIcon(tallIcon);
    EXPECT_EQ(ic->GetIconDrawRect(), CRect(12, 4, 28, 36));
    // An icon set from code has no source name, so there is nothing to load it from again when the
    // scale changes.
    EXPECT_TRUE(ic->GetSrc2().IsEmpty());

    struct Case {
        int scale, size;
    };
    // The size follows from the 24 in the layout: 24 * 150 / 100 = 36 and 24 * 125 / 100 = 30.
    // Going from 150 straight to 125 shows that each step starts from 24 and not from the last
    // result.
    for (const Case& c : {Case{100, 24}, Case{150, 36}, Case{125, 30}}) {
        SCOPED_TRACE(c.scale);
        icLogo->SetScale(c.scale);
        EXPECT_EQ(icLogo->GetIcon().size(), QSize(c.size, c.size));
    }
    // Still the unscaled size from src2, whatever scale was set last.
    EXPECT_EQ(icLogo->GetIconSize(), 24);
    icLogo->SetScale(100);
    shot = Grab(host);
    // The control starts at x = 50 and the icon is 24 wide, so the margin is (40 - 24) / 2 = 8 and
    // the first blue pixel is at (58,8).
    EXPECT_EQ(shot.pixelColor(58, 8), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(56, 8), QColor(Qt::white));

    // A code-set icon is not reloaded on a scale change; a missing icon draws nothing.
    ic->SetScale(150);
    EXPECT_EQ(ic->GetIcon().size(), QSize(16, 32));
    icLogo->LoadSrc2(L"NO_SUCH_ICON:24");
    EXPECT_TRUE(icLogo->GetIcon().isNull());
    ::DestroyWindow(host.m_hWnd);
}

// ------------------------------------------------------------------ stars

TEST_F(ProgramControls, StarsFollowTheMouseAndSizeThemselves) {
    res.WriteImage("PNG", "star_off", tk::Sprites({Qt::gray}, 20, 20));
    res.WriteImage("PNG", "star_on", tk::Sprites({Qt::yellow}, 20, 20));
    res.Write("LAYOUT", "stars_host", R"(<SOUI width="200" height="40">
        <skin><imglist name="off" src="PNG:star_off"/><imglist name="on" src="PNG:star_on"/></skin>
        <root colorBkgnd="#ffffff">
        <starsrating name="stars" pos="10,5" starfore="off" starchoose="on" stargap="4" starnums="5" starchoosenums="1"/>
        </root></SOUI>)");
    SHostWnd host(L"LAYOUT:stars_host");
    ASSERT_NE(host.Create(), nullptr);
    auto* stars = host.FindChildByName2<SStarsRating>(L"stars");
    ASSERT_NE(stars, nullptr);
    // Five stars of 20 with four gaps of 4 make 5 * 20 + 4 * 4 = 116 wide and 20 high, so the row
    // placed at (10,5) ends at (126,25).
    EXPECT_EQ(stars->GetWindowRect(), CRect(10, 5, 126, 25));  // 116 x 20
    struct Case {
        int x, chosen;
    };
    // x relative to the row's left edge; 120 is right of the last star.
    for (const Case& c : {Case{0, 1}, Case{23, 1}, Case{24, 2}, Case{119, 5}, Case{120, 5}, Case{47, 2},
                          Case{48, 3}, Case{130, 3}}) {
        SCOPED_TRACE(c.x);
        // A star and the gap after it count as one step of 24: 23 / 24 is 0 and gives star 1,
        // while 24 gives star 2. From 120 on there is no star and the choice stays as it was. The
        // order of the cases matters: 130 comes after 48, so a result of 3 shows that the value
        // was kept, not raised to 5.
        stars->SSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10 + c.x, 10));
        EXPECT_EQ(stars->GetChooseNums(), c.chosen);
    }
    QImage shot = Grab(host);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Samples the centre of each star, at x = 20, 44, 68, 92 and 116. The last case left three
        // stars chosen, so the first three are yellow.
        EXPECT_EQ(shot.pixelColor(10 + i * 24 + 10, 15), i < 3 ? QColor(Qt::yellow) : QColor(Qt::gray));
    }
    EXPECT_EQ(shot.pixelColor(10 + 22, 15), QColor(Qt::white));  // the gap
    ::DestroyWindow(host.m_hWnd);
}

}  // namespace
