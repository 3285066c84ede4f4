/*
 * Implements the simple controls that show a picture, a clickable link or a title area for moving
 * the host window. Picture attributes are resolved through the application into skins or images,
 * which then determine both the desired size and the painting. Replacing a picture reports a
 * content change and then asks for a repaint. A link click travels from the button release through
 * OpenLink to one opener shared by the whole process. The caption turns mouse messages into drag
 * and maximise calls on its host.
 */
#include "uikit/soui/SCommonCtrls.h"

#include <QPixmap>
#include <QWidget>

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SLinkOpener.h"

namespace SOUI {

SButton::SButton() {
    m_style.textAlign = DT_CENTER | DT_VCENTER;
    m_focusable = true;
}

// ---------------------------------------------------------------- img

HRESULT SImageWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"skin")) {
        // The name is kept beside the pointer so that OnScaleChanged can look the skin up again at
        // another scale.
        m_skinName = value;
        m_skin = SApplication::getSingleton().GetSkin(value, m_scale);
        if (!bLoading) {
            OnContentChanged();
            Invalidate();
        }
        return S_OK;
    }
    if (EqualNoCase(name, L"iconIndex")) {
        m_iconIndex = ParseInt(value);
        if (!bLoading) Invalidate();
        return S_OK;
    }
    if (EqualNoCase(name, L"tile")) {
        m_tileMode = ParseInt(value);
        return S_OK;
    }
    if (EqualNoCase(name, L"filter")) {
        // Unknown words give 0. Painting only tests for a value above 0, so low, medium and high
        // draw alike.
        m_filter = EqualNoCase(value, L"high") ? 3 : EqualNoCase(value, L"medium") ? 2 : EqualNoCase(value, L"low") ? 1 : 0;
        return S_OK;
    }
    if (EqualNoCase(name, L"keepAspect")) {
        m_keepAspect = ParseBool(value);
        return S_OK;
    }
    if (EqualNoCase(name, L"src")) {
        SetImage(SApplication::getSingleton().LoadImage(value));
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

SIZE SImageWnd::GetDesiredSize(int wid, int hei) {
    CRect m = GetStyleMargin();
    SIZE sz{0, 0};
    // A skin takes precedence over an image, and the style margin is added to either: a 16 x 16
    // skin with margins of 2 asks for 20 x 20.
    if (m_skin) sz = m_skin->GetSkinSize();
    else if (!m_image.isNull()) sz = SIZE{PxInt(m_image.width()), PxInt(m_image.height())};
    else return SWindow::GetDesiredSize(wid, hei);
    return SIZE{sz.cx + m.left + m.right, sz.cy + m.top + m.bottom};
}

BOOL SImageWnd::SetSkin(ISkinObj* skin, int iconIndex) {
    m_skin = skin;
    // A null skin also clears the name, so a later scale change does not bring the old skin back.
    m_skinName = skin ? skin->GetName() : SStringW();
    m_iconIndex = iconIndex;
    OnContentChanged();
    Invalidate();
    return TRUE;
}

BOOL SImageWnd::SetIcon(int iconIndex) {
    // Valid indexes run from 0 to GetStates() - 1; a refused call leaves the current icon in
    // place.
    if (!m_skin || iconIndex < 0 || iconIndex >= m_skin->GetStates()) return FALSE;
    m_iconIndex = iconIndex;
    Invalidate();
    return TRUE;
}

void SImageWnd::SetImage(const QImage& img) {
    m_image = img;
    OnContentChanged();
    Invalidate();
}

void SImageWnd::OnPaint(IRenderTarget* rt) {
    CRect rc = GetClientRect();
    // The skin is drawn first and does not end the method, so an image set as well is painted over
    // it.
    if (m_skin) {
        CRect dst = rc;
        if (m_keepAspect) {
            SIZE s = m_skin->GetSkinSize();
            if (s.cx > 0 && s.cy > 0) {
                // The smaller ratio makes the whole skin fit, and the rest is split evenly. A 100
                // x 50 skin in a 200 x 200 area has ratios 2 and 4, so it is drawn 200 x 100,
                // starting 50 below the top. The size check above prevents division by zero.
                double f = std::min(rc.Width() / double(s.cx), rc.Height() / double(s.cy));
                int w = int(s.cx * f), h = int(s.cy * f);
                dst = CRect(rc.left + (rc.Width() - w) / 2, rc.top + (rc.Height() - h) / 2, 0, 0);
                dst.right = dst.left + w;
                dst.bottom = dst.top + h;
            }
        }
        m_skin->Draw(rt, dst, m_iconIndex, m_style.alpha);
    }
    if (m_image.isNull()) return;
    RECT src{0, 0, m_image.width(), m_image.height()};
    // Mode 1 draws the image once at its own size from the top left, clipped to the client area.
    // Mode 2 repeats it but needs a painter; without one, as for other modes, the image is
    // stretched.
    if (m_tileMode == 1) {
        RECT dst{rc.left, rc.top, rc.left + m_image.width(), rc.top + m_image.height()};
        rt->PushClipRect(rc);
        rt->DrawBitmap(m_image, src, dst, m_style.alpha, false);
        rt->PopClip();
    } else if (m_tileMode == 2 && rt->GetPainter()) {
        rt->GetPainter()->drawTiledPixmap(QRect(rc.left, rc.top, rc.Width(), rc.Height()), QPixmap::fromImage(m_image));
    } else {
        rt->DrawBitmap(m_image, src, rc, m_style.alpha, m_filter > 0);
    }
}

void SImageWnd::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (!m_skinName.IsEmpty()) {
        // If no skin exists for the new scale, the old one stays in use.
        if (ISkinObj* s = SApplication::getSingleton().GetSkin(m_skinName, scale)) m_skin = s;
    }
}

// ---------------------------------------------------------------- icon

HRESULT SIconWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"src")) {
        SetIcon(SApplication::getSingleton().LoadImage(value));
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

SIZE SIconWnd::GetDesiredSize(int wid, int hei) {
    if (m_icon.isNull()) return SWindow::GetDesiredSize(wid, hei);
    return SIZE{PxInt(m_icon.width()), PxInt(m_icon.height())};
}

void SIconWnd::SetIcon(const QImage& img) {
    m_icon = img;
    OnContentChanged();
    Invalidate();
}

void SIconWnd::OnPaint(IRenderTarget* rt) {
    if (!m_icon.isNull()) rt->DrawBitmap(m_icon, RECT{0, 0, m_icon.width(), m_icon.height()}, GetClientRect());
}

// ---------------------------------------------------------------- link

SLink::SLink() { m_style.crText[0] = RGBA(0, 0, 255, 255); }

void SLink::OnWidgetCreated() {
    if (QWidget* w = GetWidget()) w->setCursor(Qt::PointingHandCursor);
}

HRESULT SLink::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"href")) {
        m_href = value;  // "@string/name" is looked up when clicked
        return S_FALSE;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

void SLink::OnLButtonUp(WPARAM flags, CPoint pt) {
    // A click needs a press that began here, an enabled link and a release inside it. State and
    // target are read before the base handler runs, because it may change them; afterwards only
    // the local copies are used.
    const bool clicked = (GetState() & WndState_PushDown) != 0 && !IsDisabled(TRUE) && GetWindowRect().PtInRect(pt);
    const SStringW href = m_href;
    SWindow::OnLButtonUp(flags, pt);
    if (clicked && !href.IsEmpty()) OpenLink(href);
}

namespace {
std::function<bool(const SStringW&)>& LinkOpener() {
    // Created on first use, so an opener can be set before other static objects are ready.
    static std::function<bool(const SStringW&)> opener;
    return opener;
}
}  // namespace

void SetLinkOpener(std::function<bool(const SStringW& target)> opener) { LinkOpener() = std::move(opener); }

bool OpenLink(const SStringW& href) {
    SApplication* app = SApplication::getSingletonPtr();
    const SStringW target = app ? app->GetString(href) : href;
    // GetString leaves unknown references unchanged, so a remaining "@string/" prefix means there
    // is no real target. Without an application every such reference is refused here.
    if (target.IsEmpty() || target.Find(L"@string/") == 0 || !LinkOpener()) return false;
    return LinkOpener()(target);
}

void SLink::BeforePaint(IRenderTarget* rt) {
    SWindow::BeforePaint(rt);
    // Must follow the base call, so that the underline is added to the font current after it.
    QFont f = rt->GetCurrentFont();
    f.setUnderline(true);
    rt->SelectFont(f);
}

// ---------------------------------------------------------------- caption

BOOL SCaption::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    SHostWnd* host = GetContainer();
    QWidget* hostWidget = host ? host->GetHostWidget() : nullptr;
    // Without a host widget there is nothing to move, and messages get the plain window handling.
    if (hostWidget) {
        // The window system's point of the message, not the client point
        // mapped through the host's place, which lags while the window moves.
        const DWORD pos = GetMessagePos();
        const QPoint global(GET_X_LPARAM(pos), GET_Y_LPARAM(pos));
        switch (msg) {
        case WM_LBUTTONDOWN:
            host->BeginDrag(global);
            return TRUE;
        case WM_MOUSEMOVE:
            // Moves with the button up are consumed as well, but do not drag.
            if (wp & MK_LBUTTON) host->DragTo(global);
            return TRUE;
        case WM_LBUTTONUP:
            host->EndDrag();
            return TRUE;
        case WM_LBUTTONDBLCLK:
            // Ends a drag still in progress before the window changes size.
            host->EndDrag();
            // A host without the maximise box keeps its size.
            if (!(::GetWindowLongPtrW(host->m_hWnd, GWL_STYLE) & WS_MAXIMIZEBOX)) return TRUE;
            // A double click toggles between maximised and restored.
            if (::IsZoomed(host->m_hWnd)) ::ShowWindow(host->m_hWnd, SW_RESTORE);
            else ::ShowWindow(host->m_hWnd, SW_SHOWMAXIMIZED);
            return TRUE;
        default:
            break;
        }
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

}  // namespace SOUI
