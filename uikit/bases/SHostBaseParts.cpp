/*
 * Sets up and takes down a host window's extra parts: a style pool on the application's stack and
 * a tooltip object in the host's m_pTipCtrl. m_poolPushed and m_ownTooltip record what was put in
 * place, and the clean-up steps run only when they are set. The host is held by plain pointer, so
 * it must be alive for the calls that use it.
 */
#include "uikit/bases/SHostBaseParts.h"

#include <algorithm>

#include "foundation/hooks/ThemeNames.h"
#include "uikit/bases/SMgrTooltip.h"
#include "uikit/bases/ThemeStyles.h"

namespace SOUI {

SHostBaseParts::SHostBaseParts(SHostWnd* host)
    : m_host(host), m_stylePool(new SStylePool), m_themeStyleName(::GetThemeStyleName()) {}

SHostBaseParts::~SHostBaseParts() {
    if (m_poolPushed) {
        if (SApplication* app = SApplication::getSingletonPtr()) app->PopStylePool(m_stylePool);
    }
    m_stylePool->Release();
}

void SHostBaseParts::LoadThemeStyles(pugi::xml_node root) {
    SApplication& app = SApplication::getSingleton();
    m_stylePool->RemoveAll();
    // A rebuild takes the old entry off first; otherwise each layout build would add the pool to
    // the stack once more.
    if (m_poolPushed) app.PopStylePool(m_stylePool);
    SOUI::LoadThemeStyles(root.child("themeStyle"), m_themeStyleName, m_stylePool);
    app.PushStylePool(m_stylePool);
    m_poolPushed = true;
}

void SHostBaseParts::ReplaceTooltip(CMessageLoop* loop) {
    if (!m_host->m_pTipCtrl || !m_useTooltipMgr) return;
    // The filter goes before the object does, or the loop would be left with a dangling pointer.
    loop->RemoveMessageFilter(m_host->m_pTipCtrl);
    if (IToolTipFactory* f = SApplication::getSingleton().GetToolTipFactory()) f->DestroyToolTip(m_host->m_pTipCtrl);
    m_host->m_pTipCtrl = new SMgrTooltip();
    m_ownTooltip = true;
    loop->AddMessageFilter(m_host->m_pTipCtrl);
}

void SHostBaseParts::RemoveTooltip(CMessageLoop* loop) {
    if (!m_ownTooltip || !m_useTooltipMgr) return;
    auto* mgr = dynamic_cast<SMgrTooltip*>(m_host->m_pTipCtrl);
    if (!mgr) return;
    loop->RemoveMessageFilter(mgr);
    delete mgr;
    m_host->m_pTipCtrl = nullptr;
    m_ownTooltip = false;
}

void SHostBaseParts::RemoveMsgReceiver(SWindow* receiver) {
    // Takes out the first match only, so a receiver added twice stays registered once.
    auto it = std::find(m_receivers.begin(), m_receivers.end(), receiver);
    if (it != m_receivers.end()) m_receivers.erase(it);
}

BOOL SHostBaseParts::Forward(UINT msg, WPARAM wp, LPARAM lp) {
    auto receivers = m_receivers;  // a receiver may unregister itself
    for (SWindow* r : receivers) {
        BOOL handled = FALSE;
        r->SSendMessage(msg, wp, lp, &handled);
        if (handled) return TRUE;
    }
    return FALSE;
}

void SHostBaseParts::ApplyMinimumSize(LPARAM lp) {
    HWND hwnd = m_host->m_hWnd;
    CSize minSize = m_host->GetMinSize(m_host->GetScale());
    if (minSize.cx == 0 || minSize.cy == 0 || !hwnd) return;
    int screenW = LOWORD(static_cast<uintptr_t>(lp)), screenH = HIWORD(static_cast<uintptr_t>(lp));
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    int width = rc.right - rc.left, height = rc.bottom - rc.top;
    // Height decides: with a minimum of 400 x 300, a 350 x 250 window becomes 400 x 300, but a 350
    // x 320 one stays as it is.
    if (height >= minSize.cy) return;
    if (width < minSize.cx) width = std::min<int>(minSize.cx, screenW);
    height = std::min<int>(minSize.cy, screenH);
    ::MoveWindow(hwnd, rc.left, rc.top, width, height, TRUE);
}

}  // namespace SOUI
