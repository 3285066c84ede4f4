// Keys, characters, the wheel, the focus and the cursor of painted controls:
// what the host routes to which control, the tab order, what a control's
// dialog code claims before accelerators and dialog keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include "ToolkitTestSupport.h"
#include "platform/KeyState.h"
#include "uikit/soui/SCommonCtrls.h"
#include "uikit/soui/SEditCtrls.h"

using namespace SOUI;

namespace {

// A painted control that records the input messages it gets.
class KeyCtl : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"keyctl")
public:
    KeyCtl() { m_focusable = true; }
    struct Msg {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    std::vector<Msg> got;
    UINT dlgCode = 0;
    bool handleWheel = true;
    bool handleKeys = true;
    SHORT shiftDuringKey = 0;

    UINT OnGetDlgCode() const override { return dlgCode; }
    std::vector<Msg> Of(UINT msg) const {
        std::vector<Msg> r;
        for (auto& m : got)
            if (m.msg == msg) r.push_back(m);
        return r;
    }
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        switch (msg) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
            got.push_back({msg, wp, lp});
            if (msg == WM_KEYDOWN) shiftDuringKey = GetKeyState(VK_SHIFT);
            if (!handleKeys) return SWindow::ProcessSwndMessage(msg, wp, lp, result);
            return TRUE;
        case WM_MOUSEWHEEL:
            got.push_back({msg, wp, lp});
            return handleWheel ? TRUE : FALSE;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            got.push_back({msg, wp, lp});
            break;
        }
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
};

// The pointer shows a hand over the left half only.
class HalfHand : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"halfhand")
public:
    BOOL OnSetCursor(const CPoint& pt) override {
        CRect rc = GetWindowRect();
        if (pt.x >= rc.left + rc.Width() / 2) return FALSE;
        SetCursorShape(L"hand");
        return TRUE;
    }
};

const char* kInputForm = R"(<SOUI width="400" height="300">
  <root layout="vbox">
    <button name="btn_a" size="80,24" text="a" accel="n"/>
    <keyctl name="k1" size="100,30"/>
    <keyctl name="k_hidden" size="100,30" visible="0"/>
    <keyctl name="k_off" size="100,30" enable="0"/>
    <text name="plain" size="100,20" text="not focusable"/>
    <edit name="ed" size="120,24" text="x"/>
    <div name="box" size="200,60">
      <keyctl name="k2" pos="0,0,100,30"/>
      <keyctl name="k_inner" pos="100,0,200,30" focusable="0"/>
    </div>
    <halfhand name="hh" size="100,20"/>
    <text name="handtext" size="100,20" cursor="hand" text="link"/>
  </root></SOUI>)";

class InputWnd : public SHostWnd {
public:
    InputWnd() : SHostWnd(L"LAYOUT:input_form") {}
    std::vector<SStringW> cmds;
    bool takeF2 = false;
    int f2Seen = 0;

    BEGIN_MSG_MAP(InputWnd)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

protected:
    EVENT_MAP_BEGIN()
        EVENT_HANDLER(EVT_CMD, OnCmd)
    EVENT_MAP_END2(SHostWnd)
    void OnCmd(EventArgs* e) { cmds.push_back(e->nameFrom); }
    LRESULT OnKeyDown(UINT, WPARAM wp, LPARAM, BOOL& handled) {
        // The window's own map sees keys before the focused control.
        handled = takeF2 && wp == 0x71;
        if (handled) ++f2Seen;
        return 0;
    }
};

// Where Qt would deliver a key typed into the host's window now.
QWidget* KeyTarget(SHostWnd& host) {
    QWidget* top = host.GetHostWidget();
    if (QWidget* f = QApplication::focusWidget(); f && f->window() == top->window()) return f;
    if (QWidget* f = top->focusWidget()) return f;
    return top;
}

void Type(SHostWnd& host, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(KeyTarget(host), &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(KeyTarget(host), &release);
}

void Wheel(SWindow* w, QPoint at, int delta) {
    QWidget* qw = w->GetWidget();
    QWheelEvent e(at, qw->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(qw, &e);
}

class SouiInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::App()->RegisterWindowClass<KeyCtl>();
        tk::App()->RegisterWindowClass<HalfHand>();
        res.Write("LAYOUT", "input_form", kInputForm);
        platform::KeyStateReset();
        ASSERT_NE(host.Create(nullptr, WS_VISIBLE), nullptr);
        host.GetHostWidget()->activateWindow();
        tk::PumpUntil([&] { return QApplication::activeWindow() == host.GetHostWidget(); });
        k1 = host.FindChildByName2<KeyCtl>(L"k1");
        k2 = host.FindChildByName2<KeyCtl>(L"k2");
        ASSERT_TRUE(k1 && k2);
    }
    void TearDown() override {
        if (::IsWindow(host.m_hWnd)) ::DestroyWindow(host.m_hWnd);
        platform::KeyStateReset();
    }
    tk::Resources res;
    InputWnd host;
    KeyCtl* k1 = nullptr;
    KeyCtl* k2 = nullptr;
};

TEST_F(SouiInputTest, KeysAndCharactersReachTheFocusedPaintedControl) {
    // Nothing focused: keys reach no control.
    Type(host, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_TRUE(k1->got.empty());

    k1->SetFocus();
    ASSERT_TRUE(k1->IsFocused());
    ASSERT_EQ(k1->Of(WM_SETFOCUS).size(), 1u);
    Type(host, Qt::Key_A, Qt::ShiftModifier, "A");
    auto downs = k1->Of(WM_KEYDOWN);
    auto chars = k1->Of(WM_CHAR);
    auto ups = k1->Of(WM_KEYUP);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].wp, 0x41u);  // 'A' is the key's virtual code
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(downs[0].lp)), 1u);  // repeat count
    EXPECT_LT(k1->shiftDuringKey, 0);  // the key state is fed before the control sees the key
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wp, static_cast<WPARAM>(L'A'));
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].wp, 0x41u);
    EXPECT_TRUE(HIWORD(static_cast<uintptr_t>(ups[0].lp)) & 0x8000);  // transition: up
    EXPECT_TRUE(k2->got.empty());

    // A character outside the basic plane comes as one character.
    k1->got.clear();
    Type(host, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(U"\U0001F600", 1));
    chars = k1->Of(WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wp, 0x1F600u);

    // Alt makes system keys.
    k1->got.clear();
    Type(host, Qt::Key_X, Qt::AltModifier, "x");
    EXPECT_EQ(k1->Of(WM_SYSKEYDOWN).size(), 1u);
    EXPECT_EQ(k1->Of(WM_KEYDOWN).size(), 0u);

    // The focus moves: the old control learns it, keys follow the new one.
    k2->SetFocus();
    EXPECT_EQ(k1->Of(WM_KILLFOCUS).size(), 1u);
    k1->got.clear();
    Type(host, Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_TRUE(k1->got.empty());
    EXPECT_EQ(k2->Of(WM_CHAR).size(), 1u);

    // A hidden focused control gets nothing.
    k2->got.clear();
    k2->SetVisible(FALSE);
    Type(host, Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_TRUE(k2->Of(WM_KEYDOWN).empty());
}

TEST_F(SouiInputTest, TheWindowsMapAndKeyDownSubscribersSeeKeysFirst) {
    k1->SetFocus();
    host.takeF2 = true;
    Type(host, Qt::Key_F2);
    EXPECT_EQ(host.f2Seen, 1);
    EXPECT_TRUE(k1->Of(WM_KEYDOWN).empty());
    EXPECT_EQ(k1->Of(WM_KEYUP).size(), 1u);  // the map took only the press

    // A plain window hands WM_KEYDOWN to EVT_KEYDOWN subscribers.
    SWindow* plain = host.FindChildByName(L"plain");
    plain->SetAttribute(L"focusable", L"1");
    plain->SetFocus();
    std::vector<UINT> keys;
    plain->subscribeEvent(EVT_KEYDOWN, [&](EventArgs* e) {
        keys.push_back(static_cast<EventKeyDown*>(e)->nChar);
        return true;
    });
    Type(host, Qt::Key_Down);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], 0x28u);
}

TEST_F(SouiInputTest, TabMovesTheFocusInTreeOrderOverVisibleEnabledFocusableControls) {
    auto order = host.GetTabOrder();
    std::vector<SStringW> names;
    for (SWindow* w : order) names.push_back(w->GetName());
    EXPECT_EQ(names, (std::vector<SStringW>{L"btn_a", L"k1", L"ed", L"k2"}));

    // Typed Tabs from wherever Qt has the focus: painted controls and the line edit.
    // Qt gave its first widget (the line edit) the focus on showing; start from none.
    host.SetFocusControl(nullptr);
    EXPECT_EQ(KeyTarget(host), host.GetHostWidget());
    std::vector<SStringW> visited;
    for (int i = 0; i < 5; ++i) {
        Type(host, Qt::Key_Tab);
        ASSERT_NE(host.GetFocusControl(), nullptr);
        visited.push_back(host.GetFocusControl()->GetName());
    }
    EXPECT_EQ(visited, (std::vector<SStringW>{L"btn_a", L"k1", L"ed", L"k2", L"btn_a"}));
    EXPECT_TRUE(k1->Of(WM_KEYDOWN).empty());  // Tab is no key for a control that does not want it

    // At the edit Qt's own widget has the focus; Tab leaves it in our order.
    host.FindChildByName(L"ed")->SetFocus();
    auto* ed = host.FindChildByName2<SEdit>(L"ed");
    EXPECT_EQ(KeyTarget(host), ed->GetEditWidget());
    Type(host, Qt::Key_Tab);
    EXPECT_EQ(host.GetFocusControl(), k2);
    Type(host, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(host.GetFocusControl(), ed);
    Type(host, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(host.GetFocusControl(), k1);

    // Clicking a focusable painted control focuses it; clicking a plain one does not.
    SWindow* plain = host.FindChildByName(L"plain");
    QWidget* qw = plain->GetWidget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), qw->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &press);
    EXPECT_EQ(host.GetFocusControl(), k1);
    qw = k2->GetWidget();
    QMouseEvent press2(QEvent::MouseButtonPress, QPointF(2, 2), qw->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &press2);
    EXPECT_EQ(host.GetFocusControl(), k2);
}

TEST_F(SouiInputTest, TheDialogCodeClaimsKeysBeforeTabAndAccelerators) {
    k1->SetFocus();
    // Without a claim the accelerator "n" wins and the control never sees the press.
    Type(host, Qt::Key_N, Qt::NoModifier, "n");
    EXPECT_EQ(host.cmds, std::vector<SStringW>{L"btn_a"});
    EXPECT_TRUE(k1->Of(WM_KEYDOWN).empty());

    // Characters claimed: the control gets "n", no click.
    k1->dlgCode = SC_WANTCHARS;
    Type(host, Qt::Key_N, Qt::NoModifier, "n");
    EXPECT_EQ(host.cmds.size(), 1u);
    EXPECT_EQ(k1->Of(WM_CHAR).size(), 1u);

    // Tab claimed: the control gets it and keeps the focus.
    k1->dlgCode = SC_WANTTAB;
    k1->got.clear();
    Type(host, Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ(host.GetFocusControl(), k1);
    ASSERT_EQ(k1->Of(WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(k1->Of(WM_KEYDOWN)[0].wp, 0x09u);

    // All keys (the input surface's 0xFFFF): Esc, Enter, arrows and Tab all arrive.
    k1->dlgCode = 0xFFFF;
    k1->got.clear();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Left, Qt::Key_Tab}) Type(host, key);
    std::vector<WPARAM> vks;
    for (auto& m : k1->Of(WM_KEYDOWN)) vks.push_back(m.wp);
    EXPECT_EQ(vks, (std::vector<WPARAM>{0x1B, 0x0D, 0x25, 0x09}));
    EXPECT_EQ(host.GetFocusControl(), k1);
}

TEST_F(SouiInputTest, EscOfADialogClosesItUnlessTheFocusedControlClaimsIt) {
    res.Write("LAYOUT", "input_dlg", R"(<SOUI width="200" height="100"><root>
        <keyctl name="k" pos="0,0,100,30"/></root></SOUI>)");
    class Dlg : public SHostDialog {
    public:
        Dlg() : SHostDialog(L"LAYOUT:input_dlg") {}
        int cancels = 0;

    protected:
        void OnCancel() override {
            ++cancels;
            SHostDialog::OnCancel();
        }
    };
    for (bool claim : {false, true}) {
        Dlg dlg;
        KeyCtl* k = nullptr;
        size_t escSeen = 0;
        QTimer::singleShot(0, [&] {
            k = dlg.FindChildByName2<KeyCtl>(L"k");
            k->SetFocus();
            k->dlgCode = claim ? SC_WANTALLKEYS : 0;
            Type(dlg, Qt::Key_Escape);
            escSeen = k->Of(WM_KEYDOWN).size();
            if (!dlg.cancels) dlg.EndDialog(7);
        });
        int result = dlg.DoModal();
        EXPECT_EQ(result, claim ? 7 : IDCANCEL) << "claim " << claim;
        EXPECT_EQ(escSeen, claim ? 1u : 0u) << "claim " << claim;
    }
}

TEST_F(SouiInputTest, TheWheelGoesToTheControlUnderThePointerAndBubblesUp) {
    k2->SetFocus();
    Wheel(k2, QPoint(5, 6), -120);
    auto wheels = k2->Of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(wheels[0].wp)), 65416u);  // -120 as an unsigned word
    CRect rc = k2->GetWindowRect();
    EXPECT_EQ(GET_X_LPARAM(wheels[0].lp), rc.left + 5);  // host client coordinates
    EXPECT_EQ(GET_Y_LPARAM(wheels[0].lp), rc.top + 6);

    // An unhandled wheel reaches the parents: here a control nested in k1.
    KeyCtl* inner = static_cast<KeyCtl*>(k1->CreateChildren(L"<keyctl name=\"nested\" pos=\"0,0,50,20\"/>"));
    ASSERT_NE(inner, nullptr);
    host.UpdateLayoutNow(true);
    inner->handleWheel = false;
    Wheel(inner, QPoint(1, 1), 120);
    EXPECT_EQ(inner->Of(WM_MOUSEWHEEL).size(), 1u);
    ASSERT_EQ(k1->Of(WM_MOUSEWHEEL).size(), 1u);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(k1->Of(WM_MOUSEWHEEL)[0].wp)), 120u);
}

TEST_F(SouiInputTest, TheCursorFollowsTheControlsAnswer) {
    auto move = [](SWindow* w, QPoint at) {
        QWidget* qw = w->GetWidget();
        QMouseEvent e(QEvent::MouseMove, at, qw->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(qw, &e);
        return qw->testAttribute(Qt::WA_SetCursor) ? qw->cursor().shape() : Qt::BitmapCursor;
    };
    SWindow* text = host.FindChildByName(L"handtext");
    EXPECT_EQ(move(text, QPoint(3, 3)), Qt::PointingHandCursor);
    SWindow* hh = host.FindChildByName(L"hh");
    EXPECT_EQ(move(hh, QPoint(10, 3)), Qt::PointingHandCursor);
    EXPECT_EQ(move(hh, QPoint(90, 3)), Qt::BitmapCursor);  // no cursor of its own: the parent's
    EXPECT_EQ(CursorShapeFromName(L"IDC_SIZEWE"), Qt::SizeHorCursor);
    EXPECT_EQ(CursorShapeFromName(L"nonsense"), Qt::ArrowCursor);
}

}  // namespace
