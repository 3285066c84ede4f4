/*
 * Builds the image blended over the phone's picture and takes the mouse away from the picture
 * while a layer is up. PaintControlImage turns a control into an image, ComposePictureOverlay
 * flattens the layers, and ToOverlay copies the result into the plain byte buffer of an
 * OverlayImage. PictureLayerInput filters the surface's mouse events for as long as it lives, and
 * m_pressTaken carries a press over the moment when its layer goes away.
 */
#include "app/frame/PictureLayers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cstring>

#include "platform/VirtualKeys.h"
#include "platform/WinMessage.h"
#include "uikit/soui/SWindow.h"

namespace {

OverlayImage ToOverlay(const QImage& image, const QPoint& at) {
    // Straight alpha, bytes B, G, R, A: ARGB32 on the little-endian machines we run on.
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
    OverlayImage overlay;
    overlay.width = bgra.width();
    overlay.height = bgra.height();
    overlay.bgra.resize(static_cast<size_t>(overlay.width) * overlay.height * 4);
    // Copied row by row through the scan line pointers; the overlay's own rows are packed at width
    // * 4 bytes.
    for (int y = 0; y < overlay.height; ++y)
        std::memcpy(overlay.bgra.data() + static_cast<size_t>(y) * overlay.width * 4, bgra.constScanLine(y),
                    static_cast<size_t>(overlay.width) * 4);
    overlay.dest = SDL_Rect{at.x(), at.y(), overlay.width, overlay.height};
    return overlay;
}

}  // namespace

OverlayImage ComposePictureOverlay(const QSize& window, const std::vector<PictureLayer>& layers) {
    std::vector<const PictureLayer*> drawn;
    for (const PictureLayer& l : layers)
        if (!l.image.isNull()) drawn.push_back(&l);
    if (drawn.empty()) return OverlayImage();
    // A lone layer skips the composition and keeps its own position and size, so this path works
    // even with an empty window size.
    if (drawn.size() == 1) return ToOverlay(drawn.front()->image, drawn.front()->at);
    if (window.isEmpty()) return OverlayImage();
    // Premultiplied alpha is the form QPainter blends in best; ToOverlay turns the result back
    // into straight alpha.
    QImage all(window, QImage::Format_ARGB32_Premultiplied);
    all.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read.
        QPainter p(&all);
        for (const PictureLayer* l : drawn) p.drawImage(l->at, l->image);
    }
    return ToOverlay(all, QPoint(0, 0));
}

QImage PaintControlImage(SOUI::SWindow* control) {
    if (!control) return QImage();
    const SOUI::CRect rc = control->GetWindowRect();
    if (rc.Width() <= 0 || rc.Height() <= 0) return QImage();
    QImage image(rc.Width(), rc.Height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    control->OnWidgetPaint(&p);  // paints at the control's place in its host
    return image;
}

void KeepOffScreen(SOUI::SWindow* control) {
    if (QWidget* w = control ? control->GetWidget() : nullptr) w->setAttribute(Qt::WA_DontShowOnScreen, true);
}

PictureLayerInput::PictureLayerInput(QWidget* surface, QWidget* host, HWND target, std::function<bool()> active)
    : m_surface(surface), m_host(host), m_target(target), m_active(std::move(active)) {
    if (m_surface) m_surface->installEventFilter(this);
}

PictureLayerInput::~PictureLayerInput() {
    if (m_surface) m_surface->removeEventFilter(this);
}

bool PictureLayerInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_surface || !m_host) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    // The layer may end while its press is still held. The moves and the release that follow are
    // swallowed too, or the picture would get a release without its press; after that, events pass
    // through.
    if (!m_active || !m_active()) {
        // The release of the press that ended the layer is the layer's too.
        if (m_pressTaken && type == QEvent::MouseButtonRelease && me->buttons() == Qt::NoButton) {
            m_pressTaken = false;
            return true;
        }
        return m_pressTaken;
    }
    // The layer lies over the picture: nothing under it (the phone, the board) gets the mouse.
    if (type == QEvent::MouseButtonPress) m_pressTaken = true;
    // On a release, buttons() no longer holds the button let go, so NoButton means the last one is
    // up. With left and right held, releasing left keeps the flag set.
    if (type == QEvent::MouseButtonRelease && me->buttons() == Qt::NoButton) m_pressTaken = false;
    if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
        // Surface and host are different widgets, so the point goes through global coordinates to
        // reach the host's own.
        const QPoint at = m_host->mapFromGlobal(m_surface->mapToGlobal(me->position().toPoint()));
        ::SendMessageW(m_target, WM_LBUTTONDOWN, MK_LBUTTON,
                       MAKELPARAM(static_cast<unsigned>(at.x()), static_cast<unsigned>(at.y())));
    }
    return true;
}
