#pragma once
// Minimising a top-level window where no window manager runs. A minimise on
// X11 is a request to the manager (WM_CHANGE_STATE), so without one the
// window stayed on the screen, where Windows takes it away. Such a window is
// unmapped by the program itself; Qt maps it again when it is restored.
// UI thread.
class QWidget;

// After QWidget::showMinimized: takes the top-level window off the screen
// when no window manager runs (nothing otherwise).
void IconifyWithoutWindowManager(QWidget* window);
