#include "uikit/soui/SWindowWidget.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QTimerEvent>
#include <QWheelEvent>

#include "platform/WinMessage.h"
#include "uikit/soui/SWindow.h"

namespace SOUI {

namespace {
// The MK_ flags of a mouse or wheel message.
WPARAM KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}
}  // namespace

SWindowWidget::SWindowWidget(SWindow* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void SWindowWidget::paintEvent(QPaintEvent*) {
    if (!m_owner) return;
    QPainter p(this);
    m_owner->OnWidgetPaint(&p);
}

void SWindowWidget::mousePressEvent(QMouseEvent* e) { Mouse(e, Down(e->button())); }

void SWindowWidget::mouseReleaseEvent(QMouseEvent* e) { Mouse(e, Up(e->button())); }

void SWindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    Mouse(e, e->button() == Qt::LeftButton ? WM_LBUTTONDBLCLK
             : e->button() == Qt::RightButton ? WM_RBUTTONDBLCLK
                                              : 0);
}

void SWindowWidget::mouseMoveEvent(QMouseEvent* e) {
    QPointer<SWindowWidget> self(this);
    Mouse(e, WM_MOUSEMOVE);
    if (self) UpdateCursor(e->position().toPoint());
}

void SWindowWidget::enterEvent(QEnterEvent* e) {
    QPointer<SWindowWidget> self(this);
    if (m_owner) m_owner->OnWidgetEnterLeave(true);
    if (self) UpdateCursor(e->position().toPoint());
}

void SWindowWidget::wheelEvent(QWheelEvent* e) {
    // The wheel bubbles up the controls here; unhandled, Qt hands copies
    // of a real event on to the parent widgets, which the controls skip
    // and Qt's own scroll areas use.
    static struct {
        bool valid = false;
        ulong time = 0;
        QPointF global;
        QPoint delta;
    } routed;
    bool copy = !e->spontaneous() && routed.valid && routed.time == e->timestamp() &&
                routed.global == e->globalPosition() && routed.delta == e->angleDelta();
    if (copy || !m_owner) return e->ignore();
    routed.valid = e->spontaneous();
    routed.time = e->timestamp();
    routed.global = e->globalPosition();
    routed.delta = e->angleDelta();
    const WPARAM flags = KeyFlags(e->buttons(), e->modifiers());
    int delta = e->angleDelta().y();
    if (delta == 0) delta = e->angleDelta().x();
    if (delta == 0) return e->ignore();
    QPoint p = e->position().toPoint();
    CPoint hostPt(p.x() + m_owner->GetWindowRect().left, p.y() + m_owner->GetWindowRect().top);
    QPointer<SWindowWidget> self(this);
    std::shared_ptr<bool> alive = m_owner->AliveFlag();
    for (SWindow* w = m_owner; w; w = w->GetParent()) {
        if (w->OnWidgetWheel(flags, delta, hostPt)) return e->accept();
        if (!*alive) return e->accept();
    }
    e->ignore();
}

void SWindowWidget::leaveEvent(QEvent*) {
    if (m_owner) m_owner->OnWidgetEnterLeave(false);
}

void SWindowWidget::timerEvent(QTimerEvent* e) {
    if (m_owner) m_owner->OnWidgetTimer(e->timerId());
}

UINT SWindowWidget::Down(Qt::MouseButton b) {
    return b == Qt::LeftButton ? WM_LBUTTONDOWN : b == Qt::RightButton ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
}

UINT SWindowWidget::Up(Qt::MouseButton b) {
    return b == Qt::LeftButton ? WM_LBUTTONUP : b == Qt::RightButton ? WM_RBUTTONUP : WM_MBUTTONUP;
}

bool SWindowWidget::PassesToCaption() const {
    if (!m_owner || !(m_owner->IsClass(L"text") || m_owner->IsClass(L"icon"))) return false;
    for (SWindow* p = m_owner->GetParent(); p; p = p->GetParent())
        if (p->IsClass(L"caption")) return true;
    return false;
}

void SWindowWidget::Mouse(QMouseEvent* e, UINT msg) {
    if (PassesToCaption()) return e->ignore();  // Qt hands it on to the parent widgets
    if (!m_owner || !msg) return;
    // The message's screen point as the window system gave it: a caption
    // drags its window by it (GetMessagePos), since the host's idea of where
    // its window is lags behind the window system while the window moves, and
    // client points mapped through it drift.
    const QPoint screenPos = e->globalPosition().toPoint();
    const MessagePosScope messagePos(POINT{screenPos.x(), screenPos.y()});
    const WPARAM flags = KeyFlags(e->buttons(), e->modifiers());
    m_owner->OnWidgetMouse(msg, flags, e->position().toPoint());
}

void SWindowWidget::UpdateCursor(const QPoint& pos) {
    if (!m_owner) return;
    int shape = Qt::ArrowCursor;
    if (m_owner->OnWidgetQueryCursor(pos, &shape)) setCursor(static_cast<Qt::CursorShape>(shape));
    else unsetCursor();
}

}  // namespace SOUI
