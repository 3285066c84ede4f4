#pragma once
// The native X11 child window SDL draws the picture into. It is the one place
// that makes the native window a video window hands to SDL: the widget is
// native, Qt never paints it (no paint engine, painted "on screen"), and since
// SDL sees no events for a window it did not create, the widget itself tells
// its owner when its size, its native window or its exposure changes. Mouse,
// wheel and key events that land on it are handed to the owner, which passes
// them on to the input surface laid over the picture. UI thread only.
#include <QWidget>
#include <functional>

class VideoSurfaceWidget : public QWidget {
public:
    // resized: the size or the native window changed (the SDL window must be
    // made again); exposed: the window needs its picture drawn again; input:
    // a mouse, wheel, key or focus event (true when it was taken).
    struct Callbacks {
        std::function<void()> resized;
        std::function<void()> exposed;
        std::function<bool(QEvent*)> input;
    };

    explicit VideoSurfaceWidget(QWidget* parent);
    void SetCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    // The native window for SDL_CreateWindowFrom (made when needed).
    void* NativeWindow();
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    Callbacks m_callbacks;
};
