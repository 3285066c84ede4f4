#pragma once
// FullScreenOverlay: in full screen the picture is a native child window, which
// lies over every non-native control of the frame. The controls that must show
// over it (the full-screen toolbar, its show button, the Esc hint) move their
// widgets into small frameless tool windows of their own, placed exactly where
// the controls are, kept above the frame, moved and hidden with it. The controls
// stay in the frame's tree: layout, events and host coordinates do not change.
// Destroying the overlay puts every widget back. UI thread only.
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace SOUI {
class SWindow;
}

class FullScreenOverlay {
public:
    explicit FullScreenOverlay(QWidget* hostWidget);
    ~FullScreenOverlay();
    FullScreenOverlay(const FullScreenOverlay&) = delete;
    FullScreenOverlay& operator=(const FullScreenOverlay&) = delete;

    // Moves the control's widget into a window of its own. shown, when given,
    // must also hold for the window to be on the screen (a collapsed tab shows
    // nothing and must not cover the picture).
    void Lift(SOUI::SWindow* control, std::function<bool()> shown = {});
    // Places, shows, raises and hides the windows as the controls and the frame are now.
    void Sync();
    // The window that carries the control (null when it is not lifted).
    QWidget* WindowOf(const SOUI::SWindow* control) const;

private:
    struct Lifted {
        SOUI::SWindow* control = nullptr;
        std::weak_ptr<bool> alive;
        QPointer<QWidget> widget;
        QPointer<QWidget> home;  // the widget's parent in the frame
        std::unique_ptr<QWidget> window;
        QWidget* carrier = nullptr;  // stands in for home inside the window
        std::function<bool()> shown;
        std::unique_ptr<QObject> repaint;  // draws the control again when its windows are exposed
    };
    void ScheduleSync();

    QPointer<QWidget> m_host;
    std::vector<Lifted> m_lifted;
    std::unique_ptr<QObject> m_watcher;
    bool m_syncPending = false;
};
