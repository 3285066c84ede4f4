#include "uikit/bases/SDlgBase.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <functional>
#include <QWidget>

#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/X11Stacking.h"

namespace SOUI {

namespace {
// Calls back when the watched owner window is shown.
class OwnerShowWatch : public QObject {
public:
    explicit OwnerShowWatch(std::function<void()> shown) : m_shown(std::move(shown)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // Once the window layer has taken the owner as shown.
        if (e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { m_shown(); });
        return false;
    }

private:
    std::function<void()> m_shown;
};
}  // namespace

SDlgBase::SDlgBase(const wchar_t* layoutName) : SHostDialog(layoutName), m_parts(this) {}

SDlgBase::~SDlgBase() { DropMask(); }

CMessageLoop* SDlgBase::GetMsgLoop() {
    return m_inModalLoop ? &m_modalLoop : SApplication::getSingleton().GetMsgLoop();
}

BOOL SDlgBase::InitFromXml(pugi::xml_node xmlNode) {
    m_parts.LoadThemeStyles(xmlNode);
    return SHostDialog::InitFromXml(xmlNode);
}

int SDlgBase::OnCreate(CREATESTRUCTW* cs) {
    int result = SHostDialog::OnCreate(cs);
    if (result == 0) {
        m_created = true;
        m_parts.ReplaceTooltip(GetMsgLoop());
    }
    return result;
}

void SDlgBase::OnDestroy() {
    m_parts.RemoveTooltip(GetMsgLoop());
    SHostDialog::OnDestroy();
}

CRect SDlgBase::OwnerMaskRect(HWND owner, OwnerFrameInfo* info) {
    bool answered = false;
    ::SendMessageW(owner, UM_QUERY_OWNER_FRAME, reinterpret_cast<WPARAM>(&answered), reinterpret_cast<LPARAM>(info));
    RECT r{};
    ::GetWindowRect(owner, &r);
    CRect rc(r);
    if (info->hasMargins) {
        rc.InflateRect(RECT{info->marginLeft, info->marginTop, info->marginRight, info->marginBottom});
    } else if (!(::GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_LAYERED) && !answered) {
        rc.InflateRect(kMaskFrame, kMaskFrame);
    }
    return rc;
}

void SDlgBase::FollowOwner() {
    if (!m_mask || !m_mask->m_hWnd || !::IsWindow(m_owner)) return;
    OwnerFrameInfo info;
    CRect want = OwnerMaskRect(m_owner, &info);
    RECT now{};
    ::GetWindowRect(m_mask->m_hWnd, &now);
    if (CRect(now) != want)
        ::SetWindowPos(m_mask->m_hWnd, nullptr, want.left, want.top, want.Width(), want.Height(), SWP_NOZORDER);
}

bool SDlgBase::MakeMask() {
    if (m_mask) return true;
    const HWND owner = m_owner;
    if (!owner || !::IsWindow(owner) || !::IsWindowVisible(owner)) return false;
    OwnerFrameInfo info;
    CRect rc = OwnerMaskRect(owner, &info);
    auto mask = std::make_shared<SDlgBaseWnd>(L"LAYOUTGLOBAL:dlg_mask");
    if (!mask->Create(owner, WS_CLIPCHILDREN | WS_TABSTOP, 0, rc.left, rc.top, rc.Width(), rc.Height())) return false;
    if (info.cornerX != -1 || info.cornerY != -1) {
        if (SWindow* bg = mask->FindChildByName(L"bg_mask"))
            bg->SetAttribute(L"round", SStringW::Fmt(L"%d,%d", info.cornerX, info.cornerY));
    }
    m_mask = mask;
    // Never activated nor listed by a window manager; kept above the owner
    // and below the dialog, which is transient for it.
    MarkOwnerCover(mask->GetHostWidget());
    ::ShowWindow(mask->m_hWnd, SW_SHOWNOACTIVATE);
    ::EnableWindow(owner, FALSE);
    ::EnableWindow(mask->m_hWnd, FALSE);
    return true;
}

void SDlgBase::DropMask() {
    if (!m_mask) return;
    std::shared_ptr<SDlgBaseWnd> mask = std::move(m_mask);
    if (mask->m_hWnd && ::IsWindow(mask->m_hWnd)) {
        ::ShowWindow(mask->m_hWnd, SW_HIDE);
        ::DestroyWindow(mask->m_hWnd);
    }
}

int SDlgBase::DoModal(HWND owner) {
    CMgrModalStack* stack = CMgrModalStack::Instance();
    stack->PushDlg(this);
    // Who had the keyboard focus: the owner's window and the control in it.
    bool ownerHadFocus = owner && ::GetFocus() == owner;
    QPointer<QWidget> focusWidget = ownerHadFocus ? QApplication::focusWidget() : nullptr;

    HWND realOwner = owner;
    if (m_bUseOwnerMask && owner && owner != ::GetDesktopWindow()) {
        m_owner = owner;
        if (MakeMask()) {
            owner = m_mask->m_hWnd;
        } else if (QWidget* ownerWidget = CQtWindowBackend::Instance().GetWidget(owner)) {
            // An owner that is not shown yet gets its mask the moment it shows,
            // so that every dialog covers its owner the same way.
            m_ownerShowWatch = std::make_unique<OwnerShowWatch>([this] {
                if (!m_inModalLoop || !MakeMask() || !m_hWnd) return;
                // The dialog now belongs to the mask, as one made after the
                // mask does: a window manager keeps it above the mask.
                ::SetParent(m_hWnd, m_mask->m_hWnd);
                ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            });
            ownerWidget->installEventFilter(m_ownerShowWatch.get());
        }
    }

    m_created = false;
    m_inModalLoop = true;
    int result = SHostDialog::DoModal(owner);
    m_inModalLoop = false;
    m_ownerShowWatch.reset();

    if (!m_created) {
        // The window never existed, so EndDialog never ran: undo the push.
        stack->RemoveDlg(this);
        result = -1;
    }
    // Also when the loop ended without EndDialog (a quit): nothing stays blocked.
    stack->RemoveDlg(this);
    if (m_mask) {
        DropMask();
        if (::IsWindow(realOwner)) {
            ::SetForegroundWindow(realOwner);
            ::EnableWindow(realOwner, TRUE);
        }
    }
    if (ownerHadFocus && ::IsWindow(realOwner)) {
        if (focusWidget && focusWidget->isEnabled()) focusWidget->setFocus(Qt::OtherFocusReason);
        else ::SetFocus(realOwner);
    }
    m_owner = nullptr;
    return result;
}

void SDlgBase::EndDialog(int code) {
    if (m_mask && m_hWnd) ::KillTimer(m_hWnd, kMaskFollowTimerId);
    CMgrModalStack::Instance()->RemoveDlg(this);
    SHostDialog::EndDialog(code);
}

int SDlgBase::DoModalAuto() {
    CMgrModalStack* stack = CMgrModalStack::Instance();
    HWND owner = stack->GetTopWindow();
    if (owner == ::GetDesktopWindow() && !stack->GetWindows().empty()) owner = stack->GetWindows().back();
    return DoModal(owner);
}

int SDlgBase::Recall() {
    EndDialog(kDialogRecalled);
    return kDialogRecalled;
}

BOOL SDlgBase::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
    if (dwMsgMapID != 0) return FALSE;
    lResult = 0;
    switch (uMsg) {
    case WM_INITDIALOG:
        ::SetTimer(hWnd, kMaskFollowTimerId, kMaskFollowPeriodMs, nullptr);
        break;
    case WM_DISPLAYCHANGE:
        m_parts.ApplyMinimumSize(lParam);
        return TRUE;
    case WM_CLOSE:
        // Closed from the window manager while it runs: end it as the close
        // button does, so the nested loop ends and the owner comes back.
        if (m_inModalLoop && IsModalRunning()) {
            EndDialog(kDialogClosed);
            return TRUE;
        }
        break;
    case WM_COPYDATA:
    case WM_COMMAND:
        if (m_parts.Forward(uMsg, wParam, lParam)) return TRUE;
        break;
    case WM_TIMER:
        if (wParam == kMaskFollowTimerId && m_mask) {
            FollowOwner();
            return TRUE;
        }
        if (m_parts.Forward(uMsg, wParam, lParam)) return TRUE;
        break;
    default:
        if (uMsg >= WM_USER && m_parts.Forward(uMsg, wParam, lParam)) return TRUE;
        break;
    }
    if (SHostDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
    if (SLayoutSize::defUnit() == SLayoutSize::dp) return ProcessDpiMessage(hWnd, uMsg, wParam, lParam, lResult);
    return FALSE;
}

}  // namespace SOUI
