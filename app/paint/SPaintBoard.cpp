/*
 * Connects the toolkit's window events to the drawing canvas and passes finished pictures on.
 * Mouse messages, size changes and commands such as undo change the canvas, which only marks
 * itself as needing a paint; PaintIfNeeded then paints and hands the picture to the sink. Layout
 * attributes set the pen and history options. From widget creation until destruction the board
 * also keeps input-method composition off in its host widget, and its snapshots are deleted when
 * it goes.
 */
#include "app/paint/SPaintBoard.h"

#include <QWidget>

#include <cwchar>

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

// 0xFF241CED gives red 237, green 28, blue 36 and alpha 255.
QColor PaintColor(COLORREF c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF),
                  static_cast<int>((c >> 24) & 0xFF));
}

SPaintBoard::SPaintBoard() = default;

SPaintBoard::~SPaintBoard() {
    m_canvas.DeleteHistory();
    RestoreInputMethod();
}

QWidget* SPaintBoard::CreateWidget(QWidget* parentWidget) {
    QWidget* w = SWindow::CreateWidget(parentWidget);
    // Over the picture a widget would be a native sibling hiding the video.
    w->setAttribute(Qt::WA_DontShowOnScreen, true);
    DetachInputMethod();
    return w;
}

void SPaintBoard::SetPenColor(COLORREF color) { m_canvas.SetPenColor(PaintColor(color)); }

void SPaintBoard::Undo() {
    m_canvas.Undo();
    PaintIfNeeded();
}

void SPaintBoard::Clear() {
    m_canvas.Clear();
    PaintIfNeeded();
}

void SPaintBoard::SetRotation(int degrees) {
    m_canvas.SetRotation(degrees);
    PaintIfNeeded();
}

void SPaintBoard::OnRectChanged() {
    const CRect rc = GetWindowRect();
    // An empty rectangle is ignored, so the canvas keeps its last real size. A move without a size
    // change needs nothing either, since strokes are stored relative to the board's corner.
    if (rc.Width() <= 0 || rc.Height() <= 0) return;
    if (rc.Width() == m_canvas.Width() && rc.Height() == m_canvas.Height()) return;
    m_canvas.Resize(rc.Width(), rc.Height());
    PaintIfNeeded();
}

// Must follow every canvas change that should become visible, as the canvas does not notify anyone
// itself. The check keeps moves that changed nothing from sending the same picture to the sink
// again.
void SPaintBoard::PaintIfNeeded() {
    if (!m_canvas.NeedsPaint()) return;
    m_canvas.Paint();
    if (m_sink) m_sink(m_canvas.GetPicture());
}

void SPaintBoard::DetachInputMethod() {
    // Keys typed in the frame drive the phone: they must arrive as plain key
    // presses, not as an input method's composition. Qt composes only for
    // widgets that enable input methods, so the host widget stops doing so
    // while the board lives.
    SHostWnd* host = GetContainer();
    QWidget* hostWidget = host ? host->GetHostWidget() : nullptr;
    // A second call while a host is held must not read the attribute again: it would find the
    // false set here and lose the original state.
    if (!hostWidget || m_imHost) return;
    m_imHost = hostWidget;
    m_imWasEnabled = hostWidget->testAttribute(Qt::WA_InputMethodEnabled);
    hostWidget->setAttribute(Qt::WA_InputMethodEnabled, false);
}

// Runs on WM_DESTROY and again in the destructor; clearing m_imHost makes the second run do
// nothing. Composition comes back only if it was on before, and a host that is already deleted
// reads as null.
void SPaintBoard::RestoreInputMethod() {
    if (m_imHost && m_imWasEnabled) m_imHost->setAttribute(Qt::WA_InputMethodEnabled, true);
    m_imHost = nullptr;
}

QPoint SPaintBoard::Local(LPARAM lp) const {
    const CRect rc = GetWindowRect();
    // The casts to short restore the sign, since a captured mouse can be left of or above the
    // window. 0xFFFB becomes -5, and with rc.left at 10 the local x is -15.
    const int x = static_cast<short>(lp & 0xFFFF), y = static_cast<short>((lp >> 16) & 0xFFFF);
    return QPoint(x - rc.left, y - rc.top);
}

HRESULT SPaintBoard::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"penType")) {
        static const wchar_t* const kTypes[] = {L"rectangle", L"circle", L"line", L"arrow", L"free"};
        // The index is cast straight to PenType, so the names must stay in the enum's order:
        // "arrow" is at 3, and Arrow is 3.
        for (int i = 0; i < 5; ++i)
            if (value == kTypes[i]) {
                m_canvas.SetPenType(static_cast<PaintBoardCanvas::PenType>(i));
                return S_OK;
            }
        return E_FAIL;
    }
    if (EqualNoCase(name, L"penWidth")) {
        // Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8. Text without a
        // number gives 0.
        m_canvas.SetPenWidth(static_cast<int>(std::wcstol(value.c_str(), nullptr, 0)));
        return S_OK;
    }
    if (EqualNoCase(name, L"penColor") || EqualNoCase(name, L"BoardColor")) {
        if (value.IsEmpty()) return E_FAIL;
        const QColor c = PaintColor(SApplication::getSingleton().GetColor(value));
        if (EqualNoCase(name, L"penColor")) m_canvas.SetPenColor(c);
        else m_canvas.SetBoardColor(c);
        return S_OK;
    }
    if (EqualNoCase(name, L"canHistory")) {
        // Only "0" and "false" turn history off; other text, even empty, turns it on.
        m_canvas.SetCanHistory(!(value == L"0" || EqualNoCase(value, L"false")));
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

BOOL SPaintBoard::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        // Capture keeps the moves coming when a drag passes the board's edge; the button-up case
        // releases it.
        SetCapture();
        m_canvas.Press(Local(lp));
        PaintIfNeeded();
        result = 0;
        return TRUE;
    case WM_MOUSEMOVE:
        m_canvas.Move(Local(lp));
        PaintIfNeeded();
        result = 0;
        return TRUE;
    case WM_LBUTTONUP: {
        m_canvas.Release();
        PaintIfNeeded();
        const QPoint p = Local(lp);
        // The release is painted before this check. The right and bottom edges are exclusive: on a
        // board 100 wide, x = 99 is inside and x = 100 is outside.
        m_canvas.Leave(p.x() >= 0 && p.y() >= 0 && p.x() < m_canvas.Width() && p.y() < m_canvas.Height());
        PaintIfNeeded();
        ReleaseCapture();
        result = 0;
        return TRUE;
    }
    case WM_MOUSELEAVE:
        m_canvas.Leave(false);
        PaintIfNeeded();
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    case WM_DESTROY:
        m_canvas.DeleteHistory();
        RestoreInputMethod();
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    default:
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
}

}  // namespace SOUI
