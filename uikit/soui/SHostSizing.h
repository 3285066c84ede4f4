#pragma once
// The resizing of a resizable frameless host window by its edges and
// corners, done by the program itself with any window manager and without
// one: a left press within the frame margin starts it, the mouse is grabbed,
// and every move proposes the start rectangle with the dragged sides moved
// by the mouse (never below the host's minimum size), which the window sees
// as WM_SIZING and may correct (a mirror frame keeps its picture's shape)
// before it is applied. WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE frame the
// drag. Over the margin the pointer shows the resize shape. UI thread only.
#include <QObject>
#include <QPoint>
#include <memory>

#include "platform/WinMessage.h"

class QWidget;

namespace SOUI {

class SHostWnd;

class SHostSizing : public QObject {
public:
    // Edge bits as SHostWnd::HitTestResizeEdges gives them.
    enum Edge { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };

    // alive: the host's flag; the filter lives until the widget's deferred
    // deletion, which may come after the host object is gone.
    SHostSizing(SHostWnd* host, std::shared_ptr<bool> alive, QObject* parent);
    ~SHostSizing() override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

    // The WM_SIZING edge (WMSZ_*) of edge bits; 0 for none.
    static WPARAM SizingEdge(int edges);
    // The start rectangle with the dragged sides moved by delta, kept at
    // least minWidth x minHeight by its dragged sides.
    static RECT Proposed(const RECT& start, int edges, const QPoint& delta, int minWidth, int minHeight);

private:
    void Begin(QWidget* top, int edges, const QPoint& global);
    void Follow(const QPoint& global);
    void End();
    void ShowShape(int edges);

    SHostWnd* m_host;
    std::shared_ptr<bool> m_alive;
    int m_edges = 0;       // the sides being dragged; 0 when no resize runs
    int m_shapeEdges = 0;  // the sides whose resize shape the pointer shows
    QPoint m_pressAt;
    RECT m_start{};
};

}  // namespace SOUI
