/*
 * Turns window messages on the video area into calls on the control target m_target, with mouse
 * points converted to device pixels. ProcessSwndMessage picks the call; CallMouse and the wheel
 * case go through MapToDevice, which feeds the control's rectangle, the device size and the
 * rotation to MapPoint. m_held remembers a left press so that losing the mouse or the focus still
 * ends it with a release. Without a target, input is consumed and dropped.
 */
#include "app/frame/SCtrlControlWnd.h"

#include <QWidget>
#include <cstdint>

SCtrlControlWnd::SCtrlControlWnd() : m_link(std::make_shared<SCtrlControlWnd*>(this)) { m_focusable = true; }

// The pointer behind m_link is shared: a holder of a copy reads null once the control is gone.
SCtrlControlWnd::~SCtrlControlWnd() { *m_link = nullptr; }

QWidget* SCtrlControlWnd::CreateWidget(QWidget* parentWidget) {
    QWidget* w = SWindow::CreateWidget(parentWidget);
    w->setAttribute(Qt::WA_DontShowOnScreen, true);
    return w;
}

QWidget* SCtrlControlWnd::GetFocusWidget() const {
    // The control's own widget is never on screen: focused, it would take the
    // keys from the picture the user just clicked, which then loses the focus.
    return m_keyboardWidget ? m_keyboardWidget.data() : SWindow::GetFocusWidget();
}

// C++ keeps the sign of a remainder, so 4 is added before the second one: -1 becomes 3, and 5
// becomes 1.
void SCtrlControlWnd::SetRotation(int rotation) { m_rotation = ((rotation % 4) + 4) % 4; }

void SCtrlControlWnd::SetDeviceSize(int, int, int, int, int width, int height) {
    m_deviceWidth = width;
    m_deviceHeight = height;
}

// Quarter turns 1 and 3 scale the control's width to the device's height. With an 800 x 360
// control, a 1080 x 2400 device and rotation 1, the point (200, 90) gives x1 = 600 and y1 = 270,
// so the result is (270, 1800). The outputs stay untouched on false.
bool SCtrlControlWnd::MapPoint(int x, int y, int wc, int hc, int wd, int hd, int rotation, int* outX, int* outY) {
    if (wc <= 0 || hc <= 0) return false;
    // Widened to 64 bits so the products cannot overflow before the division.
    const int64_t X = x, Y = y, Wc = wc, Hc = hc, Wd = wd, Hd = hd;
    int64_t rx = 0, ry = 0;
    switch (((rotation % 4) + 4) % 4) {
    case 0:
        rx = X * Wd / Wc;
        ry = Y * Hd / Hc;
        break;
    case 1: {
        const int64_t x1 = X * Hd / Wc, y1 = Y * Wd / Hc;
        rx = y1;
        ry = Hd - x1;
        break;
    }
    case 2: {
        const int64_t x1 = X * Wd / Wc, y1 = Y * Hd / Hc;
        rx = Wd - x1;
        ry = Hd - y1;
        break;
    }
    default: {
        const int64_t x1 = X * Hd / Wc, y1 = Y * Wd / Hc;
        rx = Wd - y1;
        ry = x1;
        break;
    }
    }
    *outX = static_cast<int>(rx);
    *outY = static_cast<int>(ry);
    return true;
}

bool SCtrlControlWnd::MapToDevice(int x, int y, int* outX, int* outY) const {
    // Mouse points arrive in the host's coordinates; MapPoint wants them relative to the control's
    // corner.
    const SOUI::CRect rc = GetWindowRect();
    return MapPoint(x - rc.left, y - rc.top, rc.Width(), rc.Height(), m_deviceWidth, m_deviceHeight, m_rotation, outX,
                    outY);
}

HRESULT SCtrlControlWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading) {
    // The toolkit draws no focus rectangle; the attribute is accepted as it stands in the layout.
    if (SOUI::EqualNoCase(name, L"drawFocusRect")) return SOUI::S_FALSE;
    return SWindow::SetAttribute(name, value, bLoading);
}

void SCtrlControlWnd::CallMouse(MouseCall call, WPARAM flags, LPARAM lp) {
    if (!m_target) return;
    int x = 0, y = 0;
    // A control with a zero side maps no point: the event is dropped.
    if (!MapToDevice(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &x, &y)) return;
    (m_target->*call)(static_cast<uint32_t>(flags), x, y, m_deviceWidth, m_deviceHeight);
}

void SCtrlControlWnd::ReleaseHeld() {
    if (!m_held) return;
    // Cleared before the call, so a mouse leave followed by a focus loss sends one release, not
    // two. The real pointer position is unknown here, so the control's top-left corner stands for
    // it.
    m_held = false;
    const SOUI::CRect rc = GetWindowRect();
    CallMouse(&IControlMsg::OnMouseUp, 0,
              MAKELPARAM(static_cast<unsigned>(rc.left), static_cast<unsigned>(rc.top)));
}

BOOL SCtrlControlWnd::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!IsFocused()) SetFocus();
        // A double click counts as a press too, since it replaces the second button-down message.
        m_held = true;
        CallMouse(&IControlMsg::OnMouseDown, wp, lp);
        return TRUE;
    case WM_LBUTTONUP:
        m_held = false;
        CallMouse(&IControlMsg::OnMouseUp, wp, lp);
        return TRUE;
    case WM_RBUTTONDOWN:
        CallMouse(&IControlMsg::OnBackOrScreenOn, wp, lp);
        return TRUE;
    case WM_MOUSEMOVE:
        CallMouse(&IControlMsg::OnMouseMove, wp, lp);
        return TRUE;
    case WM_MOUSEWHEEL: {
        result = 1;
        if (!m_target) return TRUE;
        int x = 0, y = 0;
        if (!MapToDevice(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &x, &y)) return TRUE;
        // The high word is read as signed: 0xFF88 must arrive as -120, not 65416.
        m_target->OnMouseWheel(LOWORD(wp), static_cast<int16_t>(HIWORD(wp)), x, y, m_deviceWidth, m_deviceHeight);
        return TRUE;
    }
    case WM_MOUSEHOVER:
        return TRUE;
    case WM_MOUSELEAVE:
        ReleaseHeld();
        return TRUE;
    case WM_KILLFOCUS:
        // The base class handles the focus loss first; its result is then replaced by 0.
        SWindow::ProcessSwndMessage(msg, wp, lp, result);
        ReleaseHeld();
        result = 0;
        return TRUE;
    case WM_KEYDOWN:
        // The low word of lp is the repeat count, the high word the scan code and key flags.
        if (m_target) m_target->OnKeyDown(LOWORD(wp), LOWORD(lp), HIWORD(lp));
        return TRUE;
    case WM_KEYUP:
        if (m_target) m_target->OnKeyUp(LOWORD(wp), LOWORD(lp), HIWORD(lp));
        return TRUE;
    case WM_CHAR:
        if (m_target) m_target->OnChar(LOWORD(wp), LOWORD(lp), HIWORD(lp));
        return TRUE;
    default:
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
}
