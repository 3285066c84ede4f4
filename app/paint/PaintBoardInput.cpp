/*
 * Turns mouse events on the picture's widget into window messages for the drawing board. The
 * constructor installs the object as the surface's event filter; an event gets through only if it
 * is a mouse or leave event and the board is alive, visible and hosted. Its position is mapped
 * from surface to host coordinates and sent on, while m_pressed carries the left button's state
 * from one event to the next.
 */
#include "app/paint/PaintBoardInput.h"

#include <QMouseEvent>
#include <QWidget>

#include "app/paint/SPaintBoard.h"
#include "platform/VirtualKeys.h"
#include "uikit/soui/SHostWnd.h"

PaintBoardInput::PaintBoardInput(QWidget* surface, SOUI::SPaintBoard* board)
    : m_surface(surface), m_board(board), m_boardAlive(board ? board->AliveFlag() : nullptr) {
    if (m_surface) m_surface->installEventFilter(this);
}

PaintBoardInput::~PaintBoardInput() {
    if (m_surface) m_surface->removeEventFilter(this);
}

// The alive flag is tested before the raw board pointer is dereferenced, as the board may be gone
// first. True also promises eventFilter a container with a host widget, which it uses unchecked.
bool PaintBoardInput::Active() const {
    return m_board && m_boardAlive && *m_boardAlive && m_board->IsVisible(TRUE) && m_board->GetContainer() &&
           m_board->GetContainer()->GetHostWidget();
}

bool PaintBoardInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_surface) return false;
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseMove || type == QEvent::MouseButtonDblClick;
    if (!mouse && type != QEvent::Leave) return false;
    if (!Active()) {
        // Forgetting the press here means a board shown again in mid-drag gets moves without
        // MK_LBUTTON until the next press.
        m_pressed = false;
        return false;
    }
    if (type == QEvent::Leave) {
        // A stroke dragged off the picture ends at its border.
        if (m_pressed) m_board->SSendMessage(WM_MOUSELEAVE, 0, 0);
        return false;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    QWidget* host = m_board->GetContainer()->GetHostWidget();
    const QPoint at = host->mapFromGlobal(m_surface->mapToGlobal(me->position().toPoint()));
    // Each coordinate is cut to 16 bits: x = -5 travels as 0xFFFB, and SPaintBoard::Local
    // sign-extends it back to -5.
    const LPARAM lp = MAKELPARAM(static_cast<unsigned>(at.x()), static_cast<unsigned>(at.y()));
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (me->button() != Qt::LeftButton) return true;
        m_pressed = true;
        m_board->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, lp);
        return true;
    case QEvent::MouseMove:
        m_board->SSendMessage(WM_MOUSEMOVE, m_pressed ? MK_LBUTTON : 0, lp);
        return true;
    default:
        if (me->button() != Qt::LeftButton) return true;
        m_pressed = false;
        m_board->SSendMessage(WM_LBUTTONUP, 0, lp);
        return true;
    }
}
