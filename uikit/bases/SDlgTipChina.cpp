/*
 * Turns stored texts, callbacks and limits into a running message box. Nothing is built before
 * WM_INITDIALOG: OnInitDialog then looks up the named controls, fills them through Relayout,
 * widens and places the window, and fixes the resulting size. Buttons and keys end the modal loop
 * through EndDialog, whose code DoModal returns. The control pointers are null until that message,
 * so the layout methods test them before use.
 */
#include "uikit/bases/SDlgTipChina.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cmath>

#include "foundation/hooks/ThemeNames.h"
#include "foundation/window/WindowFunctions.h"
#include "uikit/soui/WndTextFunctions.h"

namespace SOUI {

namespace {
// Keys typed anywhere in the box, whichever of its controls has the focus,
// go to the box's accelerators first (Enter, N, Esc).
class BoxKeyFilter : public QObject {
public:
    BoxKeyFilter(SHostWnd* box, QObject* parent) : QObject(parent), m_box(box) {}
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() != QEvent::KeyPress) return false;
        auto* w = qobject_cast<QWidget*>(obj);
        QWidget* top = m_box->GetHostWidget();
        // The filter sits on the application and sees the keys of all its widgets; those outside
        // this box's top-level window pass untouched.
        if (!w || !top || w->window() != top) return false;
        auto* ke = static_cast<QKeyEvent*>(ev);
        // Ctrl and Alt combinations stay with the focused control. Shift is not tested, so Shift+N
        // counts as N.
        if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        // Letters map by offset: Key_N is 13 past Key_A and gives "n". Keys without a mapping
        // leave this empty and are not intercepted.
        SStringW accel;
        int k = ke->key();
        if (k == Qt::Key_Escape) accel = L"esc";
        else if (k == Qt::Key_Return || k == Qt::Key_Enter) accel = L"enter";
        else if (k >= Qt::Key_A && k <= Qt::Key_Z) accel = SStringW(1, static_cast<wchar_t>(L'a' + (k - Qt::Key_A)));
        if (accel.IsEmpty()) return false;
        // True swallows the key; when no accelerator takes it, the focused control still receives
        // it.
        return m_box->OnAccelerator(accel) != FALSE;
    }

private:
    SHostWnd* m_box;
};

SStringW Num(int v) { return SStringW::Fmt(L"%d", v); }
}  // namespace

// The style name is set here because InitFromXml loads the theme styles when the layout is built.
SDlgTipChina::SDlgTipChina() : SDlgBase(L"LAYOUTGLOBAL:XML_TIP") { SetThemeStyleName(::GetThemeName()); }

SDlgTipChina::SDlgTipChina(const SStringW& title, const SStringW& okText, const SStringW& noText) : SDlgTipChina() {
    m_title = title;
    m_okText = okText;
    m_noText = noText;
}

SDlgTipChina::SDlgTipChina(const SStringW& title, const SStringW& line1, const SStringW& line2,
                           const SStringW& imageSkin, const SStringW& okText, const SStringW& noText)
    : SDlgTipChina() {
    m_title = title;
    m_imageSkin = imageSkin;
    m_okText = okText;
    m_noText = noText;
    AddText(line1);
    AddText(line2);
}

// Covers a box whose OnDestroy never ran; otherwise the pointer is already null and the delete
// does nothing.
SDlgTipChina::~SDlgTipChina() { delete m_keyFilter; }

SDlgTipChina& SDlgTipChina::AddText(const SStringW& line) {
    m_lines.push_back(line);
    return *this;
}
SDlgTipChina& SDlgTipChina::SetTitle(const SStringW& title) {
    m_title = title;
    return *this;
}
SDlgTipChina& SDlgTipChina::SetOkText(const SStringW& text) {
    m_okText = text;
    return *this;
}
SDlgTipChina& SDlgTipChina::SetNoText(const SStringW& text) {
    m_noText = text;
    return *this;
}
SDlgTipChina& SDlgTipChina::SetCenter(bool center) {
    m_center = center;
    return *this;
}
SDlgTipChina& SDlgTipChina::SetOkCallback(std::function<bool()> callback) {
    m_onOk = std::move(callback);
    return *this;
}
SDlgTipChina& SDlgTipChina::SetNoCallback(std::function<bool()> callback) {
    m_onNo = std::move(callback);
    return *this;
}
SDlgTipChina& SDlgTipChina::SetUseEdit(bool useEdit) {
    m_useEdit = useEdit;
    return *this;
}
SDlgTipChina& SDlgTipChina::SetMaxLines(int lines) {
    m_maxLines = lines;
    return *this;
}
// DoModal reads this once at its start, so set it before running the box.
SDlgTipChina& SDlgTipChina::SetOwnerMask(bool useMask) {
    m_bUseOwnerMask = useMask;
    return *this;
}
SDlgTipChina& SDlgTipChina::SetTopmost(bool topmost) {
    m_topmost = topmost;
    return *this;
}
// Does nothing until the first layout is complete, since that one reads the stored values anyway.
// AdjustWidth and PlaceWindow are not run again.
SDlgTipChina& SDlgTipChina::SetFlagAndRelayout(int) {
    if (m_initialised) Relayout();
    return *this;
}

BOOL SDlgTipChina::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID) {
    if (dwMsgMapID == 0 && uMsg == WM_INITDIALOG) {
        lResult = OnInitDialog(hWnd, wParam, lParam);
        return TRUE;
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

LRESULT SDlgTipChina::OnInitDialog(HWND hWnd, WPARAM wParam, LPARAM lParam) {
    m_titleName = FindChildByName(L"title_name");
    m_imgTip = FindChildByName(L"img_tip");
    m_wndTip = FindChildByName(L"wnd_tip");
    m_wndBkgnd = FindChildByName(L"wnd_bkgnd");
    m_btnOk = FindChildByName(L"btn_ok");
    m_btnNo = FindChildByName(L"btn_no");
    m_btnClose = FindChildByName(L"btn_close");
    // One filter per box. It has no parent, so OnDestroy or the destructor must delete it while
    // the box it points to still exists.
    if (!m_keyFilter && qApp) {
        m_keyFilter = new BoxKeyFilter(this, nullptr);
        qApp->installEventFilter(m_keyFilter);
    }
    Relayout();
    LRESULT result = 0;
    // Called by hand because ProcessWindowMessage answers WM_INITDIALOG itself and does not pass
    // it on.
    SDlgBase::ProcessWindowMessage(hWnd, WM_INITDIALOG, wParam, lParam, result, 0);  // mask timer, DPI
    // The order matters: the lines must exist before the width is checked, and the width must be
    // final before the box is centred.
    AdjustWidth();
    PlaceWindow();
    m_initialised = true;
    // Later layout passes (a scale change) keep the size computed now.
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    SetAttribute(L"width", Num(rc.right - rc.left) + L"px", TRUE);
    SetAttribute(L"height", Num(rc.bottom - rc.top) + L"px", TRUE);
    if (m_wndBkgnd) m_wndBkgnd->SetAttribute(L"size", L"-2,-2");
    return 0;
}

void SDlgTipChina::OnDestroy() {
    delete m_keyFilter;  // removes itself from the application
    m_keyFilter = nullptr;
    SDlgBase::OnDestroy();
}

SWindow* SDlgTipChina::CreateLine(const SStringW& line) {
    if (line.IsEmpty() || !m_wndTip) return nullptr;
    SStringW align = m_center ? L"align=\"center\"" : L"align=\"left\"";
    // Only the alignment goes into the markup. The text is set afterwards, so characters such as <
    // or & in a line cannot break the XML.
    SStringW xml = SStringW::Fmt(m_useEdit ? L"<edit class=\"cls_tip_txt\" %ls/>" : L"<window class=\"cls_tip_txt\" %ls/>",
                                 align.c_str());
    SWindow* ctrl = m_wndTip->CreateChildren(xml.c_str());
    if (!ctrl) return nullptr;
    ctrl->SetWindowText(line);
    ctrl->SetToolTipText(line);
    return ctrl;
}

void SDlgTipChina::Relayout() {
    if (m_titleName) m_titleName->SetWindowText(m_title);
    if (m_hWnd) ::SetWindowTextW(m_hWnd, m_title.c_str());
    if (m_imgTip) {
        m_imgTip->SetAttribute(L"skin", m_imageSkin);
        if (m_imageSkin.IsEmpty()) m_imgTip->SetAttribute(L"extend", L"0,0,0,0");
    }
    if (!m_wndTip) return;
    if (m_center) m_wndTip->SetAttribute(L"gravity", L"center");
    // Built from empty: a second pass must not add the lines again.
    m_wndTip->DestroyAllChildren();

    // Text is measured at the current scale and converted back to 100 %: 300 pixels at scale 150
    // become 200. The lower bound of 1 keeps the division valid.
    int scale = std::max(1, GetScale());
    int count = m_maxLines > 0 ? m_maxLines : static_cast<int>(m_lines.size());
    int width = 0, height = 0;  // at scale 100
    for (const SStringW& line : m_lines) {
        SWindow* ctrl = CreateLine(line);
        if (!ctrl) continue;
        CRect margin = ctrl->GetStyleMargin(), pad = ctrl->GetStylePadding();
        SIZE text = MeasureTextSize(ctrl, line);
        int w = text.cx + margin.left + margin.right + pad.left + pad.right;
        int h = text.cy + margin.top + margin.bottom + pad.top + pad.bottom;
        // Only the first count lines that produced a control add height, while the width below
        // considers the later ones too.
        if (count > 0) {
            height += h * 100 / scale;
            --count;
        }
        width = std::max(width, w * 100 / scale);
    }
    // -1 leaves the height free. 0 counts as limited once there are lines, but with the height of
    // all of them.
    bool limited = m_maxLines != -1 && m_maxLines < static_cast<int>(m_lines.size());
    bool tooWide = width > m_maxWidth;
    if (limited || tooWide) {
        // With two visible lines of 20 out of five and a width of 950 this gives "800,40"; if only
        // the width is exceeded, "800,-1".
        m_wndTip->SetAttribute(L"size", SStringW::Fmt(L"%d,%d", tooWide ? m_maxWidth : -1, limited ? height : -1));
        m_wndTip->SetAttribute(L"viewSize", L"-2,-1");
    }
    // With no lines, or only empty ones, a line of blanks stands in so the text area still has
    // content; CreateLine refuses only a string of length zero.
    if (m_wndTip->GetChildrenCount() == 0) CreateLine(SStringW(28, L' '));

    auto button = [](SWindow* btn, const SStringW& text) {
        if (!btn) return;
        btn->SetWindowText(text);
        btn->SetToolTipText(text);
        btn->UpdateLayout();
        btn->SetVisible(!text.IsEmpty(), TRUE);
    };
    button(m_btnOk, m_okText);
    button(m_btnNo, m_noText);
}

void SDlgTipChina::AdjustWidth() {
    UpdateLayoutNow();
    SWindow* root = GetRoot();
    if (!root || !m_hWnd) return;
    int scale = GetScale();
    CRect frame = root->GetStyleMargin();
    // Rounds to the nearest pixel, then adds the frame: 320 at scale 133 is 425.6, so 426 plus the
    // left and right margins.
    int minWidth = static_cast<int>(std::floor(m_minContentWidth * scale / 100.0 + 0.5)) + frame.left + frame.right;
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    if (rc.right - rc.left >= minWidth) return;
    SetAttribute(L"width", Num(minWidth) + L"px", TRUE);
    if (SWindow* content = FindChildByName(L"wnd_content")) content->SetAttribute(L"width", L"-2");
    if (m_wndTip) m_wndTip->SetAttribute(L"width", L"-2");
    ::MoveWindow(m_hWnd, rc.left, rc.top, minWidth, rc.bottom - rc.top, TRUE);
    // Lays the controls out for the new width before PlaceWindow and the size fixing that follow.
    UpdateLayoutNow(true);
}

void SDlgTipChina::PlaceWindow() {
    if (!m_hWnd) return;
    HWND parent = ::GetParent(m_hWnd);
    // An owner that is not shown yet gives no useful position, so the box is centred on the
    // monitor instead.
    if (parent && ::IsWindowVisible(parent)) CenterWindowOnWindow(m_hWnd, parent, false, true);
    else CenterWindowOnMonitor(m_hWnd, false, true);
    if (m_topmost) {
        ForceForegroundWindow(m_hWnd);
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
}

void SDlgTipChina::OnOk() {
    // An unset callback counts as consent. It runs while the box is still open, so it can refuse
    // the answer.
    if (m_onOk && !m_onOk()) return;
    EndDialog(1);
}

void SDlgTipChina::OnNo() {
    if (m_onNo && !m_onNo()) return;
    EndDialog(2);
}

// Asks neither callback, so closing cannot be refused.
void SDlgTipChina::OnClose() { EndDialog(kDialogClosed); }

}  // namespace SOUI
