#include "app/frame/FullScreenOverlay.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "uikit/soui/SWindow.h"

namespace {

// Sees the frame move, resize, show and hide, and the lifted controls move,
// resize, show and hide, and has the overlay follow.
class OverlayWatcher : public QObject {
public:
    explicit OverlayWatcher(std::function<void()> onChange) : m_onChange(std::move(onChange)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
            m_onChange();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_onChange;
};

// The lifted control keeps the native window Qt gave it in the frame (the
// picture's native window makes its siblings native). X keeps no pixels of a
// window while it is unmapped or moved unseen, and Qt does not always paint a
// native child again when its tool window comes on the screen: seen as a
// black Esc hint on a loaded machine. Every exposure of the tool window or of
// the control's own window draws the control again.
class RepaintOnExpose : public QObject {
public:
    explicit RepaintOnExpose(QWidget* control) : m_control(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Expose && m_control)
            QTimer::singleShot(0, m_control, [control = m_control] {
                if (control) control->update();
            });
        return QObject::eventFilter(watched, e);
    }

private:
    QPointer<QWidget> m_control;
};

}  // namespace

FullScreenOverlay::FullScreenOverlay(QWidget* hostWidget)
    : m_host(hostWidget ? hostWidget->window() : nullptr),
      m_watcher(std::make_unique<OverlayWatcher>([this] { ScheduleSync(); })) {
    if (m_host) m_host->installEventFilter(m_watcher.get());
}

FullScreenOverlay::~FullScreenOverlay() {
    if (m_host) m_host->removeEventFilter(m_watcher.get());
    for (Lifted& l : m_lifted) {
        if (l.widget) l.widget->removeEventFilter(m_watcher.get());
        const bool controlAlive = !l.alive.expired();
        if (l.widget && l.home && controlAlive) {
            // Straight back into the frame, where it was, as visible as its control.
            l.widget->setParent(l.home);
            l.widget->setVisible(l.control->IsVisible());
            l.widget->raise();
        }
        if (l.window) l.window->hide();
    }
    // The windows go (with any widget whose frame is already gone).
    m_lifted.clear();
}

void FullScreenOverlay::Lift(SOUI::SWindow* control, std::function<bool()> shown) {
    if (!control || !m_host || WindowOf(control)) return;
    QWidget* widget = control->GetWidget();
    QWidget* home = widget ? widget->parentWidget() : nullptr;
    if (!home) return;
    Lifted l;
    l.control = control;
    l.alive = control->AliveFlag();
    l.widget = widget;
    l.home = home;
    l.shown = std::move(shown);
    l.window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                                      Qt::NoDropShadowWindowHint);
    l.window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    l.window->setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
    l.window->setWindowTitle(m_host->windowTitle());
    // The controls paint their whole area; the window's own background is never seen.
    l.window->setAttribute(Qt::WA_NoSystemBackground, true);
    // The control's native window keeps the visual it was made with in the
    // frame: an ARGB one where the frame is translucent under a compositing
    // manager. Its new window must be ARGB as well, or X refuses every
    // drawing of the window's 24-bit picture into the control (a black bar).
    if (QWindow* native = widget->windowHandle(); native && native->format().hasAlpha())
        l.window->setAttribute(Qt::WA_TranslucentBackground, true);
    l.window->winId();
    // Owned by the frame: a window manager keeps it above the frame and with it.
    if (l.window->windowHandle() && m_host->windowHandle())
        l.window->windowHandle()->setTransientParent(m_host->windowHandle());
    l.carrier = new QWidget(l.window.get());
    l.carrier->setAttribute(Qt::WA_NoSystemBackground, true);
    l.carrier->setGeometry(QRect(-widget->pos(), home->size()));
    const QRect at = widget->geometry();
    widget->setParent(l.carrier);
    widget->setGeometry(at);
    widget->setVisible(control->IsVisible());
    widget->installEventFilter(m_watcher.get());
    l.repaint = std::make_unique<RepaintOnExpose>(widget);
    for (QWidget* w : {l.window.get(), widget})
        if (QWindow* native = w->windowHandle()) native->installEventFilter(l.repaint.get());
    m_lifted.push_back(std::move(l));
    Sync();
}

QWidget* FullScreenOverlay::WindowOf(const SOUI::SWindow* control) const {
    for (const Lifted& l : m_lifted)
        if (l.control == control) return l.window.get();
    return nullptr;
}

void FullScreenOverlay::ScheduleSync() {
    if (m_syncPending) return;
    m_syncPending = true;
    QTimer::singleShot(0, m_watcher.get(), [this] { Sync(); });
}

void FullScreenOverlay::Sync() {
    m_syncPending = false;
    const bool frameShown = m_host && m_host->isVisible() && !m_host->isMinimized();
    for (Lifted& l : m_lifted) {
        QWidget* window = l.window.get();
        const bool show = frameShown && l.widget && l.home && !l.alive.expired() && l.control->IsVisible(TRUE) &&
                          (!l.shown || l.shown());
        if (!show) {
            if (window->isVisible()) window->hide();
            continue;
        }
        const QPoint pos = l.widget->pos();
        l.carrier->setGeometry(QRect(-pos, l.home->size()));
        window->setGeometry(QRect(l.home->mapToGlobal(pos), l.widget->size()));
        if (!window->isVisible()) window->show();
        window->raise();
    }
}
