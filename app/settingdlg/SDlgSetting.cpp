/*
 * Runs the settings window: it fills the controls from the settings object, carries each change
 * back through SettingEditor, and keeps the navigation column and the scrolling page in step.
 * OnInitDialog must run before the base scales the window, since it measures the sections that
 * OnNavClick and OnScroll later convert with the current scale. Wheel turns are caught by an
 * application-wide filter and sent to the page. The adb test answers through a queued callback,
 * and RunSettingDialog saves once the window is gone.
 */
#include "app/settingdlg/SDlgSetting.h"

#include <QApplication>
#include <QEvent>
#include <QWheelEvent>
#include <QWidget>

#include "app/dialogs/SDlgHoverTip.h"
#include "app/setting/MirrorSetting.h"
#include "app/settingdlg/FolderPicker.h"
#include "foundation/hooks/MainDlgPort.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/bases/WinUtilControls.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SEditCtrls.h"
#include "uikit/soui/SScrollView.h"

using namespace SOUI;

namespace {

// Indexed by section number: the order must match the navigation ids, which count up from
// kFirstNavId.
const wchar_t* const kSectionNames[SDlgSetting::kSectionCount] = {L"wnd_mirror", L"wnd_screen", L"wnd_record",
                                                                   L"wnd_file", L"wnd_test"};

SStringW TrText(const wchar_t* text) { return TR(text, L"text"); }

// The window system hands the wheel to the widget under the pointer (a combo
// box would change its selection); this window gives every turn of it to its
// page instead, as WM_MOUSEWHEEL to its own message map.
class WheelToPage : public QObject {
public:
    WheelToPage(QWidget* window, HWND hwnd) : m_window(window), m_hwnd(hwnd) {}

protected:
    // Installed on qApp, so it sees the events of the whole program; other event types and other
    // windows get false and go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        int delta = wheel->angleDelta().y();
        // A sideways turn scrolls the page too. One without any angle is swallowed, so that no
        // combo box acts on it.
        if (delta == 0) delta = wheel->angleDelta().x();
        if (delta == 0) return true;
        // The delta travels in the high word of wParam as 16 bits, so -120 is sent as 0xFF88;
        // lParam carries the pointer's screen position.
        const QPoint at = wheel->globalPosition().toPoint();
        ::SendMessageW(m_hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0u, static_cast<unsigned>(delta & 0xFFFF)),
                       MAKELPARAM(static_cast<unsigned>(at.x()), static_cast<unsigned>(at.y())));
        return true;
    }

private:
    QWidget* m_window;
    HWND m_hwnd;
};

}  // namespace

SDlgSetting::SDlgSetting(MirrorSetting& setting)
    : SDlgBase(L"LAYOUT:XML_SETTINGWND"), m_editor(setting), m_resultContext(std::make_unique<QObject>()) {}

SDlgSetting::~SDlgSetting() {
    // The test's worker ends before the place its result would go.
    m_adbTest.reset();
    m_wheelToPage.reset();
}

BOOL SDlgSetting::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        // Before the base, whose handling scales the window: the sections'
        // places are taken at the layout's own scale.
        if (uMsg == WM_INITDIALOG) OnInitDialog();
        if (uMsg == WM_MOUSEWHEEL && m_scrollView) {
            m_scrollView->SSendMessage(WM_MOUSEWHEEL, wParam, lParam);
            lResult = 0;
            return TRUE;
        }
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void SDlgSetting::OnInitDialog() {
    m_scrollView = FindChildByName2<SScrollView>(L"scroll_setting");
    if (m_scrollView) {
        const CRect page = m_scrollView->GetWindowRect();
        const CPoint scrolled = m_scrollView->GetViewOrigin();
        const int scale = std::max(1, GetScale());
        for (int i = 0; i < kSectionCount; ++i) {
            SWindow* section = FindChildByName(kSectionNames[i]);
            if (!section) continue;
            CRect rc = section->GetWindowRect();
            // Turns window coordinates into page coordinates: with the page's top at 50 and
            // nothing scrolled, a section at 200 lies at 150 in the page, which is kept as 100
            // when the scale is 150.
            rc.OffsetRect(scrolled.x - page.left, scrolled.y - page.top);
            // Kept at 100 %: the scroll handlers convert with the scale of the moment.
            m_sectionRects[i] = CRect(rc.left * 100 / scale, rc.top * 100 / scale, rc.right * 100 / scale,
                                      rc.bottom * 100 / scale);
        }
    }
    CheckNav(m_currentSection, true);

    // The table drives the filling, so a new row there needs no code here. Autostart is set
    // separately below, because it comes from the login entry and not from a table row.
    for (const SettingControl& c : SettingEditor::Controls()) {
        if (c.kind == SettingControl::Check) {
            if (auto* box = FindChildByName2<SCheckBox>(c.control)) box->SetCheck(m_editor.CheckFor(c.control));
        } else if (auto* combo = FindChildByName2<SComboBox>(c.control)) {
            combo->SetCurSel(m_editor.SelectionFor(c.control));
        }
    }
    if (auto* box = FindChildByName2<SCheckBox>(L"check_autostart")) box->SetCheck(m_editor.Setting().autostart);
    ShowOutDir(m_editor.Setting().outdir);
    WinUtil::DisableEditContextMenu(GetRoot());
    // Until this is set, OnComboSelection stores nothing, so filling the combo boxes above cannot
    // write back into the settings.
    m_initialised = true;

    m_hoverTip = SDlgHoverTip::CreateFor(m_hWnd);
    if (QWidget* window = GetHostWidget()) {
        m_wheelToPage = std::make_unique<WheelToPage>(window, m_hWnd);
        qApp->installEventFilter(m_wheelToPage.get());
    }
}

void SDlgSetting::EndDialog(int code) {
    if (m_hoverTip && ::IsWindow(m_hoverTip)) ::DestroyWindow(m_hoverTip);
    m_hoverTip = nullptr;
    // Destroying the filter object also takes it off qApp, so no wheel turn is sent to a window
    // that is closing.
    m_wheelToPage.reset();
    SDlgBase::EndDialog(code);
}

void SDlgSetting::CheckNav(int section, bool check) {
    if (SWindow* nav = FindChildByID(kFirstNavId + section)) nav->SetCheck(check ? TRUE : FALSE);
}

// Receives the command events that no named entry of the event map took, hence the id check; the
// rest bubble up.
void SDlgSetting::OnNavClick(EventArgs* evt) {
    const int id = evt->idFrom;
    if (id < kFirstNavId || id >= kFirstNavId + kSectionCount || !m_scrollView) {
        evt->bubbleUp = true;  // not a navigation button
        return;
    }
    // Works as the section index because the ids start at a multiple of ten: 12 gives section 2.
    const int section = id % 10;
    // The inverse of the conversion in OnScroll. A section top of 400 at scale 150 gives (400 -
    // 30) * 150 / 100 = 555.
    const int y = (m_sectionRects[section].top - kSectionTopGap) * GetScale() / 100;
    m_scrollView->SetViewOrigin(CPoint(m_scrollView->GetViewOrigin().x, y));
}

void SDlgSetting::OnScroll(EventArgs* evt) {
    auto* scroll = static_cast<EventScroll*>(evt);
    if (!scroll->bVertical) return;
    // Back to 100 %, measured at the line where OnNavClick places a section's top: 555 at scale
    // 150 gives 370 + 30 = 400.
    const int y = scroll->nPos * 100 / std::max(1, GetScale()) + kSectionTopGap;
    // Between two sections the current one stays marked; where two touch, the later one wins
    // because the loop goes on.
    int section = m_currentSection;
    for (int i = 0; i < kSectionCount; ++i) {
        if (m_sectionRects[i].top <= y && y <= m_sectionRects[i].bottom) section = i;
    }
    if (section == m_currentSection) return;
    CheckNav(m_currentSection, false);
    m_currentSection = section;
    CheckNav(section, true);
}

// Handles the selection change of every combo box in the window; names without a table row bubble
// up.
void SDlgSetting::OnComboSelection(EventArgs* evt) {
    if (!SettingEditor::FindControl(evt->nameFrom.c_str())) {
        evt->bubbleUp = true;
        return;
    }
    if (!m_initialised) return;
    if (!WinUtil::CheckComboSel(evt)) return;
    m_editor.StoreSelection(evt->nameFrom.c_str(), static_cast<EventCBSelChange*>(evt)->nCurSel);
}

bool SDlgSetting::IsChecked(const wchar_t* name) const {
    SWindow* w = FindChildByName(name);
    return w && w->IsChecked();
}

void SDlgSetting::OnFullRender() { m_editor.StoreCheck(L"check_fullrender", IsChecked(L"check_fullrender")); }

void SDlgSetting::OnAutoWifiAdb() { m_editor.StoreCheck(L"check_autowifiadb", IsChecked(L"check_autowifiadb")); }

void SDlgSetting::OnAutoStart() {
    const bool wanted = IsChecked(L"check_autostart");
    const SettingEditor::AutoStartResult result = m_editor.ApplyAutoStart(wanted, SettingEditor::AutoStartCommand());
    // On success the box already shows the wanted state, so only a failure needs work.
    if (!result.failed) return;
    // The box shows what a login will really find.
    if (auto* box = FindChildByName2<SCheckBox>(L"check_autostart")) box->SetCheck(result.enabled);
    Tell(L"错误", kAutoStartFailedText);
}

void SDlgSetting::ShowOutDir(const std::wstring& path) {
    if (SWindow* edit = FindChildByName(L"edit_outdir")) {
        edit->SetWindowText(path.c_str());
        edit->SetToolTipText(path.c_str());
    }
}

void SDlgSetting::OnSelectFolder() {
    std::vector<std::wstring> paths;
    // The result can be ignored: a cancelled or failed pick adds no folder, and StorePickedFolders
    // returns nothing for an empty list.
    PickFolders(m_hWnd, true, std::wstring(), paths);
    if (std::optional<std::wstring> folder = m_editor.StorePickedFolders(paths)) ShowOutDir(*folder);
}

// Serves both focus events: the sender's check state is on while it has the focus.
void SDlgSetting::OnOutDirFocus(EventArgs* evt) {
    if (evt->sender) evt->sender->SetCheck(evt->GetID() == EVT_SETFOCUS);
}

void SDlgSetting::OnHelpHover(EventArgs* evt) {
    if (!m_hoverTip || !::IsWindow(m_hoverTip) || !evt->sender) return;
    const CRect mark = evt->sender->GetWindowRect();
    // The hint is a window of its own, so the mark's client position must become a screen
    // position. The lift scales too: 15 at scale 200 is 30 pixels.
    POINT topRight{mark.right, mark.top};
    ::ClientToScreen(m_hWnd, &topRight);
    ::SetWindowPos(m_hoverTip, m_hWnd, topRight.x, topRight.y - GetScale() * kHoverTipLift / 100, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOACTIVATE);
}

void SDlgSetting::OnHelpLeave(EventArgs*) {
    if (m_hoverTip && ::IsWindow(m_hoverTip)) ::ShowWindow(m_hoverTip, SW_HIDE);
}

void SDlgSetting::OnTestAdbAddress() {
    // Created at the first test and kept for later ones.
    if (!m_adbTest) m_adbTest = std::make_unique<AdbAddressTest>(m_resultContext.get(), kAdbTestTimeoutMs);
    SWindow* edit = FindChildByName(L"edit_adbaddr");
    const std::wstring address = edit ? edit->GetWindowText().c_str() : L"";
    // One test at a time: the button waits for the answer.
    if (!m_adbTest->Start(address, [this](AdbAddressTest::Result r) { OnAdbTestResult(r); })) return;
    // Disabling after Start is in order even for a refused address: its answer is queued, so
    // OnAdbTestResult enables the button only after this line has run.
    if (SWindow* button = FindChildByName(L"btn_adbaddr")) button->EnableWindow(FALSE, TRUE);
}

void SDlgSetting::OnAdbTestResult(AdbAddressTest::Result result) {
    // An answer that comes after the window closed has no one to tell.
    if (!m_hWnd || !::IsWindow(m_hWnd) || !IsModalRunning()) return;
    // Enabled before the message box, which blocks until the user closes it.
    if (SWindow* button = FindChildByName(L"btn_adbaddr")) button->EnableWindow(TRUE, TRUE);
    const bool ok = result == AdbAddressTest::Result::Connected;
    Tell(ok ? L"提示" : L"错误", AdbAddressTest::ResultText(result));
    // The device page looks for the phone that just connected.
    if (ok) ::PostMessageW(GetMainDlg()->GetHwnd(), kDeviceChangeMessage, kDevNodesChanged, 0);
}

void SDlgSetting::Tell(const wchar_t* title, const wchar_t* line) {
    SDlgTipChina box(TrText(title), TrText(L"确认"), SStringW());
    box.AddText(TrText(line));
    box.DoModal(CMgrModalStack::Instance()->GetTopWindow());
}

int RunSettingDialog(MirrorSetting& setting, HWND owner, bool* saveOk) {
    int result;
    {
        // The inner block destroys the window, and with it joins a running adb test, before the
        // settings are saved.
        SDlgSetting dlg(setting);
        result = dlg.DoModal(owner);
    }
    const bool saved = SettingEditor(setting).SaveOnClose();
    if (saveOk) *saveOk = saved;
    return result;
}
