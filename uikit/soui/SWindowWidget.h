#pragma once
// The Qt widget behind a toolkit control that has a widget of its own: it
// forwards paint, mouse, wheel, enter/leave and timer events to its control
// (SWindow), and sets the cursor the control asks for. UI thread.
#include <QWidget>

#include "platform/WinTypes.h"

class QMouseEvent;

namespace SOUI {

class SWindow;

class SWindowWidget : public QWidget {
public:
    SWindowWidget(SWindow* owner, QWidget* parent);
    // The control is going away: events are no longer forwarded.
    void Detach() { m_owner = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent*) override;
    void timerEvent(QTimerEvent* e) override;

private:
    static UINT Down(Qt::MouseButton b);
    static UINT Up(Qt::MouseButton b);
    // A text or an icon does nothing with the mouse; inside a caption (the
    // main window's title and logo) the caption takes its presses and drags
    // the window, as a press on the caption's empty part does.
    bool PassesToCaption() const;
    void Mouse(QMouseEvent* e, UINT msg);
    void UpdateCursor(const QPoint& pos);

    SWindow* m_owner;
};

}  // namespace SOUI
