/*
 * Sends four mouse messages to the base caption, into a drag of the control itself, or nowhere,
 * depending on the mode. Button down stores the start point, each move shifts the rectangle by the
 * distance since the last point, and button up ends the drag.
 */
#include "uikit/controls/SCaptionEx.h"

namespace SOUI {

BOOL SCaptionEx::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    bool mouse = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP;
    if (!mouse || m_mode == 1) return SCaption::ProcessSwndMessage(msg, wp, lp, result);
    result = 0;
    if (m_mode != 0) return TRUE;
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    switch (msg) {
    case WM_LBUTTONDOWN:
        m_dragging = true;
        m_last = pt;
        break;
    case WM_MOUSEMOVE:
        if (m_dragging) {
            CRect rc = GetWindowRect();
            rc.OffsetRect(pt.x - m_last.x, pt.y - m_last.y);
            Move(rc);
            m_last = pt;
        }
        break;
    case WM_LBUTTONUP:
        m_dragging = false;
        break;
    default:
        break;
    }
    return TRUE;
}

}  // namespace SOUI
