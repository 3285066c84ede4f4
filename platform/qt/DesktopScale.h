#pragma once
// The owner of the process's one scale for windows: taken once from the
// desktop, before the first window, and the same for every window after.
//
// The desktop's wish is the screen's logical DPI (Xft.dpi) together with the
// Qt scale variables a user or desktop set (QT_SCALE_FACTOR,
// QT_SCREEN_SCALE_FACTORS, QT_AUTO_SCREEN_SCALE_FACTOR). Qt applies those
// variables even with its high-DPI scaling off, on top of the toolkit's own
// scale, so they are kept from Qt: removed from this process's environment
// before the QApplication exists (children still get them, see
// platform/ChildEnvironment.h) and read into the scale here instead. The
// toolkit, the message layer, SDL and the input surface then all work in
// device pixels. Rule: platform/DesktopScaleRule.h.

// Before any QApplication, while the process has one thread: switches Qt's
// own high-DPI scaling off (QT_ENABLE_HIGHDPI_SCALING=0) and keeps the Qt
// scale variables from Qt, remembering them as the desktop's wish. A second
// call changes nothing.
void TakeDesktopScaleWish();

// Once the QApplication exists, on its thread: the scale of the primary
// screen from its logical DPI and the wish. Later calls keep the first scale.
void ReadDesktopScale();

// The scale in percent of 96 dpi; 0 before ReadDesktopScale. Any thread.
int DesktopScalePercent();
// The toolkit's step of it (100, 125, 150 ...); 100 before ReadDesktopScale.
int DesktopScaleStep();
