/*
 * Shows a picture loaded by a background task, painted over the skin of an ordinary image window.
 * SetUrl queues a CLoadFile with the shared m_holder as the place for its result; UM_IMAGE_LOADED
 * then merely invalidates, and OnPaint takes whatever picture the holder has. A URL read from a
 * layout before there is a host waits in m_url until OnWidgetCreated, because the task is given
 * the host's window handle.
 */
#include "uikit/controls/SImageWndEx.h"

#include <QPixmap>

#include "foundation/ui/UserMessages.h"
#include "uikit/controls/CASyncBitmap.h"
#include "uikit/controls/CLoadFile.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

namespace {
// Names the tasks of every control; UI thread only.
int g_taskCounter = 0;
}  // namespace

// One worker keeps two loads of the same control from running side by side and competing for the
// holder.
SImageWndEx::SImageWndEx() : m_holder(std::make_shared<CASyncBitmap>()) { m_pool.SetMaxThreads(1); }

// The pool's destructor stops the tasks (aborting a running transfer) and
// joins its worker before the holder reference goes.
SImageWndEx::~SImageWndEx() = default;

HRESULT SImageWndEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    auto n = [&](const wchar_t* x) { return EqualNoCase(name, x); };
    if (n(L"url")) {
        if (bLoading && !GetHostHwnd()) {
            // Built from a layout before the control has a host: the load
            // starts once the widget (and so the host) exists.
            m_url = value;
            // Marks m_url as stored but not yet requested; otherwise SetUrl could take it for an
            // unchanged URL and skip the first load.
            m_urlWaitsForHost = true;
            m_holder->SetEnabled(!value.IsEmpty());
            return S_OK;
        }
        SetUrl(value);
        return S_OK;
    }
    // The comma operator stores the value and then returns S_FALSE. Timeouts and retries are
    // copied into a task when it is queued, so a change here applies to later loads.
    if (n(L"url_toconn")) return m_connectTimeoutMs = ParseInt(value), S_FALSE;
    if (n(L"url_tosend")) return m_sendTimeoutMs = ParseInt(value), S_FALSE;
    if (n(L"url_torecv")) return m_receiveTimeoutMs = ParseInt(value), S_FALSE;
    if (n(L"url_retries")) return m_retries = ParseInt(value), S_FALSE;
    if (n(L"url_changeLoad")) return m_changeLoad = ParseInt(value) != 0, S_OK;
    if (n(L"keepSkinRatio")) return m_keepSkinRatio = ParseBool(value), S_OK;
    if (n(L"wndShapeChange")) return m_wndShapeChange = ParseBool(value), S_OK;
    if (n(L"filter")) {
        static const wchar_t* names[] = {L"none", L"low", L"medium", L"high"};
        // The position in the name list is the quality number, so "medium" sets 2; OnPaint smooths
        // for values above 0.
        for (int i = 0; i < 4; ++i)
            if (value == names[i]) return SetFilterQuality(i), S_OK;
        return E_FAIL;
    }
    if (n(L"shape")) {
        if (value == L"none") m_shape = CASyncBitmap::kShapeNone;
        else if (value == L"circle") m_shape = CASyncBitmap::kShapeCircle;
        else return E_FAIL;
        return S_OK;
    }
    return SImageWnd::SetAttribute(name, value, bLoading);
}

void SImageWndEx::SetUrl(const SStringW& url) {
    // With m_changeLoad set, an equal URL is not loaded again; without it, each assignment queues
    // a new task. A URL still waiting for its host passes, since nothing has been requested for
    // it.
    if (m_changeLoad && url == m_url && !m_urlWaitsForHost) return;
    m_urlWaitsForHost = false;
    m_holder->SetEnabled(!url.IsEmpty());
    m_holder->SetShape(m_shape);
    m_url = url;
    auto task = std::make_shared<CLoadFile>(GetHostHwnd(), std::wstring(url.c_str()), m_holder,
                                            reinterpret_cast<LPARAM>(this));
    // The settings must be in place before AddTask, as the worker may start the task immediately.
    task->m_connectTimeoutMs = m_connectTimeoutMs;
    task->m_sendTimeoutMs = m_sendTimeoutMs;
    task->m_receiveTimeoutMs = m_receiveTimeoutMs;
    task->m_retries = m_retries;
    m_pool.AddTask(std::to_wstring(g_taskCounter++), task, false);
    ++m_queued;
    if (url.IsEmpty()) Invalidate();  // the picture went at once
}

void SImageWndEx::OnWidgetCreated() {
    SImageWnd::OnWidgetCreated();
    if (m_urlWaitsForHost && GetHostHwnd()) SetUrl(m_url);
}

void SImageWndEx::OnScaleChanged(int scale) {
    SImageWnd::OnScaleChanged(scale);
    // Requests the same URL again after a scale change, unless m_changeLoad makes SetUrl skip it
    // as unchanged.
    SetUrl(m_url);
}

BOOL SImageWndEx::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == UM_IMAGE_LOADED) {
        Invalidate();
        result = 0;
        return TRUE;
    }
    return SImageWnd::ProcessSwndMessage(msg, wp, lp, result);
}

CRect SImageWndEx::KeepRatioRect(const CRect& rc, int skinW, int skinH) {
    // A skin without a positive size has no usable ratio, and a zero height would divide by zero.
    if (skinW <= 0 || skinH <= 0) return rc;
    float ratio = static_cast<float>(skinW) / static_cast<float>(skinH);
    int w = skinW, h = skinH;
    // Only a skin too large for rc is shrunk; a smaller one keeps its size and is centred. In a
    // 100 x 100 area, 200 x 100 becomes 100 x 50, placed 25 down. For 100 x 200, fitting the width
    // leaves the height at 200, so the second step gives 50 x 100.
    if (skinW > rc.Width() || skinH > rc.Height()) {
        w = rc.Width();
        h = static_cast<int>(static_cast<float>(w) / ratio);
        if (h > rc.Height()) {
            h = rc.Height();
            w = static_cast<int>(static_cast<float>(h) * ratio);
        }
    }
    int x = rc.left + (rc.Width() - w) / 2, y = rc.top + (rc.Height() - h) / 2;
    return CRect(x, y, x + w, y + h);
}

void SImageWndEx::OnPaint(IRenderTarget* rt) {
    CRect rc = GetClientRect();
    bool clipped = m_wndShapeChange && m_shape == CASyncBitmap::kShapeCircle;
    // The clip covers both skin and picture, and must be matched by the PopClip at the end.
    if (clipped) rt->PushClipEllipse(rc);
    if (m_keepSkinRatio && m_skin) {
        SIZE s = m_skin->GetSkinSize();
        m_skin->Draw(rt, KeepRatioRect(rc, s.cx, s.cy), m_iconIndex, m_style.alpha);
    } else if (m_skin) {
        m_skin->Draw(rt, rc, m_iconIndex, m_style.alpha);
    }
    // QImage shares its pixels by reference count, so this copy stays valid for the whole paint
    // even if a task replaces the holder's picture meanwhile.
    QImage picture = m_holder->GetBitmap();
    if (!picture.isNull()) {
        RECT src{0, 0, picture.width(), picture.height()};
        if (m_tileMode == 1) {
            RECT dst{rc.left, rc.top, rc.left + picture.width(), rc.top + picture.height()};
            rt->PushClipRect(rc);
            rt->DrawBitmap(picture, src, dst, 255, false);
            rt->PopClip();
        } else if (m_tileMode == 2 && rt->GetPainter()) {
            rt->GetPainter()->drawTiledPixmap(QRect(rc.left, rc.top, rc.Width(), rc.Height()), QPixmap::fromImage(picture));
        } else {
            rt->DrawBitmap(picture, src, rc, 255, m_filter > 0);
        }
    }
    if (clipped) rt->PopClip();
}

}  // namespace SOUI
