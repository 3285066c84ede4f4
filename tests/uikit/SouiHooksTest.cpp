// What the program plugs into the toolkit and what it reads from it: the
// tooltip factory, the real-window handler, the UI definition (fonts,
// colours, strings, skins, class defaults), translators and the DPI query.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <atomic>
#include <thread>
#include <QWidget>

#include "ToolkitTestSupport.h"
#include "foundation/hooks/MessageBoxPort.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/SMessageBoxPort.h"
#include "uikit/soui/SRealWnd.h"

using namespace SOUI;

namespace {

// The factory and its tips hold this log by reference and write into it, so it has to outlive
// both. Keeping the counts outside them lets a test read the totals after the tips have been
// deleted.
struct TipLog {
    std::vector<SStringW> tips;
    std::vector<CRect> rects;
    int clears = 0;
    std::vector<UINT> relayed;
    int made = 0, destroyed = 0;
};

class RecordingTip : public IToolTip {
public:
    explicit RecordingTip(TipLog& log) : m_log(log) {}
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
    // Text and rectangle are appended together, so tips[i] and rects[i] describe the same call.
    void UpdateTip(const TIPID&, CRect rc, const wchar_t* text, int) override {
        m_log.tips.push_back(text);
        m_log.rects.push_back(rc);
    }
    void ClearTip() override { ++m_log.clears; }
    // Keeps the message number rather than the MSG pointer, so nothing in the log depends on how
    // long the caller's structure lives.
    void RelayEvent(const MSG* msg) override { m_log.relayed.push_back(msg->message); }

private:
    TipLog& m_log;
};

class RecordingTipFactory : public IToolTipFactory {
public:
    explicit RecordingTipFactory(TipLog& log) : m_log(log) {}
    // Returning null leaves the host without a tooltip. The count goes up after that check, so a
    // refused host adds nothing to it. An untitled window passes the check because GetWindowTextW
    // returns 0 for it, which ends the condition early.
    IToolTip* CreateToolTip(HWND host) override {
        wchar_t title[64] = {};
        // A host whose title says so gets none (as the tooltip popup itself does).
        if (::IsWindow(host) && ::GetWindowTextW(host, title, 64) && std::wstring(title) == L"no tip") return nullptr;
        ++m_log.made;
        return new RecordingTip(m_log);
    }
    // Counterpart of CreateToolTip: the tip was made with new there and is deleted here, so a
    // balanced run ends with made equal to destroyed.
    void DestroyToolTip(IToolTip* tip) override {
        ++m_log.destroyed;
        delete tip;
    }

private:
    TipLog& m_log;
};

class SouiHooksTest : public ::testing::Test {
protected:
    void SetUp() override { tk::App(); }
    tk::Resources res;
};

TEST_F(SouiHooksTest, TooltipFactoryGetsTheHostsMouseAndTips) {
    res.Write("LAYOUT", "tips", R"(<SOUI width="200" height="100"><root>
        <button name="btn_close" pos="10,10" size="40,20" tip="关闭"/>
        <window name="plain" pos="60,10" size="40,20"/>
      </root></SOUI>)");
    res.Write("LAYOUT", "notips", R"(<SOUI title="no tip" width="50" height="50"><root/></SOUI>)");
    TipLog log;
    auto* factory = new RecordingTipFactory(log);
    tk::App()->SetToolTipFactory(factory);
    factory->Release();  // the application holds it now
    {
        // The hosts live in an inner scope so that both are gone before the made and destroyed
        // totals are compared below.
        SHostWnd host(L"LAYOUT:tips");
        ASSERT_NE(host.Create(), nullptr);
        ASSERT_NE(host.m_pTipCtrl, nullptr);
        QWidget* btn = host.FindChildByName(L"btn_close")->GetWidget();
        // sendEvent delivers synchronously, so the log can be checked on the next line without
        // running the event loop.
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(btn, &enter);
        ASSERT_EQ(log.tips.size(), 1u);
        EXPECT_EQ(log.tips[0], L"关闭");
        // The tip rectangle is the button's place in the layout, not the pointer position: pos
        // 10,10 plus size 40,20 gives right 50 and bottom 30.
        EXPECT_EQ(log.rects[0], CRect(10, 10, 50, 30));
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 4), QPointF(3, 4), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(btn, &move);
        ASSERT_FALSE(log.relayed.empty());
        EXPECT_EQ(log.relayed.back(), WM_MOUSEMOVE);
        // This control has no tip attribute, so entering it clears the old tip instead of setting
        // a new one.
        QApplication::sendEvent(host.FindChildByName(L"plain")->GetWidget(), &enter);
        EXPECT_EQ(log.clears, 1);

        SHostWnd none(L"LAYOUT:notips");
        ASSERT_NE(none.Create(), nullptr);
        EXPECT_EQ(none.m_pTipCtrl, nullptr);
        ::DestroyWindow(host.m_hWnd);
        ::DestroyWindow(none.m_hWnd);
    }
    // Two hosts were created but one tip was made, since the factory refused the host titled "no
    // tip".
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.destroyed, 1);
    // The factory refers to the local log, so the application must let go of it before this
    // function returns.
    tk::App()->SetToolTipFactory(nullptr);
}

class RecordingRealWndHandler : public IRealWndHandler {
public:
    int created = 0, inits = 0, sizes = 0, destroyed = 0;
    // The handler decides how the native window is made; here it delegates to the control's own
    // CreateNativeChild and passes the handle back.
    HWND OnRealWndCreate(SRealWnd* wnd) override {
        ++created;
        return wnd->CreateNativeChild();
    }
    void OnRealWndDestroy(SRealWnd*) override { ++destroyed; }
    // The comma expression counts the call and then yields FALSE.
    BOOL OnRealWndInit(SRealWnd*) override { return ++inits, FALSE; }
    BOOL OnRealWndSize(SRealWnd*) override { return ++sizes, FALSE; }
};

TEST_F(SouiHooksTest, RealWindowHandlerMakesAndReleasesTheNativeChild) {
    res.Write("LAYOUT", "real", R"(<SOUI width="300" height="200"><root layout="vbox">
        <window size="-2,20"/>
        <realwnd name="real_phone" size="-2,-2" weight="1" margin="2,2,2,2" wndclass="video"/>
      </root></SOUI>)");
    // Unlike the tooltip factory above, the test keeps its own reference until the last line,
    // because it reads the handler's counters after the host window is destroyed.
    auto* handler = new RecordingRealWndHandler;
    tk::App()->SetRealWndHandler(handler);
    {
        SHostWnd host(L"LAYOUT:real");
        ASSERT_NE(host.Create(), nullptr);
        auto* real = host.FindChildByName2<SRealWnd>(L"real_phone");
        ASSERT_NE(real, nullptr);
        HWND hwnd = real->GetRealHwnd();
        ASSERT_TRUE(::IsWindow(hwnd));
        EXPECT_EQ(real->GetWndClass(), L"video");
        EXPECT_EQ(::GetParent(hwnd), host.m_hWnd);
        EXPECT_EQ(handler->created, 1);
        EXPECT_EQ(handler->inits, 1);
        // The native window covers the control's client rectangle.
        QWidget* native = CQtWindowBackend::Instance().GetWidget(hwnd);
        ASSERT_NE(native, nullptr);
        // The spacer takes 20 of the 200 pixels in height and the weighted control gets the other
        // 180. Margins of 2 on each side leave 300-4=296 by 180-4=176. The origin is relative to
        // the widget's Qt parent; measured from the host, the top would be 22.
        EXPECT_EQ(native->geometry(), QRect(2, 2, 296, 176));
        EXPECT_TRUE(native->testAttribute(Qt::WA_NativeWindow));
        ::DestroyWindow(host.m_hWnd);
        // Destroying the host must notify the handler and invalidate the child's handle before
        // DestroyWindow returns, as no events are pumped in between.
        EXPECT_EQ(handler->destroyed, 1);
        EXPECT_FALSE(::IsWindow(hwnd));
    }
    tk::App()->SetRealWndHandler(nullptr);
    handler->Release();
}

TEST_F(SouiHooksTest, UiDefinitionLoadsValuesSkinsAndDefaults) {
    res.WriteImage("PNG", "dot", tk::Sprites({Qt::red}, 4, 4));
    res.Write("VALUES", "string", R"(<string><s name="hello">你好</s><s name="bye" value="再见"/></string>)");
    // The definition refers to values:string and PNG:dot, so both are written before it is loaded.
    // Types are written in upper case and looked up in lower case, so lookup has to ignore case
    // there.
    res.Write("UIDEF", "xml_init", R"(<uidef>
        <font face="DejaVu Sans" size="13"/>
        <string src="values:string"/>
        <color main="#336699" translucent="#11223344"/>
        <skin><imglist name="dot_skin" src="PNG:dot"/></skin>
        <style><class name="cls_def_text" colorText="@color/main"/></style>
        <objattr><text colorText="#010203"/><button font="size:20"/></objattr>
      </uidef>)");
    SApplication* app = tk::App();
    ASSERT_TRUE(app->InitUiDef(L"uidef:xml_init"));
    EXPECT_EQ(app->GetString(L"@string/hello"), L"你好");
    EXPECT_EQ(app->GetString(L"@string/bye"), L"再见");
    // Text without the @string/ prefix comes back unchanged.
    EXPECT_EQ(app->GetString(L"plain"), L"plain");
    EXPECT_EQ(app->GetDefaultFont(100).pixelSize(), 13);
    EXPECT_EQ(app->GetDefaultFont(150).pixelSize(), 20);  // 19.5 rounds up
    EXPECT_NE(app->GetSkin(L"dot_skin", 100), nullptr);

    struct Colour {
        const wchar_t* text;
        COLORREF value;
    };
    // Eight hex digits put alpha last, so #33669980 has alpha 0x80; without alpha the colour is
    // opaque. Three digits are doubled, f becoming ff. Five digits fit no form and give
    // CR_INVALID, as does an unknown colour name.
    const Colour colours[] = {{L"#336699", RGBA(0x33, 0x66, 0x99, 255)}, {L"#33669980", RGBA(0x33, 0x66, 0x99, 0x80)},
                              {L"@color/main", RGBA(0x33, 0x66, 0x99, 255)}, {L"@color/translucent", RGBA(0x11, 0x22, 0x33, 0x44)},
                              {L"RGB(1,2,3)", RGBA(1, 2, 3, 255)}, {L"rgba(1,2,3,4)", RGBA(1, 2, 3, 4)},
                              {L"#fff", RGBA(255, 255, 255, 255)}, {L"#12345", CR_INVALID},
                              {L"@color/none", CR_INVALID}, {L"", CR_INVALID}};
    for (auto& c : colours) EXPECT_EQ(app->GetColor(c.text), c.value) << QString::fromWCharArray(c.text).toStdString();

    // Each control isolates one source of style: t1 has just the objattr default, t2 adds a class
    // that competes with it, and b1 checks that defaults are kept per element type.
    res.Write("LAYOUT", "defs", R"(<SOUI width="100" height="100"><root>
        <text name="t1" pos="0,0" text="@string/hello"/>
        <text name="t2" pos="0,20" class="cls_def_text">inner text</text>
        <button name="b1" pos="0,40"/>
      </root></SOUI>)");
    SHostWnd host(L"LAYOUT:defs");
    ASSERT_NE(host.Create(), nullptr);
    SWindow* t1 = host.FindChildByName(L"t1");
    EXPECT_EQ(t1->GetWindowText(), L"你好");
    EXPECT_EQ(t1->GetStyle().crText[0], RGBA(1, 2, 3, 255));  // objattr default
    SWindow* t2 = host.FindChildByName(L"t2");
    EXPECT_EQ(t2->GetStyle().crText[0], RGBA(0x33, 0x66, 0x99, 255));  // class over default
    EXPECT_EQ(t2->GetWindowText(), L"inner text");
    // The style keeps the font as its attribute text, not as a resolved font.
    EXPECT_EQ(host.FindChildByName(L"b1")->GetStyle().font, L"size:20");
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(SouiHooksTest, TranslatorIsIdentityUntilOneIsInstalled) {
    STranslatorMgr tr;
    EXPECT_EQ(tr.tr(L"提示", L"text"), L"提示");
    pugi::xml_document doc;
    doc.load_string(R"(<language name="en"><context name="text">
        <message><source>提示</source><translation>Notice</translation></message></context></language>)");
    ASSERT_TRUE(tr.InstallTranslator(doc.child("language")));
    EXPECT_EQ(tr.GetLanguage(), L"en");
    EXPECT_EQ(tr.tr(L"提示", L"text"), L"Notice");
    // A translation belongs to its context: the same source under "other" finds no match and falls
    // back to the source text.
    EXPECT_EQ(tr.tr(L"提示", L"other"), L"提示");
    // A default-constructed node is null, and installing from it must report failure.
    EXPECT_FALSE(tr.InstallTranslator(pugi::xml_node()));
}

TEST_F(SouiHooksTest, TimelineTicksRegisteredHandlersOnly) {
    res.Write("LAYOUT", "timeline", R"(<SOUI width="50" height="50"><root/></SOUI>)");
    struct Ticker : ITimelineHandler {
        int ticks = 0;
        SHostWnd* host = nullptr;
        void OnNextFrame() override {
            // Unregisters from inside the callback, so the host must cope with its handler list
            // changing while it delivers a frame.
            if (++ticks == 3) host->UnregisterTimelineHandler(this);
        }
    } a, b;
    // Declared after the tickers, so the host is destroyed first and cannot outlive handlers it
    // still points to.
    SHostWnd host(L"LAYOUT:timeline");
    ASSERT_NE(host.Create(), nullptr);
    // Set before registration because OnNextFrame dereferences host on the third tick.
    a.host = b.host = &host;
    EXPECT_TRUE(host.RegisterTimelineHandler(&a));
    // A second registration is refused; otherwise the handler could tick twice per frame.
    EXPECT_FALSE(host.RegisterTimelineHandler(&a));
    EXPECT_TRUE(host.RegisterTimelineHandler(&b));
    EXPECT_TRUE(tk::PumpUntil([&] { return a.ticks == 3 && b.ticks == 3; }));
    EXPECT_EQ(host.GetTimelineHandlerCount(), 0u);
    // Pumps on after both have left, to show that the count stays at 3.
    tk::Pump(50);
    EXPECT_EQ(a.ticks, 3);
    EXPECT_FALSE(host.UnregisterTimelineHandler(&a));
    ::DestroyWindow(host.m_hWnd);
}

TEST(SouiDpi, ScaleStepsAndOverride) {
    // Values round down to a step of 25 and are held between 100 and 300: 199 gives 175, 96 is
    // raised to 100 and 450 is cut to 300.
    const int cases[][2] = {{96, 100}, {110, 100}, {124, 100}, {125, 125}, {149, 125}, {150, 150},
                            {199, 175}, {299, 275}, {300, 300}, {450, 300}};
    for (auto& c : cases) EXPECT_EQ(NormalizeScale(c[0]), c[1]) << c[0];
    tk::App();
    EXPECT_EQ(GetWindowDpiScale(nullptr), 100);  // offscreen: 96 dpi, or no window
    SetDpiScaleOverride(150);
    EXPECT_EQ(GetWindowDpiScale(nullptr), 150);
    // Zero removes the override. It is process-wide state, so leaving 150 set would change later
    // tests.
    SetDpiScaleOverride(0);
    EXPECT_EQ(GetWindowDpiScale(nullptr), 100);
}

}  // namespace

namespace {

TEST(SouiMessageBox, MessageBoxFmtShowsAModalBoxFromAnyThread) {
    tk::App();
    SOUI::InstallMessageBoxPort();
    std::vector<QString> seen;
    // Closes each box as soon as it shows, after noting its text and caption.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen.push_back(box->windowTitle() + "|" + box->text());
            box->accept();
        }
    });
    closer.start(5);
    // The argument after the flags fills the format, so %lu becomes 7. The call returns once the
    // timer has accepted the box, hence seen already has its entry.
    MessageBoxFmt(nullptr, L"无法加载DLL,%lu", L"提示", MB_OK, 7);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], QString("提示|无法加载DLL,7"));

    // From a worker: the UI thread shows it while the worker waits.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        MessageBoxFmt(nullptr, L"wke api not found %lu", L"wkeInit", MB_OK, 1);
        done = true;
    });
    // The UI thread must pump before it joins. Joining first would block the thread that has to
    // show the box while the worker waits for that box, and neither would finish.
    EXPECT_TRUE(tk::PumpUntil([&] { return done.load(); }));
    worker.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], QString("wkeInit|wke api not found 1"));
    SOUI::InstallMessageBoxPort(false);
}

}  // namespace
