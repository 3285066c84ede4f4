#pragma once
// Keeps Qt's idea of where each top-level window is equal to the X server's.
// Under a reparenting window manager Qt can lose a window's place for good:
// when Qt reads a ConfigureNotify of the window it asks the server where the
// window is now, and if that answer falls while the manager has just put the
// window into its frame (still at the screen's corner) but not yet moved the
// frame into place, Qt keeps the corner. The manager then owes no notice (the
// window ends where it asked to be), so the program would report, click-test
// and place things relative to a window that is elsewhere. Each time a
// top-level window of the application is mapped (the manager has placed it by
// then), its place is read from the server and, when Qt's differs, handed to
// Qt as the manager's notice would have.
// UI thread, once the QGuiApplication exists; installing twice is harmless;
// nothing happens where the desktop is not X11.
void InstallX11WindowPlaceRepair();
