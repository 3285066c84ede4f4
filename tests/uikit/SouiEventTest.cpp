// Events from controls to subscribers and host event maps, control messages
// with a handled flag, modal dialogs with their results, accelerators.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include "ToolkitTestSupport.h"
#include "uikit/soui/SCommonCtrls.h"
#include "uikit/soui/SEditCtrls.h"

using namespace SOUI;

namespace {

// Feeds made-up Qt mouse and key events to controls and checks who hears of them. Events are
// delivered before the sending call returns, so results can be checked on the next line. A
// control's event goes to its subscribers first and reaches the host's event map if none of them
// returns true. The tests share one layout, which the fixture registers before a host is created
// from it: FormWnd records what its map receives, while FormDlg ends itself with a code that
// DoModal hands back.
void Click(SWindow* w) {
    QWidget* qw = w->GetWidget();
    ASSERT_NE(qw, nullptr);
    QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, qw->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(qw, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, qw->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(qw, &release);
}

// The key goes to the host's widget and not to a control, since the host is what turns it into an
// accelerator or a cancel.
void Key(SHostWnd& host, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(host.GetHostWidget(), &press);
}

// Tests depend on these values: id 1 makes btn_ok end a dialog with IDOK, accel "n" leads to
// btn_no, and curSel counts from 0, so "two" is selected at first.
const char* kForm = R"(<SOUI width="300" height="200">
  <root layout="vbox">
    <button name="btn_go" size="80,30" text="go"/>
    <button name="btn_ok" id="1" size="80,30" text="ok"/>
    <button name="btn_no" size="80,30" text="no" accel="n"/>
    <edit name="ed" size="200,24" text="abc"/>
    <combobox name="cbx" size="120,24" curSel="1">
      <items><item text="one" data="11"/><item text="two" data="22"/><item text="三"/></items>
    </combobox>
    <check name="chk" size="120,24" text="check me"/>
  </root></SOUI>)";

// A host with an event map that records what reaches it.
class FormWnd : public SHostWnd {
public:
    FormWnd() : SHostWnd(L"LAYOUT:event_form") {}
    std::vector<SStringW> cmds;
    int selChanges = 0;

protected:
    // The named entry takes selection changes from cbx alone, while the second takes EVT_CMD from
    // whichever control sent it. What matches neither goes on to SHostWnd.
    EVENT_MAP_BEGIN()
        EVENT_NAME_HANDLER(L"cbx", EVT_CB_SELCHANGE, OnSel)
        EVENT_HANDLER(EVT_CMD, OnCmd)
    EVENT_MAP_END2(SHostWnd)

    void OnCmd(EventArgs* e) { cmds.push_back(e->nameFrom); }
    void OnSel(EventArgs*) { ++selChanges; }
};

class FormDlg : public SHostDialog {
public:
    FormDlg() : SHostDialog(L"LAYOUT:event_form") {}
    // Has to end the dialog, directly or through a control, or DoModal does not return. Set it
    // before DoModal.
    std::function<void(FormDlg&)> onInit;

    BEGIN_MSG_MAP(FormDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
        CHAIN_MSG_MAP(SHostDialog)
    END_MSG_MAP()

protected:
    EVENT_MAP_BEGIN()
        EVENT_NAME_COMMAND(L"btn_no", OnNo)
    EVENT_MAP_END2(SHostDialog)

    void OnNo() { EndDialog(2); }
    LRESULT OnInit(UINT, WPARAM, LPARAM, BOOL&) {
        // The zero timer puts the hook off until WM_INITDIALOG has returned and the modal loop is
        // turning. With the host widget as context, the call is dropped if that widget dies first,
        // so a stale this is not used.
        if (onInit) QTimer::singleShot(0, GetHostWidget(), [this] { onInit(*this); });
        return 0;
    }
};

class SouiEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object comes first because Qt widgets cannot be created without it.
        tk::App();
        res.Write("LAYOUT", "event_form", kForm);
    }
    tk::Resources res;
};

TEST_F(SouiEventTest, ClicksReachSubscribersThenTheHostMap) {
    FormWnd host;
    ASSERT_NE(host.Create(), nullptr);
    SWindow* go = host.FindChildByName(L"btn_go");
    ASSERT_NE(go, nullptr);

    // Nobody subscribed: the host's map sees the command.
    Click(go);
    ASSERT_EQ(host.cmds.size(), 1u);
    EXPECT_EQ(host.cmds[0], L"btn_go");

    // A subscriber that handles it keeps it from the host.
    int seen = 0;
    go->subscribeEvent(EVT_CMD, [&](EventArgs* e) {
        EXPECT_EQ(e->Sender(), go);
        ++seen;
        return true;
    });
    Click(go);
    EXPECT_EQ(seen, 1);
    // Still the one entry from the first click: returning true stopped the second on its way to
    // the map.
    EXPECT_EQ(host.cmds.size(), 1u);

    // Muted: nothing at all.
    go->SetEventMute(TRUE);
    Click(go);
    go->SetEventMute(FALSE);
    EXPECT_EQ(seen, 1);

    // A press that is released outside the control is no click.
    QWidget* qw = go->GetWidget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(qw, &press);
    // Sent to the same widget although the point lies outside it, as Qt does for a real drag,
    // where the pressed widget keeps the mouse until release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(500, 500), QPointF(500, 500), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(qw, &release);
    EXPECT_EQ(seen, 1);
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(SouiEventTest, EditComboAndCheckReportUserChangesOnly) {
    FormWnd host;
    ASSERT_NE(host.Create(), nullptr);
    auto* ed = host.FindChildByName2<SEdit>(L"ed");
    auto* cbx = host.FindChildByName2<SComboBox>(L"cbx");
    auto* chk = host.FindChildByName2<SCheckBox>(L"chk");
    ASSERT_TRUE(ed && cbx && chk);

    std::vector<SStringW> texts;
    ed->subscribeEvent(EVT_RE_NOTIFY, [&](EventArgs* e) {
        EXPECT_EQ(static_cast<EventRENotify*>(e)->iNotify, EN_CHANGE);
        // The control already holds the new text when the notification arrives.
        texts.push_back(ed->GetWindowText());
        return true;
    });
    auto* line = dynamic_cast<QLineEdit*>(ed->GetEditWidget());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QString("abc"));
    // Moves the cursor to the end without selecting, so the insert appends; with a selection it
    // would replace text.
    line->end(false);
    line->insert("d");  // typed
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"abcd");
    ed->SetEventMute(TRUE);
    // Muting hides the notification but not the change itself: texts keeps one entry while the
    // control reads "quiet".
    ed->SetWindowText(L"quiet");
    ed->SetEventMute(FALSE);
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(ed->GetWindowText(), L"quiet");

    // The layout's items and selection; SetCurSel is silent, a pick is not.
    EXPECT_EQ(cbx->GetCount(), 3);
    EXPECT_EQ(cbx->GetCurSel(), 1);
    EXPECT_EQ(cbx->GetLBText(2), L"三");
    EXPECT_EQ(cbx->GetItemData(0), 11);
    EXPECT_TRUE(cbx->SetCurSel(2));
    // Three items give the valid indexes 0 to 2. The refused call leaves item 2 selected.
    EXPECT_FALSE(cbx->SetCurSel(3));
    EXPECT_EQ(host.selChanges, 0);
    // Going from 2 to 0 is a real change; Qt sends no signal when the index stays the same.
    cbx->GetComboWidget()->setCurrentIndex(0);  // what the user's pick does
    EXPECT_EQ(host.selChanges, 1);
    EXPECT_EQ(cbx->GetWindowText(), L"one");

    EXPECT_FALSE(chk->GetCheck());
    auto* box = chk->GetWidget()->findChild<QAbstractButton*>();
    ASSERT_NE(box, nullptr);
    box->click();
    EXPECT_TRUE(chk->GetCheck());
    EXPECT_NE(std::find(host.cmds.begin(), host.cmds.end(), SStringW(L"chk")), host.cmds.end());
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(SouiEventTest, AHandlerMayDestroyTheWindowItRunsIn) {
    // A close button's handler destroys the host while the click is still
    // being delivered to the button (checked for use after free in the ASan run).
    FormWnd host;
    ASSERT_NE(host.Create(), nullptr);
    // Copied beforehand so that the handler and the later check have the handle whatever becomes
    // of host.m_hWnd.
    HWND hwnd = host.m_hWnd;
    SWindow* go = host.FindChildByName(L"btn_go");
    go->subscribeEvent(EVT_CMD, [&](EventArgs*) {
        ::DestroyWindow(hwnd);
        return true;
    });
    Click(go);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(host.GetRoot(), nullptr);
    // Lets deletions that Qt put off until the event loop run happen inside the test, where a late
    // access would show.
    tk::Pump(20);

    // A control that removes itself from its own click.
    FormWnd again;
    ASSERT_NE(again.Create(), nullptr);
    SWindow* no = again.FindChildByName(L"btn_no");
    no->subscribeEvent(EVT_CMD, [&](EventArgs* e) {
        // The pointer no is dead after this call, so the check below searches by name.
        e->Sender()->GetParent()->DestroyChild(e->Sender());
        return true;
    });
    Click(no);
    EXPECT_EQ(again.FindChildByName(L"btn_no"), nullptr);
    tk::Pump(20);
    ::DestroyWindow(again.m_hWnd);
}

TEST_F(SouiEventTest, ControlMessagesTellWhetherTheyWereHandled) {
    class Probe : public SWindow {
    public:
        int timers = 0;
        SOUI_MSG_MAP_BEGIN()
            SOUI_MSG_HANDLER_EX(WM_USER + 7, OnUser)
            MSG_WM_TIMER_EX(OnTimer)
        SOUI_MSG_MAP_END(SWindow)
        LRESULT OnUser(UINT, WPARAM wp, LPARAM) {
            // The result is 42 in both cases; the flag alone tells the sender whether the message
            // was taken.
            if (wp == 0) SetMsgHandled(FALSE);  // passes it on (nobody else takes it)
            return 42;
        }
        void OnTimer(UINT id) {
            ++timers;
            // Stops the timer from inside its own callback, which must hold even while a tick is
            // being delivered.
            if (timers == 3) KillTimer(id);
        }
    };
    FormWnd host;
    ASSERT_NE(host.Create(), nullptr);
    // Created with new and not deleted here, because it joins the root's children.
    auto* probe = new Probe;
    host.GetRoot()->InsertChild(probe);
    BOOL handled = FALSE;
    EXPECT_EQ(probe->SSendMessage(WM_USER + 7, 1, 0, &handled), 42);
    EXPECT_TRUE(handled);
    // The flag is still TRUE from the call before, so reading FALSE proves that it was written.
    probe->SSendMessage(WM_USER + 7, 0, 0, &handled);
    EXPECT_FALSE(handled);
    probe->SSendMessage(WM_USER + 8, 0, 0, &handled);
    EXPECT_FALSE(handled);

    ASSERT_TRUE(probe->SetTimer(5, 5));
    EXPECT_TRUE(tk::PumpUntil([&] { return probe->timers == 3; }));
    // At 5 ms a tick, 40 ms would leave room for about eight more if KillTimer had not worked.
    tk::Pump(40);
    EXPECT_EQ(probe->timers, 3);
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(SouiEventTest, ModalDialogReturnsItsCode) {
    FormWnd owner;
    ASSERT_NE(owner.Create(), nullptr);
    ::ShowWindow(owner.m_hWnd, SW_SHOW);

    struct Case {
        const char* what;
        std::function<void(FormDlg&)> act;
        int code;
    };
    // Each row ends the dialog another way. The accelerator gives 2 because it triggers btn_no and
    // so ends in OnNo, like the row above it.
    const Case cases[] = {
        {"button with id 1", [](FormDlg& d) { Click(d.FindChildByName(L"btn_ok")); }, IDOK},
        {"event map", [](FormDlg& d) { Click(d.FindChildByName(L"btn_no")); }, 2},
        {"accelerator n", [](FormDlg& d) { Key(d, Qt::Key_N); }, 2},
        {"Esc", [](FormDlg& d) { Key(d, Qt::Key_Escape); }, IDCANCEL},
        {"EndDialog", [](FormDlg& d) { d.EndDialog(77); }, 77},
    };
    for (const Case& c : cases) {
        FormDlg dlg;
        bool ownerDisabled = false;
        dlg.onInit = [&](FormDlg& d) {
            // Recorded while the dialog runs, since the owner is enabled again by the time DoModal
            // returns.
            ownerDisabled = !::IsWindowEnabled(owner.m_hWnd);
            EXPECT_TRUE(d.IsModalRunning());
            c.act(d);
        };
        EXPECT_EQ(dlg.DoModal(owner.m_hWnd), c.code) << c.what;
        EXPECT_TRUE(ownerDisabled) << c.what;
        EXPECT_TRUE(::IsWindowEnabled(owner.m_hWnd)) << c.what;
        EXPECT_FALSE(::IsWindow(dlg.m_hWnd)) << c.what;
    }
    // A dialog object runs again after it ended.
    FormDlg again;
    again.onInit = [](FormDlg& d) { d.EndDialog(5); };
    EXPECT_EQ(again.DoModal(owner.m_hWnd), 5);
    // Without an owner there is no window to disable, and the same object still runs a third time.
    EXPECT_EQ(again.DoModal(nullptr), 5);
    ::DestroyWindow(owner.m_hWnd);
}

}  // namespace
