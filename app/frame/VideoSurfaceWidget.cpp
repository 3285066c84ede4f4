/*
 * Turns the events of one native widget into three owner callbacks, each of which may be unset.
 * Size and native-window changes go to resized, show and paint to exposed, and pointer, wheel, key
 * and focus-loss events to input, whose answer decides whether Qt handles them too.
 */
#include "app/frame/VideoSurfaceWidget.h"

#include <QEvent>

VideoSurfaceWidget::VideoSurfaceWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NativeWindow, true);
    // The frame's controls around the picture stay plain Qt widgets.
    setAttribute(Qt::WA_DontCreateNativeAncestors, true);
    setAttribute(Qt::WA_PaintOnScreen, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void* VideoSurfaceWidget::NativeWindow() { return reinterpret_cast<void*>(winId()); }

bool VideoSurfaceWidget::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WinIdChange:
        if (m_callbacks.resized) m_callbacks.resized();
        break;
    case QEvent::Show:
        if (m_callbacks.exposed) m_callbacks.exposed();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Leave:
    case QEvent::FocusOut:
    // Every key, Tab included, before Qt's focus chain sees it.
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A declined event, or one with no input callback set, goes on to QWidget::event, so Qt's
        // own handling, Tab focus moves included, still applies.
        if (m_callbacks.input && m_callbacks.input(e)) {
            e->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void VideoSurfaceWidget::paintEvent(QPaintEvent*) {
    if (m_callbacks.exposed) m_callbacks.exposed();
}

void VideoSurfaceWidget::resizeEvent(QResizeEvent*) {
    if (m_callbacks.resized) m_callbacks.resized();
}
