#pragma once
// "imgex": an image window whose picture may also come from an http(s) URL or
// a "file:///" URL, fetched off the UI thread by a CLoadFile task on the
// control's own one-worker pool and handed over through a shared CASyncBitmap.
// It can crop the fetched picture to a circle ("shape"), clip all its painting
// to that circle ("wndShapeChange") and draw its skin keeping the skin's
// ratio ("keepSkinRatio").
//
// The host learns of a finished load by UM_IMAGE_LOADED (lParam = the
// control); SHostWnd passes it on only while the control is one of its live
// children. Destroying the control stops its tasks (a running transfer is
// aborted) and waits for the worker. UI thread only, apart from the tasks.
#include <memory>
#include <string>

#include "foundation/task/CMgrTaskPool.h"
#include "uikit/soui/SCommonCtrls.h"

namespace SOUI {

class CASyncBitmap;

class SImageWndEx : public SImageWnd {
    SOUI_CLASS_NAME(SImageWnd, L"imgex")
public:
    SImageWndEx();
    ~SImageWndEx() override;

    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnScaleChanged(int scale) override;

    void SetUrl(const SStringW& url);
    const SStringW& GetUrl() const { return m_url; }
    int GetShape() const { return m_shape; }
    bool GetKeepSkinRatio() const { return m_keepSkinRatio; }
    bool GetWndShapeChange() const { return m_wndShapeChange; }
    int GetRetries() const { return m_retries; }
    // The holder the tasks fill (tests and the paint read it).
    std::shared_ptr<CASyncBitmap> GetHolder() const { return m_holder; }
    // Tasks queued so far (one per URL assignment).
    int GetQueuedCount() const { return m_queued; }
    // Where a skin of skinW x skinH goes in rc when its ratio is kept.
    static CRect KeepRatioRect(const CRect& rc, int skinW, int skinH);

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnWidgetCreated() override;

private:
    SStringW m_url;
    CMgrTaskPool m_pool;  // after the URL, before the holder: destroyed in between
    std::shared_ptr<CASyncBitmap> m_holder;
    int m_shape = 1;
    bool m_changeLoad = false;
    int m_connectTimeoutMs = 30000;
    int m_sendTimeoutMs = 30000;
    int m_receiveTimeoutMs = 30000;
    int m_retries = 3;
    bool m_keepSkinRatio = false;
    bool m_wndShapeChange = false;
    bool m_urlWaitsForHost = false;
    int m_queued = 0;
};

}  // namespace SOUI
