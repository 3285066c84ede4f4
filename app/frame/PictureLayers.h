#pragma once
// What the mirror frame lays over the phone's picture: the drawing board's
// strokes and the controls the layout puts over the video area (the move
// tip's dimming layer and its arrow). The picture is a native window, which a
// widget over it would hide entirely without a compositor, so these controls
// never show on screen themselves: the frame paints them into images and the
// video window's render thread blends the result over each picture. While
// such a layer is up, a press on the picture goes to the frame as its own
// left-button press, as it would land on the layer. UI thread only.
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <functional>
#include <vector>

#include "app/frame/SdlRenderer.h"
#include "platform/WinTypes.h"

class QWidget;
namespace SOUI {
class SWindow;
}

struct PictureLayer {
    QImage image;  // any 32-bit format with alpha
    QPoint at;     // top-left in the video window's client area
};

// One layer goes alone, at its place; several are drawn in order into one
// image of the video window's size. No layer: an empty overlay.
OverlayImage ComposePictureOverlay(const QSize& window, const std::vector<PictureLayer>& layers);

// The control as the toolkit paints it (background, skin, text), transparent
// where it draws nothing; a null image for an empty control.
QImage PaintControlImage(SOUI::SWindow* control);

// Keeps the control's widget off the screen (it stays in the layout and
// keeps its visibility); the frame paints it over the picture instead.
void KeepOffScreen(SOUI::SWindow* control);

class PictureLayerInput : public QObject {
public:
    // surface: the picture's widget; host: the frame's host widget; target:
    // the frame window; active: whether a layer takes the picture's presses now.
    PictureLayerInput(QWidget* surface, QWidget* host, HWND target, std::function<bool()> active);
    ~PictureLayerInput() override;
    PictureLayerInput(const PictureLayerInput&) = delete;
    PictureLayerInput& operator=(const PictureLayerInput&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_surface;
    QPointer<QWidget> m_host;
    HWND m_target;
    std::function<bool()> m_active;
    bool m_pressTaken = false;  // a press the layer took, until its release
};
