#pragma once
// While the drawing board shows, the mouse over the picture draws on it. The
// picture is a native window over which no control of the frame can take
// the mouse, so this filter takes the presses, moves and releases that land
// on the picture's widget, turns them into the board's own mouse messages in
// the frame's client coordinates, and keeps them from the input surface.
// When the board is hidden it lets everything through. UI thread only.
#include <QObject>
#include <QPointer>

#include <memory>

#include "uikit/soui/SouiDefs.h"

class QWidget;
namespace SOUI {
class SPaintBoard;
}

class PaintBoardInput : public QObject {
public:
    // surface: the widget the picture is drawn into; board: the frame's board.
    PaintBoardInput(QWidget* surface, SOUI::SPaintBoard* board);
    ~PaintBoardInput() override;
    PaintBoardInput(const PaintBoardInput&) = delete;
    PaintBoardInput& operator=(const PaintBoardInput&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Active() const;

    QPointer<QWidget> m_surface;
    SOUI::SPaintBoard* m_board;
    std::shared_ptr<bool> m_boardAlive;
    bool m_pressed = false;
};
