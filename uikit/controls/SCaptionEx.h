#pragma once
// "captionex": the toolkit caption that can also drag itself. Mode 1 (the
// default) is the caption's behaviour: dragging moves the host window, a
// double-click maximises a host with WS_MAXIMIZEBOX. Mode 0 drags the control
// inside its parent (no capture); any other mode takes the four mouse messages
// and ignores them. UI thread only.
#include "uikit/soui/SCommonCtrls.h"

namespace SOUI {

class SCaptionEx : public SCaption {
    SOUI_CLASS_NAME(SCaption, L"captionex")
public:
    void SetMode(int mode) { m_mode = mode; }
    int GetMode() const { return m_mode; }
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    int m_mode = 1;
    bool m_dragging = false;
    CPoint m_last;
};

}  // namespace SOUI
