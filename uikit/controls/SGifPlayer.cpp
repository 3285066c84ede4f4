/*
 * Plays a multi-frame skin by counting down time on the host's timeline. A skin comes either from
 * the "skin" attribute, which leaves it owned elsewhere, or from PlayFile, which keeps ownership
 * here; both end in m_skin, which sizing, ticking and painting read. Showing the window or
 * PlayFile starts the ticks; hiding, WM_DESTROY and the destructor stop them. OnNextFrame just
 * advances m_frame and invalidates, and OnPaint does the drawing.
 */
#include "uikit/controls/SGifPlayer.h"

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SLayoutSize.h"
#include "uikit/soui/SSkin.h"

namespace SOUI {

SGifPlayer::~SGifPlayer() { StopTicks(); }

int SGifPlayer::DelayMs() const {
    // A stored delay of 5 gives 50 ms. Without a skin, -1 becomes -10, so a countdown armed with
    // it has already run out.
    int delay = m_skin ? m_skin->GetFrameDelay(-1) : -1;
    return delay == 0 ? 90 : delay * 10;
}

void SGifPlayer::StartTicks() {
    // The old flag survives a repeated registration that returns false, so StopTicks still knows
    // it has something to unregister.
    if (SHostWnd* host = GetContainer()) m_ticking = host->RegisterTimelineHandler(this) || m_ticking;
}

void SGifPlayer::StopTicks() {
    if (!m_ticking) return;
    m_ticking = false;
    if (SHostWnd* host = GetContainer()) host->UnregisterTimelineHandler(this);
}

HRESULT SGifPlayer::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (!EqualNoCase(name, L"skin")) return SWindow::SetAttribute(name, value, bLoading);
    ISkinObj* skin = SApplication::getSingleton().GetSkin(value, GetScale());
    if (!skin) return E_FAIL;
    auto* ani = dynamic_cast<SSkinAni*>(skin);
    if (!ani || !skin->IsClass(L"skinani")) return S_FALSE;
    m_skin = ani;
    m_ownSkin.reset();
    if (bLoading) return S_OK;
    m_frame = 0;
    m_countdown = DelayMs();
    return S_FALSE;  // the next tick repaints
}

bool SGifPlayer::PlayFile(const SStringW& path, bool gif) {
    ISkinObj* obj = SApplication::getSingleton().CreateSkinByName(gif ? L"gif" : L"apng");
    // Ownership is taken at once, so the early return below frees a skin that failed to load.
    std::unique_ptr<ISkinObj> skin(obj);
    auto* loaded = dynamic_cast<SSkinGif*>(obj);
    if (!loaded || loaded->LoadFromFile(path) == 0) return false;
    m_ownSkin = std::move(skin);
    m_skin = loaded;
    OnContentChanged();
    if (IsVisible(TRUE)) StartTicks();
    return true;
}

SIZE SGifPlayer::GetDesiredSize(int, int) {
    if (!m_skin || m_skin->GetFrameCount() == 0) return SIZE{0, 0};
    SIZE sz = m_skin->GetSkinSize();
    SLayoutSize::Unit unit = SLayoutSize::defUnit();
    return SIZE{SLayoutSize(static_cast<float>(sz.cx), unit).toPixelSize(GetScale()),
                SLayoutSize(static_cast<float>(sz.cy), unit).toPixelSize(GetScale())};
}

BOOL SGifPlayer::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_SHOWWINDOW: {
        BOOL handled = SWindow::ProcessSwndMessage(msg, wp, lp, result);
        if (wp) {
            if (m_skin && m_skin->GetFrameCount() > 1) {
                StartTicks();
                m_countdown = DelayMs();
            }
        } else {
            StopTicks();
        }
        return handled;
    }
    case WM_DESTROY:
        StopTicks();
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    default:
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
}

void SGifPlayer::OnNextFrame() {
    m_countdown -= 10;
    // With a delay of 50 ms, the fifth tick brings the countdown to 0 and moves to the next frame.
    // The zero count test also protects the modulo below.
    if (m_countdown > 0 || !m_skin || m_skin->GetFrameCount() == 0) return;
    m_frame = (m_frame + 1) % m_skin->GetFrameCount();
    Invalidate();
    // The skin's active frame is still the one drawn last.
    m_countdown = DelayMs();
}

void SGifPlayer::OnPaint(IRenderTarget* rt) {
    SWindow::OnPaint(rt);
    if (m_skin) m_skin->Draw(rt, GetClientRect(), m_frame);
}

}  // namespace SOUI
